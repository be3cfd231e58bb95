/*
 * Holds the default wallet service in one function-local static; setDefaultService replaces it,
 * and an empty pointer clears it.
 */
#include "channel/screens/pay/WalletPayService.h"

namespace {

std::shared_ptr<WalletPayService>& installed() {
    static std::shared_ptr<WalletPayService> service;
    return service;
}

}  // namespace

std::shared_ptr<WalletPayService> WalletPayService::defaultService() {
    return installed();
}

void WalletPayService::setDefaultService(std::shared_ptr<WalletPayService> service) {
    installed() = std::move(service);
}
