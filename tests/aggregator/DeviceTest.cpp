// Device facts: the keychain device identifier across launches and after the keychain is cleared,
// and the facts' fallbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/device/QMDevice.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/security/SecItem.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/OwnProcess.h"
#include "testkit/SavedDeviceProfile.h"
#include "testkit/TestDevice.h"

namespace {

void setProfile(const std::function<void(dev::DeviceProfile&)>& change) {
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    change(profile);
    dev::DeviceProfile::setCurrent(profile);
}

std::string idFile() {
    return std::string(std::getenv("KX_HOME")) + "/first-launch-id.txt";
}

}  // namespace

TEST(AggregatorDevice, DeviceIdIsKeptAcrossLaunchesAndMadeAnewWhenTheKeychainIsCleared) {
    KX_TEST_IN_OWN_PROCESS();  // this process plays the next launch: its facts are not gathered yet
    const kxtest::SavedDeviceProfile saved;
    if (kxtest::isChild("first-launch")) {
        std::ofstream(idFile()) << QMDevice::sharedInstance().deviceID;
        return;
    }
    ASSERT_EQ(kxtest::runCurrentTestAs("first-launch", std::getenv("KX_HOME")), 0);
    std::string first;
    std::ifstream(idFile()) >> first;
    ASSERT_FALSE(first.empty());

    // This process is the next launch on the same device; a changed advertising identifier does not
    // move the kept identifier.
    setProfile(
        [](dev::DeviceProfile& p) { p.advertisingIdentifierValue = "6D92078A-8246-4BA4-AE5B-76104861E7DC"; });
    EXPECT_EQ(QMDevice::sharedInstance().deviceID, first);
    EXPECT_EQ(DARIRedudERI::defaultInstance().getDeviceID(), first);

    std::filesystem::remove(sec::Keychain::appStorePath());
    EXPECT_EQ(DARIRedudERI::defaultInstance().getDeviceID(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    EXPECT_EQ(QMDevice::sharedInstance().getDataWithIdentifier(kQMDeviceIDIdentifier),
              ns::Value("6D92078A-8246-4BA4-AE5B-76104861E7DC"));

    // The facade's reset leaves an empty item, and the next query makes the identifier again.
    DARIRedudERI::defaultInstance().resetDeviceID();
    EXPECT_TRUE(QMDevice::sharedInstance().getDataWithIdentifier(kQMDeviceIDIdentifier).isNil());
    setProfile([](dev::DeviceProfile& p) {
        p.advertisingTrackingEnabled = false;
        p.vendorIdentifier = "V-1";
    });
    EXPECT_EQ(DARIRedudERI::defaultInstance().getDeviceID(), "IDFVV-1");
}

TEST(AggregatorDevice, ZeroIdentifierIsReplacedAndTrackingDecidesTheSource) {
    KX_TEST_IN_OWN_PROCESS();  // the facts are gathered once per process
    setProfile([](dev::DeviceProfile& p) {
        p.advertisingTrackingEnabled = false;
        p.advertisingIdentifierValue = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
        p.vendorIdentifier = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    });
    QMDevice& device = QMDevice::sharedInstance();
    EXPECT_EQ(device.deviceID, "IDFV0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(device.idfa, "");

    device.saveMessageWithData(ns::Value(dev::kZeroUUID), kQMDeviceIDIdentifier);
    setProfile([](dev::DeviceProfile& p) { p.advertisingTrackingEnabled = true; });
    EXPECT_EQ(device.updateDeviceID(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    EXPECT_EQ(device.updateIDFA(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
}

TEST(AggregatorDevice, BatteryLevelsByTable) {
    const kxtest::SavedDeviceProfile saved;
    const std::pair<float, float> cases[] = {
        {-1.0f, 100.0f}, {0.0f, 1.0f}, {0.005f, 1.0f}, {0.5f, 50.0f}, {1.0f, 100.0f}};
    for (const auto& [level, percent] : cases) {
        setProfile([level](dev::DeviceProfile& p) { p.batteryLevel = level; });
        EXPECT_FLOAT_EQ(QMDevice::sharedInstance().getBatteryQuantity(), percent) << level;
    }
}

TEST(AggregatorDevice, FactsGatheredAtCreation) {
    KX_TEST_IN_OWN_PROCESS();  // the facts are gathered once per process
    setProfile([](dev::DeviceProfile& p) {
        p.machine = "iPhone10,3";
        p.diskTotalSize = 64ULL << 30;
        p.diskFreeSize = 8ULL << 29;
        p.carrier = dev::Carrier{"小凯通信", "460", "00", "cn", true};
    });
    std::filesystem::path cydia = dev::DeviceProfile::current().pathOnDevice("/Applications/redsn0w.app");
    std::filesystem::create_directories(cydia);
    QMDevice& device = QMDevice::sharedInstance();
    EXPECT_EQ(device.platform, 2);
    EXPECT_EQ(device.deviceName, "iPhone10,3");
    EXPECT_EQ(device.deviceIsMobile, 1);
    EXPECT_EQ(device.osJailbroken, 1);
    EXPECT_FLOAT_EQ(device.capacityAll, 64.0f);
    EXPECT_FLOAT_EQ(device.capacityLast, 4.0f);
    EXPECT_EQ(device.mobileProviderCode, "00");
    EXPECT_EQ(device.wifiName, "kx-wlan");
    EXPECT_EQ(device.wifiIP, "192.168.1.23");
    EXPECT_EQ(device.deviceWifiMac, "");
    EXPECT_EQ(device.screen_Width, 1125);
    EXPECT_EQ(device.screen_Height, 2436);
    EXPECT_EQ(device.device_pushToken, "v2");
}

TEST(AggregatorDevice, UnreadableDiskCountsAsSixteenGibibytes) {
    const kxtest::SavedDeviceProfile saved;
    setProfile([](dev::DeviceProfile& p) {
        p.diskTotalSize = 0;
        p.diskFreeSize = 0;
    });
    EXPECT_FLOAT_EQ(QMDevice::sharedInstance().getTotalDiskSize(), 16.0f);
    EXPECT_FLOAT_EQ(QMDevice::sharedInstance().getAvailableDiskSize(), 16.0f);
}

TEST(AggregatorDevice, PushTokenIsKeptUnlessEmpty) {
    QMDevice& device = QMDevice::sharedInstance();
    device.savePushToken("");
    EXPECT_EQ(device.device_pushToken, "v2");
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults().objectForKey("KEY_PUSH_TOKEN_KEY").isNil());
    device.savePushToken("q83vEjRWeJA=");
    EXPECT_EQ(device.device_pushToken, "q83vEjRWeJA=");
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().objectForKey("KEY_PUSH_TOKEN_KEY"),
              ns::Value("q83vEjRWeJA="));
    // The next run of this test in the process starts from the token as it was.
    device.device_pushToken = "v2";
    ns::UserDefaults::standardUserDefaults().removeObjectForKey("KEY_PUSH_TOKEN_KEY");
}

// Only a disk whose statistics cannot be read counts as sixteen gibibytes: a full one has none free.
TEST(AggregatorDevice, AFullDiskHasNothingAvailable) {
    const kxtest::SavedDeviceProfile saved;
    setProfile([](dev::DeviceProfile& p) {
        p.diskTotalSize = 64ULL << 30;
        p.diskFreeSize = 0;
    });
    EXPECT_FLOAT_EQ(QMDevice::sharedInstance().getTotalDiskSize(), 64.0f);
    EXPECT_FLOAT_EQ(QMDevice::sharedInstance().getAvailableDiskSize(), 0.0f);
}

// A device without a SIM card names no mobile network.
TEST(AggregatorDevice, NoCarrierNoProviderCode) {
    const kxtest::SavedDeviceProfile saved;
    setProfile([](dev::DeviceProfile& p) { p.carrier.reset(); });
    EXPECT_EQ(QMDevice::sharedInstance().mobileNetProvider(), "");
}

// Any one of the listed applications on the device flags it; a device without them is clean.
TEST(AggregatorDevice, AnyListedApplicationFlagsTheDevice) {
    const kxtest::SavedDeviceProfile saved;
    const std::filesystem::path root =
        std::filesystem::path(::testing::TempDir()) / ("kx-device-root-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "Applications" / "Other.app");
    setProfile([&](dev::DeviceProfile& p) { p.deviceRoot = root.string(); });
    QMDevice& device = QMDevice::sharedInstance();
    EXPECT_EQ(device.updateOsJailbroken(), 0);
    for (const char* app :
         {"Cydia.app", "limera1n.app", "greenpois0n.app", "blackra1n.app", "blacksn0w.app", "redsn0w.app"}) {
        std::filesystem::create_directories(root / "Applications" / app);
        EXPECT_EQ(device.updateOsJailbroken(), 1) << app;
        std::filesystem::remove_all(root / "Applications" / app);
    }
    EXPECT_EQ(device.updateOsJailbroken(), 0);
    std::filesystem::remove_all(root);
}

// Only a cellular connection gives the net type "2".
TEST(AggregatorDevice, OnlyACellularConnectionGivesNetTypeTwo) {
    KX_TEST_IN_OWN_PROCESS();  // the network watch is made once per process
    const std::pair<void (*)(), const char*> cases[] = {{sc::FakeNetwork::upOverMobile, "2"},
                                                        {sc::FakeNetwork::upOverWiFi, "0"},
                                                        {sc::FakeNetwork::down, "0"}};
    for (const auto& [network, type] : cases) {
        network();
        EXPECT_EQ(QMDevice::sharedInstance().localNetworkType(), type);
    }
    sc::FakeNetwork::reset();
}

// A zero or empty advertising identifier, even while tracking is allowed, gives way to the vendor's.
TEST(AggregatorDevice, AnUnusableAdvertisingIdentifierGivesWayToTheVendors) {
    KX_TEST_IN_OWN_PROCESS();  // the identifier is kept in this process's keychain
    QMDevice& device = QMDevice::sharedInstance();
    for (const char* advertising : {dev::kZeroUUID, ""}) {
        device.saveMessageWithData(ns::Value(dev::kZeroUUID), kQMDeviceIDIdentifier);
        setProfile([advertising](dev::DeviceProfile& p) {
            p.advertisingTrackingEnabled = true;
            p.advertisingIdentifierValue = advertising;
            p.vendorIdentifier = "V-2";
        });
        EXPECT_EQ(device.updateDeviceID(), "IDFVV-2") << advertising;
        EXPECT_EQ(device.getDataWithIdentifier(kQMDeviceIDIdentifier), ns::Value("IDFVV-2"));
    }
}

// An object the archiver cannot write replaces the item with none: nothing half-written is kept.
TEST(AggregatorDevice, AnObjectTheArchiverRefusesLeavesNoItem) {
    KX_TEST_IN_OWN_PROCESS();  // the item is kept in this process's keychain
    QMDevice& device = QMDevice::sharedInstance();
    const char* identifier = "kx.test.refused";
    device.saveMessageWithData(ns::Value("kept"), identifier);
    ASSERT_EQ(device.getDataWithIdentifier(identifier), ns::Value("kept"));

    device.saveMessageWithData(ns::Value(std::make_shared<ns::Object>()), identifier);
    const ns::Dictionary query{{sec::kSecClass, ns::Value(sec::kSecClassGenericPassword)},
                               {sec::kSecAttrService, ns::Value(identifier)},
                               {sec::kSecAttrAccount, ns::Value(identifier)}};
    ns::Value found;
    EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);
    EXPECT_TRUE(device.getDataWithIdentifier(identifier).isNil());
}

// A keychain read answers nil for a missing item, an item without data and data that does not
// unarchive; the log tells the last two apart and says nothing of a missing one.
TEST(AggregatorDevice, AnItemWithoutUsableDataReadsAsNothing) {
    KX_TEST_IN_OWN_PROCESS();  // the items are kept in this process's keychain
    QMDevice& device = QMDevice::sharedInstance();
    const std::string identifier = "kx.test.bare";
    const ns::Dictionary item{{sec::kSecClass, ns::Value(sec::kSecClassGenericPassword)},
                              {sec::kSecAttrService, ns::Value(identifier)},
                              {sec::kSecAttrAccount, ns::Value(identifier)},
                              {sec::kSecAttrAccessible, ns::Value(sec::kSecAttrAccessibleAfterFirstUnlock)}};
    const std::string noData = identifier + "在keychain中,没有获取到数据";
    const std::string unarchived = "Unarchive of " + identifier + " failed";
    const struct {
        const char* what;
        std::optional<ns::Data> stored;  // nothing stored at all when absent
        bool hasItem;
        bool logsNoData, logsUnarchive;
    } cases[] = {
        {"missing", std::nullopt, false, false, false},
        {"without data", std::nullopt, true, true, false},
        {"not an archive", ns::Data{'n', 'o', 'p', 'e'}, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sec::SecItemDelete(item);
        if (c.hasItem) {
            ns::Dictionary add = item;
            if (c.stored) add.set(sec::kSecValueData, ns::Value(*c.stored));
            ASSERT_EQ(sec::SecItemAdd(add, nullptr), sec::errSecSuccess);
        }
        ns::LogCapture log(true);
        EXPECT_TRUE(device.getDataWithIdentifier(identifier).isNil());
        EXPECT_EQ(log.contains(noData), c.logsNoData);
        EXPECT_EQ(log.contains(unarchived), c.logsUnarchive);
    }
    sec::SecItemDelete(item);
}

// The Wi-Fi MAC is never read on this device: from system 6.0 on it is empty without a word; below,
// the interface lookup fails, which is logged, and the address stays empty.
TEST(AggregatorDevice, TheWifiMacIsEmptyAndOnlyOlderSystemsLogTheFailedLookup) {
    const kxtest::SavedDeviceProfile saved;
    const std::pair<const char*, bool> cases[] = {{"5.1.1", true}, {"6.0", false}, {"16.4", false}};
    for (const auto& [version, logged] : cases) {
        SCOPED_TRACE(version);
        setProfile([version](dev::DeviceProfile& p) { p.systemVersion = version; });
        ns::LogCapture log(true);
        EXPECT_EQ(QMDevice::sharedInstance().updateDeviceWifiMac(), "");
        EXPECT_EQ(log.contains("Error: if_nametoindex failure"), logged);
    }
}
