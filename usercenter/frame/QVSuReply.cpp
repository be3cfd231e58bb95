/*
 * Wraps the coupon post so that callers only see successful replies; any other status, or a
 * transport error, becomes a message on the given view.
 */
#include "usercenter/frame/QVSuReply.h"

#include "channel/net/NetWorkManager.h"
#include "widgets/toast/CXRMessage.h"

namespace QVSuReply {

void post(const std::string& path, ns::Dictionary parameters, const std::shared_ptr<ui::View>& messageView,
          std::function<void(const ns::Value& reply)> success) {
    // The view is held weakly so a pending request does not keep the screen alive; if it is gone
    // when the answer arrives, nothing runs.
    std::weak_ptr<ui::View> weak = messageView;
    NetWorkManager::sharedInstance()->PostCouponURL(
        path, ns::Value(std::move(parameters)),
        [weak, success](const ns::Value& reply) {
            auto view = weak.lock();
            if (!view) return;
            if (isSuccess(reply)) {
                if (success) success(reply);
            } else {
                CXRMessage::showMessage(message(reply), view);
            }
        },
        [weak](const std::optional<ns::Error>&) {
            if (auto view = weak.lock()) CXRMessage::showMessage(kServerError, view);
        });
}

}  // namespace QVSuReply
