// DTRpcUtils: the RPC client's errors ("DTRpcErrorDomain", codes 0 to 4 and the gateway's statuses).
#pragma once

#include <string>

#include "platform/foundation/Error.h"

inline constexpr const char* DTRpcErrorDomain = "DTRpcErrorDomain";
// Under this key, an error that replaces a transport error keeps it.
inline constexpr const char* kDTRpcErrorCauseError = "kDTRpcErrorCauseError";

enum DTRpcErrorCode : long {
    DTRpcErrorNetwork = 0,        // transport failure, or an HTTP status other than 200
    DTRpcErrorEmptyResponse = 1,  // the reply has no text
    DTRpcErrorBadResponse = 2,    // the reply is not a JSON object
    DTRpcErrorDeserialize = 3,    // decoding the result raised
    DTRpcErrorCancelled = 4,      // the transport was cancelled
};

class DTRpcUtils {
public:
    // The reason and the description go under the platform's two keys.
    static ns::Error errorWithCode(long code, const std::string& reason, const std::string& description) {
        return ns::Error(
            DTRpcErrorDomain, code,
            {{ns::LocalizedFailureReasonErrorKey, reason}, {ns::LocalizedDescriptionKey, description}});
    }
    DTRpcUtils() = delete;
};
