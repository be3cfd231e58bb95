// The device-fact dictionaries with their short keys, the static-info hash, and the jailbreak level
// with its one-time error-log entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSLogger.h"
#include "paysupport/security/ASSStaticInfoCollector.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "paysupport/security/RazUzoRSafeUtilsMXXTIY.h"
#include "paysupport/security/internal_DeviceInfoMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Environment.h"
#include "platform/storage/Sandbox.h"
#include "testkit/SavedDeviceProfile.h"

namespace {

// Task arguments shared by the tests: vozur is read back as ID4 and IC2 and tid as IC1, while
// userid shows up as IC5 only after updateUserID, never from generateStaticInfo alone.
const ns::Value kArguments = ns::Value::dictionary({{"vozur", "VOZUR-1"}, {"tid", "TID-1"}, {"userid", "U"}});

// Starts from whatever profile is current, so edits stack on SetUp's values and on earlier edits
// in the same test rather than on a fresh profile.
void change(const std::function<void(dev::DeviceProfile&)>& edit) {
    auto profile = dev::DeviceProfile::current();
    edit(profile);
    dev::DeviceProfile::setCurrent(profile);
}

// Each call uses a new collector and sets IC4 to the same text, so two calls can differ only
// through the arguments and the current profile.
std::string hashFor(const ns::Value& arguments) {
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(arguments);
    collector.updateIC4("RANDOM");
    return collector.getCurrentStaticInfoHash();
}

// The error log's text of today, after the logger's queue ran what was asked.
std::string todaysLog() {
    // Log writes run on the logger's queue; reading before it drains could miss an entry that was
    // already asked for.
    ASSLogger::sharedInstance().queue()->waitUntilAllOperationsAreFinished();
    const std::string path =
        ns::SearchPathForDirectoriesInDomains(ns::LibraryDirectory, ns::UserDomainMask, true).front() +
        "/errorlog/" + ASSLogger::getCurrentFileName(ns::Date::now());
    // A missing file leaves the stream failed and yields an empty string, so "" means either no
    // file for today or an empty one.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every test starts from one fixed device profile, whose values the expected tables read back.
class DeviceFacts : public ::testing::Test {
protected:
    // Fields are constructed with the fixture, so this runs before SetUp's edits.
    kxtest::SavedDeviceProfile saved;  // made before SetUp changes the profile
    void SetUp() override {
        change([](dev::DeviceProfile& p) {
            p.machine = "iPhone10,3";
            p.hostName = "kx-phone";
            p.systemVersion = "13.5";
            p.screenWidth = 375;
            p.screenHeight = 812;
            p.cpuCount = 6;
            p.cpuFrequency = 2390000000LL;
            // 3 << 30 is 3221225472, the text expected for ID12.
            p.physicalMemory = 3ULL << 30;
            p.diskTotalSize = 64000000000ULL;
            p.vendorIdentifier = "VENDOR-UUID";
            p.preferredLanguages = {"zh-Hans-CN", "en-US"};
            // With the gyro off, the sensor list hashed into ID5 reads
            // "SensorsAccelerometerMagnetometer".
            p.gyroAvailable = false;
        });
    }
};

// Exact texts are pinned where the profile or the arguments fix them. Varying keys are only
// checked to be strings, and keys that later updates add must still be absent.
TEST_F(DeviceFacts, StaticKeysFromTheProfileAndTheTask) {
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(kArguments);
    const ns::Dictionary facts = collector.collectAllStaticData();
    // ID7 joins the two screen sizes with '*' (375*812). ID5 is the SHA-1 of the sensor list, not
    // the list itself.
    const std::pair<const char*, std::string> expected[] = {
        {"IE1", "ios"},
        {"IE2", "0"},
        {"IE3", "0"},
        {"IE4", "iPhone10,3"},
        {"IE5", "13.5"},
        {"IE6", "kx-phone"},
        {"IE7", "iPhone10,3"},
        {"IE8", "Kx Wireless"},
        {"IE10", "deviceinfo-iossdk-v1001"},
        {"ID1", ""},
        {"ID2", ""},
        {"ID4", "VOZUR-1"},
        {"ID5", *ASSCommonUtils::sha1FromString(std::string("SensorsAccelerometerMagnetometer"))},
        {"ID7", "375*812"},
        {"ID8", "375"},
        {"ID9", "812"},
        {"ID10", "6"},
        {"ID11", "2390000000"},
        {"ID12", "3221225472"},
        {"ID13", "64000000000"},
        {"ID15", ""},
        {"ID16", ""},
        {"ID17", "VENDOR-UUID"},
        {"ID19", "zh-Hans-CN"},
        {"IA3", "ZEZezIrivazezOVI"},
        {"IA4", "1.3.4.20180409"},
        {"IC1", "TID-1"},
        {"IC2", "VOZUR-1"},
        {"IC3", ""},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(facts[key], ns::Value(value)) << key;
    // Present, but with values this profile does not pin down.
    for (const char* key : {"ID3", "ID18", "IA1", "IA2"}) EXPECT_TRUE(facts[key].isString()) << key;
    // IC4, IC5, IL3 and IE11–IE13 appear only after the update calls of the next test. The rest
    // are not produced on this path at all.
    for (const char* key : {"IL3", "IE11", "IE12", "IE13", "IC4", "IC5", "ID6", "ID14", "IE9"})
        EXPECT_FALSE(facts.contains(key)) << key;
    // Numbers such as the CPU count and memory are stored as text too.
    for (const auto& [key, value] : facts) EXPECT_TRUE(value.isString()) << key;
}

// Each update adds its own keys: IC4 from updateIC4, IC5 from updateUserID, and IL3 (the Wi-Fi
// BSSID) plus IE11–IE13 from updateDynamicInfo.
TEST_F(DeviceFacts, UpdatesAddTheRandomIdTheUserAndTheVolatileFacts) {
    change([](dev::DeviceProfile& p) { p.wifi = dev::WiFiNetwork{"net", "aa:bb:cc:dd:ee:ff"}; });
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(kArguments);
    collector.updateIC4("RANDOM");
    collector.updateUserID("U");
    collector.updateDynamicInfo();
    const ns::Dictionary facts = collector.collectAllStaticData();
    EXPECT_EQ(facts["IC4"], ns::Value("RANDOM"));
    EXPECT_EQ(facts["IC5"], ns::Value("U"));
    EXPECT_EQ(facts["IL3"], ns::Value("aa:bb:cc:dd:ee:ff"));
    for (const char* key : {"IE11", "IE12", "IE13"}) EXPECT_FALSE(facts[key].string().empty()) << key;
}

// Without Wi-Fi, IL3 is present as empty text rather than absent. Without a carrier, IE8 falls
// back to "WiFi" in place of the carrier name.
TEST_F(DeviceFacts, NoWiFiAndNoCarrier) {
    change([](dev::DeviceProfile& p) {
        p.wifi.reset();
        p.carrier.reset();
    });
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(kArguments);
    collector.updateDynamicInfo();
    EXPECT_EQ(collector.collectAllStaticData()["IL3"], ns::Value(""));
    EXPECT_EQ(collector.collectAllStaticData()["IE8"], ns::Value("WiFi"));
}

TEST_F(DeviceFacts, TheHashIsStableForOneProfileAndChangesWithAStaticFact) {
    const std::string hash = hashFor(kArguments);
    // 40 characters, the length of a hex SHA-1.
    EXPECT_EQ(hash.size(), 40u);
    EXPECT_EQ(hashFor(kArguments), hash);  // the volatile facts and the user id are not in it
    // A different user id alone leaves the hash unchanged.
    EXPECT_EQ(hashFor(ns::Value::dictionary({{"vozur", "VOZUR-1"}, {"tid", "TID-1"}, {"userid", "other"}})),
              hash);

    // Each edit changes one static fact. SetUp re-applies the fixture's fields before it, so the
    // earlier edits to those fields are undone.
    const std::function<void(dev::DeviceProfile&)> edits[] = {
        [](dev::DeviceProfile& p) { p.systemVersion = "14.0"; },
        [](dev::DeviceProfile& p) { p.preferredLanguages = {"fr-FR"}; },
        [](dev::DeviceProfile& p) { p.timeZone = "Asia/Tokyo"; },
    };
    for (const auto& edit : edits) {
        SetUp();
        change(edit);
        EXPECT_NE(hashFor(kArguments), hash);
    }
    SetUp();
    // Changing either the tid or the vozur argument also moves the hash.
    EXPECT_NE(hashFor(ns::Value::dictionary({{"vozur", "VOZUR-1"}, {"tid", "TID-2"}})), hash);
    EXPECT_NE(hashFor(ns::Value::dictionary({{"vozur", "VOZUR-2"}, {"tid", "TID-1"}})), hash);
}

TEST_F(DeviceFacts, ACleanDeviceIsLevelZeroAndLogsNothing) {
    ASSStaticInfoCollector collector;
    // Level "0" writes no entry, so today's log stays empty or absent.
    EXPECT_EQ(collector.checkJB(), "0");
    EXPECT_EQ(todaysLog(), "");
}

TEST_F(DeviceFacts, AJailbreakFileOnTheDeviceIsLevelOneLoggedOnce) {
    // Maps the device path into the process's device root held by the profile.
    const std::string apt = dev::DeviceProfile::current().pathOnDevice("/etc/apt");
    std::filesystem::create_directories(std::filesystem::path(apt).parent_path());
    // The device root is the process's (the profile keeps it): the next test gets a clean device.
    struct Removed {
        std::string path;
        // Runs on every way out of the test, including an early return from a failed ASSERT.
        ~Removed() { std::filesystem::remove(path); }
    } removed{apt};
    // The temporary stream is flushed and closed at the end of the statement, before checkJB looks
    // for the file.
    std::ofstream(apt) << "x";
    ASSStaticInfoCollector collector;
    EXPECT_EQ(collector.checkJB(), "1");
    // Asked twice on purpose: the repeat must not add a second log entry.
    EXPECT_EQ(collector.checkJB(), "1");
    const std::string log = todaysLog();
    // The entry carries the level marker, then the profile's machine and system version, between
    // commas.
    EXPECT_NE(log.find(",JEr1,iPhone10,3,13.5,"), std::string::npos) << log;
    // The first and last positions are equal only when "JEr" occurs exactly once.
    EXPECT_EQ(log.find("JEr"), log.rfind("JEr")) << "the same message is logged once";
    // The stored history is the MD5 of the message text without its surrounding commas.
    EXPECT_EQ(ASSStorageAccesser::loadJBErrorHistory(),
              ASSCommonUtils::md5FromString(std::string("JEr1,iPhone10,3,13.5")));
}

// Only whole names count: a trailing space, a near miss such as x86_65, a bare "6" or empty text
// is not a simulator.
TEST_F(DeviceFacts, SimulatorsAreTheIntelMachineNames) {
    const std::pair<const char*, bool> cases[] = {
        {"x86_64", true}, {"i386", true}, {"86", true},      {"iPhone10,3", false},
        {"6", false},     {"", false},    {"x86_65", false}, {"i386 ", false},
    };
    for (const auto& [machine, simulator] : cases) {
        // Captured by reference, which holds because change calls the lambda before returning.
        change([&](dev::DeviceProfile& p) { p.machine = machine; });
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::isSimulator(), simulator) << machine;
    }
}

TEST_F(DeviceFacts, ASimulatorIsLevelThree) {
    // Only the machine changes, so the log entry below still carries the fixture's system version.
    change([](dev::DeviceProfile& p) { p.machine = "x86_64"; });
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(kArguments);
    // A simulator sets IE3 to "1", reports level "3" in IE2 and logs a JEr3 entry.
    EXPECT_EQ(collector.collectAllStaticData()["IE3"], ns::Value("1"));
    EXPECT_EQ(collector.collectAllStaticData()["IE2"], ns::Value("3"));
    EXPECT_NE(todaysLog().find(",JEr3,x86_64,13.5,"), std::string::npos);
    EXPECT_TRUE(RazUzoRDeviceInfoMXXTIY::isSimulator());
}

// A jailbreak file on the device and a substrate library named in the environment each make level 1.
TEST_F(DeviceFacts, EachJailbreakSignIsLevelOne) {
    // Each row toggles one sign on or off, so the loop covers all four combinations.
    const struct {
        bool file;
        bool substrate;
        std::uint16_t level;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    const std::string apt = dev::DeviceProfile::current().pathOnDevice("/etc/apt");
    std::filesystem::create_directories(std::filesystem::path(apt).parent_path());
    // The device root and the environment are the process's: both are put back however the test ends.
    struct Cleared {
        std::string path;
        ~Cleared() {
            std::filesystem::remove(path);
            ns::unsetEnvironmentValue("KX_TEST_INSERTED");
        }
    } cleared{apt};
    for (const auto& c : cases) {
        if (c.file)
            std::ofstream(apt) << "x";
        else
            std::filesystem::remove(apt);
        if (c.substrate)
            ns::setEnvironmentValue("KX_TEST_INSERTED", "/Library/MobileSubstrate/MobileSubstrate.dylib");
        else
            ns::unsetEnvironmentValue("KX_TEST_INSERTED");
        // Both signs together still give 1: the signs do not add up to a higher level.
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::jailbreakLevel(), c.level) << c.file << c.substrate;
    }
    // Asked directly, the probe finds no sign on a simulator, whatever the device holds.
    EXPECT_EQ(RazUzoRSafeUtilsMXXTIY::sharedUtils().probe(), 6u);
    change([](dev::DeviceProfile& p) { p.machine = "x86_64"; });
    // The loop ended with both signs present, so the 6 above is the substrate flag 4 (next test)
    // plus 2, which must then come from the file. On a simulator machine the probe drops to 0.
    EXPECT_EQ(RazUzoRSafeUtilsMXXTIY::sharedUtils().probe(), 0u);
}

// The substrate library is recognised by either spelling of its name anywhere in the environment;
// another library is no sign.
TEST_F(DeviceFacts, SubstrateInTheEnvironmentIsFlagFour) {
    const struct {
        const char* value;
        unsigned flags;
    } cases[] = {
        {"/Library/MobileSubstrate/MobileSubstrate.dylib", 4},
        {"/usr/lib/mobilesubstrate.dylib", 4},
        {"/usr/lib/libother.dylib", 0},
    };
    struct Cleared {
        ~Cleared() { ns::unsetEnvironmentValue("KX_TEST_INSERTED"); }
    } cleared;
    for (const auto& c : cases) {
        ns::setEnvironmentValue("KX_TEST_INSERTED", c.value);
        // Masking with 4 isolates the substrate flag from whatever else the device holds.
        EXPECT_EQ(RazUzoRSafeUtilsMXXTIY::sharedUtils().probe() & 4u, c.flags) << c.value;
    }
}

// The mapping check writes its probe file and takes it away again: the probe leaves no file behind.
TEST_F(DeviceFacts, TheProbeFileIsRemoved) {
    const auto documents =
        ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
    ASSERT_FALSE(documents.empty());
    // The probe's path: "asdtemp" appended directly to the first Documents entry, with no
    // separator.
    const std::string probeFile = documents.front() + "asdtemp";
    // Removing first means a leftover from an earlier run cannot make the check below fail.
    std::filesystem::remove(probeFile);
    RazUzoRSafeUtilsMXXTIY::sharedUtils().probe();
    EXPECT_FALSE(std::filesystem::exists(probeFile));
}

// What the device lacks is answered as nothing (the facts layer sends it as empty text).
TEST_F(DeviceFacts, MissingRadioAndNetworkAreNothing) {
    change([](dev::DeviceProfile& p) {
        p.carrier.reset();
        p.wifi.reset();
        // The interfaces are listed but no network is joined, so the BSSID must still come out as
        // nothing.
        p.wifiInterfaces = {"en0", "en1"};
    });
    // The internal layer answers nullopt, and the public layer below turns that into empty text.
    EXPECT_EQ(internal_DeviceInfoMXXTIY::carrierNetworkCode(), std::nullopt);
    EXPECT_EQ(internal_DeviceInfoMXXTIY::carrierCountryCode(), std::nullopt);
    EXPECT_EQ(internal_DeviceInfoMXXTIY::wifiBSSID(), std::nullopt);
    for (const auto& fact : {RazUzoRDeviceInfoMXXTIY::carrierNetworkCode,
                             RazUzoRDeviceInfoMXXTIY::carrierCountryCode, RazUzoRDeviceInfoMXXTIY::wifiBSSID})
        EXPECT_EQ(fact(), "");
    // No policy class on this platform: no biometric state.
    EXPECT_TRUE(RazUzoRDeviceInfoMXXTIY::biometricDomainState().isNil());

    change([](dev::DeviceProfile& p) {
        // In this order the country code is "460" and the network code is "01", as the checks
        // below read them.
        p.carrier = dev::Carrier{"Kx Mobile", "460", "01", "cn", true};
        p.wifi = dev::WiFiNetwork{"net", "aa:bb:cc:dd:ee:ff"};
        p.preferredLanguages = {"fr-FR", "en-US"};
    });
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::carrierNetworkCode(), "01");
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::carrierCountryCode(), "460");
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::wifiBSSID(), "aa:bb:cc:dd:ee:ff");
    // The preferred language is the first entry of the list.
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::preferredLanguage(), "fr-FR");
}

// A boot time of zero is an unknown one; a known one is given in whole seconds.
TEST_F(DeviceFacts, BootTimeInWholeSecondsOrMinusOne) {
    // 0.5 s drops to zero whole seconds and counts as unknown (-1). 1600000000.75 is cut, not
    // rounded, to 1600000000. Both are printed with six decimals.
    const std::pair<double, const char*> cases[] = {
        {0, "-1.000000"}, {0.5, "-1.000000"}, {1600000000.75, "1600000000.000000"}};
    for (const auto& [boot, text] : cases) {
        change([boot = boot](dev::DeviceProfile& p) { p.bootTime = boot; });
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::bootTimeText(), text) << boot;
    }
}

// The list is "Sensors" followed by each available sensor in the fixed order Accelerometer, Gyro,
// Magnetometer. With none available it stays "Sensors".
TEST_F(DeviceFacts, SensorsListEachAvailableOne) {
    const struct {
        bool accelerometer, gyro, magnetometer;
        const char* list;
    } cases[] = {
        {true, true, true, "SensorsAccelerometerGyroMagnetometer"},
        {false, true, false, "SensorsGyro"},
        {true, false, true, "SensorsAccelerometerMagnetometer"},
        {false, false, false, "Sensors"},
    };
    for (const auto& c : cases) {
        change([&](dev::DeviceProfile& p) {
            p.accelerometerAvailable = c.accelerometer;
            p.gyroAvailable = c.gyro;
            p.magnetometerAvailable = c.magnetometer;
        });
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::sensorList(), c.list);
    }
}

}  // namespace
