// The channel's string, money, bundle and keychain utilities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "channel/util/NSString_URLEncode.h"
#include "channel/util/NSTimer_QVAddition.h"
#include "channel/util/QVKeyChain.h"
#include "platform/crypto/Digest.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/security/SecItem.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"

namespace S = NSString_URLEncode;

TEST(ChannelStrings, Md5AndHex) {
    EXPECT_EQ(S::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(S::md5String("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(S::md5String(std::string("abc\0def", 7)), S::md5String("abc"));  // up to the first zero byte
    const unsigned char raw[] = {0x00, 0x0f, 0xab};
    // Each byte becomes two lowercase hex digits, zero-padded.
    EXPECT_EQ(S::stringFromBytes(raw, 3), "000fab");
    EXPECT_EQ(S::stringFromBytes(raw, 0), "");
    // A negative length gives an empty string, the same as zero.
    EXPECT_EQ(S::stringFromBytes(raw, -1), "");
}

TEST(ChannelStrings, Checks) {
    // The isWeakPswd cases pin its rule: a mix of letters and digits, 6 to 20 characters long, is
    // weak. Letters only, digits only, 5 characters or 21 characters are not.
    const struct {
        bool (*check)(std::string_view);
        const char* name;
        std::string text;
        bool expected;
    } cases[] = {
        {S::isWeakPswd, "isWeakPswd", "abcdef", false},
        {S::isWeakPswd, "isWeakPswd", "abc123", true},
        {S::isWeakPswd, "isWeakPswd", "abcdefghij1234567890x", false},  // 21 characters
        {S::isWeakPswd, "isWeakPswd", "abcdefghij123456789x", true},    // 20 characters
        {S::isWeakPswd, "isWeakPswd", "abc12", false},                  // 5 characters
        {S::isWeakPswd, "isWeakPswd", "123456", false},
        {S::isURL, "isURL", "https://dl.tolvek.example/a?b=1", true},
        {S::isURL, "isURL", "dl.tolvek.example/a", false},
        {S::isURL, "isURL", "", false},
        {S::isURL, "isURL", "ht_tp://x", false},  // "_" is no scheme letter
        {S::isURL, "isURL", "http://a b", false},
        {S::isTelephone, "isTelephone", "13812345678", true},
        {S::isTelephone, "isTelephone", "15012345678", true},
        {S::isTelephone, "isTelephone", "18912345678", true},
        {S::isTelephone, "isTelephone", "01012345678", true},
        {S::isTelephone, "isTelephone", "12812345678", false},
        {S::isTelephone, "isTelephone", "1381234567", false},
        {S::isEmail, "isEmail", "Player.One@Tolvek.example", true},
        {S::isEmail, "isEmail", "player@", false},
        {S::isEmail, "isEmail", "a b@c.d", false},
        {S::isEmptyOrWhitespace, "isEmptyOrWhitespace", "", true},
        {S::isEmptyOrWhitespace, "isEmptyOrWhitespace", " \t ", true},
        {S::isEmptyOrWhitespace, "isEmptyOrWhitespace", " a ", false},
        {S::isNumber, "isNumber", "12.50", true},
        {S::isNumber, "isNumber", "1.2.3", true},
        {S::isNumber, "isNumber", "1,000", false},
        {S::isNumber, "isNumber", "", false},
        {S::isNumber, "isNumber", "-1", false},
    };
    // isTelephone takes 11 digits with the prefixes shown and refuses a 12 prefix or 10 digits.
    // isNumber takes digits and dots in any count and refuses commas, a sign or the empty string.
    for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.name << "(" << c.text << ")";
    EXPECT_EQ(S::trimmedWhitespaceString(" \ta b\t "), "a b");
    EXPECT_EQ(S::trimmedWhitespaceAndNewlineString("\n a \r\n"), "a");
}

TEST(ChannelStrings, SignCheck) {
    // The sign is the MD5 hex of username, appkey and logintime joined as query pairs in that
    // order. A different username no longer matches.
    std::string sign = cc::md5Hex("username=u1&appkey=k&logintime=1700000000");
    EXPECT_TRUE(S::isSignWithUserName(sign, "u1", "k", "1700000000"));
    EXPECT_FALSE(S::isSignWithUserName(sign, "u2", "k", "1700000000"));
}

TEST(ChannelStrings, MoneyRoundsDownToTwoPlaces) {
    const struct {
        const char *a, *b, *way, *result;
    } cases[] = {
        {"10", "0.333", "*", "3.33"}, {"10", "0.005", "-", "9.99"}, {"6.00", "0.9", "*", "5.4"},
        {"12.50", "0", "-", "12.5"},  {"3", "1", "*", "3"},         {"1", "2", "-", "-1"},
        {"6", "1", "/", ""},
    };
    // Results are cut, not rounded, to two places: 10 − 0.005 = 9.995 gives 9.99. Trailing zeros
    // drop, so 6.00 × 0.9 gives 5.4 and 12.50 − 0 gives 12.5. A negative result keeps its sign,
    // and "/" gives an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(S::calculateMoney(c.a, c.b, c.way), c.result) << c.a << c.way << c.b;
}

TEST(ChannelStrings, OrderNumbersAndTimestampsReadTheClock) {
    ns::Clock::useManualClock(1700000000.25);
    // The timestamp drops the fraction and keeps whole seconds.
    EXPECT_EQ(S::getNowTimeTimestamp(), "1700000000");
    for (int i = 0; i < 50; ++i) {
        std::string number = S::getOrderNumber();
        // The order number starts with the clock in milliseconds, 1700000000.25 s giving
        // 1700000000250. After it comes a suffix of 1 to 4 digits without a leading zero, checked
        // over 50 calls.
        ASSERT_EQ(number.rfind("1700000000250", 0), 0u) << number;
        std::string suffix = number.substr(13);
        ASSERT_GE(suffix.size(), 1u);
        ASSERT_LE(suffix.size(), 4u);
        EXPECT_TRUE(suffix == "0" || suffix[0] != '0') << "no leading zeros: " << number;
    }
    ns::Clock::useRealClock();
}

TEST(ChannelStrings, UrlEncodingEscapesTheListInGb18030) {
    EXPECT_EQ(S::URLEncodedString("a b&c/d"), "a%20b%26c%2Fd");
    // Non-ASCII text is turned into GB18030 bytes before escaping, so this one character becomes
    // two escapes.
    EXPECT_EQ(S::URLEncodedString("中"), "%D6%D0");
    EXPECT_EQ(S::URLEncodedString("~`^"), "%7E%60%5E");
}

TEST(ChannelBundle, PathsIntoTheSdkBundleAndBack) {
    auto main = ns::Bundle::main();
    ASSERT_TRUE(main);
    EXPECT_EQ(S::getImagePath("qv_noPic.png"), "QVSDK.bundle/qv_noPic.png");
    // With the SDK bundle inside the main bundle, both paths point into it.
    EXPECT_EQ(S::getBundlePath(), main->bundlePath() + "/QVSDK.bundle");
    ASSERT_TRUE(S::getSdkBundle());
    EXPECT_EQ(S::getSdkBundle()->bundleIdentifier(), "com.tolvek.QVSDK");

    auto bare = std::filesystem::temp_directory_path() / ("kx-bare-bundle-" + std::to_string(getpid()));
    std::filesystem::create_directories(bare);
    // An empty main bundle with no SDK bundle inside makes image paths fall back to the bare name.
    // The bundle path becomes the main bundle's own.
    ns::Bundle::setMainBundlePath(bare.string());
    EXPECT_EQ(S::getImagePath("qv_noPic.png"), "qv_noPic.png");
    EXPECT_EQ(S::getBundlePath(), ns::Bundle::main()->bundlePath());
    // nullopt restores the default main bundle for later tests.
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(bare);
}

TEST(ChannelKeyChain, DeviceUuidIsMadeOnceAndKept) {
    std::string first = S::createUUID();
    // 36 characters, the length of a hyphenated UUID.
    EXPECT_EQ(first.size(), 36u);
    // A second call returns the stored value instead of making a new one.
    EXPECT_EQ(first, S::createUUID());
    EXPECT_EQ(QVKeyChain::load(S::kDeviceUUIDKey), ns::Value(first));
    QVKeyChain::save(S::kDeviceUUIDKey, "");  // an empty stored value counts as none
    std::string second = S::createUUID();
    EXPECT_NE(second, "");
    EXPECT_NE(second, first);
    QVKeyChain::deleteKeyData(S::kDeviceUUIDKey);
    // After deletion the key loads as nil.
    EXPECT_TRUE(QVKeyChain::load(S::kDeviceUUIDKey).isNil());
}

namespace {

// An object that does not adopt Coding: the archiver cannot hold it.
class Unarchivable : public ns::Object {};

// Asks the keychain directly, with the query QVKeyChain builds, whether an item exists. Going
// around load means an item that would fail to unarchive still counts.
bool keychainHolds(const std::string& key) {
    ns::Dictionary query = QVKeyChain::getKeychainQuery(key);
    ns::Value found;
    return sec::SecItemCopyMatching(query, &found) == sec::errSecSuccess;
}

}  // namespace

// Saving replaces what was stored; a value the archiver cannot hold leaves nothing behind.
TEST(ChannelKeyChain, AValueThatCannotBeArchivedIsNotStored) {
    QVKeyChain::save("QV_test_item", "kept");
    ASSERT_TRUE(keychainHolds("QV_test_item"));
    QVKeyChain::save("QV_test_item",
                     ns::Value(std::shared_ptr<ns::Object>(std::make_shared<Unarchivable>())));
    // Checked on the raw keychain, so load hiding a leftover item would not pass.
    EXPECT_FALSE(keychainHolds("QV_test_item"));
    EXPECT_TRUE(QVKeyChain::load("QV_test_item").isNil());
}

// An item that is there but does not unarchive loads as nothing, and the log names its key.
TEST(ChannelKeyChain, ADamagedItemLoadsAsNothingAndIsLogged) {
    ns::LogCapture log(true);
    ns::Dictionary item = QVKeyChain::getKeychainQuery("QV_test_item");
    item.set(sec::kSecValueData,
             ns::Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'});
    // Puts bytes that are not an archive straight into the keychain under QVKeyChain's own query,
    // without going through save.
    ASSERT_EQ(sec::SecItemAdd(item, nullptr), sec::errSecSuccess);
    EXPECT_TRUE(QVKeyChain::load("QV_test_item").isNil());
    EXPECT_TRUE(log.contains("Unarchive of QV_test_item failed: "));
    // Removes the damaged item so later tests start with none.
    QVKeyChain::deleteKeyData("QV_test_item");
}

// A timer made without a block still fires on time, with nothing to run.
TEST(ChannelTimer, ATimerWithoutABlockFiresQuietly) {
    ns::Clock::useManualClock();
    // A one-second timer that does not repeat, with a null block.
    auto timer = NSTimer_QVAddition::wy_scheduledTimerWithTimeInterval(1.0, false, nullptr);
    EXPECT_TRUE(timer->isValid());
    ns::Clock::advance(1.0);
    EXPECT_FALSE(timer->isValid()) << "a timer that does not repeat ends once it fired";
    ns::Clock::useRealClock();
}

TEST(ChannelTimer, BlockTimersPauseAndResume) {
    ns::Clock::useManualClock();
    int fired = 0;
    auto timer =
        NSTimer_QVAddition::wy_scheduledTimerWithTimeInterval(1.0, true, [&](ns::Timer&) { ++fired; });
    // A repeating 1 s timer fires once per second of the manual clock: two fires in 2 s.
    ns::Clock::advance(2.0);
    EXPECT_EQ(fired, 2);
    NSTimer_QVAddition::pause(*timer);
    // While paused, 5 s pass with no fire.
    ns::Clock::advance(5.0);
    EXPECT_EQ(fired, 2);
    // Resuming with 0.5 s schedules the next fire half a second out, not a full interval.
    NSTimer_QVAddition::resumeWithTimeInterval(*timer, 0.5);
    ns::Clock::advance(0.5);
    EXPECT_EQ(fired, 3);
    timer->invalidate();
    NSTimer_QVAddition::resume(*timer);  // an invalid timer stays as it is
    // The invalidated timer is not revived by resume: 3 s pass with no fire.
    ns::Clock::advance(3.0);
    EXPECT_EQ(fired, 3);
    ns::Clock::useRealClock();
}
