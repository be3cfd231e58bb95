/*
 * Keeps an aid string and the time it was stored in the standard user defaults, once for each
 * application name. Each value sits under a key made of a fixed prefix followed by the name. All
 * writes go through one helper that sets both values and then synchronizes, so setAid stamps the
 * present clock time with the aid.
 */
#include "paysupport/deviceid/AidStorage.h"

#include "platform/base/NoDestructor.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/UserDefaults.h"

namespace {

constexpr const char* kAidPrefix = "PmWixxkmTzegTSri";
constexpr const char* kTimePrefix = "cByBDxoCYlTjLINa";

void store(const std::string& aid, double time, const std::string& appName) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    defaults.setObject(aid, kAidPrefix + appName);
    defaults.setDouble(time, kTimePrefix + appName);
    defaults.synchronize();
}

}  // namespace

AidStorage& AidStorage::instance() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<AidStorage> storage;
    return *storage;
}

void AidStorage::setAid(const std::string& aid, const std::string& appName) {
    store(aid, ns::Clock::now(), appName);
}

std::string AidStorage::aidValue(const std::string& appName) {
    return ns::UserDefaults::standardUserDefaults()
        .stringForKey(kAidPrefix + appName)
        .value_or(std::string());
}

double AidStorage::aidGenTime(const std::string& appName) {
    return ns::UserDefaults::standardUserDefaults().doubleForKey(kTimePrefix + appName);
}

void AidStorage::cleanAid(const std::string& appName) {
    // Clearing overwrites the keys rather than removing them, so aidValue then gives "" and
    // aidGenTime 0, the same as when nothing was ever stored.
    store("", 0, appName);
}
