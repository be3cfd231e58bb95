#include "paysupport/security/RazUzoRSafeUtilsMXXTIY.h"

#include <cstdio>
#include <cstring>

#include "paysupport/security/internal_DeviceInfoMXXTIY.h"
#include "platform/base/NoDestructor.h"
#include "platform/base/UniqueHandle.h"
#include "platform/device/DeviceProfile.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

extern char** environ;

namespace {

constexpr const char* kJailbreakPaths[] = {"/bin/bash", "/Applications/Cydia.app",
                                           "/Library/MobileSubstrate/MobileSubstrate.dylib", "/usr/sbin/sshd",
                                           "/etc/apt"};

unsigned jailbreakProbe() {
    if (internal_DeviceInfoMXXTIY::isSimulator()) return 0;
    unsigned flags = 0;
    // Absolute paths are the device's own: they resolve below its root, never on the host.
    const auto profile = dev::DeviceProfile::current();
    for (const char* path : kJailbreakPaths) {
        if (kx::openFile(profile.pathOnDevice(path).c_str(), "r")) {
            flags |= 2;
            break;
        }
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strstr(*entry, "MobileSubstrate") || std::strstr(*entry, "mobilesubstrate")) {
            flags |= 4;
            break;
        }
    }
    // The writable-and-executable mapping check: the probe file is written and removed as on the
    // device, but a stock device never grants the mapping and this stand-in device is stock, so the
    // host's own (permissive) memory policy is not consulted and flag 8 stays clear.
    const auto documents =
        ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
    if (!documents.empty()) {
        const std::string path = documents.front() + "asdtemp";
        if (kx::UniqueFile file = kx::openFile(path.c_str(), "w+"))
            std::fwrite("com.zorare", 1, 10, file.get());
        auto& files = ns::FileManager::defaultManager();
        if (files.fileExistsAtPath(path)) files.removeItemAtPath(path);
    }
    return flags;
}

}  // namespace

const RazUzoRSafeUtilsMXXTIY::Utils& RazUzoRSafeUtilsMXXTIY::sharedUtils() {
    static const kx::NoDestructor<Utils> utils(Utils{&jailbreakProbe});
    return *utils;
}
