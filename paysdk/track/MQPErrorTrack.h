// MQPErrorTrack: one error met during a payment transaction, as the track record writes it.
#pragma once

#include <optional>
#include <string>

struct MQPErrorTrack {
    std::optional<std::string> errorType;  // "ex", "ne", "cs", "wr" for kinds 1..4; nil otherwise
    std::string errorCode;
    std::string errorDetail;

    static MQPErrorTrack initWithError(int kind, std::string code, std::string detail);
    // "type,code,detail,-", each through the safe-string rule.
    std::string description() const;
};
