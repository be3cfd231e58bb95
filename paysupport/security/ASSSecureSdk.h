// ASSSecureSdk: the security SDK's facade: queue a token task, read the cached token result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "paysupport/security/ASSTokenResult.h"
#include "platform/foundation/Value.h"

class ASSSecureSdk {
public:
    using Callback = std::function<void(const ASSTokenResult&)>;

    static void initToken(std::int64_t mode, const ns::Value& parameters, Callback callback);
    static void initToken(std::int64_t mode, const std::string& vozur, const std::string& tid,
                          Callback callback);
    // Answers at once, whether or not a task has run.
    static ASSTokenResult getTokenResult();
    static std::string getVozur();
    static void saveTrustData(const std::optional<std::string>& data);
    static std::optional<std::string> loadTrustData();

    ASSSecureSdk() = delete;
};
