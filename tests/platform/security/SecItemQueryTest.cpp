// What a query selects: every attribute it names must be on the item with that value, and the access
// group is part of an item's identity.
#include <gtest/gtest.h>

#include "platform/security/SecItem.h"
#include "testkit/TestDevice.h"

namespace sec {
namespace {

using ns::Dictionary;
using ns::Value;

// gtest makes a new fixture object for every test, so each test gets its own TestDevice and runs
// as the app "app" on it before its first call; the counts below rely on starting without items
// from other tests.
class SecItemQueryTest : public ::testing::Test {
protected:
    void SetUp() override { device.becomeApp("app"); }
    kxtest::TestDevice device;
};

// Builds the dictionary for an add: generic-password class and "secret" data first, then each
// given entry is set over them in order, so a caller may also override the class or the data.
Dictionary password(std::initializer_list<Dictionary::Entry> attributes) {
    Dictionary d{{kSecClass, kSecClassGenericPassword}, {kSecValueData, ns::dataFromString("secret")}};
    for (const auto& [key, value] : attributes) d.set(key, value);
    return d;
}

// Same as password but with no data, because data in a query is refused with errSecParam (the
// "data in a query" case in SecItemTest).
Dictionary query(std::initializer_list<Dictionary::Entry> attributes) {
    Dictionary d{{kSecClass, kSecClassGenericPassword}};
    for (const auto& [key, value] : attributes) d.set(key, value);
    return d;
}

// Three items share one service: one labelled "session", one with no label at all and one labelled
// "cache". A query naming only the label must pick the first alone, so an item that lacks the
// attribute does not count as matching it.
TEST_F(SecItemQueryTest, AnAttributeInTheQueryMatchesOnlyItemsThatCarryIt) {
    ASSERT_EQ(
        SecItemAdd(
            password({{kSecAttrService, "svc"}, {kSecAttrAccount, "labelled"}, {kSecAttrLabel, "session"}}),
            nullptr),
        errSecSuccess);
    ASSERT_EQ(SecItemAdd(password({{kSecAttrService, "svc"}, {kSecAttrAccount, "plain"}}), nullptr),
              errSecSuccess);
    ASSERT_EQ(
        SecItemAdd(
            password({{kSecAttrService, "svc"}, {kSecAttrAccount, "other label"}, {kSecAttrLabel, "cache"}}),
            nullptr),
        errSecSuccess);

    Value found;
    // With kSecMatchLimitAll and returned attributes the answer is an array, hence found[0]; a
    // count of 1 shows that neither the unlabelled item nor the "cache" item matched.
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrLabel, "session"},
                                         {kSecReturnAttributes, true},
                                         {kSecMatchLimit, kSecMatchLimitAll}}),
                                  &found),
              errSecSuccess);
    ASSERT_EQ(found.count(), 1u);
    EXPECT_EQ(found[0][kSecAttrAccount].string(), "labelled");

    // A delete by label removes the labelled item only: the unlabelled and differently labelled stay.
    EXPECT_EQ(SecItemDelete(query({{kSecAttrLabel, "session"}})), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "labelled"}}), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "plain"}}), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccount, "other label"}}), nullptr), errSecSuccess);
    // Deleting by the same label again finds nothing, which shows the first delete removed the
    // only item carrying it.
    EXPECT_EQ(SecItemDelete(query({{kSecAttrLabel, "session"}})), errSecItemNotFound);
}

// Same class, service and account, only the access group differs: the second add succeeds, so the
// group belongs to the item's identity. Repeating that add with "TEAM.two" is then
// errSecDuplicateItem.
TEST_F(SecItemQueryTest, ItemsThatDifferOnlyByAccessGroupAreTwoItems) {
    ASSERT_EQ(SecItemAdd(password({{kSecAttrService, "svc"},
                                   {kSecAttrAccount, "acct"},
                                   {kSecAttrAccessGroup, "TEAM.one"}}),
                         nullptr),
              errSecSuccess);
    EXPECT_EQ(SecItemAdd(password({{kSecAttrService, "svc"},
                                   {kSecAttrAccount, "acct"},
                                   {kSecAttrAccessGroup, "TEAM.two"}}),
                         nullptr),
              errSecSuccess);
    EXPECT_EQ(SecItemAdd(password({{kSecAttrService, "svc"},
                                   {kSecAttrAccount, "acct"},
                                   {kSecAttrAccessGroup, "TEAM.two"}}),
                         nullptr),
              errSecDuplicateItem);

    Value found;
    // The query leaves out the access group, so it must match both items; a count of 2 shows the
    // duplicate add stored nothing.
    ASSERT_EQ(SecItemCopyMatching(query({{kSecAttrService, "svc"},
                                         {kSecReturnAttributes, true},
                                         {kSecMatchLimit, kSecMatchLimitAll}}),
                                  &found),
              errSecSuccess);
    EXPECT_EQ(found.count(), 2u);
    // Deleting by "TEAM.one" alone removes that item; the "TEAM.two" item must still be found
    // afterwards.
    EXPECT_EQ(SecItemDelete(query({{kSecAttrAccessGroup, "TEAM.one"}})), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(query({{kSecAttrAccessGroup, "TEAM.two"}}), nullptr), errSecSuccess);
}

}  // namespace
}  // namespace sec
