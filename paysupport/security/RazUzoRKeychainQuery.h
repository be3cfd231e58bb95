// RazUzoRKeychainQuery: one generic-password keychain query (service, account, label, value, access
// group) with its save, delete and fetch calls and the mapping of keychain statuses to errors.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecBase.h"

inline constexpr const char* RazUzoRKeychainErrorDomain = "com.zorare.razuzor.keychain";
inline constexpr sec::OSStatus RazUzoRKeychainErrorBadArguments = -1001;

class RazUzoRKeychainQuery {
public:
    std::optional<std::string> account;
    std::optional<std::string> service;
    std::optional<std::string> label;
    std::optional<ns::Data> passwordData;
    std::optional<std::string> accessGroup;

    // The UTF-8 text of the value; nullopt when the value is missing or empty.
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);

    ns::Dictionary query() const;
    // Each error out-parameter may be null.
    bool save(ns::Error* error = nullptr);
    bool deleteItem(ns::Error* error = nullptr);
    bool fetch(ns::Error* error = nullptr);
    std::optional<ns::Array> fetchAll(ns::Error* error = nullptr);

    // nullopt for success; otherwise an error of the keychain domain with the status as its code.
    static std::optional<ns::Error> errorWithCode(sec::OSStatus code);
};
