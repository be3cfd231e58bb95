/*
 * Tests DeviceProfile, the set of device facts a process reports, on a simulated device made for
 * each test. Defaults are read back; changed facts go in through setCurrent and must then show
 * through Locale, UserDefaults and TimeZone as well as current(). File probes must stay under the
 * profile's deviceRoot, however the path climbs. Identifier tests run the same test again in child
 * processes, passing the values to compare through environment variables, to show which
 * identifiers are shared per device and per vendor. The fixture's restore members undo settings
 * and bundle info changes.
 */
#include "platform/device/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Date.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UUID.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Locale.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/TimeZone.h"
#include "testkit/Restore.h"
#include "testkit/TestDevice.h"

namespace dev {
namespace {

// Every test runs as an app on a device of its own, so device-wide state never leaks between tests.
class DeviceProfileTest : public ::testing::Test {
protected:
    // Runs before each test body, so each test begins as the app named "app" on the fixture's own
    // device.
    void SetUp() override { device.becomeApp("app"); }
    kxtest::TestDevice device;
    // Declared after the device, so these are constructed after it and destroyed before it.
    testkit::RestoreDeviceSettings restoreSettings;
    testkit::RestoreMainBundleInfo restoreInfo;
};

TEST_F(DeviceProfileTest, DefaultsDescribeAPhone) {
    const DeviceProfile p = DeviceProfile::current();
    EXPECT_EQ(p.machine, "iPhone10,3");
    EXPECT_EQ(p.model, "iPhone");
    EXPECT_EQ(p.systemName, "iOS");
    EXPECT_EQ(p.systemVersion, "13.5");
    EXPECT_GE(p.foundationVersionNumber, 1047.2);
    EXPECT_EQ(p.idiom, UserInterfaceIdiom::Phone);
    EXPECT_EQ(p.screenPixelWidth(), 1125u);
    EXPECT_EQ(p.screenPixelHeight(), 2436u);
    EXPECT_EQ(p.safeAreaInsets, (EdgeInsets{44, 0, 34, 0}));
    ASSERT_TRUE(p.carrier);
    EXPECT_EQ(p.carrier->mobileNetworkCode, "410");
    EXPECT_EQ(p.radioAccessTechnology, RadioAccessTechnologyLTE);
    EXPECT_EQ(p.currentNetworkInfo("en0")[NetworkInfoKeySSID].string(), "kx-wlan");
    EXPECT_EQ(p.currentNetworkInfo("en0")[NetworkInfoKeySSIDData].data(), ns::dataFromString("kx-wlan"));
    // Only en0 has Wi-Fi information here.
    EXPECT_TRUE(p.currentNetworkInfo("en1").isNil());
    EXPECT_EQ(p.ipv4Address, "192.168.1.23");
    EXPECT_FLOAT_EQ(p.batteryLevel, 0.8f);
    // 3ULL << 30 is 3 GiB.
    EXPECT_EQ(p.physicalMemory, 3ULL << 30);
    EXPECT_GT(p.cpuCount, 0);
    // 1e9 seconds since 1970 rules out an unset zero.
    EXPECT_GT(p.bootTime, 1e9);
    EXPECT_GE(p.uptime(), 0);
    EXPECT_EQ(p.preferredLanguages, std::vector<std::string>{"en-US"});
    EXPECT_EQ(p.localeIdentifier, "en_US");
    EXPECT_EQ(p.timeZone, ns::TimeZone::local().name());
    EXPECT_TRUE(ns::UUID::fromString(p.advertisingIdentifier()));
    ASSERT_TRUE(p.vendorIdentifier);
    EXPECT_TRUE(ns::UUID::fromString(*p.vendorIdentifier));
    EXPECT_GT(p.totalDiskSize(), 0u);
    EXPECT_LE(p.freeDiskSize(), p.totalDiskSize());
}

TEST_F(DeviceProfileTest, SetFactsAreReadBackAndReachTheLocaleAndTimeZone) {
    DeviceProfile p = DeviceProfile::current();
    p.systemVersion = "8.4.1";
    p.screenWidth = 375;
    p.screenHeight = 667;
    p.screenScale = 2;
    p.safeAreaInsets = {};
    p.carrier.reset();
    p.wifi.reset();
    p.advertisingTrackingEnabled = false;
    p.diskTotalSize = 64ULL << 30;
    p.diskFreeSize = 10ULL << 30;
    p.preferredLanguages = {"zh-Hans-CN", "en"};
    p.localeIdentifier = "zh_CN";
    p.timeZone = "Asia/Shanghai";
    // setCurrent stores the whole profile; the reads below go through a fresh current() and
    // through other APIs that must follow the new facts.
    DeviceProfile::setCurrent(p);

    const DeviceProfile now = DeviceProfile::current();
    EXPECT_EQ(now.systemVersion, "8.4.1");
    // 667 points at scale 2 give 1334 pixels.
    EXPECT_EQ(now.screenPixelHeight(), 1334u);
    EXPECT_FALSE(now.carrier);
    EXPECT_TRUE(now.currentNetworkInfo("en0").isNil());
    // With tracking off the identifier reads as the zero UUID, while advertisingIdentifierValue
    // keeps the real one.
    EXPECT_EQ(now.advertisingIdentifier(), kZeroUUID);
    EXPECT_NE(now.advertisingIdentifierValue, kZeroUUID);  // kept for when tracking is allowed again
    // 64ULL << 30 and 10ULL << 30 are 64 GiB and 10 GiB, read back unchanged.
    EXPECT_EQ(now.totalDiskSize(), 64ULL << 30);
    EXPECT_EQ(now.freeDiskSize(), 10ULL << 30);

    // The languages, locale and zone set on the profile reach the process-wide Locale, the
    // AppleLanguages user default and the local time zone.
    EXPECT_EQ(ns::Locale::preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN", "en"}));
    EXPECT_EQ(ns::Locale::currentLocale().countryCode(), "CN");
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringArrayForKey("AppleLanguages"),
              (std::vector<std::string>{"zh-Hans-CN", "en"}));
    EXPECT_EQ(ns::TimeZone::local().name(), "Asia/Shanghai");
    EXPECT_EQ(now.timeZone, "Asia/Shanghai");
    EXPECT_EQ(now.preferredLanguages.front(), "zh-Hans-CN");
}

TEST_F(DeviceProfileTest, ProbesOfDevicePathsStayInsideTheDeviceRoot) {
    DeviceProfile p = DeviceProfile::current();
    const std::string root = p.deviceRoot;
    EXPECT_EQ(root, ns::DeviceDirectory() + "/root");
    EXPECT_EQ(p.pathOnDevice("/bin/bash"), root + "/bin/bash");
    // A trailing slash is dropped.
    EXPECT_EQ(p.pathOnDevice("/private/var/lib/apt/"), root + "/private/var/lib/apt");
    // Leading ".." segments cannot climb out of the root; they stop at it.
    EXPECT_EQ(p.pathOnDevice("/../../etc/passwd"), root + "/etc/passwd");
    // The root path maps to deviceRoot itself, with no trailing slash.
    EXPECT_EQ(p.pathOnDevice("/"), root);

    // The host has a shell; the clean device does not.
    ASSERT_TRUE(std::filesystem::exists("/bin/sh"));
    // Each of these must be absent under the device root, even one the host has.
    for (const char* path : {"/bin/bash", "/bin/sh", "/Applications/Cydia.app", "/etc/apt", "/usr/sbin/sshd"})
        EXPECT_FALSE(p.fileExistsOnDevice(path)) << path;

    // Creating the folder under the root is what makes the probe below succeed.
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(root + "/etc/apt", true));
    EXPECT_TRUE(p.fileExistsOnDevice("/etc/apt"));

    p.deviceRoot = ns::HomeDirectory() + "/tmp/jailbroken";
    DeviceProfile::setCurrent(p);
    // Once the root points elsewhere, the folder just made is not seen.
    EXPECT_FALSE(DeviceProfile::current().fileExistsOnDevice("/etc/apt"));
}

// The identifiers are the device's: every process on it answers the same advertising identifier,
// and the same vendor identifier for apps of one vendor; another device has its own.
TEST_F(DeviceProfileTest, IdentifiersAreStablePerDeviceAndVendor) {
    // Reads a value the parent put in the environment before starting the child.
    auto expectFromParent = [](const char* name) { return std::string(std::getenv(name)); };
    // Each child branch runs in a process started by runCurrentTestAs with the matching name,
    // checks its expectations and returns before the parent's code.
    if (kxtest::isChild("same-vendor")) {
        ns::Bundle::main()->setInfoDictionary(
            ns::Value::dictionary({{"CFBundleIdentifier", "com.example.pay"}}));
        DeviceProfile p = DeviceProfile::current();
        EXPECT_EQ(p.advertisingIdentifier(), expectFromParent("KX_TEST_ADVERTISING_ID"));
        EXPECT_EQ(p.vendorIdentifier, expectFromParent("KX_TEST_VENDOR_ID"));
        return;
    }
    if (kxtest::isChild("other-vendor")) {
        ns::Bundle::main()->setInfoDictionary(
            ns::Value::dictionary({{"CFBundleIdentifier", "com.other.app"}}));
        DeviceProfile p = DeviceProfile::current();
        EXPECT_EQ(p.advertisingIdentifier(), expectFromParent("KX_TEST_ADVERTISING_ID"));
        EXPECT_NE(p.vendorIdentifier, expectFromParent("KX_TEST_VENDOR_ID"));
        return;
    }
    if (kxtest::isChild("other-device")) {
        ns::Bundle::main()->setInfoDictionary(
            ns::Value::dictionary({{"CFBundleIdentifier", "com.example.game"}}));
        DeviceProfile p = DeviceProfile::current();
        EXPECT_NE(p.advertisingIdentifier(), expectFromParent("KX_TEST_ADVERTISING_ID"));
        EXPECT_NE(p.vendorIdentifier, expectFromParent("KX_TEST_VENDOR_ID"));
        return;
    }
    // A second device, whose home the last child is started under.
    kxtest::TestDevice otherDevice;
    // The parent becomes "game" with bundle identifier com.example.game; its identifiers are what
    // the children compare with.
    device.becomeApp("game");
    ns::Bundle::main()->setInfoDictionary(
        ns::Value::dictionary({{"CFBundleIdentifier", "com.example.game"}}));
    const DeviceProfile p = DeviceProfile::current();
    ASSERT_TRUE(p.vendorIdentifier);
    // Two reads in one process give the same advertising identifier.
    EXPECT_EQ(DeviceProfile::current().advertisingIdentifier(), p.advertisingIdentifier());
    // The children read these back through expectFromParent.
    ns::setEnvironmentValue("KX_TEST_ADVERTISING_ID", p.advertisingIdentifier());
    ns::setEnvironmentValue("KX_TEST_VENDOR_ID", *p.vendorIdentifier);
    // "pay" on the same device with a com.example identifier must share both identifiers; "other"
    // with com.other.app shares only the advertising one; the app on otherDevice shares neither.
    EXPECT_EQ(kxtest::runCurrentTestAs("same-vendor", device.home("pay")), 0);
    EXPECT_EQ(kxtest::runCurrentTestAs("other-vendor", device.home("other")), 0);
    EXPECT_EQ(kxtest::runCurrentTestAs("other-device", otherDevice.home("game")), 0);
}

// A device whose identity store does not parse still answers identifiers, and keeps the store's bytes.
TEST_F(DeviceProfileTest, AnUnreadableIdentityStoreStillGivesIdentifiers) {
    const std::string store = ns::DeviceDirectory() + "/identity.plist";
    std::filesystem::create_directories(ns::DeviceDirectory());
    // Text that is not a property list is written where the identity store lives before current()
    // reads it.
    std::ofstream(store) << "not a property list";
    const DeviceProfile p = DeviceProfile::current();
    EXPECT_TRUE(ns::UUID::fromString(p.advertisingIdentifier()));
    ASSERT_TRUE(p.vendorIdentifier);
    EXPECT_TRUE(ns::UUID::fromString(*p.vendorIdentifier));
    std::ifstream in(store);
    // The unparsable bytes are left in place, not replaced by a new store.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
}

// A process that moves to another device starts from that device's defaults, not the facts set on the
// device it left.
TEST_F(DeviceProfileTest, AnotherDeviceStartsFromItsOwnDefaults) {
    DeviceProfile p = DeviceProfile::current();
    p.systemVersion = "8.4.1";
    DeviceProfile::setCurrent(p);
    ASSERT_EQ(DeviceProfile::current().systemVersion, "8.4.1");

    // A fresh device; becoming its app must give its defaults, not the 8.4.1 just set.
    kxtest::TestDevice other;
    other.becomeApp("app");
    const DeviceProfile there = DeviceProfile::current();
    EXPECT_EQ(there.systemVersion, "13.5");
    // DeviceDirectory now names the other device's folder, so the root is below it.
    EXPECT_EQ(there.deviceRoot, ns::DeviceDirectory() + "/root");
    // Switches back to the fixture's device before other goes out of scope.
    device.becomeApp("app");
}

// A profile set without a device root keeps the device's own; one built from scratch still probes
// below the device folder, never the host's own paths.
TEST_F(DeviceProfileTest, AnEmptyDeviceRootMeansTheDevicesOwn) {
    const std::string root = ns::DeviceDirectory() + "/root";
    DeviceProfile p = DeviceProfile::current();
    // An empty root given to setCurrent is replaced by the device's own root.
    p.deviceRoot.clear();
    DeviceProfile::setCurrent(p);
    EXPECT_EQ(DeviceProfile::current().deviceRoot, root);

    // A default-constructed profile has an empty root and still maps under the device folder.
    const DeviceProfile blank;
    EXPECT_EQ(blank.pathOnDevice("/etc/apt"), root + "/etc/apt");
    struct Case {
        const char* path;
        const char* inside;
    } cases[] = {{"etc/apt", "/etc/apt"}, {"../../etc/passwd", "/etc/passwd"}, {"", ""}, {"a/../..", ""}};
    for (const Case& c : cases) EXPECT_EQ(blank.pathOnDevice(c.path), root + c.inside) << c.path;
}

TEST_F(DeviceProfileTest, AnEmptyTimeZoneGivesBackTheProcesssZone) {
    const std::string own = ns::TimeZone::local().name();
    // Picks a zone that differs from the process's own, so the change can be seen.
    const std::string other = own == "Asia/Shanghai" ? "America/Lima" : "Asia/Shanghai";
    DeviceProfile p = DeviceProfile::current();
    p.timeZone = other;
    DeviceProfile::setCurrent(p);
    ASSERT_EQ(ns::TimeZone::local().name(), other);
    // An unknown zone name is ignored and the previous setting stays.
    p.timeZone = "Nowhere/Unknown";
    DeviceProfile::setCurrent(p);
    EXPECT_EQ(ns::TimeZone::local().name(), other) << "an unknown zone changes nothing";
    // Clearing the zone gives back the zone the process had before any was set.
    p.timeZone.clear();
    DeviceProfile::setCurrent(p);
    EXPECT_EQ(ns::TimeZone::local().name(), own);
}

TEST_F(DeviceProfileTest, UptimeNeverGoesBelowZeroAndPixelsRoundToNearest) {
    DeviceProfile p;
    // A boot time after now would give a negative uptime; it is clamped to 0.
    p.bootTime = ns::Date::now().secondsSince1970 + 100;  // a clock set back below the boot time
    EXPECT_EQ(p.uptime(), 0);
    p.bootTime = ns::Date::now().secondsSince1970 - 100;
    EXPECT_GE(p.uptime(), 100);

    struct Case {
        double points;
        std::uint64_t pixels;
    } cases[] = {{320.2, 640}, {320.25, 641}, {320.4, 641}};
    p.screenScale = 2;
    for (const Case& c : cases) {
        p.screenWidth = p.screenHeight = c.points;
        EXPECT_EQ(p.screenPixelWidth(), c.pixels) << c.points;
        EXPECT_EQ(p.screenPixelHeight(), c.pixels) << c.points;
    }
}

}  // namespace
}  // namespace dev
