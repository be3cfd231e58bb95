// ns::Error: a failure as the platform reports it (domain, code, user info), and ns::Exception for
// the few operations that raise.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/foundation/Value.h"

namespace ns {

// The platform's user-info keys.
inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* LocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* LocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* URLErrorFailingURLErrorKey = "NSErrorFailingURLKey";
inline constexpr const char* URLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

inline constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";

struct Error {
    std::string domain;
    long code = 0;
    Dictionary userInfo;

    Error() = default;
    Error(std::string domain, long code, Dictionary userInfo = {})
        : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

    // The description key when present, else the platform's generic sentence.
    std::string localizedDescription() const;
    std::string localizedFailureReason() const { return userInfo[LocalizedFailureReasonErrorKey].string(); }
    std::string localizedRecoverySuggestion() const {
        return userInfo[LocalizedRecoverySuggestionErrorKey].string();
    }
    // The error stored under the underlying-error key, if any.
    std::optional<Error> underlyingError() const;
    // "Error Domain=<d> Code=<c> \"<description>\" UserInfo={...}"
    std::string description() const;

    bool operator==(const Error& other) const { return domain == other.domain && code == other.code; }
};

// An error held in a Value (user info of another error, dictionaries handed to callers).
class ErrorObject : public Object {
public:
    explicit ErrorObject(Error error) : error(std::move(error)) {}
    std::string description() const override { return error.description(); }
    Error error;
};
Value errorValue(Error error);

// What the platform raises: a name ("NSInvalidArgumentException", ...), a reason and user info.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, std::string reason, Dictionary userInfo = {})
        : std::runtime_error(name + ": " + reason),
          name(std::move(name)),
          reason(std::move(reason)),
          userInfo(std::move(userInfo)) {}
    std::string name;
    std::string reason;
    Dictionary userInfo;
};

inline constexpr const char* InvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* InternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* RangeException = "NSRangeException";

}  // namespace ns
