// CALayer(QVColor): a layer's border colour read and written as a colour object.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Layer.h"

namespace CALayer_QVColor {

inline ui::Color borderUIColor(const ui::Layer& self) {
    return ui::Color::fromCGColor(self.borderColor);
}
inline void setBorderUIColor(ui::Layer& self, const ui::Color& color) {
    self.borderColor = color.CGColor();
}

}  // namespace CALayer_QVColor
