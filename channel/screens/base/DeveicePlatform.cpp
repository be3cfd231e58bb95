/*
 * Maps the current device's machine identifier to a model name through a fixed table, and falls
 * back to the identifier itself.
 */
#include "channel/screens/base/DeveicePlatform.h"

#include "platform/device/DeviceProfile.h"

std::string DeveicePlatform::platform() {
    return platformForMachine(dev::DeviceProfile::current().machine);
}

std::string DeveicePlatform::platformForMachine(std::string_view machine) {
    // A prefix match covers every variant of that generation, so "iPhone3,1" and "iPhone3,3" both
    // give "iPhone 4".
    if (machine.starts_with("iPhone3")) return "iPhone 4";
    if (machine == "iPhone4,1") return "iPhone 4S";
    if (machine == "iPhone5,1" || machine == "iPhone5,2") return "iPhone 5";
    if (machine == "iPhone5,3" || machine == "iPhone5,4") return "iPhone 5C";
    if (machine.starts_with("iPhone6")) return "iPhone 5S";
    if (machine == "iPhone7,1") return "iPhone 6 Plus";
    if (machine == "iPhone7,2") return "iPhone 6";
    if (machine == "i386" || machine == "x86_64") return "Simulator";
    // An identifier not in the table, e.g. "iPhone8,1", is returned unchanged.
    return std::string(machine);
}
