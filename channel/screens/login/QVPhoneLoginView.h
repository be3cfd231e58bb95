// QVPhoneLoginView: the phone-number form of the login window (page 0): the number, the SMS code it
// fetches itself with a 30-second count-down, and the agreement tick box.
#pragma once

#include "channel/screens/login/QVLoginFormView.h"

class QVCountDownButton;

class QVPhoneLoginView : public QVLoginFormView {
public:
    std::weak_ptr<ui::TextField> phoneF;
    std::weak_ptr<ui::TextField> codeF;

    // The code button: asks the server for a login code ("8") for the typed number.
    void getCode(QVCountDownButton& button);

    std::string className() const override { return "QVPhoneLoginView"; }
    using QVLoginFormView::QVLoginFormView;

protected:
    std::vector<Check> checks() override;
    std::shared_ptr<ui::TextField> firstField() const override { return phoneF.lock(); }
    std::shared_ptr<ui::TextField> secondField() const override { return codeF.lock(); }
};
