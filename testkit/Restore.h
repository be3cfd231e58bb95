// Guards for the process-wide settings that tests change: each puts back, when it goes, what it found,
// so that the tests after it in the same process start from the same settings.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/TimeZone.h"

namespace testkit {

// The device's language, locale and time-zone settings (the global preferences domain and the default
// zone), changed directly or through dev::DeviceProfile::setCurrent.
class RestoreDeviceSettings {
public:
    RestoreDeviceSettings() : globalDomain_(ns::globalDomain()) {}
    // The tests start without a default zone: the process's own zone comes back.
    ~RestoreDeviceSettings() {
        for (const auto& [key, value] : globalDomain_) ns::setGlobalDomainValue(key, value);
        ns::TimeZone::setDefault(std::nullopt);
    }
    RestoreDeviceSettings(const RestoreDeviceSettings&) = delete;
    RestoreDeviceSettings& operator=(const RestoreDeviceSettings&) = delete;

private:
    ns::Dictionary globalDomain_;
};

// The main bundle's Info dictionary (its identifier names the preferences file and the vendor).
class RestoreMainBundleInfo {
public:
    RestoreMainBundleInfo() : bundle_(ns::Bundle::main()), info_(bundle_->infoDictionary()) {}
    ~RestoreMainBundleInfo() { bundle_->setInfoDictionary(info_); }
    RestoreMainBundleInfo(const RestoreMainBundleInfo&) = delete;
    RestoreMainBundleInfo& operator=(const RestoreMainBundleInfo&) = delete;

private:
    std::shared_ptr<ns::Bundle> bundle_;
    ns::Value info_;
};

// A process-wide setting that tests change (a client's request deadline, lowered so that a test takes
// seconds), set for the guard's life.
template <class T>
class RestoreSetting {
public:
    RestoreSetting(std::atomic<T>& setting, T value) : setting_(setting), saved_(setting.exchange(value)) {}
    ~RestoreSetting() { setting_ = saved_; }
    RestoreSetting(const RestoreSetting&) = delete;
    RestoreSetting& operator=(const RestoreSetting&) = delete;

private:
    std::atomic<T>& setting_;
    T saved_;
};

}  // namespace testkit
