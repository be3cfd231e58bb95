/*
 * Keeps strings in the keychain as generic-password items, one per key, with the main bundle's
 * identifier as the service, and mirrors them in an in-memory dictionary. valueForKeyPath reads
 * the keychain and refreshes the copy, while setValue writes the keychain first and then updates
 * the copy. Both take mutex_. Key paths other than "values", "values.<key>" and, for reads only,
 * "serviceName" throw NSUnknownKeyException.
 */
#include "paysdk/support/APKKeychainBindingsController.h"

#include "paysdk/support/APKKeychainBindings.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Encodings.h"

namespace {

constexpr std::string_view kValuesPrefix = "values.";

// Each query, update and delete in this file finds an item by these three attributes only: class,
// account = key, and service.
ns::Dictionary baseQuery(std::string_view key, const std::string& service) {
    return {{sec::kSecClass, sec::kSecClassGenericPassword},
            {sec::kSecAttrAccount, std::string(key)},
            {sec::kSecAttrService, service}};
}

}  // namespace

APKKeychainBindingsController& APKKeychainBindingsController::sharedKeychainBindingsController() {
    // NoDestructor keeps the singleton alive through process exit, and the static local is built
    // only once.
    static kx::NoDestructor<APKKeychainBindingsController> controller;
    return *controller;
}

std::shared_ptr<APKKeychainBindings> APKKeychainBindingsController::keychainBindings() {
    ns::Locker guard(mutex_);
    // The bindings object is made lazily under the lock, so every caller gets the same one.
    if (!keychainBindings_) keychainBindings_ = std::make_shared<APKKeychainBindings>();
    return keychainBindings_;
}

ns::Dictionary& APKKeychainBindingsController::valueBuffer() {
    // Both callers in this file hold mutex_ when they reach this point.
    if (!valueBuffer_) valueBuffer_.emplace();
    return *valueBuffer_;
}

ns::Dictionary APKKeychainBindingsController::values() const {
    ns::Locker guard(mutex_);
    return valueBuffer_.value_or(ns::Dictionary());
}

std::string APKKeychainBindingsController::serviceName() const {
    auto bundle = ns::Bundle::main();
    // With no main bundle or no identifier, the service is the empty string.
    return bundle ? bundle->bundleIdentifier().value_or("") : "";
}

std::optional<std::string> APKKeychainBindingsController::stringForKey(std::string_view key) const {
    ns::Dictionary query = baseQuery(key, serviceName());
    query.set(sec::kSecReturnData, true);
    query.set(sec::kSecMatchLimit, sec::kSecMatchLimitOne);
    ns::Value result;
    // A query failure, including "not found", and a non-data result both read as nullopt.
    if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess || !result.isData())
        return std::nullopt;
    return ns::str::decode(result.data(), ns::StringEncoding::UTF8);
}

bool APKKeychainBindingsController::storeString(const std::optional<std::string>& string,
                                                std::string_view key) {
    // This overload defaults to kSecAttrAccessibleWhenUnlocked, which differs from setValue's
    // default.
    return storeString(string, key, sec::kSecAttrAccessibleWhenUnlocked);
}

bool APKKeychainBindingsController::storeString(const std::optional<std::string>& string,
                                                std::string_view key, const std::string& accessibility) {
    ns::Dictionary query = baseQuery(key, serviceName());
    // A nullopt string deletes the item; deleting an item that does not exist reports failure.
    if (!string) return sec::SecItemDelete(query) == sec::errSecSuccess;
    ns::Data data(string->begin(), string->end());
    // An existing item gets its data and accessibility updated; otherwise both are added with a
    // new item, so each store first costs a read.
    if (stringForKey(key)) {
        return sec::SecItemUpdate(query, {{sec::kSecValueData, data},
                                          {sec::kSecAttrAccessible, accessibility}}) == sec::errSecSuccess;
    }
    query.set(sec::kSecValueData, data);
    query.set(sec::kSecAttrAccessible, accessibility);
    return sec::SecItemAdd(query, nullptr) == sec::errSecSuccess;
}

ns::Value APKKeychainBindingsController::valueForKeyPath(std::string_view keyPath) {
    ns::Locker guard(mutex_);
    if (keyPath.starts_with(kValuesPrefix)) {
        const std::string key(keyPath.substr(kValuesPrefix.size()));
        // The keychain wins over the memory copy. Example: with buffer "a" and keychain "b", the
        // buffer becomes "b" and "b" is returned. When the keychain has nothing, the buffer's
        // value is returned unchanged.
        if (auto stored = stringForKey(key); stored && valueBuffer()[key] != ns::Value(*stored))
            valueBuffer().set(key, *stored);
        return valueBuffer()[key];
    }
    // This returns a copy of the whole memory copy without reading the keychain.
    if (keyPath == "values") return valueBuffer();
    if (keyPath == "serviceName") return serviceName();
    throw ns::Exception("NSUnknownKeyException", "this class is not key value coding-compliant for the key " +
                                                     std::string(keyPath) + ".");
}

void APKKeychainBindingsController::setValue(const ns::Value& value, std::string_view keyPath) {
    setValue(value, keyPath, sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
}

void APKKeychainBindingsController::setValue(const ns::Value& value, std::string_view keyPath,
                                             const std::string& accessibility) {
    ns::Locker guard(mutex_);
    if (keyPath == "values") {
        // Only the memory copy is replaced; the keychain is not touched.
        valueBuffer() = value.dictionary();
        return;
    }
    if (!keyPath.starts_with(kValuesPrefix))
        throw ns::Exception(
            "NSUnknownKeyException",
            "this class is not key value coding-compliant for the key " + std::string(keyPath) + ".");
    const std::string key(keyPath.substr(kValuesPrefix.size()));
    // Any non-string value becomes nullopt and so leads to a deletion.
    const std::optional<std::string> newValue =
        value.isString() ? std::optional(value.string()) : std::nullopt;
    const auto stored = stringForKey(key);
    // An unchanged value is not written again; a refused one leaves the memory copy as the keychain has it.
    if ((!stored || newValue != stored) && !storeString(newValue, key, accessibility) && newValue) return;
    if (newValue)
        valueBuffer().set(key, *newValue);
    else
        valueBuffer().remove(key);
}
