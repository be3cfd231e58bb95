// VOZURKeychainItemWrapper: one generic-password keychain item found by its generic attribute, with
// its attributes kept in memory and written back whenever one changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class VOZURKeychainItemWrapper {
public:
    // Finds the item whose generic attribute is `identifier` (in `accessGroup` when given); when
    // there is none, starts a new one in memory (written on the first change).
    VOZURKeychainItemWrapper(const std::string& identifier, const std::optional<std::string>& accessGroup);

    ns::Value objectForKey(std::string_view key) const;
    // Nil is ignored; a value equal to the present one writes nothing.
    void setObject(const ns::Value& object, const std::string& key);
    // Deletes the item and starts again with empty account, label, description and value data.
    void resetKeychainItem();

    // The item's attributes; the value data is kept as a string.
    ns::Dictionary keychainItemData;
    // The search: class, generic attribute, access group, match limit one, return attributes.
    ns::Dictionary genericPasswordQuery;

private:
    static ns::Dictionary dictionaryToSecItemFormat(const ns::Dictionary& dictionary);
    static ns::Dictionary secItemFormatToDictionary(const ns::Dictionary& attributes);
    void writeToKeychain();
};
