/*
 * Forwards every call to the shared ASSSecurityManager; the first call to any of them creates that
 * manager, which reads stored state and settings.
 */
#include "paysupport/security/ASSSecureSdk.h"

#include "paysupport/security/ASSSecurityManager.h"

// The cast narrows the 64-bit mode to 32 bits, so a mode outside that range does not reach the
// manager unchanged.
void ASSSecureSdk::initToken(std::int64_t mode, const ns::Value& parameters, Callback callback) {
    ASSSecurityManager::sharedInstance().init(static_cast<std::int32_t>(mode), parameters,
                                              std::move(callback));
}

void ASSSecureSdk::initToken(std::int64_t mode, const std::string& vozur, const std::string& tid,
                             Callback callback) {
    ASSSecurityManager::sharedInstance().init(static_cast<std::int32_t>(mode), vozur, tid,
                                              std::move(callback));
}

ASSTokenResult ASSSecureSdk::getTokenResult() {
    return ASSSecurityManager::sharedInstance().getTokenResult();
}

std::string ASSSecureSdk::getVozur() {
    return ASSSecurityManager::sharedInstance().getVozur();
}

void ASSSecureSdk::saveTrustData(const std::optional<std::string>& data) {
    ASSSecurityManager::sharedInstance().saveTrustData(data);
}

std::optional<std::string> ASSSecureSdk::loadTrustData() {
    return ASSSecurityManager::sharedInstance().loadTrustData();
}
