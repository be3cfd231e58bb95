// AidStorage: the aid and the time it was stored, per application name, in the preferences.
#pragma once

#include <string>

#include "platform/base/NoDestructor.h"

class AidStorage {
public:
    static AidStorage& instance();

    // Stores the aid with the present time.
    static void setAid(const std::string& aid, const std::string& appName);
    // "" when none is stored.
    static std::string aidValue(const std::string& appName);
    // Seconds since 1970; 0 when none is stored.
    static double aidGenTime(const std::string& appName);
    // Stores "" and 0.
    static void cleanAid(const std::string& appName);

private:
    friend class kx::NoDestructor<AidStorage>;  // the process-wide instance
    AidStorage() = default;
};
