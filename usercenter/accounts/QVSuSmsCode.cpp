/*
 * Sends a code request through NSObject_QVLoginAPI and drives the count-down button from the
 * reply. Both callbacks hold only weak references to the button and the form, so a closed form
 * keeps neither alive, and a button that is gone skips the button updates. The success callback
 * shows the server's message and starts a 30-second countdown. The failure callback shows the
 * message and makes the button usable again.
 */
#include "usercenter/accounts/QVSuSmsCode.h"

#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/net/QVApiSupport.h"
#include "platform/text/Format.h"
#include "widgets/toast/CXRMessage.h"

namespace QVSuSmsCode {
namespace {

constexpr int kSeconds = 30;

}  // namespace

void request(const std::shared_ptr<QVCountDownButton>& button, const std::string& number,
             const std::string& name, const std::string& type, const std::shared_ptr<ui::View>& form) {
    std::weak_ptr<QVCountDownButton> weakButton = button;
    std::weak_ptr<ui::View> weakForm = form;
    NSObject_QVLoginAPI::getSdkCodeWithNumber(
        number, name, type,
        [weakButton, weakForm](const QVBaseResponse& response) {
            CXRMessage::showMessage(QVApiSupport::text(response.mesage), weakForm.lock());
            auto button = weakButton.lock();
            if (!button) return;
            // Disabling the button first blocks a second request, and the title is set at once so
            // it reads 30 seconds before the first tick.
            button->setEnabled(false);
            button->setTitle(ns::format("剩余%d秒", kSeconds), ui::ControlStateNormal);
            // Each tick returns the text for the seconds left, in the same format as the first
            // title.
            button->didChange([](QVCountDownButton&, int second) { return ns::format("剩余%d秒", second); });
            button->didFinished([](QVCountDownButton& b, int) {
                // When the count ends the button is enabled again, and the returned string is
                // offered as the button's next text.
                b.setEnabled(true);
                return std::string("重新获取");
            });
            button->startWithSecond(kSeconds);
        },
        [weakButton, weakForm](const ns::Value& message) {
            CXRMessage::showMessage(QVApiSupport::text(message), weakForm.lock());
            if (auto button = weakButton.lock()) {
                // The enabled state and the original title are restored, so the user can ask again
                // straight away.
                button->setEnabled(true);
                button->setTitle("获取验证码", ui::ControlStateNormal);
            }
        });
}

}  // namespace QVSuSmsCode
