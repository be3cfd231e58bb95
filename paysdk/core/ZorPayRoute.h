// ZorPayRoute: carries out what the provider's gateway decided for an order that the facade did not
// hand to a wallet directly: a native hand-off to the wallet or the SafePay application (with the
// store page when it is missing), the in-app H5 cashier, or a route failure; and turns the cashier's
// closing parameters into a payment result dictionary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "paysdk/core/ZorPayAuthInfo.h"
#include "paysdk/core/ZorPayWebCashier.h"
#include "platform/foundation/Value.h"

class ZorPayRoute : public ZorPayWebCashierDelegate, public std::enable_shared_from_this<ZorPayRoute> {
public:
    using ResultBlock = std::function<void(const ns::Value& result)>;

    // The route types of the facade's routeTypeWithConfig.
    enum RouteType : long { RouteTypeWallet = 1, RouteTypeSafePay = 2, RouteTypeH5 = 4 };

    // How the H5 cashier is opened for a gateway answer's address and parameters.
    struct CashierRequest {
        std::string url;
        std::optional<std::string> method;
        std::optional<std::string> title;
        ns::Value whiteHostList;               // set on the cashier when the parameters gave one
        std::optional<std::string> paramsStr;  // set on the cashier for text parameters
        bool h5mode = true;
    };

    static std::shared_ptr<ZorPayRoute> create();

    std::string infoStr;
    std::string schemeStr;
    ResultBlock resultBlock;

    // The in-app H5 cashier; the route becomes its delegate. Without one, an H5 route ends at once
    // with a refusal.
    const std::shared_ptr<ZorPayWebCashier>& webService() const { return webService_; }
    void setWebService(std::shared_ptr<ZorPayWebCashier> service);

    // Stores the info, scheme and closure, then dispatches by route type; `externInfo` holds "url"
    // and "params" for the H5 route.
    void callWithInfo(const std::string& info, const std::string& scheme, long config,
                      const ns::Value& externInfo, ResultBlock result);
    void callZorare();
    void callSafepay();
    void callAuth_v2();
    void callWithNativeScheme(const std::string& scheme);
    void downloadAppWithScheme(const std::string& scheme);
    void callWithWapUrl(const std::string& url, const ns::Value& params);
    static CashierRequest cashierRequest(const std::string& url, const ns::Value& params);
    // The App Store page of the application that has this scheme.
    static std::string storePageForScheme(const std::string& scheme);

    // Authorization: stores the closure; type 4 opens `externInfo`'s "url" in the H5 cashier, type 1
    // the wallet's portal; other types do nothing.
    void authWithInfo(const ZorPayAuthInfo& info, long type, const ns::Value& externInfo, ResultBlock result);
    void authByPortalWithInfo(const ZorPayAuthInfo& info);
    void authByWapWithInfo(const ZorPayAuthInfo& info, const std::string& url);
    // The wallet portal's address for `info`.
    static std::string portalUrl(const ZorPayAuthInfo& info);

    void webService_closeWithParams(ZorPayWebCashier& service, const ns::Value& params) override;
    // The payment result dictionary of a closed cashier (nil parameters: the page gave none).
    static ns::Value resultOfClosedCashier(const ns::Value& params);

private:
    ZorPayRoute() = default;
    void deliver(const ns::Value& result) const;

    std::shared_ptr<ZorPayWebCashier> webService_;
};
