// ASSTokenResult and ASSInputArgument: what a token task answers and what one queued task carries.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct ASSTokenResult {
    std::optional<std::string> umidToken;
    std::optional<std::string> vkeyidToken;
    std::optional<std::string> vkeyid;  // the device token, "apdid" on the wire
    std::optional<std::string> clientKey;
};

struct ASSInputArgument {
    std::optional<std::string> vozur;
    std::optional<std::string> tid;
    std::optional<std::string> userid;
    int envMode = 0;
    std::function<void(const ASSTokenResult&)> callback;  // may be empty
};
