// QVLoginFormView: what the three sign-in forms of the login window share: two text fields, the
// agreement tick box and its links, the ordered input checks with their toasts, and the callback that
// hands the two texts to the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class QVLoginFormView : public ui::View, public ui::TextFieldDelegate {
public:
    // (first field's text, second field's text): phone and code, or account and password.
    using LoginBlock = std::function<void(const std::string& first, const std::string& second)>;
    // (address, title) of the agreement page to open.
    using ProtocolBlock = std::function<void(const std::string& url, const std::string& title)>;

    LoginBlock loginBlock;
    ProtocolBlock protocolBlock;

    // The agreement tick box: selected means the player agrees.
    std::weak_ptr<ui::Button> protocolBtn;

    // The sign-in button: ends editing, runs the checks, and hands the texts on when they pass.
    void loginBtnClick();
    // The checks in their order; the first that fails is toasted on the form.
    bool isOK();
    void doProtocalBtnClick(ui::Button& button);
    // Tag 10: the user agreement; any other tag: the privacy policy.
    void goToWebVc(ui::Button& button);

    bool textFieldShouldReturn(ui::TextField& field) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;

    using ui::View::View;

    // Nib building blocks shared by the forms (300 x 270 points).
    static std::shared_ptr<ui::TextField> makeField(const std::shared_ptr<QVLoginFormView>& form,
                                                    ui::Rect frame, const std::string& placeholder,
                                                    const std::string& identifier);
    static std::shared_ptr<ui::Button> makeButton(const std::shared_ptr<ui::View>& parent, ui::Rect frame,
                                                  const std::string& title, const std::string& identifier);
    // The agreement row at `y`: the tick box (outlet protocolBtn) and the two page links (tags 10, 11).
    static void addProtocolRow(const std::shared_ptr<QVLoginFormView>& form, double y, bool ticked);
    // The form's main button at the bottom, wired to `action`.
    static void addLoginButton(const std::shared_ptr<QVLoginFormView>& form, const std::string& title,
                               void (QVLoginFormView::*action)());

protected:
    struct Check {
        std::function<bool()> passes;
        const char* message;
    };
    virtual std::vector<Check> checks() = 0;
    // The tick box is there and ticked.
    bool agreed() const;
    static std::string textOf(const std::weak_ptr<ui::TextField>& field);
    virtual std::shared_ptr<ui::TextField> firstField() const = 0;
    virtual std::shared_ptr<ui::TextField> secondField() const = 0;
};

// The length of a text as the checks count it: UTF-16 units, untrimmed.
std::size_t QVTextLength(const std::string& text);
