// The channel adapter's own answers: channel code, real-name facts, the open login window and the
// notify-infos it posts.
#include <gtest/gtest.h>

#include "aggregator/channel/VORARararChannel.h"
#include "aggregator/core/AggregatorConstants.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/storage/Bundle.h"

namespace {

TEST(KxAggregatorAdapter, TheChannelCodeComesFromTheConfigurationInForceThenTheFileThen977) {
    auto channel = VORARararChannel::defaultChannel();
    EXPECT_EQ(channel->channelCode(), "977");  // the shipped file's
    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {{"channel_type", ns::Value(1024)}};
    EXPECT_EQ(channel->channelCode(), "1024");

    VORARararChannelCooperater::defaultCooperater().channelCfgDic = {};
    ns::Bundle::setMainBundlePath(::testing::TempDir());  // a bundle without the file
    EXPECT_EQ(channel->channelCode(), "977");
    EXPECT_TRUE(channel->findConfigDict().empty());
    ns::Bundle::setMainBundlePath(std::nullopt);
}

TEST(KxAggregatorAdapter, RealNameFactsFollowTheChannelsState) {
    struct Case {
        const char* rz;
        bool realName;
        int age;
    };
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
    ns::NotificationCenter::defaultCenter().addObserver(
        &heard, [&](const ns::Notification&) { ++heard; }, kVoraQCLoginNotification);
    RararChannelHelper::sharedInstance().hasShowLogin = true;
    EXPECT_EQ(VORARararChannel::defaultChannel()->login(), 0);
    EXPECT_EQ(heard, 0);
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
    for (auto [state, error] : {std::pair{1, 0}, std::pair{2, -32}, std::pair{3, -31}}) {
        pay.state = state;
        EXPECT_EQ(pay.getNotifyDic()["error"].intValue(), error) << state;
    }
    VORARararchannelInitNotifyInfo init = VORARararchannelInitNotifyInfo::successInfo();
    EXPECT_EQ(init.getNotifyDic()["error"].intValue(), 0);
    init.state = 0;
    EXPECT_EQ(init.getNotifyDic()["error"].intValue(), -1);
}

TEST(KxAggregatorAdapter, AQueryTextBecomesADictionary) {
    std::optional<ns::Dictionary> dict = VORARararChannel::praramsDicFromAtEqualStr("a=1&b=x=y&c");
    ASSERT_TRUE(dict);
    EXPECT_EQ((*dict)["a"].description(), "1");
    EXPECT_EQ((*dict)["b"].description(), "y");
    EXPECT_EQ((*dict)["c"].description(), "c");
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
        EXPECT_EQ(info.contains("userId"), !c.uid.empty());
        EXPECT_EQ(info.contains("sessionId"), !c.sessionId.empty());
        if (!c.sessionId.empty()) EXPECT_EQ(info["sessionId"].description(), c.sessionId);
        EXPECT_EQ(info["msg"].description(), "login success");
    }
}
