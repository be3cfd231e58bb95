// The payment SDK's keychain bindings: strings under the bundle identifier, written through and read
// through the memory copy by the key path "values.<key>".
#include <gtest/gtest.h>

#include <functional>

#include "paysdk/support/APKKeychainBindings.h"
#include "paysdk/support/APKKeychainBindingsController.h"
#include "platform/foundation/Error.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Bundle.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

// Every direct keychain query and hand-made item in this file uses this service. The second test
// asserts that the controller's service name equals it, so items() looks where the bindings write.
constexpr const char* kService = "com.kxgame.h5";  // the test bundle's identifier

// Every item the keychain holds for the account under the bundle identifier, with its attributes.
ns::Array items(const std::string& account) {
    ns::Value result;
    // Asks for the attributes and data of every match. A duplicate item under the same account
    // would therefore show up as a second array entry, which is what the size checks below look
    // for.
    sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassGenericPassword},
                              {sec::kSecAttrService, kService},
                              {sec::kSecAttrAccount, account},
                              {sec::kSecReturnAttributes, true},
                              {sec::kSecReturnData, true},
                              {sec::kSecMatchLimit, sec::kSecMatchLimitAll}},
                             &result);
    // A result that is not an array, as when nothing matches, becomes an empty array, so callers
    // can use empty() and size() without checking the status.
    return result.isArray() ? result.array() : ns::Array();
}

std::string dataText(const ns::Value& item) {
    // The stored bytes are turned back into text one byte per character, so a value set as
    // "T-1001" is expected to read back as exactly "T-1001".
    const ns::Data& data = item[sec::kSecValueData].data();
    return std::string(data.begin(), data.end());
}

// Returns the process-wide instance by reference; every test and every setter lambda below goes
// through this one object.
APKKeychainBindings& bindings() {
    return *APKKeychainBindings::sharedKeychainBindings();
}

// The shared bindings are one object for the process.
TEST(KeychainBindings, TheSharedBindingsAreOneObject) {
    EXPECT_EQ(APKKeychainBindings::sharedKeychainBindings(), APKKeychainBindings::sharedKeychainBindings());
}

TEST(KeychainBindings, SettingCreatesOneItemUnderTheBundleIdentifier) {
    // Guards the rest of the test: if the controller wrote under another service, items() would
    // search the wrong place and the counts below would mislead.
    ASSERT_EQ(APKKeychainBindingsController::sharedKeychainBindingsController().serviceName(), kService);
    bindings().setString("T-1001", "tid");
    EXPECT_EQ(bindings().stringForKey("tid"), "T-1001");
    // For a value set as a string, objectForKey answers the same string as stringForKey.
    EXPECT_EQ(bindings().objectForKey("tid"), "T-1001");
    auto stored = items("tid");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(dataText(stored[0]), "T-1001");
    // A setter called without an accessibility argument stores the item with the
    // when-unlocked-this-device-only class.
    EXPECT_EQ(stored[0][sec::kSecAttrAccessible].string(), sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
    // The write also lands in the controller's in-memory values dictionary under the same key.
    EXPECT_EQ(APKKeychainBindingsController::sharedKeychainBindingsController().values()["tid"].string(),
              "T-1001");
}

TEST(KeychainBindings, TheSameValueIsNotWrittenAgainANewOneUpdatesTheItem) {
    bindings().setString("T-1", "tid");
    // Same value: only read, so the item keeps its accessibility.
    bindings().setString("T-1", "tid", sec::kSecAttrAccessibleWhenUnlocked);
    EXPECT_EQ(items("tid")[0][sec::kSecAttrAccessible].string(),
              sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
    // A different value with a different accessibility updates the existing item in place: the
    // count stays 1, and both the data and the accessibility change.
    bindings().setString("T-2", "tid", sec::kSecAttrAccessibleWhenUnlocked);
    auto stored = items("tid");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(dataText(stored[0]), "T-2");
    EXPECT_EQ(stored[0][sec::kSecAttrAccessible].string(), sec::kSecAttrAccessibleWhenUnlocked);
}

TEST(KeychainBindings, RemovingDeletesTheItemAndTheMemoryCopy) {
    bindings().setString("T-1", "tid");
    bindings().removeObjectForKey("tid");
    EXPECT_TRUE(items("tid").empty());
    // With neither a keychain item nor a memory entry left, the read answers nullopt rather than
    // an empty string.
    EXPECT_EQ(bindings().stringForKey("tid"), std::nullopt);
    EXPECT_FALSE(APKKeychainBindingsController::sharedKeychainBindingsController().values().contains("tid"));
    bindings().removeObjectForKey("never-set");  // nothing to delete: no failure
    EXPECT_EQ(bindings().stringForKey("never-set"), std::nullopt);
}

// Setting no value, by any of the setters, removes the item and the memory copy: nothing is stored.
TEST(KeychainBindings, SettingNoValueRemovesTheItem) {
    // Four ways to store nothing: the string and object setters, each with and without an explicit
    // accessibility.
    const std::function<void()> setters[] = {
        [] { bindings().setString(std::nullopt, "tid"); },
        [] { bindings().setObject(std::nullopt, "tid"); },
        [] { bindings().setString(std::nullopt, "tid", sec::kSecAttrAccessibleWhenUnlocked); },
        [] { bindings().setObject(std::nullopt, "tid", sec::kSecAttrAccessibleWhenUnlocked); },
    };
    int setter = 0;
    for (const auto& setNothing : setters) {
        // Each round first stores a distinct value ("T-0", "T-1", ...), so every setter is seen
        // removing a freshly written item.
        bindings().setString("T-" + std::to_string(setter), "tid");
        // The setter index is streamed into each message, so a failure names which of the four
        // setters broke.
        ASSERT_EQ(items("tid").size(), 1u) << setter;
        setNothing();
        EXPECT_TRUE(items("tid").empty()) << setter;
        EXPECT_EQ(bindings().stringForKey("tid"), std::nullopt) << setter;
        EXPECT_FALSE(
            APKKeychainBindingsController::sharedKeychainBindingsController().values().contains("tid"))
            << setter;
        ++setter;
    }
}

TEST(KeychainBindings, AnItemFromAnotherRunIsReadAndChangesAreFollowed) {
    // Written straight through the keychain API with no accessibility given, bypassing the
    // bindings, to stand for an item left by another run.
    ns::Dictionary item{{sec::kSecClass, sec::kSecClassGenericPassword},
                        {sec::kSecAttrService, kService},
                        {sec::kSecAttrAccount, "udid"},
                        {sec::kSecValueData, ns::Data{'a', 'b', 'c'}}};
    ASSERT_EQ(sec::SecItemAdd(item, nullptr), sec::errSecSuccess);
    // The first read picks the item up from the keychain, even though the bindings never wrote it.
    EXPECT_EQ(bindings().stringForKey("udid"), "abc");
    // The data is changed behind the bindings. The next read must answer "xy", so a read consults
    // the keychain and does not rely only on the memory copy.
    ASSERT_EQ(sec::SecItemUpdate({{sec::kSecClass, sec::kSecClassGenericPassword},
                                  {sec::kSecAttrService, kService},
                                  {sec::kSecAttrAccount, "udid"}},
                                 {{sec::kSecValueData, ns::Data{'x', 'y'}}}),
              sec::errSecSuccess);
    EXPECT_EQ(bindings().stringForKey("udid"), "xy");
}

TEST(KeychainBindings, OtherKeyPathsAreThePlainPropertiesOfTheController) {
    auto& controller = APKKeychainBindingsController::sharedKeychainBindingsController();
    EXPECT_EQ(controller.valueForKeyPath("serviceName").string(), kService);
    // Replaces the whole values dictionary through the key-value setter, putting a key into memory
    // that the keychain does not hold.
    controller.setValue(ns::Dictionary{{"vimei", "from-memory"}}, "values");
    EXPECT_EQ(controller.valueForKeyPath("values.vimei").string(), "from-memory")
        << "a key the keychain lacks keeps the memory copy's value";
    EXPECT_TRUE(items("vimei").empty());
    EXPECT_EQ(controller.valueForKeyPath("values")["vimei"].string(), "from-memory");
    bindings().removeObjectForKey("vimei");  // the keychain has nothing to delete; memory drops it
    EXPECT_FALSE(controller.values().contains("vimei"));
    // An unknown key path throws, both when read and when set.
    EXPECT_THROW(controller.valueForKeyPath("unknown"), ns::Exception);
    EXPECT_THROW(controller.setValue("x", "unknown"), ns::Exception);
}

// A value the keychain refuses is not kept in memory either: reading answers the last value stored.
TEST(KeychainBindings, ARefusedWriteKeepsTheLastStoredValue) {
    bindings().setString("T-1", "tid");
    // Forces the keychain calls to report a failure status until it is reset below.
    sec::Keychain::setForcedStatus(-25308);
    bindings().setString("T-2", "tid");
    // The result is captured while the failure is still forced, and the force is cleared before
    // any check, so no failing assertion can leave it set.
    const auto whileRefused = bindings().stringForKey("tid");
    sec::Keychain::setForcedStatus(std::nullopt);
    EXPECT_EQ(whileRefused, "T-1");
    EXPECT_EQ(bindings().stringForKey("tid"), "T-1");
    // The keychain still holds exactly one item with the old data: the refused write changed
    // nothing there.
    ASSERT_EQ(items("tid").size(), 1u);
    EXPECT_EQ(dataText(items("tid")[0]), "T-1");
}

TEST(KeychainBindings, DirectStoresUseTheirOwnAccessibilityDefault) {
    auto& controller = APKKeychainBindingsController::sharedKeychainBindingsController();
    // The controller's storeString reports whether the keychain call succeeded. Unlike the
    // bindings' setters, it defaults to the when-unlocked class.
    EXPECT_TRUE(controller.storeString(std::string("k"), "public_key"));
    EXPECT_EQ(items("public_key")[0][sec::kSecAttrAccessible].string(), sec::kSecAttrAccessibleWhenUnlocked);
    EXPECT_EQ(controller.stringForKey("public_key"), "k");
    EXPECT_TRUE(controller.storeString(std::string("k2"), "public_key")) << "an update of the item";
    EXPECT_EQ(controller.stringForKey("public_key"), "k2");
    EXPECT_EQ(items("public_key").size(), 1u);
    // A nullopt value deletes the item: this answers true the first time and false once nothing is
    // left to delete.
    EXPECT_TRUE(controller.storeString(std::nullopt, "public_key"));
    EXPECT_FALSE(controller.storeString(std::nullopt, "public_key")) << "nothing left to delete";
    sec::Keychain::setForcedStatus(-25308);
    // With the failure forced, the store answers false and nothing is readable under the key
    // afterwards.
    EXPECT_FALSE(controller.storeString(std::string("k"), "public_key"));
    EXPECT_EQ(controller.stringForKey("public_key"), std::nullopt);
    sec::Keychain::setForcedStatus(std::nullopt);
}

}  // namespace

// An item under the key that holds no data, as another writer may leave one, reads as no value: the
// memory copy takes nothing from it.
TEST(KeychainBindings, AnItemWithoutDataReadsAsNoValue) {
    // No kSecValueData is given, so the item exists but carries no bytes.
    const ns::Dictionary bare{{sec::kSecClass, sec::kSecClassGenericPassword},
                              {sec::kSecAttrService, kService},
                              {sec::kSecAttrAccount, "bare"}};
    // Deleted first, so that an item left over from an earlier run cannot make the add below fail.
    sec::SecItemDelete(bare);
    ASSERT_EQ(sec::SecItemAdd(bare, nullptr), sec::errSecSuccess);
    auto& controller = APKKeychainBindingsController::sharedKeychainBindingsController();
    EXPECT_EQ(bindings().stringForKey("bare"), std::nullopt);
    // Read through the key path, the data-less item gives nil, and the memory dictionary gains no
    // entry for the key.
    EXPECT_TRUE(controller.valueForKeyPath("values.bare").isNil());
    EXPECT_FALSE(controller.values().contains("bare"));
    // Cleans up, since this item was made outside the bindings and removeObjectForKey was never
    // called for it.
    sec::SecItemDelete(bare);
}
