/*
 * Keychain storage of archived values: getKeychainQuery builds the one query that identifies an
 * item, and save, load and deleteKeyData each start from it, so all three reach the same item for
 * a given key.
 */
#include "channel/util/QVKeyChain.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/security/SecItem.h"
#include "platform/text/Format.h"

ns::Dictionary QVKeyChain::getKeychainQuery(const std::string& key) {
    return ns::Dictionary{
        {sec::kSecClass, sec::kSecClassGenericPassword},
        {sec::kSecAttrService, key},
        {sec::kSecAttrAccount, key},
        {sec::kSecAttrAccessible, sec::kSecAttrAccessibleAfterFirstUnlock},
    };
}

void QVKeyChain::save(const std::string& key, const ns::Value& data) {
    ns::Dictionary query = getKeychainQuery(key);
    // Any existing item is removed first so that the add does not collide with it; because this
    // happens before archiving, a value that cannot be archived leaves no item under the key.
    sec::SecItemDelete(query);
    ns::Error error;
    std::optional<ns::Data> archive = ns::KeyedArchiver::archivedDataWithRootObject(data, &error);
    if (!archive) return;  // a value the archiver cannot hold is not stored, as a failed add is not
    query.set(sec::kSecValueData, *archive);
    sec::SecItemAdd(query, nullptr);
}

ns::Value QVKeyChain::load(const std::string& key) {
    ns::Dictionary query = getKeychainQuery(key);
    query.set(sec::kSecReturnData, true);
    query.set(sec::kSecMatchLimit, sec::kSecMatchLimitOne);
    ns::Value found;
    if (sec::SecItemCopyMatching(query, &found) != sec::errSecSuccess || !found.isData()) return {};
    ns::Error error;
    ns::Value value = ns::KeyedUnarchiver::unarchiveObjectWithData(found.data(), &error);
    // A nil result is logged only when the unarchiver reports an error domain, so a stored nil
    // passes silently.
    if (value.isNil() && !error.domain.empty())
        ns::Log(ns::format("Unarchive of %@ failed: %@", key, error.description()));
    return value;
}

void QVKeyChain::deleteKeyData(const std::string& key) {
    sec::SecItemDelete(getKeychainQuery(key));
}
