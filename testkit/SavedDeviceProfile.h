// The device profile is the process's: a test that changes it keeps one of these (a fixture member or a
// local), which puts the profile back as it was when the test ends, however it ends.
#pragma once

#include "platform/device/DeviceProfile.h"

namespace kxtest {

class SavedDeviceProfile {
public:
    SavedDeviceProfile() : saved_(dev::DeviceProfile::current()) {}
    ~SavedDeviceProfile() { dev::DeviceProfile::setCurrent(saved_); }
    SavedDeviceProfile(const SavedDeviceProfile&) = delete;
    SavedDeviceProfile& operator=(const SavedDeviceProfile&) = delete;

    const dev::DeviceProfile& saved() const { return saved_; }

private:
    dev::DeviceProfile saved_;
};

}  // namespace kxtest
