// The labels the user centre's cells lay out in code: the system font at a size, an optional hex
// colour, added to their parent.
#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace QVSuCellLabels {

// Without a colour the label keeps the toolkit's default text colour.
std::shared_ptr<ui::Label> addLabel(ui::View& parent, const ui::Rect& frame, double size,
                                    const char* hexColour = nullptr);

}  // namespace QVSuCellLabels
