/*
 * payOrder refuses an empty order ("4000") or a repeat of the last accepted one ("5000") through
 * the callback at once. Otherwise it records the order, marks a payment under way and opens the
 * wallet scheme with the order and the return scheme escaped; if that open fails, the callback
 * gets "6002". processOrderWithPaymentResult acts only once a payment has been started and only on
 * a "safepay" host: it counts the URL and hands resultFromURL's dictionary to the standby
 * callback. Nothing here clears paying_, so every later safepay URL settles.
 */
#include "testkit/walletpay/WalletPayDouble.h"

#include "platform/foundation/Json.h"
#include "platform/network/URLComponents.h"
#include "platform/text/PercentEncoding.h"
#include "platform/ui/Application.h"

namespace testkit {
namespace {

ns::Dictionary refusal(const char* status, const char* memo) {
    return ns::Dictionary{{"resultStatus", status}, {"memo", memo}};
}

}  // namespace

// Only unreserved characters survive, so "&", "=", braces and non-ASCII bytes become %XX and
// cannot split the query; for example, "a=b" becomes "a%3Db".
std::string WalletPayDouble::escaped(const std::string& text) {
    static const ns::CharacterSet kept =
        ns::CharacterSet::fromString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return ns::str::addingPercentEncoding(text, kept);
}

void WalletPayDouble::payOrder(const std::string& orderStr, const std::string& fromScheme,
                               ResultCallback callback) {
    if (orderStr.empty()) {
        if (callback) callback(refusal("4000", "订单缺失"));
        return;
    }
    // Only the previous accepted order is compared, so the orders A, B, A are all accepted.
    if (orderStr == lastOrder_) {
        if (callback) callback(refusal("5000", "订单重复"));
        return;
    }
    lastOrder_ = orderStr;
    orders_.push_back({orderStr, fromScheme});
    paying_ = true;
    auto url = ns::URL::URLWithString(std::string(kWalletScheme) + "://pay?order=" + escaped(orderStr) +
                                      "&fromScheme=" + escaped(fromScheme));
    ui::Application::sharedApplication().openURL(*url, {}, [callback](bool opened) {
        // Without the wallet the provider's web cashier would take over; that is not played here.
        if (!opened && callback) callback(refusal("6002", "钱包未安装"));
    });
}

void WalletPayDouble::processOrderWithPaymentResult(const ns::URL& url, ResultCallback standbyCallback) {
    if (!paying_ || url.host() != "safepay") return;
    ++settled_;
    if (standbyCallback) standbyCallback(resultFromURL(url));
}

ns::Dictionary WalletPayDouble::resultFromURL(const ns::URL& url) {
    // The whole query is percent-decoded before the JSON attempt; a query that fails to decode
    // becomes "" and falls through to the pairs branch.
    const std::string query = ns::str::removingPercentEncoding(url.query().value_or("")).value_or("");
    ns::Dictionary result;
    ns::Value json = ns::JSONSerialization::JSONObjectWithString(query);
    if (json.isDictionary() && json["memo"].isDictionary()) {
        result = json["memo"].dictionary();
    } else {
        auto items = ns::URLComponents::componentsWithURL(url, false)
                         .queryItems()
                         .value_or(std::vector<ns::URLQueryItem>{});
        for (const auto& item : items) {
            std::string value = item.value.value_or("");
            // In the pairs form, braces around a value are stripped: result={abc} gives "abc". A
            // value shorter than two characters is kept as it is.
            if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
                value = value.substr(1, value.size() - 2);
            result.set(item.name, value);
        }
    }
    // Either form may carry the capitalized key; it is moved so callers read "resultStatus" alone.
    if (const ns::Value* status = result.find("ResultStatus")) {
        result.set("resultStatus", *status);
        result.remove("ResultStatus");
    }
    return result;
}

}  // namespace testkit
