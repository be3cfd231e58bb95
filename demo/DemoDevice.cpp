#include "demo/DemoDevice.h"

#include "platform/device/DeviceProfile.h"

namespace DemoDevice {

void setUp() {
    // The current profile is copied and only its languages and locale are changed, so the other
    // device settings are kept.
    dev::DeviceProfile device = dev::DeviceProfile::current();
    device.preferredLanguages = {"zh-Hans-CN", "en-CN"};
    device.localeIdentifier = "zh_CN";
    dev::DeviceProfile::setCurrent(device);
}

}  // namespace DemoDevice
