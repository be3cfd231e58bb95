/*
 * Forwards each keychain string operation to the shared APKKeychainBindingsController under the
 * key path "values.<key>", so every instance shares the controller's lock and in-memory copy. A
 * missing value is passed on as an empty Value, which the controller treats as a removal.
 */
#include "paysdk/support/APKKeychainBindings.h"

#include "paysdk/support/APKKeychainBindingsController.h"
#include "platform/security/SecItem.h"

namespace {

std::string keyPath(std::string_view key) {
    return "values." + std::string(key);
}

APKKeychainBindingsController& controller() {
    return APKKeychainBindingsController::sharedKeychainBindingsController();
}

ns::Value valueOf(const std::optional<std::string>& value) {
    return value ? ns::Value(*value) : ns::Value();
}

}  // namespace

std::shared_ptr<APKKeychainBindings> APKKeychainBindings::sharedKeychainBindings() {
    return controller().keychainBindings();
}

std::optional<std::string> APKKeychainBindings::objectForKey(std::string_view key) const {
    ns::Value value = controller().valueForKeyPath(keyPath(key));
    // Both the case where nothing is stored and the case where the controller holds a non-string
    // value read as nullopt.
    if (!value.isString()) return std::nullopt;
    return value.string();
}

std::optional<std::string> APKKeychainBindings::stringForKey(std::string_view key) const {
    return objectForKey(key);
}

// A nullopt value becomes an empty Value, so this removes the keychain item and the memory entry,
// just like removeObjectForKey.
void APKKeychainBindings::setObject(const std::optional<std::string>& value, std::string_view key) {
    controller().setValue(valueOf(value), keyPath(key));
}

void APKKeychainBindings::setString(const std::optional<std::string>& value, std::string_view key) {
    setObject(value, key);
}

void APKKeychainBindings::setObject(const std::optional<std::string>& value, std::string_view key,
                                    const std::string& accessibility) {
    // The accessibility string is written to the keychain item only when the stored value actually
    // changes.
    controller().setValue(valueOf(value), keyPath(key), accessibility);
}

void APKKeychainBindings::setString(const std::optional<std::string>& value, std::string_view key,
                                    const std::string& accessibility) {
    setObject(value, key, accessibility);
}

void APKKeychainBindings::removeObjectForKey(std::string_view key) {
    controller().setValue(ns::Value(), keyPath(key));
}
