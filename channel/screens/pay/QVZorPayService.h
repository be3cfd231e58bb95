// QVZorPayService: the channel's wallet interface served by the payment provider's SDK facade.
#pragma once

#include "channel/screens/pay/WalletPayService.h"

class QVZorPayService : public WalletPayService {
public:
    void payOrder(const std::string& orderStr, const std::string& fromScheme,
                  ResultCallback callback) override;
    void processOrderWithPaymentResult(const ns::URL& url, ResultCallback standbyCallback) override;

    // Installs one as the default service, with the SDK's transaction tracker, unless a service is
    // installed already.
    static void installAsDefault();
};
