// UIButton(FillColor): plain colour backgrounds for a button's states.
#pragma once

#include <memory>

#include "platform/ui/Button.h"

namespace UIButton_FillColor {

// A 1 × 1 image of the colour.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);
// That image as the button's background image for the state.
void setBackgroundColor(ui::Button& self, const ui::Color& color, unsigned state);

}  // namespace UIButton_FillColor
