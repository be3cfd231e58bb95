// QVUpdateView: the forced-update overlay, from the SDK bundle's nib "QVUpdateView": it covers the
// screen and offers one button that opens the update address. Nothing removes it.
#pragma once

#include <memory>

#include "platform/ui/View.h"

class QVUpdateView : public ui::View {
public:
    // A new overlay from its nib.
    static std::shared_ptr<QVUpdateView> viewFromXib();

    // Asks the application to open the start-up utility's update address.
    void goToUrl();

    std::string className() const override { return "QVUpdateView"; }
    using ui::View::View;
};
