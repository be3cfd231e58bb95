/*
 * Serves an application's aid from storage while it was stored less than a day ago. Otherwise it
 * asks a new AidRequester, either blocking in value or through delegate events in requestAid.
 */
#include "paysupport/deviceid/AidManager.h"

#include "paysupport/deviceid/AidRequester.h"
#include "paysupport/deviceid/AidStorage.h"
#include "platform/base/NoDestructor.h"
#include "platform/runloop/Clock.h"

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kFreshDays = 1;

// An empty aid is never fresh. Example: stored 43 200 s ago gives 0.5 days, which is fresh; stored
// 86 400 s ago gives exactly 1, which is not below 1, so it is stale.
bool isFresh(const std::string& aid, const std::string& appName) {
    return !aid.empty() && AidManager::isUpToDate(AidStorage::aidGenTime(appName), kFreshDays);
}

}  // namespace

AidManager& AidManager::instance() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<AidManager> manager;
    return *manager;
}

bool AidManager::isUpToDate(double time, double diffDay) {
    return (ns::Clock::now() - time) / kSecondsPerDay < diffDay;
}

std::string AidManager::value(const std::string& appName, const std::string& token,
                              const std::string& vozur) {
    if (appName.empty() || token.empty() || vozur.empty()) return "";
    const std::string stored = AidStorage::aidValue(appName);
    if (isFresh(stored, appName)) return stored;
    // A stale aid is sent along as the old aid, and postRest answers with it again when no new one
    // is obtained.
    return std::make_shared<AidRequester>()->postRest(appName, token, vozur, stored);
}

void AidManager::requestAid(const std::string& appName, const std::string& token, const std::string& vozur,
                            const std::shared_ptr<AidProtocolDelegate>& delegate) {
    if (appName.empty() || token.empty() || vozur.empty() || !delegate) return;
    const std::string stored = AidStorage::aidValue(appName);
    if (isFresh(stored, appName)) {
        // A fresh aid is reported synchronously, before requestAid returns, and no request is
        // made.
        delegate->onAidEventChanged(AidProtocolDelegate::kAidAvailable, stored);
        return;
    }
    std::make_shared<AidRequester>()->postRestAsync(appName, token, vozur, stored, delegate);
}
