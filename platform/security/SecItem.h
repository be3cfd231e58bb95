// sec keychain items in the platform's call shapes: query and attribute dictionaries keyed by the
// platform's constants, SecItemAdd / SecItemCopyMatching / SecItemUpdate / SecItemDelete with its
// status codes. Generic passwords only (other classes answer errSecUnimplemented).
//
// Items live in the app's keychain file (Library/Keychains/keychain.plist in the home), except those
// whose service is one of the device's shared services, which every app of the device sees (the
// device folder's Keychains/shared.plist). Shared services: "sec_sdk_shared", those listed under
// "KXKeychainSharedServices" in the main bundle's Info dictionary, and those a test or the demo sets.
// Both files are owner-only (0600) and replaced atomically; concurrent processes are serialized, and
// an item moving between the two files survives a crash at any point (see KeychainStores.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/security/SecBase.h"

namespace sec {

inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecClassInternetPassword = "inet";
inline constexpr const char* kSecClassCertificate = "cert";
inline constexpr const char* kSecClassKey = "keys";
inline constexpr const char* kSecClassIdentity = "idnt";

inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecAttrAccessGroup = "agrp";
inline constexpr const char* kSecAttrCreationDate = "cdat";
inline constexpr const char* kSecAttrModificationDate = "mdat";
inline constexpr const char* kSecAttrDescription = "desc";
inline constexpr const char* kSecAttrComment = "icmt";
inline constexpr const char* kSecAttrCreator = "crtr";
inline constexpr const char* kSecAttrType = "type";
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrIsInvisible = "invi";
inline constexpr const char* kSecAttrIsNegative = "nega";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrService = "svce";  // text or arbitrary bytes
inline constexpr const char* kSecAttrGeneric = "gena";
inline constexpr const char* kSecAttrSynchronizable = "sync";

// Values of kSecAttrAccessible: stored and answered, not enforced (the stand-in device is always
// unlocked). An item added without one gets kSecAttrAccessibleWhenUnlocked.
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kSecAttrAccessibleAlways = "dk";
inline constexpr const char* kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "akpu";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
inline constexpr const char* kSecAttrAccessibleAlwaysThisDeviceOnly = "dku";

inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecMatchLimitAll = "m_LimitAll";

// Adds one item. errSecDuplicateItem when an item with the same account, service and access group
// exists. An item without an access group gets the app's default ("<team prefix>.<bundle id>", the
// prefix from the Info key "AppIdentifierPrefix", else "KXTEAM0000."). With return keys, *result is
// what SecItemCopyMatching would answer for the new item. Text that is not UTF-8 is refused with
// errSecParam (give such bytes as data).
OSStatus SecItemAdd(const ns::Dictionary& attributes, ns::Value* result);

// Finds items whose attributes equal every attribute in the query (services and generic attributes
// compare as bytes). Match limit one (the default): the data, or a dictionary of attributes (with
// the data under kSecValueData when both are asked for); an item without data answers nil data.
// Match limit all: an array of such dictionaries. errSecItemNotFound when nothing matches.
OSStatus SecItemCopyMatching(const ns::Dictionary& query, ns::Value* result);

// Changes every matching item: attributes, and the data through kSecValueData.
OSStatus SecItemUpdate(const ns::Dictionary& query, const ns::Dictionary& attributesToUpdate);

// Deletes every matching item.
OSStatus SecItemDelete(const ns::Dictionary& query);

// Test and demo controls.
namespace Keychain {
// Services whose items the whole device shares, besides the built-in and Info-listed ones.
void setSharedServices(std::vector<std::string> services);
bool isSharedService(const ns::Value& service);
// While set, every SecItem call answers this status without touching the stores.
void setForcedStatus(std::optional<OSStatus> status);
// The app's default access group.
std::string defaultAccessGroup();
std::string appStorePath();     // in the home
std::string deviceStorePath();  // in the device folder
}  // namespace Keychain

}  // namespace sec
