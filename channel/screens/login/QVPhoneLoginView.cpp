#include "channel/screens/login/QVPhoneLoginView.h"

#include "channel/net/NSObject_QVLoginAPI.h"
#include "platform/text/Format.h"
#include "platform/ui/Nib.h"
#include "widgets/countdown/QVCountDownButton.h"
#include "widgets/toast/CXRMessage.h"

namespace {

constexpr std::size_t kPhoneLength = 11;
constexpr int kCodeSeconds = 30;
constexpr const char* kLoginCodeType = "8";

std::vector<std::shared_ptr<ui::View>> buildPhoneLoginView(const std::shared_ptr<ui::Responder>&) {
    auto form = std::make_shared<QVPhoneLoginView>(ui::Rect{{0, 0}, {300, 270}});
    auto phone = QVLoginFormView::makeField(form, {{20, 30}, {260, 44}}, "请输入手机号", "phoneF");
    phone->keyboardType = ui::KeyboardType::PhonePad;
    form->phoneF = phone;
    form->codeF = QVLoginFormView::makeField(form, {{20, 90}, {160, 44}}, "请输入验证码", "codeF");
    auto code = std::make_shared<QVCountDownButton>(ui::Rect{{190, 90}, {90, 44}});
    code->setTitle("获取验证码", ui::ControlStateNormal);
    code->accessibilityIdentifier = "getCode";
    code->addTarget(form, &QVPhoneLoginView::getCode, ui::ControlEventTouchUpInside);
    form->addSubview(code);
    QVLoginFormView::addProtocolRow(form, 160, true);
    QVLoginFormView::addLoginButton(form, "登录", &QVLoginFormView::loginBtnClick);
    return {form};
}

KX_REGISTER_NIB("QVPhoneLoginView", buildPhoneLoginView);

}  // namespace

std::vector<QVLoginFormView::Check> QVPhoneLoginView::checks() {
    return {{[this] { return agreed(); }, "请确认用户协议"},
            {[this] { return QVTextLength(textOf(phoneF)) == kPhoneLength; }, "请检查手机号"},
            {[this] { return !textOf(codeF).empty(); }, "输入验证码"}};
}

void QVPhoneLoginView::getCode(QVCountDownButton& button) {
    const std::string phone = textOf(phoneF);
    if (QVTextLength(phone) != kPhoneLength) {
        CXRMessage::showMessage(std::string("请检查手机号"), self<ui::View>());
        return;
    }
    // The button starts no second request while it is counting down (disabled).
    button.setEnabled(false);
    std::weak_ptr<QVPhoneLoginView> weak = self<QVPhoneLoginView>();
    std::weak_ptr<QVCountDownButton> weakButton =
        std::static_pointer_cast<QVCountDownButton>(button.shared_from_this());
    NSObject_QVLoginAPI::getSdkCodeWithNumber(
        phone, "", kLoginCodeType,
        [weak, weakButton](const QVBaseResponse& response) {
            auto form = weak.lock();
            auto code = weakButton.lock();
            if (!form || !code) return;
            CXRMessage::showMessage(
                response.mesage.isString() ? std::optional(response.mesage.string()) : std::nullopt, form);
            code->setEnabled(false);
            code->setTitle(ns::format("剩余%d秒", kCodeSeconds), ui::ControlStateNormal);
            code->didChange([](QVCountDownButton&, int second) { return ns::format("剩余%d秒", second); });
            code->didFinished([](QVCountDownButton& b, int) {
                b.setEnabled(true);
                return std::string("重新获取");
            });
            code->startWithSecond(kCodeSeconds);
        },
        [weak, weakButton](const ns::Value& message) {
            auto form = weak.lock();
            auto code = weakButton.lock();
            if (!form || !code) return;
            CXRMessage::showMessage(message.isString() ? std::optional(message.string()) : std::nullopt,
                                    form);
            code->setEnabled(true);
            code->setTitle("获取验证码", ui::ControlStateNormal);
        });
}
