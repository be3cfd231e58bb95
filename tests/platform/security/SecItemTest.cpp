/*
 * Runs the SecItem calls (add, copy-matching, update and delete) as an app on a test device of its
 * own, and checks the platform status each call returns. Small builders compose the call
 * dictionaries: item gives class, service and account, with sets more entries on a copy, and add
 * and password wrap the usual store and read. The tests cover malformed calls, the round trip of
 * every attribute and the app's defaults, match limits, ignored "u_" keys, items without data,
 * binary service values, updates that would duplicate an item, a forced status and adds from
 * several threads. The forced status stays set until it is cleared with std::nullopt.
 */
#include "platform/security/SecItem.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "testkit/TestDevice.h"

namespace sec {
namespace {

using ns::Data;
using ns::Dictionary;
using ns::Value;

// The identity of a generic password. Without kSecValueData it serves as a query, and in
// AnItemWithoutDataReadsBackWithoutData as an add of an item that has no data.
Dictionary item(const std::string& service, const std::string& account) {
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account}};
}

// d is taken by value, so the caller's dictionary is left as it was; the entries of more are set
// in order over the copy.
Dictionary with(Dictionary d, std::initializer_list<Dictionary::Entry> more) {
    for (const auto& [key, value] : more) d.set(key, value);
    return d;
}

// Every test runs as an app on a device of its own, so shared items never leak between tests.
class SecItemTest : public ::testing::Test {
protected:
    void SetUp() override { device.becomeApp("app"); }
    kxtest::TestDevice device;
};

// Stores the bytes of the text given by dataFromString and returns the SecItemAdd status as it is,
// so tests can expect errSecDuplicateItem.
OSStatus add(const std::string& service, const std::string& account, const std::string& password) {
    return SecItemAdd(with(item(service, account), {{kSecValueData, ns::dataFromString(password)}}), nullptr);
}

// kSecMatchLimitOne with kSecReturnData makes the result a single data value, not an array. Any
// failing status, or a result that is not data (such as an item stored without data), becomes
// nullopt.
std::optional<std::string> password(const std::string& service, const std::string& account) {
    Value result;
    OSStatus status = SecItemCopyMatching(
        with(item(service, account), {{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitOne}}), &result);
    if (status != errSecSuccess || !result.isData()) return std::nullopt;
    return ns::stringFromData(result.data());
}

TEST_F(SecItemTest, AddFindUpdateDeleteWithThePlatformStatuses) {
    EXPECT_EQ(add("com.example.game", "tid", "T-1"), errSecSuccess);
    // The duplicate add must leave the first value: the read below still gives "T-1".
    EXPECT_EQ(add("com.example.game", "tid", "T-2"), errSecDuplicateItem);
    EXPECT_EQ(add("com.example.game", "udid", "U-1"), errSecSuccess);
    EXPECT_EQ(password("com.example.game", "tid"), "T-1");

    EXPECT_EQ(SecItemUpdate(item("com.example.game", "tid"), {{kSecValueData, ns::dataFromString("T-3")}}),
              errSecSuccess);
    EXPECT_EQ(password("com.example.game", "tid"), "T-3");
    // The update changed only the matched item; "udid" keeps "U-1".
    EXPECT_EQ(password("com.example.game", "udid"), "U-1");

    EXPECT_EQ(SecItemDelete(item("com.example.game", "tid")), errSecSuccess);
    EXPECT_EQ(SecItemDelete(item("com.example.game", "tid")), errSecItemNotFound);
    // Set to a non-nil value first, so isNil below shows that a not-found call clears its output
    // rather than leaving it as it was.
    Value result = "untouched";
    EXPECT_EQ(SecItemCopyMatching(with(item("com.example.game", "tid"), {{kSecReturnData, true}}), &result),
              errSecItemNotFound);
    EXPECT_TRUE(result.isNil());
    // An update whose query matches nothing reports errSecItemNotFound and adds no item.
    EXPECT_EQ(SecItemUpdate(item("com.example.game", "tid"), {{kSecValueData, Data{1}}}), errSecItemNotFound);
}

TEST_F(SecItemTest, RefusesMalformedCalls) {
    const Dictionary genp = item("s", "a");
    // Each call runs while the array is built, before any check. got keeps the status that call
    // returned, so a failing row is reported by its name.
    struct Case {
        const char* name;
        OSStatus status;
        OSStatus got;
    };
    // The calls run in array order. Rows worth noting: the internet-password class is recognised
    // but errSecUnimplemented, and asking for the data of all matches without their attributes is
    // refused.
    const Case cases[] = {
        {"no class", errSecParam, SecItemAdd({{kSecAttrAccount, "a"}}, nullptr)},
        {"unknown class", errSecParam, SecItemAdd({{kSecClass, "nope"}}, nullptr)},
        {"internet password", errSecUnimplemented,
         SecItemAdd({{kSecClass, kSecClassInternetPassword}}, nullptr)},
        {"text as data", errSecParam, SecItemAdd(with(genp, {{kSecValueData, "text"}}), nullptr)},
        {"bad accessibility", errSecParam,
         SecItemAdd(with(genp, {{kSecAttrAccessible, "sometimes"}}), nullptr)},
        {"unknown attribute", errSecParam, SecItemAdd(with(genp, {{"zzzz", 1}}), nullptr)},
        {"data in a query", errSecParam,
         SecItemCopyMatching(with(genp, {{kSecValueData, Data{1}}}), nullptr)},
        {"bad match limit", errSecParam,
         SecItemCopyMatching(with(genp, {{kSecMatchLimit, "m_Some"}}), nullptr)},
        {"all data without attributes", errSecParam,
         SecItemCopyMatching(with(genp, {{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitAll}}),
                             nullptr)},
        {"class change", errSecParam, SecItemUpdate(genp, {{kSecClass, kSecClassKey}})},
        {"unknown update", errSecParam, SecItemUpdate(genp, {{"zzzz", 1}})},
        {"delete without class", errSecParam, SecItemDelete({{kSecAttrAccount, "a"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.status) << c.name;
    // A class-only query matches every generic password, so errSecItemNotFound shows that none of
    // the refused adds stored anything.
    Value all;
    EXPECT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword}}, &all), errSecItemNotFound);
}

TEST_F(SecItemTest, StoresEveryAttributeAndAnswersThem) {
    // kSecReturnAttributes in the add makes added receive the stored attributes, as the label
    // check below shows.
    const Dictionary full = with(item("com.example.game", "bundleSeedID"),
                                 {
                                     {kSecAttrGeneric, Data{9, 8}},
                                     {kSecAttrLabel, "label"},
                                     {kSecAttrDescription, "description"},
                                     {kSecAttrAccessGroup, "TEAM.group"},
                                     {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly},
                                     {kSecValueData, Data{1, 2, 3}},
                                     {kSecReturnAttributes, true},
                                 });
    Value added;
    ASSERT_EQ(SecItemAdd(full, &added), errSecSuccess);
    EXPECT_EQ(added[kSecAttrLabel].string(), "label");

    Value found;
    // Attributes and data are both asked for with no match limit, so the answer is one dictionary
    // (found[kSecClass]), not an array. The creation and modification dates were set by the store,
    // not by the add.
    ASSERT_EQ(SecItemCopyMatching(with(item("com.example.game", "bundleSeedID"),
                                       {{kSecReturnAttributes, true}, {kSecReturnData, true}}),
                                  &found),
              errSecSuccess);
    EXPECT_EQ(found[kSecClass].string(), kSecClassGenericPassword);
    EXPECT_EQ(found[kSecAttrGeneric].data(), (Data{9, 8}));
    EXPECT_EQ(found[kSecAttrDescription].string(), "description");
    EXPECT_EQ(found[kSecAttrAccessGroup].string(), "TEAM.group");
    EXPECT_EQ(found[kSecAttrAccessible].string(), kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(found[kSecValueData].data(), (Data{1, 2, 3}));
    EXPECT_TRUE(found[kSecAttrCreationDate].isDate());
    EXPECT_TRUE(found[kSecAttrModificationDate].isDate());

    // The answered attributes find the item again, dates included.
    Dictionary again = found.dictionary();
    // The answered dictionary holds the data, which a query refuses, so the data is removed. Every
    // other answered attribute, both dates included, must still match the stored item exactly.
    again.remove(kSecValueData);
    again.set(kSecReturnData, true);
    Value data;
    ASSERT_EQ(SecItemCopyMatching(again, &data), errSecSuccess);
    EXPECT_EQ(data.data(), (Data{1, 2, 3}));

    // Without an access group or accessibility, the app's defaults.
    ASSERT_EQ(add("other", "acct", "x"), errSecSuccess);
    Value defaults;
    ASSERT_EQ(SecItemCopyMatching(with(item("other", "acct"), {{kSecReturnAttributes, true}}), &defaults),
              errSecSuccess);
    EXPECT_EQ(defaults[kSecAttrAccessGroup].string(), Keychain::defaultAccessGroup());
    // The default group is the team prefix followed by the main bundle's identifier, or by "kx"
    // when the bundle has none.
    EXPECT_EQ(defaults[kSecAttrAccessGroup].string(),
              "KXTEAM0000." + ns::Bundle::main()->bundleIdentifier().value_or("kx"));
    EXPECT_EQ(defaults[kSecAttrAccessible].string(), kSecAttrAccessibleWhenUnlocked);
}

TEST_F(SecItemTest, MatchLimitAllAnswersEveryMatchingItem) {
    ASSERT_EQ(add("svc", "a", "1"), errSecSuccess);
    ASSERT_EQ(add("svc", "b", "2"), errSecSuccess);
    ASSERT_EQ(add("other", "c", "3"), errSecSuccess);
    Value all;
    ASSERT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword},
                                   {kSecAttrService, "svc"},
                                   {kSecReturnAttributes, true},
                                   {kSecReturnData, true},
                                   {kSecMatchLimit, kSecMatchLimitAll}},
                                  &all),
              errSecSuccess);
    // The "other" item is left out by its service. The test expects "a" as the first entry and "b"
    // as the second.
    ASSERT_EQ(all.count(), 2u);
    EXPECT_EQ(all[0][kSecAttrAccount].string(), "a");
    EXPECT_EQ(ns::stringFromData(all[1][kSecValueData].data()), "2");

    // A delete whose query matches several items removes all of them, not just the first; the
    // "other" item stays.
    EXPECT_EQ(SecItemDelete({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}}),
              errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(item("other", "c"), nullptr), errSecSuccess);
}

TEST_F(SecItemTest, ItemsThatDifferOnlyByServiceAreTwoItems) {
    EXPECT_EQ(add("com.example.game", "tid", "game"), errSecSuccess);
    EXPECT_EQ(add("com.example.pay", "tid", "pay"), errSecSuccess);
    EXPECT_EQ(password("com.example.game", "tid"), "game");
    EXPECT_EQ(password("com.example.pay", "tid"), "pay");
}

TEST_F(SecItemTest, UseKeysAreAcceptedAndIgnored) {
    // "u_..." keys steer how a call asks the user; they neither fail a call nor become attributes.
    Value added;
    EXPECT_EQ(SecItemAdd(with(with(item("s", "a"), {{kSecValueData, ns::dataFromString("p")}}),
                              {{"u_AuthUI", "u_AuthUIAllow"}, {kSecReturnAttributes, true}}),
                         &added),
              errSecSuccess);
    // The "u_" key was accepted by the add but is not among the stored attributes that come back.
    EXPECT_FALSE(added.dictionary().contains("u_AuthUI"));
    EXPECT_EQ(SecItemCopyMatching(with(item("s", "a"), {{"u_AuthUI", "u_AuthUIAllow"}}), nullptr),
              errSecSuccess);
    EXPECT_EQ(SecItemDelete(with(item("s", "a"), {{"u_AuthUI", "u_AuthUIAllow"}})), errSecSuccess);
}

TEST_F(SecItemTest, AnItemWithoutDataReadsBackWithoutData) {
    ASSERT_EQ(add("com.corvexnet.deviceid", "com.corvexnet.deviceid", "id"), errSecSuccess);
    ASSERT_EQ(SecItemDelete(item("com.corvexnet.deviceid", "com.corvexnet.deviceid")), errSecSuccess);
    // The same identity is added again with no kSecValueData, giving an item that has no data at
    // all.
    ASSERT_EQ(SecItemAdd(item("com.corvexnet.deviceid", "com.corvexnet.deviceid"), nullptr), errSecSuccess);

    // Set to a non-nil value first; success with a nil result shows the data is absent, not empty.
    Value data = "stale";
    EXPECT_EQ(SecItemCopyMatching(with(item("com.corvexnet.deviceid", "com.corvexnet.deviceid"),
                                       {{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitOne}}),
                                  &data),
              errSecSuccess);
    EXPECT_TRUE(data.isNil());
    Value attributes;
    ASSERT_EQ(SecItemCopyMatching(with(item("com.corvexnet.deviceid", "com.corvexnet.deviceid"),
                                       {{kSecReturnData, true}, {kSecReturnAttributes, true}}),
                                  &attributes),
              errSecSuccess);
    // With attributes returned too, the data key is missing rather than present with an empty
    // value.
    EXPECT_FALSE(attributes.dictionary().contains(kSecValueData));
}

// A whole configuration kept as property-list bytes in the service attribute, found by the generic
// attribute and rewritten on every change.
TEST_F(SecItemTest, ServiceHoldsArbitraryBytesAndCanBeUpdated) {
    // XML property-list bytes of a dictionary holding the bytes 0, 255, 0, 7, so the service is
    // arbitrary binary rather than text. The dereference expects serialization to succeed.
    auto plist = [](const char* value) {
        return *ns::PropertyListSerialization::dataWithPropertyList(
            Value::dictionary({{"c", Data{0, 255, 0, 7}}, {"v", value}}), ns::PropertyListXMLFormat_v1_0);
    };
    // The item is found by its generic attribute alone. The add gives empty strings for account,
    // label and description and empty data.
    const Dictionary byName = {{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "Varno"}};
    ASSERT_EQ(SecItemAdd(with(byName, {{kSecAttrService, plist("one")},
                                       {kSecAttrAccount, ""},
                                       {kSecAttrLabel, ""},
                                       {kSecAttrDescription, ""},
                                       {kSecValueData, Data{}}}),
                         nullptr),
              errSecSuccess);
    // The update rewrites the service attribute, which the query does not name, so the same item
    // is still found by its generic attribute.
    ASSERT_EQ(SecItemUpdate(byName, {{kSecAttrService, plist("two")}}), errSecSuccess);

    Value found;
    ASSERT_EQ(SecItemCopyMatching(
                  with(byName, {{kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitOne}}), &found),
              errSecSuccess);
    // The service comes back as data, byte for byte, and still parses as the property list written
    // by the update.
    EXPECT_EQ(found[kSecAttrService].data(), plist("two"));
    EXPECT_EQ(
        ns::PropertyListSerialization::propertyListWithData(found[kSecAttrService].data())["v"].string(),
        "two");
}

TEST_F(SecItemTest, UpdateThatWouldDuplicateChangesNothing) {
    ASSERT_EQ(add("svc", "a", "1"), errSecSuccess);
    ASSERT_EQ(add("svc", "b", "2"), errSecSuccess);
    // Renaming "a" to "b" would collide with the existing "b": the call gives errSecDuplicateItem
    // and both items keep their passwords.
    EXPECT_EQ(SecItemUpdate(item("svc", "a"), {{kSecAttrAccount, "b"}}), errSecDuplicateItem);
    EXPECT_EQ(password("svc", "a"), "1");
    EXPECT_EQ(password("svc", "b"), "2");
}

TEST_F(SecItemTest, ForcedStatusAnswersEveryCall) {
    ASSERT_EQ(add("svc", "a", "1"), errSecSuccess);
    // While a status is forced, every kind of call returns it and changes nothing: "b" is not
    // stored and "a" is not deleted, as the reads after the reset show.
    Keychain::setForcedStatus(errSecInteractionNotAllowed);
    EXPECT_EQ(add("svc", "b", "2"), errSecInteractionNotAllowed);
    EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecInteractionNotAllowed);
    EXPECT_EQ(SecItemDelete(item("svc", "a")), errSecInteractionNotAllowed);
    Keychain::setForcedStatus(std::nullopt);
    EXPECT_EQ(password("svc", "a"), "1");
    EXPECT_FALSE(password("svc", "b"));
}

// Four threads each add ten items with accounts such as "2-7", all distinct, so every add must
// succeed; finding all 40 afterwards shows that no concurrent add was lost.
TEST_F(SecItemTest, ThreadsAddingAtOnceLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(add("svc", std::to_string(t) + "-" + std::to_string(i), "x"), errSecSuccess);
        });
    for (auto& thread : threads) thread.join();
    Value all;
    ASSERT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword},
                                   {kSecReturnAttributes, true},
                                   {kSecMatchLimit, kSecMatchLimitAll}},
                                  &all),
              errSecSuccess);
    EXPECT_EQ(all.count(), 40u);
}

}  // namespace
}  // namespace sec
