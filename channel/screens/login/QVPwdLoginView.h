// QVPwdLoginView: the account-and-password form of the login window (page 1), with the way into
// the password reset.
#pragma once

#include "channel/screens/login/QVLoginFormView.h"

class QVSuForgetView;

class QVPwdLoginView : public QVLoginFormView {
public:
    std::weak_ptr<ui::TextField> nameF;
    std::weak_ptr<ui::TextField> pwdF;
    // The login window's panel, on which the password reset opens.
    std::weak_ptr<ui::View> loginView;

    // Fills the account with the stored user name, when there is one.
    void awakeFromNib();
    // Opens the password reset on the login window's panel.
    void forgetPwd();
    // Made on first use.
    std::shared_ptr<QVSuForgetView> forgetView();

    std::string className() const override { return "QVPwdLoginView"; }
    using QVLoginFormView::QVLoginFormView;

protected:
    std::vector<Check> checks() override;
    std::shared_ptr<ui::TextField> firstField() const override { return nameF.lock(); }
    std::shared_ptr<ui::TextField> secondField() const override { return pwdF.lock(); }

private:
    std::shared_ptr<QVSuForgetView> forgetView_;
};
