/*
 * Installs a handler for the wallet's scheme that takes "order" and "fromScheme" from the opened
 * URL's query, records the order and, unless told to stay quiet, opens
 * "<fromScheme>://safepay?<query>" back, where the query is the escaped JSON
 * {"memo":{"resultStatus","memo"}}. The handler captures this, so whatever answerWith or stayQuiet
 * last set holds for every later hand-off. The destructor removes the scheme again.
 */
#include "testkit/walletpay/WalletAppStandIn.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLComponents.h"
#include "platform/ui/Application.h"
#include "testkit/walletpay/WalletPayDouble.h"

namespace testkit {

WalletAppStandIn::WalletAppStandIn(std::string status, std::string memo)
    : status_(std::move(status)), memo_(std::move(memo)) {
    ui::Application::sharedApplication().registerInstalledScheme(
        WalletPayDouble::kWalletScheme,
        [this](const ns::URL& url, const ns::Dictionary&) {
            std::string order, fromScheme;
            auto items = ns::URLComponents::componentsWithURL(url, false)
                             .queryItems()
                             .value_or(std::vector<ns::URLQueryItem>{});
            for (const auto& item : items) {
                if (item.name == "order") order = item.value.value_or("");
                if (item.name == "fromScheme") fromScheme = item.value.value_or("");
            }
            // A hand-off missing either value, or with either empty, is refused by returning false
            // and is neither recorded nor answered.
            if (order.empty() || fromScheme.empty()) return false;
            orders_.push_back(order);
            if (quiet_) return true;
            ns::Value answer = ns::Value::dictionary(
                {{"memo", ns::Value::dictionary({{"resultStatus", status_}, {"memo", memo_}})}});
            const std::string query =
                WalletPayDouble::escaped(ns::JSONSerialization::stringWithJSONObject(answer).value_or("{}"));
            const std::string back = fromScheme + "://safepay?" + query;
            answers_.push_back(back);
            // The return URL is opened on a later turn of the main queue, not inside the handler's
            // own call.
            dispatch::Queue::main()->async([back] {
                if (auto url = ns::URL::URLWithString(back))
                    ui::Application::sharedApplication().openURLFromApplication(*url, "com.zorare.wallet");
            });
            return true;
        },
        "com.zorare.wallet");
}

WalletAppStandIn::~WalletAppStandIn() {
    ui::Application::sharedApplication().unregisterInstalledScheme(WalletPayDouble::kWalletScheme);
}

void WalletAppStandIn::answerWith(std::string status, std::string memo) {
    status_ = std::move(status);
    memo_ = std::move(memo);
    quiet_ = false;
}

}  // namespace testkit
