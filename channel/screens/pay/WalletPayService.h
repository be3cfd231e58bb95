// WalletPayService: what the channel needs of the payment provider SDK: hand a signed wallet order
// over, and settle it from the return URL the wallet opens this application with. The provider's
// facade is installed as the default service when the application starts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/URL.h"

class WalletPayService {
public:
    // Takes the result dictionary: "resultStatus" (decimal text) and "memo".
    using ResultCallback = std::function<void(const ns::Dictionary& result)>;

    virtual ~WalletPayService() = default;

    // Starts a payment of the signed order; the wallet's answer comes back later as a URL of
    // `fromScheme` with host "safepay". An order refused at once is answered through `callback`.
    virtual void payOrder(const std::string& orderStr, const std::string& fromScheme,
                          ResultCallback callback) = 0;
    // Settles the running payment from the URL the application was opened with; a URL that is no
    // payment result is ignored without a call.
    virtual void processOrderWithPaymentResult(const ns::URL& url, ResultCallback standbyCallback) = 0;

    // The provider's shared service; none until one is installed.
    static std::shared_ptr<WalletPayService> defaultService();
    static void setDefaultService(std::shared_ptr<WalletPayService> service);
};
