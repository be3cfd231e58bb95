// QVSuJieView: the user home's form that unbinds the account's phone number, confirmed by an SMS code
// sent to that number.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "widgets/countdown/QVCountDownButton.h"

class QVSuJieView : public ui::View, public ui::TextFieldDelegate {
public:
    // A new form from its nib.
    static std::shared_ptr<QVSuJieView> viewFromXib();

    std::shared_ptr<ui::TextField> codeF;  // the SMS code
    std::shared_ptr<QVCountDownButton> codeBtn;
    std::function<void()> backBlock;  // run after a good unbinding

    // Asks for an unbinding code (type "7") by the account's name.
    void doGetCode(QVCountDownButton& sender);
    // Asks the server to unbind; an empty code is refused first.
    void doCommit();
    // Empties the field and takes the form and its cover off the screen.
    void doClose();

    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    std::string className() const override { return "QVSuJieView"; }

    using ui::View::View;
};
