// QVSuBangView: the user home's form that binds a phone number to the account, confirmed by an SMS
// code; it hands the masked number back on success.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "widgets/countdown/QVCountDownButton.h"

class QVSuBangView : public ui::View, public ui::TextFieldDelegate {
public:
    // A new form from its nib.
    static std::shared_ptr<QVSuBangView> viewFromXib();

    std::shared_ptr<ui::TextField> numF;   // the phone number
    std::shared_ptr<ui::TextField> codeF;  // the SMS code
    std::shared_ptr<QVCountDownButton> codeBtn;
    // Run with the masked number ("%@****%@") after a good binding.
    std::function<void(const std::string& masked)> backBlock;

    // Asks for a binding code (type "4") for the number as typed.
    void doSendCode(QVCountDownButton& sender);
    // Checks the input, then asks the server to bind the number.
    void doCommit();
    // 11 characters of number and a code; otherwise says what is wrong.
    bool isOK();
    // Empties the fields and takes the form and its cover off the screen.
    void doClose();

    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    std::string className() const override { return "QVSuBangView"; }

    using ui::View::View;
};
