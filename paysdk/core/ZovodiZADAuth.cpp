// The facade's authorization requests: a wallet hand-off of an authorization string, and the
// wallet's portal with the gateway's web page as fallback.
#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZovodiZAD.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URL.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/Application.h"

// Throttled: while the flag is set, a second call is refused with resultStatus "4000" and an empty
// result, and the running transaction is left alone. With no callback the refusal is silent. The
// flag is set before the transaction starts, so even a call that then fails inside payWithType
// blocks the next one for 2 s.
void ZovodiZAD::auth_V2WithInfo(const std::string& infoStr, const std::string& scheme,
                                CompletionBlock callback) {
    if (stopAuthIn2S_) {
        if (callback)
            callback(ns::Value::dictionary({{"memo", "重复唤起"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    stopAuthIn2S_ = true;
    // The flag is cleared on the main queue 2 s after the accepted call. If the facade is gone by
    // then, the weak capture clears nothing.
    dispatch::Queue::main()->after(2.0, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopAuthIn2S_ = false;
    });
    payWithType("auth", infoStr, scheme, false, std::move(callback));
}

void ZovodiZAD::processAuth_V2Result(const ns::URL& url, CompletionBlock standbyCallback) {
    // The type outlives its transaction: a return counts only while the authorization still runs.
    if (ns::UserDefaults::standardUserDefaults().stringForKey(ZorPayKeys::type).value_or("") != "auth" ||
        runningScheme().empty())
        return;
    // The running transaction's saved closure wins. The standby closure is used only when no
    // closure was saved.
    processResultUrl(url, completionBlock_ ? completionBlock_ : std::move(standbyCallback));
}

// The closure is stored before the portal is tried, so that processAuthResult can find it. If the
// portal URL parses and opens, nothing more happens here, and the result arrives only through that
// return URL.
void ZovodiZAD::authWithInfo(const ZorPayAuthInfo& info, CompletionBlock callback) {
    completionBlock_ = std::move(callback);
    const CompletionBlock block = transactionBlock();
    if (auto url = ns::URL::URLWithString(ZorPayRoute::portalUrl(info));
        url && ui::Application::sharedApplication().openURL(*url))
        return;
    // Fallback: the gateway is asked with the info's wap description and fixed login parameters,
    // joined by "&".
    const std::string request =
        ns::format("%@&%@", ns::Value(info.wapDescription()),
                   ns::Value("view=wap&scope=kuaijie&login_goal=auth&prod_code=WAP_FAST_LOGIN"));
    processor_->processOrder(request, [weak = weak_from_this(), info, block](const ns::Value& answer) {
        auto self = weak.lock();
        if (!self) return;
        // A gateway error reaches block at once as {"error": ...}. Any route type other than H5
        // ends here with no callback at all.
        if (!answer["error"].isNil()) {
            block(ns::Value::dictionary({{"error", answer["error"]}}));
            return;
        }
        if (routeTypeWithConfig(answer["command"]) != ZorPayRoute::RouteTypeH5) return;
        const ns::Value& params = answer["params"];
        self->route_->authWithInfo(
            info, ZorPayRoute::RouteTypeH5,
            ns::Value::dictionary(
                {{"url", answer["url"]}, {"params", params.isNil() ? ns::Value("") : params}}),
            block);
    });
}

void ZovodiZAD::processAuthResult(const ns::URL& url, CompletionBlock standbyCallback) {
    // The standby closure fills in only when no transaction closure was saved.
    if (!completionBlock_) completionBlock_ = std::move(standbyCallback);
    ns::Dictionary result;
    // Only parts with exactly one "=" become pairs, and their values stay percent-encoded.
    // Example: "code=1&x&a=b=c" gives {"code": "1"}.
    for (const std::string& part : ns::str::componentsSeparatedBy(url.query().value_or(""), "&")) {
        const std::vector<std::string> pieces = ns::str::componentsSeparatedBy(part, "=");
        if (pieces.size() == 2) result.set(pieces[0], pieces[1]);
    }
    callbackWithResult(ns::Value(std::move(result)));
}
