// The channel session: bundle identity and its fall-backs, values that outlive the process, and the
// secrets that live in the keychain rather than the preferences.
#include <gtest/gtest.h>

#include "channel/core/NSString_URLEncode_WebArgument.h"
#include "channel/core/ShareVale.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVKeyChain.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/SavedDeviceProfile.h"
#include "testkit/TestDevice.h"
#include "tests/channel/ChannelBundleFixture.h"

namespace {

// Drops the session singleton and resets the standard user defaults, so the next sharedInstance
// starts afresh from storage, as a new launch of the app would.
void relaunch() {
    ShareVale::distroyInstance();
    ns::UserDefaults::resetStandardUserDefaults();
}

}  // namespace

// With no fixture, the session reads the shipped bundle files for game, app, key and channel, and
// takes version from the device profile. A fresh session has auto-login on, login style 0, a
// coupon count of 0 and no user name.
TEST(ChannelSession, ReadsTheShippedBundleFiles) {
    auto sv = ShareVale::sharedInstance();
    EXPECT_EQ(sv->gameID(), "265");
    EXPECT_EQ(sv->appID(), "1052");
    EXPECT_EQ(sv->appKey(), "7cdbfefa09b7a860");
    EXPECT_EQ(sv->chanelid(), "tolvek_ios_1052");
    EXPECT_EQ(sv->phoneType(), "3");
    EXPECT_EQ(sv->version(), dev::DeviceProfile::current().systemVersion);
    EXPECT_FALSE(sv->isNotAutoLogin());
    EXPECT_EQ(sv->loginStyle(), 0u);
    EXPECT_EQ(sv->suCouponCount(), 0);
    EXPECT_FALSE(sv->userName());
}

// A channel file in the bundle outranks both the Info "channel" entry and the agent value in the
// QV plist.
TEST_F(ChannelBundleFixture, ChannelFileWinsOverInfoAndAgent) {
    writeQVPlist({{"TOLVEK_AGENT", "agent"}});
    addChannelFile("abc");
    setInfo({{"channel", "fromInfo"}});
    EXPECT_EQ(ShareVale::sharedInstance()->chanelid(), "abc");
}

// With no channel file the Info entry wins. Once the kept channel is cleared and the Info entry is
// empty, the agent value is used with its blanks and line break removed, so " 12\n3 " becomes
// "123".
TEST_F(ChannelBundleFixture, ChannelFallsBackToInfoThenToTheAgentWithoutBlanks) {
    writeQVPlist({{"TOLVEK_AGENT", " 12\n3 "}});
    setInfo({{"channel", "fromInfo"}});
    auto sv = ShareVale::sharedInstance();
    EXPECT_EQ(sv->chanelid(), "fromInfo");
    // Clearing the kept channel makes the next read go back to the bundle sources.
    sv->setChanelid(std::nullopt);
    setInfo({{"channel", ""}});
    EXPECT_EQ(sv->chanelid(), "123");
}

// A Channel folder with no file in it counts as no channel file, so the Info entry is used.
TEST_F(ChannelBundleFixture, AnEmptyChannelFolderNamesNoChannel) {
    std::filesystem::create_directories(root_ / "QVAppInfo/Channel");
    setInfo({{"channel", "fromInfo"}});
    EXPECT_EQ(ShareVale::sharedInstance()->chanelid(), "fromInfo");
}

// Without the plist, getQVPlist is nil and every identity read is empty. Nothing empty is kept, so
// a plist written later is picked up by the next read.
TEST_F(ChannelBundleFixture, MissingPlistLeavesIdentityNilAndTriesAgainLater) {
    auto sv = ShareVale::sharedInstance();
    EXPECT_TRUE(sv->getQVPlist().isNil());
    EXPECT_FALSE(sv->gameID());
    EXPECT_FALSE(sv->appID());
    EXPECT_FALSE(sv->chanelid());
    writeQVPlist({{"TOLVEK_GAMEID", "77"}});
    EXPECT_EQ(sv->gameID(), "77");
    sv->setGameID("78");  // a setter replaces the kept value
    EXPECT_EQ(sv->gameID(), "78");
}

// While tracking is on, idfaStr is the device's advertising identifier. With tracking off, it
// becomes an identifier that is stored in the keychain under kDeviceUUIDKey, stays the same across
// relaunches and differs from dev::kZeroUUID.
TEST(ChannelSession, DeviceIdentifierFollowsTheTrackingSetting) {
    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    EXPECT_EQ(ShareVale::sharedInstance()->idfaStr(), profile.advertisingIdentifier());
    profile.advertisingTrackingEnabled = false;
    dev::DeviceProfile::setCurrent(profile);
    relaunch();
    std::string first = *ShareVale::sharedInstance()->idfaStr();
    relaunch();
    EXPECT_EQ(ShareVale::sharedInstance()->idfaStr(), first);
    EXPECT_EQ(QVKeyChain::load(NSString_URLEncode::kDeviceUUIDKey), ns::Value(first));
    EXPECT_NE(first, dev::kZeroUUID);
}

// Password, sid and login token read back through the keychain, and only the user name goes into
// the preferences. The preferences file on disk is then searched for each secret text to show that
// none of them was written there.
TEST(ChannelSession, SecretsLiveInTheKeychainNeverInThePreferences) {
    auto sv = ShareVale::sharedInstance();
    sv->setUserName("player1");
    sv->setPassWord("s3cret-pw");
    sv->setSid("sid-123");
    sv->setLoginToken("tk-456");
    EXPECT_EQ(sv->passWord(), "s3cret-pw");
    EXPECT_EQ(sv->sid(), "sid-123");
    EXPECT_EQ(sv->loginToken(), "tk-456");
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.objectForKey("QV_username"), ns::Value("player1"));
    for (const char* key : {"QV_pwd", "QV_sid", "QV_loginToken"})
        EXPECT_TRUE(defaults.objectForKey(key).isNil()) << key;
    std::ifstream file(defaults.preferencesFilePath(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), {});
    for (const char* secret : {"s3cret-pw", "sid-123", "tk-456"})
        EXPECT_EQ(contents.find(secret), std::string::npos);
    EXPECT_EQ(QVKeyChain::load("QV_pwd"), ns::Value("s3cret-pw"));
    // Setting a nil password also removes its keychain entry.
    sv->setPassWord(std::nullopt);
    EXPECT_FALSE(sv->passWord());
    EXPECT_TRUE(QVKeyChain::load("QV_pwd").isNil());
}

// A kept identity stands over its source; one that is empty counts as missing, and the next read
// goes back to the source.
TEST(ChannelSession, AKeptIdentityStandsAndAnEmptyOneIsReadAgain) {
    // Each case pairs a setter and a getter with the value its source gives. A non-empty value
    // that is set is returned as it stands, and setting empty text makes the next read go back to
    // the bundle or the device.
    auto sv = ShareVale::sharedInstance();
    const struct {
        const char* name;
        void (ShareVale::*set)(ShareVale::Text);
        ShareVale::Text (ShareVale::*get)();
        std::string source;
    } cases[] = {
        {"app key", &ShareVale::setAppKey, &ShareVale::appKey, "7cdbfefa09b7a860"},
        {"game", &ShareVale::setGameID, &ShareVale::gameID, "265"},
        {"app", &ShareVale::setAppID, &ShareVale::appID, "1052"},
        {"channel", &ShareVale::setChanelid, &ShareVale::chanelid, "tolvek_ios_1052"},
        {"phone type", &ShareVale::setPhoneType, &ShareVale::phoneType, "3"},
        {"system version", &ShareVale::setVersion, &ShareVale::version,
         dev::DeviceProfile::current().systemVersion},
        {"advertising identifier", &ShareVale::setIdfaStr, &ShareVale::idfaStr,
         dev::DeviceProfile::current().advertisingIdentifier()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ((*sv).*c.set)("set by the game");
        EXPECT_EQ(((*sv).*c.get)(), "set by the game");
        ((*sv).*c.set)("");
        EXPECT_EQ(((*sv).*c.get)(), c.source);
    }
}

// Setting nil removes a persisted text: it reads back as absent, not as empty text.
TEST(ChannelSession, AClearedTextIsAbsentNotEmpty) {
    // For each persisted text, setting nil after a value removes its preferences entry, so the
    // getter returns nullopt and not "".
    auto sv = ShareVale::sharedInstance();
    const struct {
        const char* key;
        void (ShareVale::*set)(const ShareVale::Text&);
        ShareVale::Text (ShareVale::*get)() const;
    } cases[] = {
        {ShareValeKeys::UserName, &ShareVale::setUserName, &ShareVale::userName},
        {ShareValeKeys::IsRz, &ShareVale::setIsRz, &ShareVale::isRz},
        {ShareValeKeys::SubUserName, &ShareVale::setSubUserName, &ShareVale::subUserName},
        {ShareValeKeys::NoticeId, &ShareVale::setNoticeId, &ShareVale::noticeId},
        {ShareValeKeys::PtbValue, &ShareVale::setPtbValue, &ShareVale::ptbValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ((*sv).*c.set)("kept");
        ((*sv).*c.set)(std::nullopt);
        EXPECT_EQ(((*sv).*c.get)(), std::nullopt);
        EXPECT_TRUE(ns::UserDefaults::standardUserDefaults().objectForKey(c.key).isNil());
    }
}

// The values written by one run are what the next run of the app reads.
TEST(ChannelSession, PersistedValuesSurviveARestartOfTheProcess) {
    // The test runs itself again as a child process tagged "restarted", and that branch checks
    // what the parent run stored. isHideSuspend and iosWapBoxUrl are members only, so they come
    // back unset.
    if (kxtest::isChild("restarted")) {
        auto sv = ShareVale::sharedInstance();
        EXPECT_EQ(sv->loginStyle(), 1u);
        EXPECT_EQ(sv->userName(), "player1");
        EXPECT_EQ(sv->passWord(), "pw");
        EXPECT_EQ(sv->sid(), "sid");
        EXPECT_EQ(sv->loginToken(), "tk");
        EXPECT_EQ(sv->isRz(), "1");
        EXPECT_EQ(sv->subUserName(), "sub1");
        EXPECT_EQ(sv->noticeId(), "9");
        EXPECT_TRUE(sv->isNotAutoLogin());
        EXPECT_EQ(sv->suGiftCount(), 3);
        EXPECT_FALSE(sv->isHideSuspend);  // memory only
        EXPECT_FALSE(sv->iosWapBoxUrl);
        return;
    }
    auto sv = ShareVale::sharedInstance();
    sv->setLoginStyle(1);
    sv->setUserName("player1");
    sv->setPassWord("pw");
    sv->setSid("sid");
    sv->setLoginToken("tk");
    sv->setIsRz("1");
    sv->setSubUserName("sub1");
    sv->setNoticeId("9");
    sv->setIsNotAutoLogin(true);
    sv->setSuGiftCount(3);
    sv->isHideSuspend = true;
    sv->iosWapBoxUrl = "https://box.example";
    // The parent passes its own KX_HOME to the child, so the child finds the parent's stored
    // values, and it expects the child run to end with status 0.
    EXPECT_EQ(kxtest::runCurrentTestAs("restarted", std::getenv("KX_HOME")), 0);
}

// A manual clock fixes logintime at 1700000000 so the sign can be computed in advance. The sign
// hashes the raw user name, while the query carries it percent-encoded, so "a&b=c" becomes
// "a%26b%3Dc".
TEST(ChannelWebArgument, SignsTheUserNameAndTimeWithTheWebKey) {
    ns::Clock::useManualClock(1700000000);
    auto sv = ShareVale::sharedInstance();
    sv->setUserName("a&b=c");
    sv->setSid("s1");
    std::string expectedSign =
        NSString_URLEncode::md5String("username=a&b=c&appkey=nggd@!bzn&logintime=1700000000");
    EXPECT_EQ(NSString_URLEncode::getWebViewURLArgument(),
              "?gid=265&gameid=265&sid=s1&username=a%26b%3Dc&logintime=1700000000&sign=" + expectedSign +
                  "&device=ios");
    // Returns to the real clock so that later tests are not held at the fixed time.
    ns::Clock::useRealClock();
}

// A value the session lacks is written "(null)", the way the pages expect it, not left empty.
TEST(ChannelWebArgument, AValueTheSessionLacksIsWrittenNull) {
    // queryValue writes an absent value as "(null)" but keeps empty text empty.
    EXPECT_EQ(NSString_URLEncode::queryValue(std::nullopt), "(null)");
    EXPECT_EQ(NSString_URLEncode::queryValue(""), "");
    ns::Clock::useManualClock(1700000000);
    auto sv = ShareVale::sharedInstance();
    sv->setUserName("u1");
    sv->setSid(std::nullopt);
    // The signed text holds no sid, so a missing sid changes only the sid field of the query.
    const std::string sign =
        NSString_URLEncode::md5String("username=u1&appkey=nggd@!bzn&logintime=1700000000");
    EXPECT_EQ(NSString_URLEncode::getWebViewURLArgument(),
              "?gid=265&gameid=265&sid=(null)&username=u1&logintime=1700000000&sign=" + sign + "&device=ios");
    ns::Clock::useRealClock();
}
