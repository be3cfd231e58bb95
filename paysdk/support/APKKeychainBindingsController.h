// APKKeychainBindingsController: the payment SDK's keychain strings (generic passwords under the
// bundle identifier, one item per key) with a memory copy of them, reached by the key path
// "values.<key>", which reads through from and writes through to the keychain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

class APKKeychainBindings;

class APKKeychainBindingsController {
public:
    static APKKeychainBindingsController& sharedKeychainBindingsController();

    std::shared_ptr<APKKeychainBindings> keychainBindings();
    // The memory copy: key -> string.
    ns::Dictionary values() const;

    std::string serviceName() const;
    // The keychain's string for the key; nil on any failure.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Writes (adding or updating) or, for nil, deletes the item; YES when the keychain succeeded.
    bool storeString(const std::optional<std::string>& string, std::string_view key);
    bool storeString(const std::optional<std::string>& string, std::string_view key,
                     const std::string& accessibility);

    // "values.<key>" is refreshed from the keychain first; "values" and "serviceName" read as
    // properties; any other key raises NSUnknownKeyException.
    ns::Value valueForKeyPath(std::string_view keyPath);
    // "values.<key>" is written through to the keychain (nil deletes) with the accessibility, by
    // default kSecAttrAccessibleWhenUnlockedThisDeviceOnly; then the memory copy takes the value.
    void setValue(const ns::Value& value, std::string_view keyPath);
    void setValue(const ns::Value& value, std::string_view keyPath, const std::string& accessibility);

private:
    friend class kx::NoDestructor<APKKeychainBindingsController>;  // the process-wide instance
    APKKeychainBindingsController() = default;
    ns::Dictionary& valueBuffer() KX_REQUIRES(mutex_);

    mutable ns::RecursiveLock mutex_;  // serializes the memory copy and the write-through
    std::shared_ptr<APKKeychainBindings> keychainBindings_ KX_GUARDED_BY(mutex_);
    std::optional<ns::Dictionary> valueBuffer_ KX_GUARDED_BY(mutex_);
};
