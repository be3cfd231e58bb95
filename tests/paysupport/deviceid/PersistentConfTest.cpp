// The configuration kept in a keychain item and a documents file: each copy repairs the other, a
// damaged copy is restored from the sound one, and only changes are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paysupport/deviceid/VOZURKeychainItemWrapper.h"
#include "paysupport/deviceid/VOZURPersistentConf.h"
#include "paysupport/deviceid/VOZURPersistentFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Sandbox.h"

namespace {

// Eight bytes that every test stores under key "c". Their values matter only in that they must
// come back unchanged from both copies.
const ns::Data kPackedConf{1, 2, 3, 4, 5, 6, 7, 8};

std::string filePath() {
    return ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true).front() +
           "/.UTSystemConfig/Varno";
}

// Matches the generic-password item whose generic attribute is "Varno". The tests use it to find,
// update and delete the configuration's item directly.
const ns::Dictionary kItemQuery{{sec::kSecClass, sec::kSecClassGenericPassword},
                                {sec::kSecAttrGeneric, "Varno"}};

// The keychain copy: the dictionary in the item's service attribute; nil when there is no item.
ns::Value keychainCopy() {
    // Works on a copy so the shared query constant keeps no return flag for the delete and update
    // calls.
    ns::Dictionary query = kItemQuery;
    query.set(sec::kSecReturnAttributes, true);
    ns::Value item;
    // Any failing status, including no matching item, gives nil. The checks that the item was
    // deleted or never written rely on this.
    if (sec::SecItemCopyMatching(query, &item) != sec::errSecSuccess) return {};
    // The service attribute holds the dictionary serialized as a property list, so parsing it
    // gives the configuration.
    return ns::PropertyListSerialization::propertyListWithData(item[sec::kSecAttrService].data());
}

ns::Value fileCopy() {
    return ns::readPlistFile(filePath());
}

// A configuration "Varno" holding "c" in both copies.
void storeOne() {
    // Setting an object only changes the in-memory dictionary. The commit is what writes both the
    // keychain item and the file.
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    conf->setObject(ns::Value(kPackedConf), "c");
    conf->commit();
}

const ns::Value kStored = ns::Value::dictionary({{"c", ns::Value(kPackedConf)}});

TEST(PersistentConf, KeepsTheDictionaryInTheKeychainAndTheFile) {
    // An empty identifier yields no configuration at all.
    EXPECT_EQ(VOZURPersistentConf::initWithIdentifier(""), nullptr);
    storeOne();
    EXPECT_EQ(keychainCopy(), kStored);
    EXPECT_EQ(fileCopy(), kStored);
    // A new instance reads the value back from storage, so the check does not rest on the first
    // object's memory.
    EXPECT_EQ(VOZURPersistentConf::initWithIdentifier("Varno")->objectForKey("c"), ns::Value(kPackedConf));
}

TEST(PersistentConf, TheKeychainCopyRestoresAMissingFile) {
    storeOne();
    // Removes the whole .UTSystemConfig directory, so restoring the file must also recreate its
    // folder.
    std::filesystem::remove_all(std::filesystem::path(filePath()).parent_path());
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(fileCopy(), kStored);
}

TEST(PersistentConf, TheFileRestoresAMissingKeychainItem) {
    storeOne();
    // Asserted because, if the delete failed, the later keychain check would pass without anything
    // being restored.
    ASSERT_EQ(sec::SecItemDelete(kItemQuery), sec::errSecSuccess);
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(keychainCopy(), kStored);
}

TEST(PersistentConf, ADamagedKeychainCopyIsRestoredFromTheFile) {
    storeOne();
    // Leaves bytes in the service attribute that do not parse as a property list. The file is then
    // the only sound copy.
    ASSERT_EQ(sec::SecItemUpdate(kItemQuery,
                                 {{sec::kSecAttrService, ns::Value(ns::dataFromString("<plist>broken"))}}),
              sec::errSecSuccess);
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(keychainCopy(), kStored);
}

// A keychain copy kept as property-list text rather than bytes is read all the same.
TEST(PersistentConf, AKeychainCopyKeptAsTextIsRead) {
    storeOne();
    // With the file gone, the only source is the keychain copy held as XML text. The restored file
    // shows the text was parsed.
    std::filesystem::remove_all(std::filesystem::path(filePath()).parent_path());
    const auto xml =
        ns::PropertyListSerialization::dataWithPropertyList(kStored, ns::PropertyListXMLFormat_v1_0);
    ASSERT_TRUE(xml);
    ASSERT_EQ(sec::SecItemUpdate(kItemQuery, {{sec::kSecAttrService, ns::Value(ns::stringFromData(*xml))}}),
              sec::errSecSuccess);
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(fileCopy(), kStored);
}

TEST(PersistentConf, ADamagedFileIsRestoredFromTheKeychain) {
    storeOne();
    // Truncates the file and writes bytes that are not a property list, while the keychain item
    // stays intact.
    std::ofstream(filePath(), std::ios::trunc) << "\x01\x02 not a property list";
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(fileCopy(), kStored);
}

TEST(PersistentConf, CommitWritesOnlyAfterAChange) {
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    conf->setObject(ns::Value(kPackedConf), "c");
    conf->commit();
    // Deletes both copies behind the object's back. Any later write therefore shows up as a
    // recreated file or item.
    std::filesystem::remove(filePath());
    sec::SecItemDelete(kItemQuery);

    conf->commit();  // nothing changed since the last commit
    conf->setObject(ns::Value(), "c");
    conf->setObject(ns::Value(kPackedConf), "");
    conf->removeObjectForKey("");
    conf->commit();  // nil objects and empty keys change nothing
    EXPECT_FALSE(std::filesystem::exists(filePath()));
    EXPECT_TRUE(keychainCopy().isNil());

    // Different bytes, so this commit is a real change and must reach both copies.
    const ns::Data other{9, 9};
    conf->setObject(ns::Value(other), "c");
    conf->commit();
    const ns::Value changed = ns::Value::dictionary({{"c", ns::Value(other)}});
    EXPECT_EQ(fileCopy(), changed);
    EXPECT_EQ(keychainCopy(), changed);

    // Removing the only key counts as a change: both copies become an empty dictionary rather than
    // being deleted.
    conf->removeObjectForKey("c");
    conf->commit();
    EXPECT_EQ(fileCopy(), ns::Value(ns::Dictionary()));
    EXPECT_EQ(keychainCopy(), ns::Value(ns::Dictionary()));
}

TEST(PersistentConf, ResetEmptiesItAndDeletesTheKeychainItem) {
    storeOne();
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    // Reset clears the in-memory values and deletes the keychain item. Only those two effects are
    // checked.
    conf->reset();
    EXPECT_TRUE(conf->objectForKey("c").isNil());
    EXPECT_TRUE(keychainCopy().isNil());
}

TEST(PersistentConf, ANewItemLeavesOtherKeychainItemsAlone) {
    // This unrelated item has its own service and account and no generic attribute. A query for a
    // new identifier must neither match it nor remove it.
    const ns::Dictionary other{{sec::kSecClass, sec::kSecClassGenericPassword},
                               {sec::kSecAttrService, "other-service"},
                               {sec::kSecAttrAccount, "other-account"}};
    ns::Dictionary added = other;
    added.set(sec::kSecValueData, ns::Value(ns::dataFromString("kept")));
    ASSERT_EQ(sec::SecItemAdd(added, nullptr), sec::errSecSuccess);
    VOZURKeychainItemWrapper fresh("NeverStored", std::nullopt);  // finds nothing and starts empty
    // The wrapper seeds its generic attribute with the identifier even when no item was found.
    EXPECT_EQ(fresh.objectForKey(sec::kSecAttrGeneric), ns::Value("NeverStored"));
    ns::Value found;
    EXPECT_EQ(sec::SecItemCopyMatching(other, &found), sec::errSecSuccess) << "another item was deleted";
    // Removes the unrelated item so later tests see the keychain without it.
    sec::SecItemDelete(other);
}

// The item's value is written with it and read back by the next wrapper of the same item; nil
// changes nothing.
TEST(KeychainItemWrapper, KeepsTheValueAndIgnoresNil) {
    VOZURKeychainItemWrapper item("WrappedItem", std::nullopt);
    item.setObject(ns::Value("secret"), sec::kSecValueData);
    // Setting nil leaves "secret" in place.
    item.setObject(ns::Value(), sec::kSecValueData);
    EXPECT_EQ(item.objectForKey(sec::kSecValueData), ns::Value("secret"));

    // A second wrapper reads from the keychain. Getting "secret" back shows setObject wrote the
    // item at once, with no separate commit.
    VOZURKeychainItemWrapper again("WrappedItem", std::nullopt);
    EXPECT_EQ(again.objectForKey(sec::kSecValueData), ns::Value("secret"));
    EXPECT_EQ(again.objectForKey(sec::kSecAttrGeneric), ns::Value("WrappedItem"));
    // Deletes the item so a later run starts without it.
    again.resetKeychainItem();
}

TEST(PersistentFile, KeepsADictionaryAndRefusesNilEmptyKeysAndDamage) {
    // An empty directory or an empty file name gives no file object.
    EXPECT_EQ(VOZURPersistentFile::createWithFile("", "Varno"), nullptr);
    EXPECT_EQ(VOZURPersistentFile::createWithFile(".UTSystemConfig", ""), nullptr);
    auto file = VOZURPersistentFile::createWithFile(".UTSystemConfig", "Varno");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filePath(), filePath());
    file->setObject(ns::Value(), "nil");
    file->setObject(ns::Value(1), "");
    file->setObject(ns::Value(kPackedConf), "c");
    file->setObject(ns::Value(), "c");         // nil removes nothing
    file->setDataDict(ns::Value::array({1}));  // not a dictionary: ignored
    EXPECT_EQ(file->allKeys(), std::vector<std::string>{"c"});
    ASSERT_TRUE(file->save());
    EXPECT_EQ(fileCopy(), kStored);

    std::ofstream(filePath(), std::ios::trunc) << "\x01\x02 not a property list";
    // Damaged content loads as a nil dictionary, not an empty one, and that nil state blocks every
    // edit below.
    auto damaged = VOZURPersistentFile::createWithFile(".UTSystemConfig", "Varno");
    EXPECT_TRUE(damaged->dataDict().isNil());
    damaged->setObject(ns::Value(1), "k");
    EXPECT_TRUE(damaged->objectForKey("k").isNil());
    damaged->removeObjectForKey("k");
    EXPECT_TRUE(damaged->dataDict().isNil());
    EXPECT_FALSE(damaged->save()) << "a damaged file is not overwritten by nothing";
    // Clear replaces the damage with an empty dictionary and writes it without a call to save.
    damaged->clear();
    EXPECT_EQ(fileCopy(), ns::Value(ns::Dictionary()));

    // A property list that is not a dictionary is damage too.
    ASSERT_TRUE(ns::writePlistFile(ns::Value::array({1, 2}), filePath(), ns::PropertyListXMLFormat_v1_0));
    // A valid property list that is an array loads as nil, just like unreadable bytes, so save
    // refuses to write it.
    auto listed = VOZURPersistentFile::createWithFile(".UTSystemConfig", "Varno");
    EXPECT_TRUE(listed->dataDict().isNil());
    EXPECT_FALSE(listed->save());
}

}  // namespace
