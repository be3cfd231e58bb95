// UIView(LabelHeight): the height a text needs at a width.
#pragma once

#include <string>

#include "platform/ui/Font.h"

namespace UIView_LabelHeight {

// The fitted height of a label of that width with unlimited lines.
double getLabelHeightByWidth(double width, const std::string& title, const ui::Font& font);

}  // namespace UIView_LabelHeight
