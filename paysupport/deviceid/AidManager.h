// AidManager: the aid of an application name, served from the preferences for a day after it was
// stored, else asked of the aid server.
#pragma once

#include <memory>
#include <string>

#include "paysupport/deviceid/AidProtocolDelegate.h"
#include "platform/base/NoDestructor.h"

class AidManager {
public:
    static AidManager& instance();
    // Whether (now − time) / 86400 is below `diffDay`.
    static bool isUpToDate(double time, double diffDay);

    // "" when an argument is empty.
    std::string value(const std::string& appName, const std::string& token, const std::string& vozur);
    // Nothing happens when an argument is empty or the delegate is missing.
    void requestAid(const std::string& appName, const std::string& token, const std::string& vozur,
                    const std::shared_ptr<AidProtocolDelegate>& delegate);

private:
    friend class kx::NoDestructor<AidManager>;  // the process-wide instance
    AidManager() = default;
};
