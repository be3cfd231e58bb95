/*
 * Builds the phone form in code, registers it as the "QVPhoneLoginView" nib, and wires the code
 * button to getCode. checks() returns this form's rules in order, each with the message for when
 * it fails. getCode checks the number's length and then hands the request, type "8", to QVSmsCode.
 */
#include "channel/screens/login/QVPhoneLoginView.h"

#include "channel/screens/login/QVPanelParts.h"
#include "channel/screens/login/QVSmsCode.h"
#include "platform/ui/Nib.h"
#include "widgets/countdown/QVCountDownButton.h"
#include "widgets/toast/CXRMessage.h"

namespace {

constexpr std::size_t kPhoneLength = 11;
constexpr const char* kLoginCodeType = "8";

std::vector<std::shared_ptr<ui::View>> buildPhoneLoginView(const std::shared_ptr<ui::Responder>&) {
    auto form = std::make_shared<QVPhoneLoginView>(ui::Rect{{0, 0}, {300, 270}});
    // The phone field gets the phone keypad; the code field sits at y 90 beside the count-down
    // button.
    auto phone = QVLoginFormView::makeField(form, {{20, 30}, {260, 44}}, "请输入手机号", "phoneF");
    phone->keyboardType = ui::KeyboardType::PhonePad;
    form->phoneF = phone;
    form->codeF = QVLoginFormView::makeField(form, {{20, 90}, {160, 44}}, "请输入验证码", "codeF");
    auto code = QVPanelParts::codeButton({{190, 90}, {90, 44}});
    code->accessibilityIdentifier = "getCode";
    code->addTarget(form, &QVPhoneLoginView::getCode, ui::ControlEventTouchUpInside);
    form->addSubview(code);
    QVLoginFormView::addProtocolRow(form, 160, true);
    QVLoginFormView::addLoginButton(form, "登录", &QVLoginFormView::loginBtnClick);
    return {form};
}

KX_REGISTER_NIB("QVPhoneLoginView", buildPhoneLoginView);

}  // namespace

// The rules run in order: agreement, then an 11-character number, then a non-empty code. A
// 10-digit number with the box ticked fails with the second message.
std::vector<QVLoginFormView::Check> QVPhoneLoginView::checks() {
    return {{[this] { return agreed(); }, "请确认用户协议"},
            {[this] { return QVTextLength(textOf(phoneF)) == kPhoneLength; }, "请检查手机号"},
            {[this] { return !textOf(codeF).empty(); }, "输入验证码"}};
}

// A number of the wrong length shows a toast and leaves the button enabled, so no request is sent.
void QVPhoneLoginView::getCode(QVCountDownButton& button) {
    const std::string phone = textOf(phoneF);
    if (QVTextLength(phone) != kPhoneLength) {
        CXRMessage::showMessage(std::string("请检查手机号"), self<ui::View>());
        return;
    }
    // No second request starts while one is on its way or the button counts down.
    button.setEnabled(false);
    QVSmsCode::send(button, phone, kLoginCodeType, self<ui::View>());
}
