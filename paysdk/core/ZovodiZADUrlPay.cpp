// The facade's pay-URL interception: the provider's H5 pay pages an application's own web view is
// about to load are turned into order strings for the native pay flow.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/gateway/BizContext.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Regex.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace {

// The provider's web hosts whose pay pages are recognised.
constexpr std::string_view kCashierHost = "mclient.zorare.example";
constexpr std::string_view kWapGatewayHost = "wappaygw.zorare.example";
constexpr std::string_view kTradeHostA = "h5.m.shop.example";
constexpr std::string_view kTradeHostB = "m.trade.shop.example";
// The shopping platform's success page; "$OrderId$" stands for the order.
constexpr std::string_view kSuccessTemplate =
    "https://h5.m.shop.example/trade/paySuccess.html?bizOrderId=$OrderId$&";

ns::UserDefaults& urlPayDefaults() {
    return ns::UserDefaults::standardUserDefaults();
}

// Where `host` + `path` occurs in `url`, the text after it less one skipped character.
std::optional<std::string> textAfter(const std::string& url, std::string_view host, std::string_view path) {
    const std::string pattern = std::string(host) + std::string(path);
    const std::size_t at = url.find(pattern);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + pattern.size() + 1;
    return start < url.size() ? url.substr(start) : std::string();
}

bool matches(const std::string& url, std::string_view host, std::string_view path) {
    return textAfter(url, host, path).has_value();
}

std::string externalInfo(const std::string& url) {
    // The stored return URL is cleared so that an earlier order's page is not reused. The payload
    // is "new_external_info==" followed by JSON of the URL and the biz context; if serialising
    // fails, only the prefix remains.
    urlPayDefaults().setObject("", ZorPayKeys::returnUrl);
    const ns::Value info = ns::Value::dictionary({{"url", url}, {"bizcontext", BizContext::getBizContext()}});
    return "new_external_info==" + ns::JSONSerialization::stringWithJSONObject(info).value_or("");
}

std::optional<std::string> tokenOrder(const std::string& url) {
    // The wap gateway host is tried before the cashier host, and the text must contain
    // "request_token". The first "req_data" pair decides: if it holds no token element, nothing is
    // returned and later pairs are not checked.
    std::optional<std::string> text = textAfter(url, kWapGatewayHost, "/service/rest.htm");
    if (!text) text = textAfter(url, kCashierHost, "/service/rest.htm");
    if (!text || text->empty() || text->find("request_token") == std::string::npos) return std::nullopt;
    for (const std::string& part : ns::str::componentsSeparatedBy(*text, "&")) {
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos || part.substr(0, eq) != "req_data") continue;
        const std::string data = ns::str::removingPercentEncoding(part.substr(eq + 1)).value_or("");
        const auto expression = ns::RegularExpression::make("<request_token>.*?</request_token>");
        const auto found = expression ? expression->firstMatch(data) : std::nullopt;
        if (!found) return std::nullopt;
        const std::string element = ns::str::substring(data, found->range());
        // 15 and 16 are the lengths of the opening and closing tags, so
        // "<request_token>T</request_token>" gives "T".
        const std::string token = element.substr(15, element.size() - 15 - 16);
        if (token.empty()) return std::nullopt;
        urlPayDefaults().setObject("", ZorPayKeys::returnUrl);
        return ns::format("_input_charset=\"utf-8\"&ordertoken=\"%@\"&pay_channel_id=\"zorare_sdk\"",
                          ns::Value(token));
    }
    return std::nullopt;
}

std::map<std::string, std::string> tradeFields(const std::string& text) {
    // The text is split at `"&` when that gives at least two parts, otherwise at "&". Parts with
    // no "=", an empty key or an empty value are skipped, and a later duplicate key overwrites an
    // earlier one. Example: `trade_no="1"&cid="2"` gives {trade_no: 1, cid: 2}.
    std::vector<std::string> parts = ns::str::componentsSeparatedBy(text, "\"&");
    if (parts.size() < 2) parts = ns::str::componentsSeparatedBy(text, "&");
    std::map<std::string, std::string> fields;
    for (const std::string& part : parts) {
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == part.size()) continue;
        std::string value = part.substr(eq + 1);
        if (value.starts_with('"')) value.erase(0, 1);
        if (value.ends_with('"')) value.pop_back();
        fields[part.substr(0, eq)] = value;
    }
    return fields;
}

std::optional<std::string> firstOf(const std::map<std::string, std::string>& fields,
                                   std::initializer_list<const char*> keys) {
    // The first key present, in the order given, wins.
    for (const char* key : keys)
        if (auto it = fields.find(key); it != fields.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> tradeOrder(const std::string& url) {
    // The hosts are tried in this order: cashier, then the two trade hosts.
    std::optional<std::string> text = textAfter(url, kCashierHost, "/w/trade_pay.do");
    if (!text) text = textAfter(url, kTradeHostA, "/w/trade_pay.do");
    if (!text) text = textAfter(url, kTradeHostB, "/w/trade_pay.do");
    if (!text || text->empty()) return std::nullopt;
    // A web view hands the address with its quotes percent-encoded; they are the quotes the fields
    // are split and unwrapped at.
    const auto fields = tradeFields(ns::str::replacingOccurrences(*text, "%22", "\""));
    const std::string tradeNo = firstOf(fields, {"trade_no", "zorare_trade_no"}).value_or("");
    const std::string phaseId =
        firstOf(fields, {"payPhaseId", "pay_phase_id", "out_relation_id"}).value_or("");
    std::string appName = firstOf(fields, {"app_name"}).value_or("");
    // Without an "app_name", the app name is inferred: "cid" gives "zorb2b", and "sid" or "s_id"
    // gives "mk". The same keys also feed the extern token below, so "cid" serves as both.
    if (!fields.contains("app_name")) {
        if (fields.contains("cid"))
            appName = "zorb2b";
        else if (fields.contains("sid") || fields.contains("s_id"))
            appName = "mk";
    }
    const std::string externToken = firstOf(fields, {"extern_token", "cid", "sid", "s_id"}).value_or("");
    const std::string appEnv = firstOf(fields, {"appenv"}).value_or("");
    // Pay phase and appenv may be empty; trade number, app name and extern token may not.
    if (tradeNo.empty() || appName.empty() || externToken.empty()) return std::nullopt;

    if (auto returnUrl = firstOf(fields, {"return_url"})) {
        std::string page = *returnUrl;
        // Every occurrence of "http" in a non-https page is replaced by "https" before the page is
        // stored as the return URL.
        if (page.starts_with("http") && !page.starts_with("https"))
            page = ns::str::replacingOccurrences(page, "http", "https");
        urlPayDefaults().setObject(page, ZorPayKeys::returnUrl);
    } else {
        // Without a return_url, the success page comes from the stored "zor_tbreturl" or the
        // built-in template. "$OrderId$" is replaced by pay_order_id, or by the trade number when
        // that is missing. Example: trade_no 77 gives "...bizOrderId=77&". callbackWithResult uses
        // this page only on code "9000".
        std::string page = urlPayDefaults().stringForKey("zor_tbreturl").value_or("");
        if (page.empty()) page = std::string(kSuccessTemplate);
        const std::string orderId = firstOf(fields, {"pay_order_id"}).value_or(tradeNo);
        page = ns::str::replacingOccurrences(page, "$OrderId$", orderId);
        urlPayDefaults().setObject("", ZorPayKeys::returnUrl);
        urlPayDefaults().setObject(page, ZorPayKeys::successReturnUrl);
    }
    return ns::format(
        "trade_no=\"%@\"&pay_phase_id=\"%@\"&biz_type=\"trade\"&biz_sub_type=\"TRADE\"&app_name=\"%@\""
        "&extern_token=\"%@\"&appenv=\"%@\"&pay_channel_id=\"zorare_sdk\"",
        ns::Value(tradeNo), ns::Value(phaseId), ns::Value(appName), ns::Value(externToken),
        ns::Value(appEnv));
}

}  // namespace

std::optional<std::string> ZovodiZAD::fetchOrderInfoFromH5PayUrl(const std::string& url) {
    // The checks run in this order; the first match gives the order. The cashier host appears in
    // several of them, so the order decides which form is recognised.
    if (url.empty()) return std::nullopt;
    if (matches(url, kCashierHost, "/home/exterfaceAssign.htm") &&
        (url.find("service=zorare.wap.create.direct.pay.by.user") != std::string::npos ||
         url.find("service=create_forex_trade_wap") != std::string::npos))
        return externalInfo(url);
    if (auto order = tokenOrder(url)) return order;
    if (auto order = tradeOrder(url)) return order;
    if (matches(url, kCashierHost, "/cashier/mobilepay.htm")) return externalInfo(url);
    return std::nullopt;
}

bool ZovodiZAD::payInterceptorWithUrl(const std::string& url, const std::string& scheme,
                                      CompletionBlock callback) {
    const std::optional<std::string> order = fetchOrderInfoFromH5PayUrl(url);
    // An empty order string counts as no match, and the page is left to load.
    if (!order || order->empty()) return false;
    // The payment starts once the caller has stopped the page's load, on the main queue: the pay core
    // keeps the transaction in members the facade's callers use there.
    dispatch::Queue::main()->async([this, order = *order, scheme, callback = std::move(callback)] {
        // The payment starts only after this function has returned true.
        payUrlOrder(order, scheme, callback);
    });
    return true;
}

void ZovodiZAD::payUrlOrder(const std::string& orderStr, const std::string& scheme,
                            CompletionBlock callback) {
    // A refusal from the order check ends the call before any transaction starts.
    if (!checkValidityWithOrderStr(orderStr, callback)) return;
    payWithType("urlpay", orderStr, scheme, false, std::move(callback));
}
