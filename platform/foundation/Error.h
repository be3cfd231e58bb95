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
inline constexpr const char* DebugDescriptionErrorKey = "NSDebugDescription";
inline constexpr const char* FilePathErrorKey = "NSFilePath";

inline constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";

// CocoaErrorDomain codes.
inline constexpr long FileReadUnknownError = 256;
inline constexpr long FileReadNoSuchFileError = 260;
inline constexpr long FileWriteUnknownError = 512;
inline constexpr long PropertyListReadCorruptError = 3840;
inline constexpr long PropertyListWriteInvalidError = 3851;
inline constexpr long CoderReadCorruptError = 4864;
inline constexpr long CoderInvalidValueError = 4866;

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

// A CocoaErrorDomain error with the platform's description for the code, the detail under the
// debug-description key and, for file errors, the path under the file-path key (its last component
// names the file in the description).
Error cocoaError(long code, std::string debugDescription = {}, std::string path = {});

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
