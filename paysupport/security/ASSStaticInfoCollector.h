// ASSStaticInfoCollector: one token task's device facts under their short keys, and the hash of the
// static ones that tells whether anything changed since the last report.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ASSStaticInfoCollector {
public:
    // Writes the static keys from the device and the task dictionary ("vozur", "tid").
    void generateStaticInfo(const ns::Value& arguments);
    void updateIC4(const std::string& randomId);
    void updateUserID(const std::string& userId);
    // The volatile facts: IL3, IE11, IE12, IE13.
    void updateDynamicInfo();

    ns::Dictionary collectAllStaticData() const;
    std::string getCurrentStaticInfoHash() const;
    std::string generateHashForSensors() const;
    static std::string verifyStringNotNil(const std::optional<std::string>& text) {
        return text.value_or("");
    }
    // The jailbreak level as text; a level from 1 to 7 is reported to the error log once per message.
    std::string checkJB();
    void reportJBError(const std::string& message);
    std::string currentBSSID() const;

private:
    void generateEnvironmentInfo();
    void generateDeviceInfo(const ns::Value& arguments);
    void generateApplicationInfo();
    void generateCustomInfo(const ns::Value& arguments);

    ns::Dictionary environmentInfo_;
    ns::Dictionary deviceInfo_;
    ns::Dictionary appInfo_;
    ns::Dictionary customInfo_;
    ns::Dictionary dynamicInfo_;  // stays empty: the volatile facts go to the environment
};
