// STKButton: a button whose touch area is its bounds moved out (negative insets) or in by touchInsets.
#pragma once

#include "platform/ui/Button.h"

class STKButton : public ui::Button {
public:
    using ui::Button::Button;

    ui::EdgeInsets touchInsets;
    bool pointInside(ui::Point point) const override;
    std::string className() const override { return "STKButton"; }
};
