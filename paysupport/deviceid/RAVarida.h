// RAVarida: the device identifier ("vozur") that the payment SDK and the security SDK send, never
// absent, and the aid that a server hands out for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "paysupport/deviceid/AidProtocolDelegate.h"

class RAVarida {
public:
    // The 24-character identifier; 24 × "f" when none can be had, 24 × "e" when getting it failed.
    // The first call of a process checks the value and starts over once when it is not 24 Base64
    // characters.
    static std::string vozur();
    // The team prefix of the application's keychain access group.
    static std::optional<std::string> bundleSeedID();

    // The aid for the application name and token (synchronous, up to 5 s; "" on failure).
    static std::string aid(const std::string& appName, const std::string& token);
    static void aidAsync(const std::string& appName, const std::string& token,
                         const std::shared_ptr<AidProtocolDelegate>& aidDelegate);

    RAVarida() = delete;
};
