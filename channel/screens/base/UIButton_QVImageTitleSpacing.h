// UIButton(QVImageTitleSpacing): places a button's image above, left of, below or right of its
// title with a gap, through the title and image edge insets.
#pragma once

#include "platform/ui/Button.h"

namespace UIButton_QVImageTitleSpacing {

enum EdgeInsetsStyle { ImageTop = 0, ImageLeft = 1, ImageBottom = 2, ImageRight = 3 };

// Any other style clears both insets.
void layoutButtonWithEdgeInsetsStyle(ui::Button& self, int style, double imageTitleSpace);

}  // namespace UIButton_QVImageTitleSpacing
