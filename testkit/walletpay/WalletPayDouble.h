// testkit::WalletPayDouble: plays the payment provider behind WalletPayService as the provider
// behaves: an order missing or handed in again is refused at once ("4000" / "5000"); a good one
// is handed to the wallet application through its scheme, and the wallet's "safepay" return URL
// settles it through the standby callback. Nothing else is answered.
#pragma once

#include <string>
#include <vector>

#include "channel/screens/pay/WalletPayService.h"

namespace testkit {

class WalletPayDouble : public WalletPayService {
public:
    static constexpr const char* kWalletScheme = "zorarewallet";

    void payOrder(const std::string& orderStr, const std::string& fromScheme,
                  ResultCallback callback) override;
    void processOrderWithPaymentResult(const ns::URL& url, ResultCallback standbyCallback) override;

    struct Order {
        std::string orderStr;
        std::string fromScheme;
    };
    const std::vector<Order>& orders() const { return orders_; }
    // Return URLs it settled a payment from.
    int settled() const { return settled_; }

    // The result a return URL carries: its query, percent-decoded, as JSON whose "memo" is the
    // result, else as pairs name={value}; "ResultStatus" is read as "resultStatus".
    static ns::Dictionary resultFromURL(const ns::URL& url);
    // Every byte but ASCII letters, digits and "-._~" escaped: a value that may stand in a query.
    static std::string escaped(const std::string& text);

private:
    std::vector<Order> orders_;
    std::string lastOrder_;
    bool paying_ = false;
    int settled_ = 0;
};

}  // namespace testkit
