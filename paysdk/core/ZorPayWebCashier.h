// ZorPayWebCashier: what the wallet route needs of the in-app H5 cashier: a white list, a parameter
// text, and opening a gateway-supplied page. The cashier tells its delegate (the route) when it
// closes, with the page's closing parameters.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ZorPayWebCashier;

class ZorPayWebCashierDelegate {
public:
    virtual ~ZorPayWebCashierDelegate() = default;
    // The cashier closed; `params` is nil when the page gave none.
    virtual void webService_closeWithParams(ZorPayWebCashier& service, const ns::Value& params) = 0;
    // A page's script asked for a host action with this data object; optional.
    virtual void webService_onJSAction(ZorPayWebCashier& /*service*/, const ns::Value& /*data*/) {}
};

class ZorPayWebCashier {
public:
    virtual ~ZorPayWebCashier() = default;
    virtual void setDelegate(std::weak_ptr<ZorPayWebCashierDelegate> delegate) = 0;
    virtual void setWhiteHostList(const ns::Value& hosts) = 0;
    virtual void setParamsStr(const std::string& params) = 0;
    virtual void openWithUrl(const std::string& url, const std::optional<std::string>& method,
                             const std::optional<std::string>& title, bool h5mode) = 0;
};
