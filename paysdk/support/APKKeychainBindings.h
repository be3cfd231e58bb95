// APKKeychainBindings: the key-value facade of the payment SDK's keychain strings ("public_key",
// "tid", "udid", "vimei", "vimsi", "clientKey"); every operation goes to the shared controller by
// the key path "values.<key>".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class APKKeychainBindings {
public:
    static std::shared_ptr<APKKeychainBindings> sharedKeychainBindings();

    std::optional<std::string> objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Written with kSecAttrAccessibleWhenUnlockedThisDeviceOnly unless an accessibility is given.
    void setObject(const std::optional<std::string>& value, std::string_view key);
    void setString(const std::optional<std::string>& value, std::string_view key);
    void setObject(const std::optional<std::string>& value, std::string_view key,
                   const std::string& accessibility);
    void setString(const std::optional<std::string>& value, std::string_view key,
                   const std::string& accessibility);
    void removeObjectForKey(std::string_view key);
};
