/*
 * Parses the device's system version string as a number and compares it with the given threshold.
 */
#include "aggregator/core/AggregatorSystem.h"

#include "platform/device/DeviceProfile.h"

namespace AggregatorSystem {

bool versionAtLeast(double version) {
    return ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= version;
}

}  // namespace AggregatorSystem
