/*
 * Implements the behaviour the sign-in forms share, with each subclass supplying its two fields
 * and its ordered checks. The sign-in button ends editing and runs the checks; the first failing
 * check is shown as a toast, and only when every check passes are the first and second field texts
 * handed to loginBlock. The page links turn their tag into an API address and pass it, with a
 * title, to protocolBlock. The static builders create the fields, buttons, agreement row and main
 * button, add them to the form and wire their targets to the form's methods. addProtocolRow also
 * stores the tick box in the weak protocolBtn, which agreed() reads.
 */
#include "channel/screens/login/QVLoginFormView.h"

#include "channel/net/QVApiSupport.h"
#include "channel/screens/login/QVPanelParts.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Label.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Tags that tell the two page links apart; goToWebVc tests only for kAgreementTag, so a button
// with any other tag opens the privacy page.
constexpr int kAgreementTag = 10;
constexpr int kPrivacyTag = 11;

}  // namespace

std::size_t QVTextLength(const std::string& text) {
    return ns::str::length(text);
}

void QVLoginFormView::loginBtnClick() {
    endEditing(true);
    // isOK is evaluated before the block test, so a form with no loginBlock still shows its check
    // toasts but sends nothing.
    if (!isOK() || !loginBlock) return;
    loginBlock(textOf(firstField()), textOf(secondField()));
}

bool QVLoginFormView::isOK() {
    // checks() is rebuilt on each call and the loop stops at the first failure, so at most one
    // toast appears per tap, in the subclass's order.
    for (const Check& check : checks()) {
        if (!check.passes()) {
            CXRMessage::showMessage(std::string(check.message), self<ui::View>());
            return false;
        }
    }
    return true;
}

bool QVLoginFormView::agreed() const {
    // The outlet is weak: if the tick box is gone, or addProtocolRow was never called, the form
    // counts as not agreed.
    auto box = protocolBtn.lock();
    return box && box->isSelected();
}

std::string QVLoginFormView::textOf(const std::weak_ptr<ui::TextField>& field) {
    auto strong = field.lock();
    // A released field reads as an empty string rather than failing.
    return strong ? strong->text() : std::string();
}

void QVLoginFormView::doProtocalBtnClick(ui::Button& button) {
    button.setSelected(!button.isSelected());
}

void QVLoginFormView::goToWebVc(ui::Button& button) {
    const bool agreement = button.tag == kAgreementTag;
    const std::string url = QVApiSupport::url(agreement ? QVApiAgreement : QVApiPrivacy);
    if (protocolBlock) protocolBlock(url, agreement ? "用户协议" : "隐私协议");
}

bool QVLoginFormView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    auto first = firstField();
    auto second = secondField();
    // Return on the first field moves focus to the second; on the second it only resigns, which
    // ends editing.
    if (first.get() == &field && second) second->becomeFirstResponder();
    return true;
}

void QVLoginFormView::touchesBegan(const std::vector<ui::Touch>&) {
    endEditing(true);
}

std::shared_ptr<ui::TextField> QVLoginFormView::makeField(const std::shared_ptr<QVLoginFormView>& form,
                                                          ui::Rect frame, const std::string& placeholder,
                                                          const std::string& identifier) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->placeholder = placeholder;
    field->borderStyle = ui::TextBorderStyle::RoundedRect;
    field->font = ui::Font::systemFontOfSize(15);
    field->accessibilityIdentifier = identifier;
    // The form becomes the field's delegate, so Return presses reach textFieldShouldReturn above.
    field->delegate = std::static_pointer_cast<ui::TextFieldDelegate>(form);
    form->addSubview(field);
    return field;
}

std::shared_ptr<ui::Button> QVLoginFormView::makeButton(const std::shared_ptr<ui::View>& parent,
                                                        ui::Rect frame, const std::string& title,
                                                        const std::string& identifier) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    button->accessibilityIdentifier = identifier;
    parent->addSubview(button);
    return button;
}

void QVLoginFormView::addProtocolRow(const std::shared_ptr<QVLoginFormView>& form, double y, bool ticked) {
    // The row keeps within the fields' edges (20 to 280): the box and its text at 13 points, then each
    // link 72 points wide.
    auto tick = QVPanelParts::tickBox("我已阅读并同意", {{20, y}, {112, 20}});
    tick->accessibilityIdentifier = "protocolBtn";
    form->addSubview(tick);
    // The starting tick state comes from the caller; after that, doProtocalBtnClick toggles it on
    // each tap.
    tick->setSelected(ticked);
    tick->addTarget(form, &QVLoginFormView::doProtocalBtnClick, ui::ControlEventTouchUpInside);
    // The form keeps the tick box through its subviews; this outlet is only a weak lookup for
    // agreed().
    form->protocolBtn = tick;
    // The tick box spans 20 to 132 (20 + 112), the agreement link 132 to 204, and the privacy link
    // 204 to 276.
    for (auto [tag, title, x] :
         {std::tuple{kAgreementTag, "《用户协议》", 132.0}, std::tuple{kPrivacyTag, "《隐私协议》", 204.0}}) {
        auto link =
            makeButton(form, {{x, y}, {72, 20}}, title, tag == kAgreementTag ? "agreement" : "privacy");
        link->tag = tag;
        link->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
        link->addTarget(form, &QVLoginFormView::goToWebVc, ui::ControlEventTouchUpInside);
    }
}

void QVLoginFormView::addLoginButton(const std::shared_ptr<QVLoginFormView>& form, const std::string& title,
                                     void (QVLoginFormView::*action)()) {
    // The button spans the same 20-to-280 edges as the row; a corner radius of 22, half of its
    // 44-point height, rounds its ends fully.
    auto button = makeButton(form, {{20, 200}, {260, 44}}, title, "loginBtn");
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    button->layer().cornerRadius = 22;
    button->addTarget(form, action, ui::ControlEventTouchUpInside);
}
