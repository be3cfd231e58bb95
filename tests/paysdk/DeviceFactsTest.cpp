// The payment SDK's device facts: the 20-field user agent from a device profile, its identifiers,
// the terminal id with its client key, the network type and the jailbreak probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "paysupport/security/ASSSecureSdk.h"
#include "platform/device/DeviceProfile.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

APKKeychainBindings& keychain() {
    return *APKKeychainBindings::sharedKeychainBindings();
}

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

// True when every character is an ASCII digit or lowercase letter. An empty string also passes,
// because find_first_not_of then returns npos, so callers pair it with a length check.
bool onlyAlphabet(const std::string& text) {
    return text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

// Each test starts from one fixed phone profile and seeded keychain entries. With these, the user
// agent and identifier expectations below are exact strings rather than patterns.
class DeviceFacts : public ::testing::Test {
protected:
    // Pins every profile field the user agent reads: iOS 12.1, 375*812, en_US, machine iPhone10,3
    // and LTE. It also seeds the keychain with the udid, both virtual identifiers and a
    // 10-character client key.
    void SetUp() override {
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = "12.1";
        profile.idiom = dev::UserInterfaceIdiom::Phone;
        profile.screenWidth = 375;
        profile.screenHeight = 812;
        profile.localeIdentifier = "en_US";
        profile.machine = "iPhone10,3";
        profile.radioAccessTechnology = dev::RadioAccessTechnologyLTE;
        // No Wi-Fi network, so the network type comes from the radio field; the first user agent
        // case expects "lte".
        profile.wifi.reset();
        dev::DeviceProfile::setCurrent(profile);
        // A 30-character lowercase alphanumeric udid, which udid() keeps. Its first 15 characters,
        // "abcdefghijklmno", and last 15, "pqrstuvwxyz0123", are the two identifiers that open the
        // expected base string.
        keychain().setString(kUdid, "udid");
        keychain().setString("vimsi0123456789", "vimsi");
        keychain().setString("vimei0123456789", "vimei");
        keychain().setString("ck01234567", "clientKey");
    }
    // Reads the current profile, applies the edit and stores it back. Edits therefore pile up
    // within a test until SetUp runs again.
    static void change(const std::function<void(dev::DeviceProfile&)>& edit) {
        auto profile = dev::DeviceProfile::current();
        edit(profile);
        dev::DeviceProfile::setCurrent(profile);
    }

    static constexpr const char* kUdid = "abcdefghijklmnopqrstuvwxyz0123";
    kxtest::SavedDeviceProfile savedProfile_;
};

TEST_F(DeviceFacts, UserAgentByTable) {
    const std::string base =
        "abcdefghijklmno;pqrstuvwxyz0123;ck01234567;APPLE;iPhone10,3;false;00:00:00:00:00:00;-1;-1;";
    // Field 20: the security SDK's device token; before any report, its random device identifier.
    const std::string token = ASSSecureSdk::getTokenResult().vkeyid.value_or("");
    // Checking the length here makes an absent token (value_or gives "") fail once, before it can
    // silently shorten every expected string.
    ASSERT_EQ(token.size(), 36u);
    // The case name labels failures. The edit changes the profile. A null paymentType removes
    // zor_paymenttype, any other value stores it. A stored "" (the old system case) gives the
    // plain "sdk-ios-lite", the same as no type; "T" gives "sdk-ios-lite_T".
    const struct {
        const char* name;
        std::function<void(dev::DeviceProfile&)> edit;
        const char* paymentType;
        std::string expected;
    } cases[] = {
        {"phone on LTE", [](dev::DeviceProfile&) {}, nullptr,
         "Msp/15.5.7 (iOS 12.1;Darwin 14.0.0;en_US;http;375*812;16.0;lte;-1;-1;1;" + base +
             "sdk-ios-lite;vimsi0123456789;vimei0123456789;;;" + token + ")"},
        {"pad on Wi-Fi with a payment type",
         [](dev::DeviceProfile& p) {
             // The pad idiom changes only the first field, from "iOS 12.1" to "iPad 12.1".
             p.idiom = dev::UserInterfaceIdiom::Pad;
             // The SSID "kx;(wlan)" shows up as "kxwlan" because ';', '(' and ')' are stripped.
             // The short last octet of the BSSID passes through unchanged. The network field
             // becomes "wifi".
             p.wifi = dev::WiFiNetwork{"kx;(wlan)", "a4:5e:60:c1:22:1"};
         },
         "T",
         "Msp/15.5.7 (iPad 12.1;Darwin 14.0.0;en_US;http;375*812;16.0;wifi;-1;-1;1;" + base +
             "sdk-ios-lite_T;vimsi0123456789;vimei0123456789;kxwlan;a4:5e:60:c1:22:1;" + token + ")"},
        {"old system", [](dev::DeviceProfile& p) { p.systemVersion = "6.1"; }, "",
         "Msp/15.5.7 (iOS 6.1;Darwin 13.0.0;en_US;http;375*812;16.0;3g;-1;-1;1;" + base +
             "sdk-ios-lite;vimsi0123456789;vimei0123456789;;;" + token + ")"},
    };
    // SetUp runs again for each case because change() keeps earlier edits. Without it, the pad's
    // idiom and Wi-Fi would leak into the old system case.
    for (const auto& c : cases) {
        SetUp();
        change(c.edit);
        if (c.paymentType)
            defaults().setObject(c.paymentType, "zor_paymenttype");
        else
            defaults().removeObjectForKey("zor_paymenttype");
        EXPECT_EQ(UIDevice_APEX::userAgent(), c.expected) << c.name;
    }
}

// Per the cases, 5.1 maps to Darwin 11.0.0, 6.0 and 6.1 to Darwin 13.0.0, and 7.0 through 13.5 to
// Darwin 14.0.0. osVersion prefixes the version with "iOS " for the phone idiom.
TEST_F(DeviceFacts, KernelAndOsVersions) {
    const std::pair<const char*, const char*> cases[] = {
        {"5.1", "Darwin 11.0.0"}, {"6.0", "Darwin 13.0.0"},  {"6.1", "Darwin 13.0.0"},
        {"7.0", "Darwin 14.0.0"}, {"13.5", "Darwin 14.0.0"},
    };
    for (const auto& [version, kernel] : cases) {
        change([&](dev::DeviceProfile& p) { p.systemVersion = version; });
        EXPECT_EQ(UIDevice_APEX::kernelName(), kernel) << version;
        EXPECT_EQ(UIDevice_APEX::osVersion(), std::string("iOS ") + version);
    }
    // The same version string opens every user agent as "Msp/15.5.7".
    EXPECT_EQ(UIDevice_APEX::currentVersion(), "15.5.7");
}

// Each known radio constant maps to a short name. An unrecognised string, such as the NR one, is
// returned as it stands. An empty string and an absent value both give "unknown".
TEST_F(DeviceFacts, RadioTable) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {dev::RadioAccessTechnologyGPRS, "gprs"},
        {dev::RadioAccessTechnologyEdge, "edge"},
        {dev::RadioAccessTechnologyWCDMA, "wcdma"},
        {dev::RadioAccessTechnologyHSDPA, "hsdpa"},
        {dev::RadioAccessTechnologyHSUPA, "hsupa"},
        {dev::RadioAccessTechnologyCDMA1x, "cdma1x"},
        {dev::RadioAccessTechnologyCDMAEVDORev0, "cdmaev0"},
        {dev::RadioAccessTechnologyCDMAEVDORevA, "cdmaeva"},
        {dev::RadioAccessTechnologyCDMAEVDORevB, "cdmaevb"},
        {dev::RadioAccessTechnologyeHRPD, "hrpd"},
        {dev::RadioAccessTechnologyLTE, "lte"},
        {std::string("CTRadioAccessTechnologyNR"), "CTRadioAccessTechnologyNR"},
        {std::string(), "unknown"},
        {std::nullopt, "unknown"},
    };
    for (const auto& [radio, name] : cases) {
        change([&](dev::DeviceProfile& p) { p.radioAccessTechnology = radio; });
        EXPECT_EQ(UIDevice_APEX::networkType(false), name) << radio.value_or("(none)");
    }
    // Passing true yields "wifi" whatever the radio field holds.
    EXPECT_EQ(UIDevice_APEX::networkType(true), "wifi");
    // The radio is still absent from the table's last row. So once the nameless network is refused
    // as Wi-Fi, the default call falls back to "unknown".
    change([](dev::DeviceProfile& p) { p.wifi = dev::WiFiNetwork{"", "a4:5e:60:c1:22:1"}; });
    EXPECT_EQ(UIDevice_APEX::networkType(), "unknown") << "a network without a name is not Wi-Fi";
    // Systems before 7.0 tell no radio.
    for (const auto& [version, name] : {std::pair{"6.1", "3g"}, std::pair{"7.0", "lte"}}) {
        // Both versions set LTE. 6.1 still reports "3g", while 7.0 reports "lte".
        change([&](dev::DeviceProfile& p) {
            p.systemVersion = version;
            p.radioAccessTechnology = dev::RadioAccessTechnologyLTE;
        });
        EXPECT_EQ(UIDevice_APEX::networkType(false), name) << version;
    }
}

// wifiInterface looks at the interfaces listed in the profile and returns a dictionary holding the
// joined network's SSID.
TEST_F(DeviceFacts, WifiInterfaceIsTheFirstJoinedOne) {
    change([](dev::DeviceProfile& p) {
        p.wifiInterfaces = {"en0"};
        p.wifi = dev::WiFiNetwork{"home", "00:11:22:33:44:55"};
    });
    EXPECT_EQ(UIDevice_APEX::wifiInterface()["SSID"].string(), "home");
    // With no interfaces listed, the result is nil even though the profile still holds the "home"
    // network.
    change([](dev::DeviceProfile& p) { p.wifiInterfaces.clear(); });
    EXPECT_TRUE(UIDevice_APEX::wifiInterface().isNil());
}

// getSafeString removes ';', '(' and ')' from a string. Nil, empty and non-string values such as
// the number 12 all give "".
TEST_F(DeviceFacts, SafeStrings) {
    const std::pair<ns::Value, const char*> cases[] = {
        {ns::Value("a;b(c)d"), "abcd"}, {ns::Value(""), ""}, {ns::Value(), ""}, {ns::Value(12), ""},
        {ns::Value("plain"), "plain"},
    };
    for (const auto& [object, safe] : cases) EXPECT_EQ(UIDevice_APEX::getSafeString(object), safe);
    // getPlatform cleans the machine name the same way: "iPad(8);x" becomes "iPad8x".
    change([](dev::DeviceProfile& p) { p.machine = "iPad(8);x"; });
    EXPECT_EQ(UIDevice_APEX::getPlatform(), "iPad8x");
}

// A stored udid is kept only when it has at least 30 lowercase alphanumeric characters. Otherwise
// a new 30-character one is made and written back. imsi is the first 15 characters and imei the
// last 15. For the 36-character case, imei is "vwxyz0123456789".
TEST_F(DeviceFacts, UdidIsReplacedOnlyWhenInvalid) {
    const std::pair<std::string, bool> cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", true},
        {"abcdefghijklmnopqrstuvwxyz012", false},         // 29 characters
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", false},  // a UUID with "-"
        {"abcdefghijklmnopqrstuvwxyz0123456789", true},   // longer is fine
    };
    // The same keychain slot is overwritten each turn, so each case sees only its own stored
    // value.
    for (const auto& [stored, kept] : cases) {
        keychain().setString(stored, "udid");
        const std::string udid = UIDevice_APEX::udid();
        if (kept) {
            EXPECT_EQ(udid, stored);
        } else {
            EXPECT_EQ(udid.size(), 30u) << stored;
            EXPECT_TRUE(onlyAlphabet(udid));
            EXPECT_EQ(keychain().stringForKey("udid"), udid) << "the new one is kept";
        }
        EXPECT_EQ(UIDevice_APEX::imsi(), udid.substr(0, 15));
        EXPECT_EQ(UIDevice_APEX::imei(), udid.substr(udid.size() - 15));
    }
}

TEST_F(DeviceFacts, VirtualIdentifiersAreMadeOnceAndDiffer) {
    // With both entries removed, the getters have to generate values rather than read the
    // fixture's seeds.
    keychain().removeObjectForKey("vimei");
    keychain().removeObjectForKey("vimsi");
    const std::string imei = UIDevice_APEX::virtualImei();
    const std::string imsi = UIDevice_APEX::virtualImsi();
    EXPECT_EQ(imei.size(), 15u);
    EXPECT_EQ(imsi.size(), 15u);
    EXPECT_TRUE(onlyAlphabet(imei) && onlyAlphabet(imsi));
    EXPECT_NE(imei, imsi) << "drawn independently, not from one reseeded generator";
    // A second call returns the stored value instead of drawing a new one.
    EXPECT_EQ(UIDevice_APEX::virtualImei(), imei);
    EXPECT_EQ(keychain().stringForKey("vimsi"), imsi);
}

// An empty stored identifier is no identifier: a new one is made and kept.
TEST_F(DeviceFacts, AnEmptyStoredVirtualIdentifierIsMadeAnew) {
    // Pairs each keychain key with its getter so both identifiers go through identical checks.
    const std::pair<const char*, std::string (*)()> identifiers[] = {{"vimei", &UIDevice_APEX::virtualImei},
                                                                     {"vimsi", &UIDevice_APEX::virtualImsi}};
    for (const auto& [key, identifier] : identifiers) {
        keychain().setString(std::string(), key);
        const std::string made = identifier();
        EXPECT_EQ(made.size(), 15u) << key;
        EXPECT_EQ(keychain().stringForKey(key), made) << key;
    }
}

// The stored tid survives only while the client key is longer than nine characters. A 9-character
// or missing key clears both the tid and the key.
TEST_F(DeviceFacts, TidNeedsAClientKeyLongerThanNine) {
    keychain().setString("T-42", "tid");
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::string("0123456789"), true},
        {std::string("012345678"), false},
        {std::nullopt, false},
    };
    for (const auto& [key, kept] : cases) {
        // Reseeds the tid each turn because a failing case deletes it.
        keychain().setString("T-42", "tid");
        keychain().setString(key, "clientKey");
        if (kept) {
            EXPECT_EQ(UIDevice_APEX::tid(), "T-42");
        } else {
            EXPECT_EQ(UIDevice_APEX::tid(), std::nullopt);
            EXPECT_EQ(keychain().stringForKey("tid"), std::nullopt);
            EXPECT_EQ(keychain().stringForKey("clientKey"), std::nullopt);
        }
    }
}

// An answer's terminal is taken only whole: an empty tid saves neither part.
TEST_F(DeviceFacts, AnAnswerWithAnEmptyTidSavesNeitherPart) {
    // Clearing first removes the fixture's client key, so an empty slot afterwards shows that the
    // parsed answer wrote nothing.
    UIDevice_APEX::clearTid();
    ZorPayProcessor::parseResponseDict(ns::Value::dictionary({{"tid", ""}, {"client_key", "ck-0123456789"}}));
    EXPECT_EQ(keychain().stringForKey("clientKey"), std::nullopt);
    EXPECT_EQ(keychain().stringForKey("tid"), std::nullopt);
}

// saveTid writes each non-empty part on its own. An empty tid with a key stores only the key. A
// tid with no key keeps the earlier key. An empty key is ignored.
TEST_F(DeviceFacts, SaveTidStoresEachPartThatIsGiven) {
    UIDevice_APEX::clearTid();
    UIDevice_APEX::saveTid(std::string(""), std::string("ck-9876543210"));
    EXPECT_EQ(keychain().stringForKey("tid"), std::nullopt);
    EXPECT_EQ(UIDevice_APEX::clientKey(), "ck-9876543210");
    UIDevice_APEX::saveTid(std::string("T-7"), std::nullopt);
    EXPECT_EQ(UIDevice_APEX::tid(), "T-7");
    EXPECT_FALSE(defaults().objectForKey("clientKey")) << "the client key never goes to the preferences";
    UIDevice_APEX::saveTid(std::string("T-8"), std::string(""));  // an empty key is no key
    EXPECT_EQ(keychain().stringForKey("clientKey"), "ck-9876543210");
    EXPECT_EQ(UIDevice_APEX::tid(), "T-8");
}

// Saving a new key takes an earlier version's copy out of the preferences too.
TEST_F(DeviceFacts, SavingAClientKeyRemovesAnEarlierVersionsCopy) {
    // A copy from an earlier version is planted in the preferences to check that saving deletes
    // it.
    defaults().setObject("legacy-key-01", "clientKey");
    UIDevice_APEX::saveTid(std::string("T-9"), std::string("ck-new-012345"));
    EXPECT_FALSE(defaults().objectForKey("clientKey"));
    EXPECT_EQ(keychain().stringForKey("clientKey"), "ck-new-012345");
}

// clientKey() moves a preferences copy into the keychain when the keychain has none.
TEST_F(DeviceFacts, ClientKeyFromAnEarlierVersionMovesToTheKeychainOnce) {
    keychain().removeObjectForKey("clientKey");
    defaults().setObject("legacy-key-01", "clientKey");
    EXPECT_EQ(UIDevice_APEX::clientKey(), "legacy-key-01");
    EXPECT_FALSE(defaults().objectForKey("clientKey"));
    EXPECT_EQ(keychain().stringForKey("clientKey"), "legacy-key-01");

    // A key already in the keychain wins; the old copy is removed all the same.
    defaults().setObject("stale-key-0001", "clientKey");
    // The keychain value is returned unchanged, yet the preferences copy is still deleted.
    EXPECT_EQ(UIDevice_APEX::clientKey(), "legacy-key-01");
    EXPECT_FALSE(defaults().objectForKey("clientKey"));
}

// With no key stored anywhere, each call makes a fresh 10-character lowercase alphanumeric key and
// stores none of it, so two calls differ.
TEST_F(DeviceFacts, AMissingClientKeyIsMadeUpEachTime) {
    UIDevice_APEX::clearTid();
    const std::string first = UIDevice_APEX::clientKey();
    EXPECT_EQ(first.size(), 10u);
    EXPECT_TRUE(onlyAlphabet(first));
    EXPECT_EQ(keychain().stringForKey("clientKey"), std::nullopt);
    EXPECT_NE(UIDevice_APEX::clientKey(), first);
}

// isCutieSugar returns the strings "true" or "false", not a bool.
TEST_F(DeviceFacts, JailbreakProbeReadsOnlyTheDevicesOwnFolder) {
    // The host has its own /private and /Applications folders or not: only the device's count.
    EXPECT_EQ(UIDevice_APEX::isCutieSugar(), "false");
    // Each probe path is tested alone: creating its folder under the device's own root makes the
    // result "true", and removing it returns the result to "false".
    for (const char* probe : {"/Applications/Cydia.app", "/private/var/lib/apt/"}) {
        const std::string path = dev::DeviceProfile::current().pathOnDevice(probe);
        std::filesystem::create_directories(path);
        EXPECT_EQ(UIDevice_APEX::isCutieSugar(), "true") << probe;
        std::filesystem::remove_all(path);
        EXPECT_EQ(UIDevice_APEX::isCutieSugar(), "false");
    }
}

}  // namespace
