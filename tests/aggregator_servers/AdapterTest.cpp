// The channel adapter's own answers: channel code, real-name facts, the open login window and the
// notify-infos it posts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "aggregator/channel/VORARararChannel.h"
#include "aggregator/core/AggregatorConstants.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/login/QVLoginVC.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/channel/ChannelServer.h"

namespace {

TEST(KxAggregatorAdapter, TheChannelCodeComesFromTheConfigurationInForceThenTheFileThen977) {
    auto channel = VORARararChannel::defaultChannel();
    EXPECT_EQ(channel->channelCode(), "977");  // the shipped file's
    // The cooperater is shared across the process, so this setting stays in force for later code
    // until it is reset two lines below.
    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {{"channel_type", ns::Value(1024)}};
    EXPECT_EQ(channel->channelCode(), "1024");

    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {};
    // The temporary directory holds no configuration file, so the code falls through to the
    // constant.
    ns::Bundle::setMainBundlePath(::testing::TempDir());  // a bundle without the file
    EXPECT_EQ(channel->channelCode(), "977");
    EXPECT_TRUE(channel->findConfigDict().empty());
    // nullopt gives back the default main bundle for the tests that follow.
    ns::Bundle::setMainBundlePath(std::nullopt);
}

TEST(KxAggregatorAdapter, RealNameFactsFollowTheChannelsState) {
    struct Case {
        const char* rz;
        bool realName;
        int age;
    };
    // Traced: rzStatus "0" gives no real name and age -1, "2" gives real name and age 10, and "1"
    // gives real name and age 20. realResumeGame is true in all three.
    for (const Case& c : {Case{"0", false, -1}, Case{"2", true, 10}, Case{"1", true, 20}}) {
        RararChannelHelper::sharedInstance().rzStatus = c.rz;
        ns::Dictionary info = VORARararChannel::defaultChannel()->realNameInfo();
        EXPECT_EQ(info["realName"].boolValue(), c.realName) << c.rz;
        EXPECT_EQ(info["age"].intValue(), c.age) << c.rz;
        EXPECT_TRUE(info["realResumeGame"].boolValue());
    }
}

TEST(KxAggregatorAdapter, ALoginWhileTheWindowIsUpOpensNothing) {
    int heard = 0;
    // `&heard` serves as the observer token, so the removal at the end matches exactly this
    // observer.
    ns::NotificationCenter::defaultCenter().addObserver(
        &heard, [&](const ns::Notification&) { ++heard; }, kVoraQCLoginNotification);
    // With the flag already set, login still returns 0 but posts nothing, shows no screen and
    // leaves the flag set.
    RararChannelHelper::sharedInstance().hasShowLogin = true;
    EXPECT_EQ(VORARararChannel::defaultChannel()->login(), 0);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(QVLoginVC::shownScreen(), nullptr);
    EXPECT_TRUE(RararChannelHelper::sharedInstance().hasShowLogin);
    ns::NotificationCenter::defaultCenter().removeObserver(&heard);
}

TEST(KxAggregatorAdapter, NotifyInfosNameTheirNotificationsAndCodes) {
    VORARararChanneLoginNotifyInfo login = VORARararChanneLoginNotifyInfo::info();
    login.uid = "u1";
    login.sessionId = "s";
    EXPECT_EQ(login.getNotifyName(), kVoraQCLoginNotification);
    EXPECT_EQ(login.getNotifyDic()["userId"].description(), "u1");
    EXPECT_EQ(VORARararChanneLoginNotifyInfo::zhuxiaoInfo().getNotifyName(), kVoraQCLogoutNotification);
    EXPECT_EQ(VORARararChanneLoginNotifyInfo::zhuxiaoInfo().getNotifyDic()["msg"].description(), "logout");

    VORARararChannelRechargeNotiInfo pay = VORARararChannelRechargeNotiInfo::info();
    // Recharge state to error code: 1 gives 0, 2 gives -32 and 3 gives -31.
    for (auto [state, error] : {std::pair{1, 0}, std::pair{2, -32}, std::pair{3, -31}}) {
        pay.state = state;
        EXPECT_EQ(pay.getNotifyDic()["error"].intValue(), error) << state;
    }
    VORARararchannelInitNotifyInfo init = VORARararchannelInitNotifyInfo::successInfo();
    EXPECT_EQ(init.getNotifyDic()["error"].intValue(), 0);
    // State 0 turns the success info's error from 0 into -1.
    init.state = 0;
    EXPECT_EQ(init.getNotifyDic()["error"].intValue(), -1);
}

TEST(KxAggregatorAdapter, AQueryTextBecomesADictionary) {
    // "b=x=y" gives b the part after the last "=", "y". An entry with no "=" maps to itself, so
    // "c" maps to "c".
    std::optional<ns::Dictionary> dict = VORARararChannel::praramsDicFromAtEqualStr("a=1&b=x=y&c");
    ASSERT_TRUE(dict);
    EXPECT_EQ((*dict)["a"].description(), "1");
    EXPECT_EQ((*dict)["b"].description(), "y");
    EXPECT_EQ((*dict)["c"].description(), "c");

    // Every "&" ends an entry, the last one too: an empty text is one empty entry.
    const std::pair<const char*, ns::Dictionary> cases[] = {
        {"a=1&", {{"a", ns::Value("1")}, {"", ns::Value("")}}},
        {"", {{"", ns::Value("")}}},
        {"&b=2", {{"", ns::Value("")}, {"b", ns::Value("2")}}},
    };
    for (const auto& [text, expected] : cases) {
        std::optional<ns::Dictionary> parsed = VORARararChannel::praramsDicFromAtEqualStr(text);
        ASSERT_TRUE(parsed) << text;
        // Both sides are wrapped in ns::Value so whole dictionaries are compared, and any extra or
        // missing key fails.
        EXPECT_EQ(ns::Value(*parsed), ns::Value(expected)) << text;
    }
}

}  // namespace

// A login's notification names the user and the session only when the channel gave them.
TEST(KxAggregatorAdapter, ALoginNotificationNamesOnlyWhatTheChannelGave) {
    struct Case {
        std::string uid, sessionId;
    };
    for (const Case& c : {Case{"u1", "s1"}, Case{"u1", ""}, Case{"", "s1"}, Case{"", ""}}) {
        SCOPED_TRACE("uid '" + c.uid + "', session '" + c.sessionId + "'");
        VORARararChanneLoginNotifyInfo login = VORARararChanneLoginNotifyInfo::info();
        login.uid = c.uid;
        login.sessionId = c.sessionId;
        const ns::Dictionary info = login.getNotifyDic();
        // An empty uid or session leaves its key out entirely. The message is "login success" in
        // all four combinations.
        EXPECT_EQ(info.contains("userId"), !c.uid.empty());
        EXPECT_EQ(info.contains("sessionId"), !c.sessionId.empty());
        if (!c.sessionId.empty()) EXPECT_EQ(info["sessionId"].description(), c.sessionId);
        EXPECT_EQ(info["msg"].description(), "login success");
    }
}

namespace {

// Observes the channel's own login and logout notifications.
struct ChannelEars {
    // Appends each posted userInfo under its notification name. The lambdas capture `this`, so an
    // instance has to stay where it was built until its destructor removes the observers.
    ChannelEars() {
        for (const char* name : {kVoraQCLoginNotification, kVoraQCLogoutNotification})
            ns::NotificationCenter::defaultCenter().addObserver(
                this, [this, name](const ns::Notification& n) { heard[name].push_back(n.userInfo); }, name);
    }
    ~ChannelEars() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    // operator[] on a name never heard adds an empty vector, so size checks on it read 0.
    std::map<std::string, std::vector<ns::Dictionary>> heard;
};

// A role whose fields are all filled; the adapter tests use it as the accepted baseline and blank
// one field at a time.
std::shared_ptr<VORARararRoleInfo> fullRole() {
    auto role = std::make_shared<VORARararRoleInfo>();
    role->setGameRoleID(ns::Value("r-9"));
    role->setGameRoleName(ns::Value("剑客"));
    role->setGameUserLevel(ns::Value("30"));
    role->setServerId(ns::Value("1"));
    role->setServerName(ns::Value("一区"));
    return role;
}

}  // namespace

// The aggregator asks the adapter before each optional call: only the listed operations are offered.
TEST(KxAggregatorAdapter, OffersOnlyTheOperationsItLists) {
    auto channel = VORARararChannel::defaultChannel();
    // Names are matched with their colons: "realNameInfo" and "isLogined:" are offered while
    // "realNameInfo:" and "isLogined" are not, and an empty name is refused.
    for (const char* offered :
         {"realNameInfo",
          "isLogined:", "updateRoleInfoWith:", "updateRoleInfoWith:isCreate:", "openURL:application:",
          "openURL:sourceApplication:application:annotation:", "openURL:application:options:",
          "application:supportedInterfaceOrientationsForWindow:", "praramsDicFromAtEqualStr:"})
        EXPECT_TRUE(channel->respondsTo(offered)) << offered;
    for (const char* other : {"showToolBar:", "hideToolBar", "login", "realNameInfo:", "isLogined", ""})
        EXPECT_FALSE(channel->respondsTo(other)) << other;
}

// A configuration in force or a shipped file that names no channel type does not decide the code.
TEST(KxAggregatorAdapter, AConfigurationWithoutAChannelTypeLeavesTheCodeToTheNextSource) {
    auto channel = VORARararChannel::defaultChannel();
    // A configuration in force that lacks channel_type falls through to the file, which is the
    // shipped one here.
    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {{"bundleID", ns::Value("kx.game")}};
    EXPECT_EQ(channel->channelCode(), "977");  // the shipped file's

    const std::filesystem::path bundle =
        std::filesystem::path(::testing::TempDir()) / ("kx-adapter-bundle-" + std::to_string(getpid()));
    std::filesystem::create_directories(bundle);
    // A file holding only bundleID. findConfigDict reads it, yet channelCode still falls through
    // to "977".
    ns::writePlistFile(ns::Value(ns::Dictionary{{"bundleID", ns::Value("kx.game")}}),
                       (bundle / "rararChannel.cfg").string(), ns::PropertyListXMLFormat_v1_0);
    ns::Bundle::setMainBundlePath(bundle.string());
    EXPECT_EQ(channel->findConfigDict()["bundleID"].description(), "kx.game");
    EXPECT_EQ(channel->channelCode(), "977");
    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {};
    EXPECT_EQ(channel->channelCode(), "977");

    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(bundle);
}

// The login window is remembered while it is up: a channel logout meanwhile also answers the login
// the game is waiting for.
TEST(KxAggregatorAdapter, ALogoutWhileTheLoginWindowIsUpAnswersTheWaitingLogin) {
    KX_TEST_IN_OWN_PROCESS();  // the login window stays up in this process
    ChannelEars ears;
    auto channel = VORARararChannel::defaultChannel();
    // The flag is cleared first so that login opens the window, which sets the flag again.
    RararChannelHelper::sharedInstance().hasShowLogin = false;
    EXPECT_EQ(channel->login(), 0);
    EXPECT_NE(QVLoginVC::shownScreen(), nullptr);
    EXPECT_TRUE(RararChannelHelper::sharedInstance().hasShowLogin);

    // With the window up, one call posts a logout plus a login answer carrying error -9, and it
    // clears the flag.
    channel->channelLoginFailed(-9, "logout");
    EXPECT_EQ(ears.heard[kVoraQCLogoutNotification].size(), 1u);
    ASSERT_EQ(ears.heard[kVoraQCLoginNotification].size(), 1u);
    EXPECT_EQ(ears.heard[kVoraQCLoginNotification][0]["error"].intValue(), -9);
    EXPECT_FALSE(RararChannelHelper::sharedInstance().hasShowLogin);

    // With no window up, a channel logout is only a logout.
    channel->channelLoginFailed(-9, "logout");
    // The flag is now clear, so only a second logout is posted and the login count stays at 1.
    EXPECT_EQ(ears.heard[kVoraQCLogoutNotification].size(), 2u);
    EXPECT_EQ(ears.heard[kVoraQCLoginNotification].size(), 1u);

    // The game's own logout ends the window's login too, so that a later login opens it again.
    testkit::ChannelServer server;
    // Set by hand: logout returns 0, clears the flag and posts a third logout.
    RararChannelHelper::sharedInstance().hasShowLogin = true;
    EXPECT_EQ(channel->logout(), 0);
    EXPECT_FALSE(RararChannelHelper::sharedInstance().hasShowLogin);
    EXPECT_EQ(ears.heard[kVoraQCLogoutNotification].size(), 3u);
}

// The adapter's login state and user, as the aggregator's updates leave them.
TEST(KxAggregatorAdapter, LoginInfoAndUserUpdatesDecideWhatTheAdapterReports) {
    auto channel = VORARararChannel::defaultChannel();
    VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
    // The answer is read straight after isLogined returns, so this helper relies on the callback
    // running inside the call; a later callback would leave it false.
    auto loggedIn = [&] {
        bool answer = false;
        channel->isLogined([&](bool in) { answer = in; });
        return answer;
    };
    // State 1 gives logged in, while 2 and 0 give logged out. updateLoginInfo takes the uid as the
    // user id for every state, 0 and 2 included.
    for (auto [state, in] :
         {std::pair{1, true}, std::pair{2, false}, std::pair{0, false}, std::pair{1, true}}) {
        VORARararChanneLoginNotifyInfo info = VORARararChanneLoginNotifyInfo::info();
        info.state = state;
        info.uid = "u" + std::to_string(state);
        cooperater.updateLoginInfo(info);
        EXPECT_EQ(loggedIn(), in) << state;
        EXPECT_EQ(channel->userId(), info.uid);
    }
    // An empty callback must be tolerated without throwing.
    EXPECT_NO_THROW(channel->isLogined({}));

    channel->updateUserId(ns::Value("u7"));
    channel->updateUserNick(ns::Value("七号"));
    // Empty text, nil, null and even a number are all ignored, so "u7" and "七号" survive each
    // attempt.
    for (const ns::Value& kept : {ns::Value(""), ns::Value(), ns::Value::null(), ns::Value(8)}) {
        channel->updateUserId(kept);
        channel->updateUserNick(kept);
        EXPECT_EQ(channel->userId(), "u7") << kept.description();
        EXPECT_EQ(channel->userNick(), "七号") << kept.description();
    }
    // Leaves the shared cooperater logged out for later tests.
    cooperater.updateLoginInfo(VORARararChanneLoginNotifyInfo::zhuxiaoInfo());
}

// A login info that is neither a login (1) nor a logout (2) leaves the user and the state as they were
// and tells nobody.
TEST(KxAggregatorAdapter, ALoginInfoOfAnotherStateChangesNothing) {
    ChannelEars ears;
    auto channel = VORARararChannel::defaultChannel();
    VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
    VORARararChanneLoginNotifyInfo in = VORARararChanneLoginNotifyInfo::info();
    in.uid = "u1";
    in.userNick = "一号";
    in.sessionId = "s1";
    cooperater.updateLoginInfo(in);
    // Unlike updateLoginInfo, loginStateChange with states 0, 3 or -1 keeps the login, user, nick
    // and session from before.
    for (std::int64_t state : {0, 3, -1}) {
        VORARararChanneLoginNotifyInfo other = VORARararChanneLoginNotifyInfo::info();
        other.state = state;
        other.uid = other.userNick = other.sessionId = "x";
        cooperater.loginStateChange(other);
        bool loggedIn = false;
        channel->isLogined([&](bool answer) { loggedIn = answer; });
        EXPECT_TRUE(loggedIn) << state;
        EXPECT_EQ(channel->userId(), "u1") << state;
        EXPECT_EQ(channel->userNick(), "一号") << state;
        EXPECT_EQ(channel->sessionId(), "s1") << state;
    }
    // Covers the whole test, so the updateLoginInfo call above posted neither channel notification
    // either.
    EXPECT_TRUE(ears.heard.empty());
    cooperater.updateLoginInfo(VORARararChanneLoginNotifyInfo::zhuxiaoInfo());
}

// A role report is made only of a role with every field; a missing or null one is refused at once.
TEST(KxAggregatorAdapter, ARoleWithAMissingFieldIsRefusedBeforeItIsSent) {
    auto channel = VORARararChannel::defaultChannel();
    const char* refused = "QKLog:渠道上传角色信息：信息不全";
    {
        // A null role neither crashes nor logs the refusal line; it is dropped silently.
        ns::LogCapture log(true);
        EXPECT_NO_FATAL_FAILURE(channel->updateRoleInfoWith(nullptr));
        channel->updateRoleInfoWith_isCreate(nullptr, true);
        EXPECT_FALSE(log.contains(refused));
    }
    // Each field is blanked with nil and again with null on a fresh full role. The refusal is
    // checked right after the call, with no run loop, so it is logged synchronously.
    const std::pair<const char*, void (VORARararRoleInfo::*)(const ns::Value&)> fields[] = {
        {"server name", &VORARararRoleInfo::setServerName},
        {"role id", &VORARararRoleInfo::setGameRoleID},
        {"level", &VORARararRoleInfo::setGameUserLevel},
    };
    for (const auto& [what, set] : fields) {
        for (const ns::Value& missing : {ns::Value(), ns::Value::null()}) {
            SCOPED_TRACE(std::string(what) + " " + (missing.isNil() ? "nil" : "null"));
            auto role = fullRole();
            ((*role).*set)(missing);
            ns::LogCapture log(true);
            channel->updateRoleInfoWith(role);
            EXPECT_TRUE(log.contains(refused));
        }
    }
}

// An order needs both a product and a role: without either nothing is opened and no result is posted.
TEST(KxAggregatorAdapter, AnOrderWithoutAProductOrARoleIsRefused) {
    int results = 0;
    ns::NotificationCenter::defaultCenter().addObserver(
        &results, [&](const ns::Notification&) { ++results; }, kVoraQCRechargeResultNotification);
    auto product = std::make_shared<VORARararProductInfo>();
    product->amount = 6;
    auto channel = VORARararChannel::defaultChannel();
    // A missing product, a missing role or both give -1. No result notification is counted, and
    // "A-1" is not recorded as the order id.
    EXPECT_EQ(channel->buyOrderId("A-1", nullptr, fullRole()), -1);
    EXPECT_EQ(channel->buyOrderId("A-2", product, nullptr), -1);
    EXPECT_EQ(channel->buyOrderId("A-3", nullptr, nullptr), -1);
    EXPECT_EQ(results, 0);
    EXPECT_NE(VORARararChannelCooperater::defaultCooperater().orderId, "A-1");
    ns::NotificationCenter::defaultCenter().removeObserver(&results);
}

// Orientation flags of the configuration ("1" on) against the platform's masks, and masks against
// the orientation they start in and the number of orientations they hold.
TEST(KxAggregatorAdapter, OrientationFlagsMasksAndTheirOrientations) {
    using Cooperater = VORARararChannelCooperater;
    struct Flags {
        const char *portrait, *down, *left, *right;
        unsigned long mask;
    };
    // Only "1" (or the number 1, as checked below) turns a flag on. Portrait gives 2, down 4,
    // right 8 and left 16; portrait with right gives 10. With no flag on, as with "2" or "true",
    // the result is all four, 30.
    for (const Flags& f :
         {Flags{"0", "0", "0", "0", 30}, Flags{"1", "0", "0", "0", 2}, Flags{"0", "1", "0", "0", 4},
          Flags{"0", "0", "1", "0", 16}, Flags{"0", "0", "0", "1", 8}, Flags{"1", "1", "1", "1", 30},
          Flags{"1", "0", "0", "1", 10}, Flags{"2", "0", "true", "0", 30}}) {
        const ns::Dictionary flags{{"orientationPotrait", ns::Value(f.portrait)},
                                   {"orientationPotraitDown", ns::Value(f.down)},
                                   {"orientationHomeLeft", ns::Value(f.left)},
                                   {"orientationHomeRight", ns::Value(f.right)}};
        EXPECT_EQ(Cooperater::intValueToInterfaceOrientationMask(flags), f.mask)
            << f.portrait << f.down << f.left << f.right;
    }
    EXPECT_EQ(Cooperater::intValueToInterfaceOrientationMask({{"orientationHomeLeft", ns::Value(1)}}), 16u);

    struct Mask {
        unsigned long mask;
        long orientation;
        int count;
    };
    // Traced: 6 gives 1 but 18 gives 3, so left or right beats portrait; 0 and 1 also give 3. Only
    // the bits 2, 4, 8 and 16 are counted, so mask 1 counts 0 and 30 counts 4.
    for (const Mask& m : {Mask{0, 3, 0}, Mask{2, 1, 1}, Mask{4, 2, 1}, Mask{6, 1, 2}, Mask{8, 3, 1},
                          Mask{16, 3, 1}, Mask{18, 3, 2}, Mask{30, 3, 4}, Mask{1, 3, 0}}) {
        EXPECT_EQ(Cooperater::interfaceOrientationMaskToInterfaceOrientation(m.mask), m.orientation)
            << m.mask;
        EXPECT_EQ(Cooperater::countOfUIinterfaceOrientationMask(m.mask), m.count) << m.mask;
    }
}

// What the channel answered to a role report is logged in words: accepted, or a failed connection for
// a refusal and for no answer alike.
TEST(KxAggregatorAdapter, TheRoleReportsOutcomeIsLoggedInWords) {
    testkit::ChannelServer server;
    auto channel = VORARararChannel::defaultChannel();
    // The server takes reports of a user it knows; the session is given back as it was.
    auto sv = ShareVale::sharedInstance();
    // The user names are saved and set to the server's seed user, then put back after the cases.
    const ShareVale::Text userName = sv->userName(), subUserName = sv->subUserName();
    sv->setUserName(testkit::ChannelServer::kSeedUser);
    sv->setSubUserName(std::string(testkit::ChannelServer::kSeedUser) + "_1");
    // A refusal ("code" "0") and a server fault both log the same failed-connection text, which
    // only an accepted report avoids.
    const struct {
        const char* what;
        std::function<void()> answer;
        const char* logged;
    } cases[] = {
        {"accepted",
         [&] {
             server.setReply("User/setRole", {{"code", "1"}, {"msg", "提交成功"}});
         },
         "QKLog:渠道上传角色信息：提交成功"},
        {"refused",
         [&] {
             server.setReply("User/setRole", {{"code", "0"}, {"msg", "用户不存在"}});
         },
         "QKLog:渠道上传角色信息：服务连接失败"},
        {"unanswered", [&] { server.setFault("User/setRole", testkit::ChannelFault::ServerError); },
         "QKLog:渠道上传角色信息：服务连接失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's reply or fault before this case installs its own.
        server.clearOverrides();
        c.answer();
        ns::LogCapture log(true);
        channel->updateRoleInfoWith(fullRole());
        // The outcome arrives asynchronously. The test waits up to kWait for any outcome line,
        // then checks which one arrived.
        ASSERT_TRUE(
            ns::RunLoop::runUntil([&] { return log.contains("QKLog:渠道上传角色信息："); }, testkit::kWait));
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines());
    }
    sv->setUserName(userName);
    sv->setSubUserName(subUserName);
}
