/*
 * Mirrors one generic-password keychain item in memory. The constructor searches by the generic
 * attribute and the optional access group. It then loads the found item's attributes and value
 * data, or starts an empty item. setObject changes the in-memory dictionary and writes it back at
 * once: an update when the search still finds the item, an add otherwise. The value data is held
 * in memory as a string and converted to and from bytes in the two format helpers.
 */
#include "paysupport/deviceid/VOZURKeychainItemWrapper.h"

#include "platform/security/SecItem.h"

VOZURKeychainItemWrapper::VOZURKeychainItemWrapper(const std::string& identifier,
                                                   const std::optional<std::string>& accessGroup) {
    genericPasswordQuery.set(sec::kSecClass, sec::kSecClassGenericPassword);
    genericPasswordQuery.set(sec::kSecAttrGeneric, identifier);
    if (accessGroup) genericPasswordQuery.set(sec::kSecAttrAccessGroup, *accessGroup);
    genericPasswordQuery.set(sec::kSecMatchLimit, sec::kSecMatchLimitOne);
    genericPasswordQuery.set(sec::kSecReturnAttributes, true);

    ns::Value found;
    if (sec::SecItemCopyMatching(genericPasswordQuery, &found) != sec::errSecSuccess ||
        !found.isDictionary()) {
        // keychainItemData is still empty here, so the reset deletes nothing; it only sets the
        // empty defaults before the identifier and group are added.
        resetKeychainItem();
        keychainItemData.set(sec::kSecAttrGeneric, identifier);
        if (accessGroup) keychainItemData.set(sec::kSecAttrAccessGroup, *accessGroup);
    } else {
        // found holds only attributes, because the search asks for no data;
        // secItemFormatToDictionary fetches the value separately.
        keychainItemData = secItemFormatToDictionary(found.dictionary());
    }
}

ns::Value VOZURKeychainItemWrapper::objectForKey(std::string_view key) const {
    return keychainItemData[key];
}

void VOZURKeychainItemWrapper::setObject(const ns::Value& object, const std::string& key) {
    // Equal values return before writing, so repeating a set makes no keychain call.
    if (object.isNil() || keychainItemData[key] == object) return;
    keychainItemData.set(key, object);
    writeToKeychain();
}

void VOZURKeychainItemWrapper::resetKeychainItem() {
    if (!keychainItemData.empty()) {
        // The item as it is stored: its attributes, without the value (which does not search).
        ns::Dictionary query = keychainItemData;
        query.remove(sec::kSecValueData);
        query.set(sec::kSecClass, sec::kSecClassGenericPassword);
        // The delete result is ignored, so the in-memory item is reset whether or not a stored
        // item existed.
        sec::SecItemDelete(query);
    }
    keychainItemData.set(sec::kSecAttrAccount, "");
    keychainItemData.set(sec::kSecAttrLabel, "");
    keychainItemData.set(sec::kSecAttrDescription, "");
    keychainItemData.set(sec::kSecValueData, "");
}

ns::Dictionary VOZURKeychainItemWrapper::dictionaryToSecItemFormat(const ns::Dictionary& dictionary) {
    ns::Dictionary item = dictionary;
    item.set(sec::kSecClass, sec::kSecClassGenericPassword);
    // Converts the string kept in memory back to bytes for storage.
    item.set(sec::kSecValueData, ns::dataFromString(dictionary[sec::kSecValueData].string()));
    return item;
}

ns::Dictionary VOZURKeychainItemWrapper::secItemFormatToDictionary(const ns::Dictionary& attributes) {
    ns::Dictionary item = attributes;
    ns::Dictionary query = attributes;
    query.set(sec::kSecClass, sec::kSecClassGenericPassword);
    // The attributes themselves serve as the search, this time asking for the data; if that fails,
    // the item is returned without value data.
    query.set(sec::kSecReturnData, true);
    ns::Value data;
    if (sec::SecItemCopyMatching(query, &data) == sec::errSecSuccess)
        item.set(sec::kSecValueData, ns::stringFromData(data.data()));
    return item;
}

void VOZURKeychainItemWrapper::writeToKeychain() {
    ns::Value found;
    if (sec::SecItemCopyMatching(genericPasswordQuery, &found) != sec::errSecSuccess ||
        !found.isDictionary()) {
        sec::SecItemAdd(dictionaryToSecItemFormat(keychainItemData), nullptr);
        return;
    }
    // The found attributes select the item to change; the class is added to that match and removed
    // from the changes, which carry the other attributes and the value.
    ns::Dictionary match = found.dictionary();
    match.set(sec::kSecClass, sec::kSecClassGenericPassword);
    ns::Dictionary changes = dictionaryToSecItemFormat(keychainItemData);
    changes.remove(sec::kSecClass);
    sec::SecItemUpdate(match, changes);
}
