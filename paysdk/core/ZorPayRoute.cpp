/*
 * Carries out a route chosen by the gateway for an order. callWithInfo() stores the order text,
 * return scheme and result closure, then dispatches on the route type. Native routes open a
 * hand-off URL; if that fails they open the store page and report a failure. The H5 route turns
 * the gateway's parameters into a CashierRequest and opens it in the web cashier. When the cashier
 * closes it calls back webService_closeWithParams(), which turns its parameters into a result
 * dictionary and spends the stored closure.
 */
#include "paysdk/core/ZorPayRoute.h"

#include <utility>

#include "paysdk/core/ZorPayHandOff.h"
#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZorPayReturnFields.h"
#include "paysdk/core/ZorPayTracking.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/PercentEncoding.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kWalletScheme = "zorminipayauth";
constexpr const char* kSafePayScheme = "safepay";

// Route failures put "4000" under "result", with "status" empty.
ns::Value routeFailure(const std::string& memo) {
    return ns::Value::dictionary({{"memo", memo}, {"result", "4000"}, {"status", ""}});
}

// Strings and numbers both come back as text; a missing key, or a dictionary or array value, gives
// none.
std::optional<std::string> stringMember(const ns::Value& dict, const char* key) {
    const ns::Value& value = dict[key];
    if (value.isString() || value.isNumber()) return value.stringValue();
    return std::nullopt;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. The route must be owned by a shared
// pointer because setWebService() hands the cashier a weak_from_this().
std::shared_ptr<ZorPayRoute> ZorPayRoute::create() {
    return std::shared_ptr<ZorPayRoute>(new ZorPayRoute);
}

void ZorPayRoute::setWebService(std::shared_ptr<ZorPayWebCashier> service) {
    webService_ = std::move(service);
    // The cashier only gets a weak reference, so it does not keep the route alive. A route created
    // outside create() would hand it an empty pointer.
    if (webService_) webService_->setDelegate(weak_from_this());
}

void ZorPayRoute::deliver(const ns::Value& result) const {
    if (resultBlock) resultBlock(result);
}

// The three stored values must be set before dispatching: callWithNativeScheme() reads infoStr and
// schemeStr, and every failure path delivers through resultBlock.
void ZorPayRoute::callWithInfo(const std::string& info, const std::string& scheme, long config,
                               const ns::Value& externInfo, ResultBlock result) {
    infoStr = info;
    schemeStr = scheme;
    resultBlock = std::move(result);
    switch (config) {
        case RouteTypeH5:
            callWithWapUrl(externInfo["url"].stringValue(), externInfo["params"]);
            break;
        case RouteTypeSafePay:
            callSafepay();
            break;
        case RouteTypeWallet:
            callZorare();
            break;
        default:
            // A config outside 1, 2 and 4 never reaches an application; it reports a route failure
            // at once.
            deliver(routeFailure("未知支付错误"));
    }
}

void ZorPayRoute::callZorare() {
    callWithNativeScheme(kWalletScheme);
}

void ZorPayRoute::callSafepay() {
    callWithNativeScheme(kSafePayScheme);
}

// Authorization hands off to the same wallet scheme as callZorare(), with the same payload shape.
void ZorPayRoute::callAuth_v2() {
    callWithNativeScheme(kWalletScheme);
}

void ZorPayRoute::callWithNativeScheme(const std::string& scheme) {
    const auto url =
        ns::URL::URLWithString(ZorPayHandOff::url(scheme, ZorPayHandOff::payload(infoStr, schemeStr)));
    // A URL that cannot be built counts the same as one the application refuses to open.
    if (url && ui::Application::sharedApplication().openURL(*url)) return;
    // The store page opens first, then the failure is delivered, so the caller hears of the
    // missing application after the user is sent to install it.
    downloadAppWithScheme(scheme);
    deliver(routeFailure("未装钱包客户端"));
}

std::string ZorPayRoute::storePageForScheme(const std::string& scheme) {
    // Any scheme other than the wallet's gets the SafePay page.
    const char* path =
        scheme == kWalletScheme ? "/cn/app/zorare-wallet/id100000001" : "/cn/app/zorare-safepay/id100000002";
    return "https://" + ZorPaySettings::storeHost() + path + "?mt=8";
}

void ZorPayRoute::downloadAppWithScheme(const std::string& scheme) {
    if (auto page = ns::URL::URLWithString(storePageForScheme(scheme)))
        ui::Application::sharedApplication().openURL(*page);
}

ZorPayRoute::CashierRequest ZorPayRoute::cashierRequest(const std::string& url, const ns::Value& params) {
    CashierRequest request;
    request.url = url;
    // Dictionary params supply the method and host list from "ap_h5_options" and the title from
    // the top level; text params become paramsStr. Any other value leaves only the URL set.
    if (params.isDictionary()) {
        const ns::Value& options = params["ap_h5_options"];
        request.method = stringMember(options, "method");
        request.title = stringMember(params, "title");
        request.whiteHostList = options["hosts"];
    } else if (params.isString()) {
        request.paramsStr = params.string();
    }
    // h5mode is true when no payment type is stored or the stored one is empty, which the facade
    // records when an order has no payment_inst.
    request.h5mode =
        ns::UserDefaults::standardUserDefaults().stringForKey(ZorPayKeys::paymentType).value_or("").empty();
    return request;
}

void ZorPayRoute::callWithWapUrl(const std::string& url, const ns::Value& params) {
    const CashierRequest request = cashierRequest(url, params);
    // The warning is recorded even when no cashier exists.
    if (auto tracker = ZorPayTracking::shared()) tracker->onTrackWarn("calledH5pay", "");
    if (!webService_) {
        // The H5 cashier is not part of this build: the payment ends as refused.
        ns::Log("ZorPayRoute: no H5 cashier to open the gateway's page");
        deliver(
            ns::Value::dictionary({{"memo", "网页收银台不可用"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    // For dictionary params the host list is set even if absent, which may pass a nil value and
    // clear an earlier list.
    if (params.isDictionary()) webService_->setWhiteHostList(request.whiteHostList);
    if (request.paramsStr) webService_->setParamsStr(*request.paramsStr);
    webService_->openWithUrl(request.url, request.method, request.title, request.h5mode);
}

ns::Value ZorPayRoute::resultOfClosedCashier(const ns::Value& params) {
    const std::string endCode =
        ns::UserDefaults::standardUserDefaults().stringForKey(ZorPayKeys::endCode).value_or("");
    // A stored end code overrides the default status "6001" that is used when the page reports
    // none.
    const std::string defaultCode = endCode.empty() ? "6001" : endCode;
    if (params.isNil() || params.isNull())
        return ns::Value::dictionary({{"result", ""}, {"memo", ""}, {"resultStatus", defaultCode}});

    ns::Dictionary result;
    std::string text;
    if (auto raw = stringMember(params, "result"))
        text = ns::str::removingPercentEncoding(*raw).value_or(*raw);
    result.set("result", text);
    if (ns::UserDefaults::standardUserDefaults().boolForKey(ZorPayKeys::isRailway)) {
        // Railway orders also get the "return_url" pair, read from the decoded text.
        if (auto returnUrl = ZorPayReturnFields::returnUrl(text)) result.set("return_url", *returnUrl);
    }
    // Precedence is end_code, then resultStatus, then the default. For example,
    // {"resultStatus":"9000"} with no end_code gives "9000".
    std::string status =
        stringMember(params, "end_code").value_or(stringMember(params, "resultStatus").value_or(defaultCode));
    result.set("resultStatus", status);
    result.set("memo", stringMember(params, "memo").value_or(""));
    return ns::Value(std::move(result));
}

void ZorPayRoute::webService_closeWithParams(ZorPayWebCashier&, const ns::Value& params) {
    // One cashier, one result: the closure is spent by its call, so a stray later close reaches no one.
    const ResultBlock block = std::exchange(resultBlock, nullptr);
    if (block) block(resultOfClosedCashier(params));
}
