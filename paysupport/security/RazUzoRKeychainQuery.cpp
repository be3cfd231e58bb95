/*
 * Wraps one generic-password keychain item. The query() dictionary, built from service, account
 * and access group, is the base of every call, and save, deleteItem, fetch and fetchAll add their
 * own keys to it before calling the SecItem functions. Each call passes its status through report,
 * which answers true on success and otherwise fills the optional error through errorWithCode. That
 * error's description comes from the main bundle's RazUzoRKeychain string table. save and fetch
 * read and write passwordData, which password and setPassword convert to and from text.
 */
#include "paysupport/security/RazUzoRKeychainQuery.h"

#include "platform/security/SecItem.h"
#include "platform/storage/Bundle.h"

namespace {

// Maps a status to the string-table key used for the error's localized description; any status not
// listed, errSecSuccess included, gives "errSecDefault".
const char* keyForStatus(sec::OSStatus code) {
    switch (code) {
        case sec::errSecUnimplemented:
            return "errSecUnimplemented";
        case sec::errSecParam:
            return "errSecParam";
        case sec::errSecAllocate:
            return "errSecAllocate";
        case RazUzoRKeychainErrorBadArguments:
            return "RazUzoRKeychainErrorBadArguments";
        case sec::errSecNotAvailable:
            return "errSecNotAvailable";
        case sec::errSecAuthFailed:
            return "errSecAuthFailed";
        case sec::errSecDuplicateItem:
            return "errSecDuplicateItem";
        case sec::errSecItemNotFound:
            return "errSecItemNotFound";
        case sec::errSecInteractionNotAllowed:
            return "errSecInteractionNotAllowed";
        case sec::errSecDecode:
            return "errSecDecode";
        default:
            return "errSecDefault";
    }
}

// Success answers true and leaves *error untouched. Any other status answers false and, when error
// is non-null, overwrites it. errorWithCode yields a value for every non-success status, so the
// dereference always has one.
bool report(sec::OSStatus status, ns::Error* error) {
    if (status == sec::errSecSuccess) return true;
    if (error) *error = *RazUzoRKeychainQuery::errorWithCode(status);
    return false;
}

}  // namespace

std::optional<std::string> RazUzoRKeychainQuery::password() const {
    // An empty stored value reads as absent, the same as no value.
    if (!passwordData || passwordData->empty()) return std::nullopt;
    return ns::stringFromData(*passwordData);
}

void RazUzoRKeychainQuery::setPassword(const std::optional<std::string>& text) {
    // Passing nullopt clears the value, so a later save is refused with the bad-arguments status.
    passwordData = text ? std::optional<ns::Data>(ns::dataFromString(*text)) : std::nullopt;
}

ns::Dictionary RazUzoRKeychainQuery::query() const {
    // Only the class is fixed. An unset service, account or access group is left out and widens
    // the match, which is how fetchAll can list many items.
    ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}};
    if (service) query.set(sec::kSecAttrService, *service);
    if (account) query.set(sec::kSecAttrAccount, *account);
    if (accessGroup) query.set(sec::kSecAttrAccessGroup, *accessGroup);
    return query;
}

bool RazUzoRKeychainQuery::save(ns::Error* error) {
    // Service, account and value are all required; label and access group are optional.
    if (!service || !account || !passwordData) return report(RazUzoRKeychainErrorBadArguments, error);
    // Deleting first turns save into a replace, since the add would otherwise fail with
    // errSecDuplicateItem for an existing item. The delete's own status is ignored, so a missing
    // item is not an error.
    sec::SecItemDelete(query());
    ns::Dictionary item = query();
    item.set(sec::kSecValueData, *passwordData);
    if (label) item.set(sec::kSecAttrLabel, *label);
    // The item is readable only after the device's first unlock and only on this device.
    item.set(sec::kSecAttrAccessible, sec::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    return report(sec::SecItemAdd(item, nullptr), error);
}

bool RazUzoRKeychainQuery::deleteItem(ns::Error* error) {
    if (!service || !account) return report(RazUzoRKeychainErrorBadArguments, error);
    return report(sec::SecItemDelete(query()), error);
}

bool RazUzoRKeychainQuery::fetch(ns::Error* error) {
    if (!service || !account) return report(RazUzoRKeychainErrorBadArguments, error);
    ns::Dictionary request = query();
    // Asking for data with a match limit of one returns the single item's value bytes rather than
    // its attributes.
    request.set(sec::kSecReturnData, true);
    request.set(sec::kSecMatchLimit, sec::kSecMatchLimitOne);
    ns::Value result;
    if (!report(sec::SecItemCopyMatching(request, &result), error)) return false;
    // On success the fetched bytes replace passwordData, ready for password().
    passwordData = result.data();
    return true;
}

// Unlike the other calls, this one requires no service or account, and whatever query() omits is
// unconstrained. Attributes are returned, not values.
std::optional<ns::Array> RazUzoRKeychainQuery::fetchAll(ns::Error* error) {
    ns::Dictionary request = query();
    request.set(sec::kSecReturnAttributes, true);
    request.set(sec::kSecMatchLimit, sec::kSecMatchLimitAll);
    ns::Value result;
    if (!report(sec::SecItemCopyMatching(request, &result), error)) return std::nullopt;
    return result.array();
}

std::optional<ns::Error> RazUzoRKeychainQuery::errorWithCode(sec::OSStatus code) {
    if (code == sec::errSecSuccess) return std::nullopt;
    ns::Dictionary userInfo;
    // Without a main bundle the error carries no description, only its domain and code.
    if (auto bundle = ns::Bundle::main())
        userInfo.set(ns::LocalizedDescriptionKey,
                     bundle->localizedStringForKey(keyForStatus(code), "", "RazUzoRKeychain"));
    return ns::Error{RazUzoRKeychainErrorDomain, code, std::move(userInfo)};
}
