#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/SecItem.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/BusyWait.h"
#include "testkit/TestDevice.h"

namespace sec {
namespace {

using ns::Data;
using ns::Dictionary;
using ns::Value;

namespace fs = std::filesystem;

Dictionary query(const std::string& service, const std::string& account) {
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account}};
}

OSStatus store(const std::string& service, const std::string& account, const Data& value) {
    Dictionary q = query(service, account);
    SecItemDelete(q);
    q.set(kSecValueData, value);
    return SecItemAdd(q, nullptr);
}

std::optional<Data> fetch(const std::string& service, const std::string& account) {
    Dictionary q = query(service, account);
    q.set(kSecReturnData, true);
    Value result;
    if (SecItemCopyMatching(q, &result) != errSecSuccess || !result.isData()) return std::nullopt;
    return result.data();
}

// In a writer started by a kill test: tells the test that one more change is complete. False when the
// test is gone (its end of the pipe closed).
bool tick() {
    const char done = 1;
    return ::write(kxtest::kChildChannel, &done, 1) == 1;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(KeychainStore, FilesAreOwnerOnlyInTheHomeAndTheDeviceFolder) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    ASSERT_EQ(store("com.example.game", "tid", ns::dataFromString("secret")), errSecSuccess);
    ASSERT_EQ(store("sec_sdk_shared", "password", ns::dataFromString("shared")), errSecSuccess);

    EXPECT_EQ(Keychain::appStorePath(), device.home("game") + "/Library/Keychains/keychain.plist");
    EXPECT_EQ(Keychain::deviceStorePath(), device.deviceFolder() + "/Keychains/shared.plist");
    EXPECT_EQ(modeOf(Keychain::appStorePath()), 0600u);
    EXPECT_EQ(modeOf(Keychain::deviceStorePath()), 0600u);
    EXPECT_EQ(modeOf(device.home("game") + "/Library/Keychains"), 0700u);
    EXPECT_EQ(modeOf(device.deviceFolder() + "/Keychains"), 0700u);

    // Each item sits in its own store.
    auto appItems = ns::readPlistFile(Keychain::appStorePath())["items"];
    auto deviceItems = ns::readPlistFile(Keychain::deviceStorePath())["items"];
    ASSERT_EQ(appItems.count(), 1u);
    ASSERT_EQ(deviceItems.count(), 1u);
    EXPECT_EQ(appItems[0][kSecAttrAccount].string(), "tid");
    EXPECT_EQ(deviceItems[0][kSecAttrAccount].string(), "password");
}

// Items written by one process are read by the next one with the same home; another app of the
// device sees only the shared services; an app of another device sees neither.
TEST(KeychainStore, SecondProcessesSeeWhatTheirHomeAndDeviceShare) {
    if (kxtest::isChild("same-app")) {
        EXPECT_EQ(fetch("com.example.game", "tid"), ns::dataFromString("secret"));
        EXPECT_EQ(fetch("sec_sdk_shared", "password"), ns::dataFromString("shared"));
        EXPECT_EQ(store("com.example.game", "udid", ns::dataFromString("from child")), errSecSuccess);
        return;
    }
    if (kxtest::isChild("other-app")) {
        EXPECT_FALSE(fetch("com.example.game", "tid"));
        EXPECT_EQ(fetch("sec_sdk_shared", "password"), ns::dataFromString("shared"));
        EXPECT_EQ(store("sec_sdk_shared", "password", ns::dataFromString("rewritten")), errSecSuccess);
        return;
    }
    if (kxtest::isChild("other-device")) {
        EXPECT_FALSE(fetch("com.example.game", "tid"));
        EXPECT_FALSE(fetch("sec_sdk_shared", "password"));
        return;
    }
    kxtest::TestDevice device, otherDevice;
    device.becomeApp("game");
    ASSERT_EQ(store("com.example.game", "tid", ns::dataFromString("secret")), errSecSuccess);
    ASSERT_EQ(store("sec_sdk_shared", "password", ns::dataFromString("shared")), errSecSuccess);

    ASSERT_EQ(kxtest::runCurrentTestAs("same-app", device.home("game")), 0);
    EXPECT_EQ(fetch("com.example.game", "udid"), ns::dataFromString("from child"));
    ASSERT_EQ(kxtest::runCurrentTestAs("other-app", device.home("other")), 0);
    EXPECT_EQ(fetch("sec_sdk_shared", "password"), ns::dataFromString("rewritten"));
    ASSERT_EQ(kxtest::runCurrentTestAs("other-device", otherDevice.home("game")), 0);
}

TEST(KeychainStore, SharedServicesCanBeAddedAndItemsMoveWithTheirService) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    ASSERT_EQ(store("group.kx", "a", Data{1}), errSecSuccess);
    EXPECT_EQ(ns::readPlistFile(Keychain::appStorePath())["items"].count(), 1u);
    Keychain::setSharedServices({"group.kx"});
    // The store is chosen on every write: the next change moves the item to the device.
    ASSERT_EQ(SecItemUpdate(query("group.kx", "a"), {{kSecValueData, Data{2}}}), errSecSuccess);
    EXPECT_EQ(ns::readPlistFile(Keychain::appStorePath())["items"].count(), 0u);
    EXPECT_EQ(ns::readPlistFile(Keychain::deviceStorePath())["items"].count(), 1u);
    EXPECT_EQ(fetch("group.kx", "a"), (Data{2}));
    Keychain::setSharedServices({});
}

// A writer killed at any moment leaves the old or the new file, never a mix, and the temporary
// file it may leave behind neither breaks reading nor survives the next write.
TEST(KeychainStore, SurvivesAWriterKilledMidWrite) {
    const Data a(200000, 'a'), b(200000, 'b');
    if (kxtest::isChild("writer")) {
        for (int i = 0;; ++i) {
            SecItemUpdate(query("svc", "big"), {{kSecValueData, i % 2 ? a : b}});
            if (!tick()) return;
        }
    }
    kxtest::TestDevice device;
    device.becomeApp("game");
    ASSERT_EQ(store("svc", "big", a), errSecSuccess);
    const std::string folder = fs::path(Keychain::appStorePath()).parent_path().string();

    auto writer = kxtest::spawnCurrentTestAs("writer", device.home("game"), true);
    ASSERT_TRUE(writer.started());
    char ticks[5];
    // Several complete writes first.
    ASSERT_TRUE(writer.read(ticks, sizeof ticks, testkit::deadlineIn(kxtest::kChildDeadline)));
    EXPECT_EQ(writer.kill(), 128 + SIGKILL);

    // Plant a half-written temporary as a crash would leave it.
    const std::string leftover = folder + "/.keychain.plist.kx-save-Zq81xK";
    ASSERT_TRUE(ns::writeToFile(Data(100, 'z'), leftover, false));

    auto value = fetch("svc", "big");
    ASSERT_TRUE(value);
    EXPECT_TRUE(*value == a || *value == b);
    EXPECT_EQ(modeOf(Keychain::appStorePath()), 0600u);

    ASSERT_EQ(SecItemUpdate(query("svc", "big"), {{kSecValueData, Data{7}}}), errSecSuccess);
    EXPECT_EQ(fetch("svc", "big"), (Data{7}));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "keychain.plist") << "left behind: " << entry.path();
}

TEST(KeychainStore, ACorruptStoreIsReportedAndNotOverwritten) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    ASSERT_EQ(store("svc", "a", Data{1}), errSecSuccess);
    ASSERT_TRUE(ns::writeToFile(ns::dataFromString("bplist00 broken"), Keychain::appStorePath(), true));
    EXPECT_EQ(SecItemCopyMatching(query("svc", "a"), nullptr), errSecDecode);
    EXPECT_EQ(store("svc", "b", Data{2}), errSecDecode);
    EXPECT_EQ(ns::stringFromData(*ns::dataWithContentsOfFile(Keychain::appStorePath())), "bplist00 broken");
}

// A writer moving items between the app's store and the device's (their service joins or leaves
// the shared set) is killed at random points, up to a hundred times: afterwards every item is found
// exactly once, with its data, and both stores keep accepting changes. Each writer is a new process,
// and the rounds stop early at a time limit so that a loaded machine still finishes; enough of them
// must have run.
TEST(KeychainStore, ItemsMovingBetweenTheStoresSurviveAKillAtAnyPoint) {
    constexpr int kItems = 3;
    auto account = [](int k) { return "item" + std::to_string(k); };
    if (kxtest::isChild("mover")) {
        if (!tick()) return;  // started: the kill lands in the changes, not in the process start-up
        for (int i = 0;; ++i) {
            const char* to = (i / kItems) % 2 ? "app.svc" : "sec_sdk_shared";
            SecItemUpdate({{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, account(i % kItems)}},
                          {{kSecAttrService, to}});
            if (!tick()) return;
        }
    }
    kxtest::TestDevice device;
    device.becomeApp("game");
    for (int k = 0; k < kItems; ++k)
        ASSERT_EQ(store("app.svc", account(k), Data{static_cast<std::uint8_t>(k)}), errSecSuccess);

    // A round costs a process start (a third of a CPU second under the sanitizers): 100 rounds take
    // about a minute on two busy cores; at the time limit, a quarter of them is still enough.
    constexpr int kRounds = 100, kEnoughRounds = 25;
    const auto stop = testkit::deadlineIn(std::chrono::seconds(100));
    std::mt19937 random(20261212);
    int round = 0;
    for (; round < kRounds && !testkit::passed(stop); ++round) {
        auto mover = kxtest::spawnCurrentTestAs("mover", device.home("game"), true);
        ASSERT_TRUE(mover.started()) << "round " << round;
        char ticks[3];
        ASSERT_TRUE(mover.read(ticks, 1 + random() % 3, testkit::deadlineIn(kxtest::kChildDeadline)))
            << "round " << round;
        testkit::busyWait(std::chrono::microseconds(random() % 2000));  // a random point of the next change
        const int status = mover.kill();
        ASSERT_EQ(status, 128 + SIGKILL) << "round " << round << ": the mover ended by itself";

        for (int k = 0; k < kItems; ++k) {
            Value found;
            ASSERT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword},
                                           {kSecAttrAccount, account(k)},
                                           {kSecReturnAttributes, true},
                                           {kSecReturnData, true},
                                           {kSecMatchLimit, kSecMatchLimitAll}},
                                          &found),
                      errSecSuccess)
                << "round " << round << ", " << account(k);
            ASSERT_EQ(found.count(), 1u) << "round " << round << ", " << account(k);
            EXPECT_EQ(found[0][kSecValueData].data(), Data{static_cast<std::uint8_t>(k)});
        }
    }
    RecordProperty("writers_killed", round);
    EXPECT_GE(round, kEnoughRounds) << "only " << round << " writers were killed before the time limit";
    // A change completes whatever the last writer left, and each store then holds its own items.
    ASSERT_EQ(SecItemUpdate({{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, account(0)}},
                            {{kSecAttrService, "app.svc"}}),
              errSecSuccess);
    const auto appItems = ns::readPlistFile(Keychain::appStorePath())["items"];
    const auto deviceItems = ns::readPlistFile(Keychain::deviceStorePath())["items"];
    EXPECT_EQ(appItems.count() + deviceItems.count(), std::size_t{kItems});
    for (const Value& item : deviceItems.array()) EXPECT_EQ(item[kSecAttrService].string(), "sec_sdk_shared");
    for (const Value& item : appItems.array()) EXPECT_EQ(item[kSecAttrService].string(), "app.svc");
}

// Text that is not UTF-8 would be written as a store no call could read again: it is refused, and
// the stores stay usable.
// A move between the stores that died after writing its record leaves the record as the state of
// both stores. The record names the app store it was made for: another app of the device neither
// reads that app's items from it nor, rolling it forward, brings back that app's removed home.
TEST(KeychainStore, ARecordLeftByAnotherAppShowsAndRevivesNothingOfIt) {
    kxtest::TestDevice device;
    device.becomeApp("gone");
    const std::string goneStore = Keychain::appStorePath();
    device.becomeApp("game");
    ASSERT_EQ(store("com.example.game", "tid", Data{1}), errSecSuccess);

    const Value goneItem = Value::dictionary(
        {{kSecAttrService, "com.example.gone"}, {kSecAttrAccount, "tid"}, {kSecValueData, Value(Data{7})}});
    const Value record = Value::dictionary({{"device", Value::dictionary({{"items", Value::array({})}})},
                                            {"app", Value::dictionary({{"items", Value::array({goneItem})}})},
                                            {"appStore", goneStore}});
    ASSERT_TRUE(ns::writePlistFile(record, device.deviceFolder() + "/Keychains/move.plist",
                                   ns::PropertyListXMLFormat_v1_0));
    fs::remove_all(device.home("gone"));

    EXPECT_FALSE(fetch("com.example.gone", "tid"));
    EXPECT_EQ(fetch("com.example.game", "tid"), Data{1});
    ASSERT_EQ(store("com.example.game", "udid", Data{2}), errSecSuccess);  // rolls the record forward
    EXPECT_FALSE(fs::exists(device.home("gone")));
    EXPECT_FALSE(fetch("com.example.gone", "tid"));
    EXPECT_EQ(fetch("com.example.game", "udid"), Data{2});
}

TEST(KeychainStore, RefusesTextThatIsNotUtf8) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    const std::string bad = "caf\xE9";
    ASSERT_EQ(store("svc", "a", Data{1}), errSecSuccess);
    EXPECT_EQ(store("svc", bad, Data{2}), errSecParam);
    EXPECT_EQ(store(bad, "a", Data{2}), errSecParam);
    EXPECT_EQ(SecItemUpdate(query("svc", "a"), {{kSecAttrLabel, bad}}), errSecParam);
    EXPECT_EQ(SecItemUpdate(query("svc", "a"), {{kSecAttrService, "sec_sdk_shared"}, {kSecAttrComment, bad}}),
              errSecParam);
    // The same bytes given as data are kept as they are.
    EXPECT_EQ(store("svc", "b", ns::dataFromString(bad)), errSecSuccess);
    EXPECT_EQ(fetch("svc", "b"), ns::dataFromString(bad));
    EXPECT_EQ(fetch("svc", "a"), (Data{1}));
}

// With the device folder inside the home the keychain would lock one folder twice and hang: the
// configuration is refused with an error instead.
TEST(KeychainStore, RefusesADeviceFolderInsideTheHome) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    ns::setEnvironmentValue("KX_DEVICE", device.home("game") + "/Library");
    EXPECT_THROW(store("sec_sdk_shared", "a", Data{1}), ns::Exception);
    EXPECT_THROW(fetch("svc", "a"), ns::Exception);
    ns::unsetEnvironmentValue("KX_DEVICE");
    EXPECT_EQ(store("sec_sdk_shared", "a", Data{1}), errSecSuccess);
}

}  // namespace
}  // namespace sec
