// CXRImageTitleBtn: a button from the SDK's interface files whose image sits 5 points above its title.
#pragma once

#include "platform/ui/Button.h"

class CXRImageTitleBtn : public ui::Button {
public:
    using ui::Button::Button;

    // Called by the interface factory once the image and title are set.
    void awakeFromNib();

    std::string className() const override { return "CXRImageTitleBtn"; }
};
