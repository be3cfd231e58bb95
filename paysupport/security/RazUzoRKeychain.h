// RazUzoRKeychain: generic-password keychain items by service and account, as text.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class RazUzoRKeychain {
public:
    static std::optional<std::string> passwordForService(const std::optional<std::string>& service,
                                                         const std::optional<std::string>& account,
                                                         ns::Error* error = nullptr);
    static bool deletePasswordForService(const std::optional<std::string>& service,
                                         const std::optional<std::string>& account,
                                         ns::Error* error = nullptr);
    static bool setPassword(const std::optional<std::string>& password,
                            const std::optional<std::string>& service,
                            const std::optional<std::string>& account, ns::Error* error = nullptr);
    // The attribute dictionaries of every item of the service.
    static std::optional<ns::Array> accountsForService(const std::optional<std::string>& service);

    // A class-wide accessibility constant that saving does not consult.
    static std::string accessibilityType();
    static void setAccessibilityType(std::string type);

    RazUzoRKeychain() = delete;
};
