// QVRandomLoginView: the one-click registration form of the login window (page 2): an account name
// the server proposes once when the form is built, a password the player types, and the tick box.
#pragma once

#include "channel/screens/login/QVLoginFormView.h"

class QVRandomLoginView : public QVLoginFormView {
public:
    std::weak_ptr<ui::TextField> nameF;
    std::weak_ptr<ui::TextField> pwdF;

    // Asks the server for a fresh account name and fills it in when the server offers one.
    void awakeFromNib();
    // The registration button.
    void doLoginBtnClick() { loginBtnClick(); }
    // Shows the password in clear while the button is selected.
    void showOrHidePwd(ui::Button& button);

    std::string className() const override { return "QVRandomLoginView"; }
    using QVLoginFormView::QVLoginFormView;

protected:
    std::vector<Check> checks() override;
    std::shared_ptr<ui::TextField> firstField() const override { return nameF.lock(); }
    std::shared_ptr<ui::TextField> secondField() const override { return pwdF.lock(); }
};
