// ASSCommon: the process-wide environment mode and the risk-control gateway it selects (hosts from
// the bundle's settings, always https).
#pragma once

#include <string>

class ASSCommon {
public:
    static void setupEnvironmentMode(int mode);
    static int environmentMode();
    // Mode 2: the test gateway, 3: the pre-release gateway, any other: production; path "/mgw.htm".
    static std::string getRPCURL();
    static std::string getServerHost();
    // true when the system version is numerically greater than "8.4.1".
    static bool useURLWhitelist();

    ASSCommon() = delete;
};
