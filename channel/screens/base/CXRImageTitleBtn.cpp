/*
 * Puts the button's image above its title with a 5-point gap by shifting both through edge insets.
 */
#include "channel/screens/base/CXRImageTitleBtn.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void CXRImageTitleBtn::awakeFromNib() {
    constexpr double gap = 5;
    const ui::Size title = titleLabel()->intrinsicContentSize();
    const ui::Size image = imageView()->frame().size;
    // Example: a 30 × 30 image and a 40 × 17 title give title insets {0, -30, -35, 0} and image
    // insets {-22, 0, 0, -40}.
    titleEdgeInsets = {0, -image.width, -image.height - gap, 0};
    imageEdgeInsets = {-title.height - gap, 0, 0, -title.width};
}
