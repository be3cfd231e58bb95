/*
 * Turns a colour into a background image through UIImage_QVColor, so a button can show a different
 * fill for each control state.
 */
#include "channel/screens/base/UIButton_FillColor.h"

#include "channel/util/UIImage_QVColor.h"

namespace UIButton_FillColor {

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color) {
    return UIImage_QVColor::imageWithColor(color);
}

void setBackgroundColor(ui::Button& self, const ui::Color& color, unsigned state) {
    self.setBackgroundImage(imageWithColor(color), state);
}

}  // namespace UIButton_FillColor
