// QVSuForgetView: the password-reset panel: phone, new password and an SMS code sent on request.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "widgets/countdown/QVCountDownButton.h"

class QVSuForgetView : public ui::View, public ui::TextFieldDelegate {
public:
    static constexpr int kCodeSeconds = 30;

    // A new panel from its nib.
    static std::shared_ptr<QVSuForgetView> viewFromXib();

    // Asks for a reset code for the phone as typed; the button counts down while the code travels.
    void doSendCode(QVCountDownButton& button);
    // Phone of 11 characters, password of at least 6, a code; the first failed check is a toast.
    bool isOK();
    void doCommit();
    // Shows the password in clear while the button is selected.
    void showPwdOrHide(ui::Button& button);
    void doClose();

    bool textFieldShouldReturn(ui::TextField& textField) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;

    std::shared_ptr<ui::TextField> numF;
    std::shared_ptr<ui::TextField> pwdF;
    std::shared_ptr<ui::TextField> codeF;
    std::shared_ptr<QVCountDownButton> codeBtn;
    std::shared_ptr<ui::Button> eyeBtn;
    bool isShowCover = false;

    std::string className() const override { return "QVSuForgetView"; }
    using ui::View::View;

private:
    void toast(const std::optional<std::string>& text);
};
