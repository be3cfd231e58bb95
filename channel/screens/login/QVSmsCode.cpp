/*
 * Asks NSObject_QVLoginAPI for an SMS code of the given purpose type for the given phone. The
 * outcome is toasted on the owner view. On success the button runs its kSeconds countdown. On
 * failure the button is re-enabled with its original title.
 */
#include "channel/screens/login/QVSmsCode.h"

#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/screens/login/QVPanelParts.h"
#include "platform/text/Format.h"
#include "widgets/countdown/QVCountDownButton.h"
#include "widgets/toast/CXRMessage.h"

namespace QVSmsCode {

void send(QVCountDownButton& button, const std::string& phone, const std::string& type,
          const std::shared_ptr<ui::View>& owner) {
    // Both the owner and the button are held weakly. A callback that arrives after either is gone
    // returns without touching anything.
    std::weak_ptr<ui::View> weak = owner;
    std::weak_ptr<QVCountDownButton> weakButton =
        std::static_pointer_cast<QVCountDownButton>(button.shared_from_this());
    NSObject_QVLoginAPI::getSdkCodeWithNumber(
        phone, "", type,
        [weak, weakButton](const QVBaseResponse& response) {
            auto view = weak.lock();
            auto code = weakButton.lock();
            if (!view || !code) return;
            CXRMessage::showMessage(QVPanelParts::messageText(response.mesage), view);
            code->setEnabled(false);
            // The title is set to the full kSeconds count at once. didChange only supplies the
            // titles for later ticks.
            code->setTitle(ns::format("剩余%d秒", kSeconds), ui::ControlStateNormal);
            code->didChange([](QVCountDownButton&, int second) { return ns::format("剩余%d秒", second); });
            // When the countdown ends, the finish handler re-enables the button and returns the
            // re-send title.
            code->didFinished([](QVCountDownButton& b, int) {
                b.setEnabled(true);
                return std::string("重新获取");
            });
            code->startWithSecond(kSeconds);
        },
        [weak, weakButton](const ns::Value& message) {
            auto view = weak.lock();
            auto code = weakButton.lock();
            if (!view || !code) return;
            CXRMessage::showMessage(QVPanelParts::messageText(message), view);
            // Re-enabling here lets the player try again at once, without any countdown.
            code->setEnabled(true);
            code->setTitle("获取验证码", ui::ControlStateNormal);
        });
}

}  // namespace QVSmsCode
