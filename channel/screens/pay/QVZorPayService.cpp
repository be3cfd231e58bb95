#include "channel/screens/pay/QVZorPayService.h"

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/track/MQPTrackManager.h"

namespace {

// The facade hands results as values; anything but a dictionary carries no result.
ZovodiZAD::CompletionBlock asDictionary(WalletPayService::ResultCallback callback) {
    return [callback = std::move(callback)](const ns::Value& result) {
        if (!callback) return;
        callback(result.isDictionary() ? result.dictionary() : ns::Dictionary());
    };
}

}  // namespace

void QVZorPayService::payOrder(const std::string& orderStr, const std::string& fromScheme,
                               ResultCallback callback) {
    ZovodiZAD::defaultService().payOrder(orderStr, fromScheme, asDictionary(std::move(callback)));
}

void QVZorPayService::processOrderWithPaymentResult(const ns::URL& url, ResultCallback standbyCallback) {
    ZovodiZAD::defaultService().processOrderWithPaymentResult(url, asDictionary(std::move(standbyCallback)));
}

void QVZorPayService::installAsDefault() {
    if (defaultService()) return;
    setDefaultService(std::make_shared<QVZorPayService>());
    // Payments through the provider's SDK are tracked from here on; records that met errors go up to
    // the provider's log endpoint.
    MQPTrackManager::install();
}
