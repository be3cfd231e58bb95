// The configuration kept in a keychain item and a documents file: each copy repairs the other, a
// damaged copy is restored from the sound one, and only changes are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paysupport/deviceid/VOZURPersistentConf.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Sandbox.h"

namespace {

const ns::Data kPackedConf{1, 2, 3, 4, 5, 6, 7, 8};

std::string filePath() {
    return ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true).front() +
           "/.UTSystemConfig/Varno";
}

const ns::Dictionary kItemQuery{{sec::kSecClass, sec::kSecClassGenericPassword},
                                {sec::kSecAttrGeneric, "Varno"}};

// The keychain copy: the dictionary in the item's service attribute; nil when there is no item.
ns::Value keychainCopy() {
    ns::Dictionary query = kItemQuery;
    query.set(sec::kSecReturnAttributes, true);
    ns::Value item;
    if (sec::SecItemCopyMatching(query, &item) != sec::errSecSuccess) return {};
    return ns::PropertyListSerialization::propertyListWithData(item[sec::kSecAttrService].data());
}

ns::Value fileCopy() {
    return ns::readPlistFile(filePath());
}

// A configuration "Varno" holding "c" in both copies.
void storeOne() {
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    conf->setObject(ns::Value(kPackedConf), "c");
    conf->commit();
}

const ns::Value kStored = ns::Value::dictionary({{"c", ns::Value(kPackedConf)}});

TEST(PersistentConf, KeepsTheDictionaryInTheKeychainAndTheFile) {
    EXPECT_EQ(VOZURPersistentConf::initWithIdentifier(""), nullptr);
    storeOne();
    EXPECT_EQ(keychainCopy(), kStored);
    EXPECT_EQ(fileCopy(), kStored);
    EXPECT_EQ(VOZURPersistentConf::initWithIdentifier("Varno")->objectForKey("c"), ns::Value(kPackedConf));
}

TEST(PersistentConf, TheKeychainCopyRestoresAMissingFile) {
    storeOne();
    std::filesystem::remove_all(std::filesystem::path(filePath()).parent_path());
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(fileCopy(), kStored);
}

TEST(PersistentConf, TheFileRestoresAMissingKeychainItem) {
    storeOne();
    ASSERT_EQ(sec::SecItemDelete(kItemQuery), sec::errSecSuccess);
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(keychainCopy(), kStored);
}

TEST(PersistentConf, ADamagedKeychainCopyIsRestoredFromTheFile) {
    storeOne();
    ASSERT_EQ(sec::SecItemUpdate(kItemQuery,
                                 {{sec::kSecAttrService, ns::Value(ns::dataFromString("<plist>broken"))}}),
              sec::errSecSuccess);
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(keychainCopy(), kStored);
}

TEST(PersistentConf, ADamagedFileIsRestoredFromTheKeychain) {
    storeOne();
    std::ofstream(filePath(), std::ios::trunc) << "\x01\x02 not a property list";
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    EXPECT_EQ(conf->objectForKey("c"), ns::Value(kPackedConf));
    EXPECT_EQ(fileCopy(), kStored);
}

TEST(PersistentConf, CommitWritesOnlyAfterAChange) {
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    conf->setObject(ns::Value(kPackedConf), "c");
    conf->commit();
    std::filesystem::remove(filePath());
    sec::SecItemDelete(kItemQuery);

    conf->commit();  // nothing changed since the last commit
    conf->setObject(ns::Value(), "c");
    conf->setObject(ns::Value(kPackedConf), "");
    conf->removeObjectForKey("");
    conf->commit();  // nil objects and empty keys change nothing
    EXPECT_FALSE(std::filesystem::exists(filePath()));
    EXPECT_TRUE(keychainCopy().isNil());

    const ns::Data other{9, 9};
    conf->setObject(ns::Value(other), "c");
    conf->commit();
    const ns::Value changed = ns::Value::dictionary({{"c", ns::Value(other)}});
    EXPECT_EQ(fileCopy(), changed);
    EXPECT_EQ(keychainCopy(), changed);

    conf->removeObjectForKey("c");
    conf->commit();
    EXPECT_EQ(fileCopy(), ns::Value(ns::Dictionary()));
    EXPECT_EQ(keychainCopy(), ns::Value(ns::Dictionary()));
}

TEST(PersistentConf, ResetEmptiesItAndDeletesTheKeychainItem) {
    storeOne();
    auto conf = VOZURPersistentConf::initWithIdentifier("Varno");
    conf->reset();
    EXPECT_TRUE(conf->objectForKey("c").isNil());
    EXPECT_TRUE(keychainCopy().isNil());
}

}  // namespace
