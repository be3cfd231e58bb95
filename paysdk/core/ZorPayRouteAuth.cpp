// The route's authorization: the wallet's portal, or the gateway's page in the H5 cashier.
#include "paysdk/core/ZorPayRoute.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"

// Concatenates the fixed portal prefix, the settings' parameters, "&" and the info's
// description(). With appID "A" and pid "P" the result ends with "&thirdpartyId=A&pid=P".
std::string ZorPayRoute::portalUrl(const ZorPayAuthInfo& info) {
    return ns::format("%@%@&%@", ns::Value("zorareauth://platformapi/startapp?"),
                      ns::Value(ZorPaySettings::authPortalParameters()), ns::Value(info.description()));
}

void ZorPayRoute::authWithInfo(const ZorPayAuthInfo& info, long type, const ns::Value& externInfo,
                               ResultBlock result) {
    // The closure is stored for every type. For types other than 1 and 4 nothing runs, and nothing
    // delivers to it.
    resultBlock = std::move(result);
    if (type == RouteTypeH5) {
        const ns::Value& url = externInfo["url"];
        // A non-string "url" becomes "" and is still handed to the cashier.
        authByWapWithInfo(info, url.isString() ? url.string() : "");
    } else if (type == RouteTypeWallet) {
        authByPortalWithInfo(info);
    }
}

void ZorPayRoute::authByPortalWithInfo(const ZorPayAuthInfo& info) {
    // The portal path never delivers a result here. If the URL cannot be built or opened, the
    // stored closure is simply left waiting.
    if (auto url = ns::URL::URLWithString(portalUrl(info)))
        ui::Application::sharedApplication().openURL(*url);
}

void ZorPayRoute::authByWapWithInfo(const ZorPayAuthInfo&, const std::string& url) {
    if (!webService_) {
        ns::Log("ZorPayRoute: no H5 cashier to open the authorization page");
        deliver(
            ns::Value::dictionary({{"memo", "网页收银台不可用"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    // The info is not used on this path: the page opens with no method or title, with h5mode set.
    webService_->openWithUrl(url, std::nullopt, std::nullopt, true);
}
