// ASSStorageModel: the outcome of one token exchange (apdid, static-fact hash, token, server time).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ASSStorageModel {
public:
    std::optional<std::string> apdid;
    std::optional<std::string> staticInfoHash;
    std::optional<std::string> localToken;
    std::optional<std::string> timeStamp;

    // apdid, time and token from the reply's members of those names, the hash as given.
    static ASSStorageModel storageModelWithResponse(const ns::Value& response, const std::string& hash);
    // Exactly "apdid", "statichash", "token" and "time"; unset fields as "".
    ns::Dictionary dictionaryDescription() const;
    std::optional<std::string> jsonDescription() const;
};
