// The shared vocabulary: role and order normalisation, descriptions and the JSON helpers.
#include <gtest/gtest.h>

#include "aggregator/channel/VORARararRoleInfo.h"
#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"
#include "aggregator/core/JsonCategories.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"

// Traced cases: the number 1690000000999 is 1690000000.999 seconds and is stored as "1690000001",
// while "1690000000123" is stored as "1690000000". Ten-digit seconds are kept as they are, and an
// eleven-character text drops three digits. Nil and null are both stored as "".
TEST(AggregatorTypes, CreationTimeIsStoredAsWholeSeconds) {
    const std::pair<ns::Value, std::string> cases[] = {
        {ns::Value("1690000000123"), "1690000000"},  // milliseconds
        {ns::Value(1690000000999LL), "1690000001"},  // milliseconds as a number, rounded
        {ns::Value("1690000000"), "1690000000"},     // seconds stay
        {ns::Value("16900000001"), "16900000"},      // 11 characters are milliseconds already
        {ns::Value(1690000000), "1690000000"},      {ns::Value::null(), ""}, {ns::Value(), ""},
    };
    for (const auto& [given, stored] : cases) {
        DARIRedudERIGameRoleInfo role;
        role.setCreatTime(given);
        // The input's description is streamed so that a failure names the case that broke.
        EXPECT_EQ(role.creatTime(), ns::Value(stored)) << given.description();
    }
    // A role whose time was never set reports "0", unlike the "" stored after nil or null is set.
    DARIRedudERIGameRoleInfo fresh;
    EXPECT_EQ(fresh.creatTime(), ns::Value("0"));
}

// Numbers come back as their text, nil gives "(null)" for the role id and null gives "" for the
// profession. Null given to the gender keeps its default.
TEST(AggregatorTypes, RoleGettersAndSettersNormalise) {
    DARIRedudERIGameRoleInfo role;
    EXPECT_EQ(role.roleGender(), ns::Value("男"));
    EXPECT_EQ(role.gameUserLevel(), ns::Value("0"));
    EXPECT_EQ(role.vipLevel(), ns::Value("0"));
    EXPECT_EQ(role.gameUserBalance(), ns::Value("0"));
    EXPECT_EQ(role.fightPower(), ns::Value("0"));
    EXPECT_TRUE(role.serverId().isNil());

    role.setServerId(ns::Value(1001));
    role.setGameRoleID(ns::Value());
    role.setProfession(ns::Value::null());
    role.setPartyRoleName(ns::Value(7));
    role.setGameUserLevel(ns::Value(35));
    role.setRoleGender(ns::Value::null());
    EXPECT_EQ(role.serverId(), ns::Value("1001"));
    // Checked apart from the equality above, to pin the stored kind as text rather than a number.
    EXPECT_TRUE(role.serverId().isString());
    EXPECT_EQ(role.gameRoleID(), ns::Value("(null)"));
    EXPECT_EQ(role.profession(), ns::Value(""));
    EXPECT_EQ(role.partyRoleName(), ns::Value("7"));
    EXPECT_EQ(role.gameUserLevel(), ns::Value("35"));
    EXPECT_EQ(role.roleGender(), ns::Value("男"));
}

// The channel's role shape: a missing field, nil or null, is sent as its fallback text, never as
// "<null>"; anything else as its text.
TEST(AggregatorTypes, ChannelRoleFieldsFallBackWhenMissing) {
    using Setter = void (VORARararRoleInfo::*)(const ns::Value&);
    // Ties each setter to the member it fills and to the text expected when nil or null is given.
    struct Case {
        Setter set;
        // A pointer to a data member, read back through `role.*c.field`.
        ns::Value VORARararRoleInfo::*field;
        const char* fallback;
    };
    const Case cases[] = {
        {&VORARararRoleInfo::setFightPower, &VORARararRoleInfo::fightPower, "0"},
        {&VORARararRoleInfo::setRoleCreatTime, &VORARararRoleInfo::roleCreatTime, "0"},
        {&VORARararRoleInfo::setProfession, &VORARararRoleInfo::profession, ""},
        {&VORARararRoleInfo::setPartyName, &VORARararRoleInfo::partyName, ""},
    };
    for (const Case& c : cases) {
        const std::pair<ns::Value, ns::Value> given[] = {
            {ns::Value(), ns::Value(c.fallback)},
            {ns::Value::null(), ns::Value(c.fallback)},
            {ns::Value(42), ns::Value("42")},
            {ns::Value("x"), ns::Value("x")},
        };
        for (const auto& [value, sent] : given) {
            // A fresh role for each value, so that a value set earlier cannot leak into the next
            // check.
            VORARararRoleInfo role;
            (role.*c.set)(value);
            EXPECT_EQ(role.*c.field, sent)
                << "fallback \"" << c.fallback << "\", given " << value.description();
        }
    }
}

// In the role text, text fields never set print "(null)", while the number fields and the gender
// print their defaults.
TEST(AggregatorTypes, DescriptionsFollowTheLogFormats) {
    DARIRedudERIGameRoleInfo role;
    role.setServerId(ns::Value("s1"));
    role.setGameRoleName(ns::Value("勇者"));
    EXPECT_EQ(
        role.description(),
        "角色信息:\n服务器ID:s1\n服务器名称:(null)\n角色名:勇者\n角色ID:(null)\n虚拟货品余额:0\nVIP等级:0\n"
        "玩家等级:0\n公会名称:(null)\n公会id:(null)\n公会角色id:(null)\n公会角色名:(null)\n职业名称:(null)\n"
        "职业id:(null)\n角色性别:男\n角色战力值:0\n角色创建时间:0");

    auto order = DARIRedudERIPayOrderInfo::info();
    order->setGoodsID(ns::Value(42));
    order->setProductName(ns::Value("60钻石"));
    order->setCpOrderID(ns::Value("cp-1"));
    // `count` and `amount` are plain fields. The amount is printed with two decimals, so 6.0f
    // appears as "6.00".
    order->count = 3;
    order->amount = 6.0f;
    EXPECT_EQ(order->goodsID(), ns::Value("42"));
    EXPECT_EQ(order->description(),
              "订单信息：\n商品ID:42\n商品名称:60钻石\ncp订单ID:cp-1\n数量:3\n总价:6.00\n回调地址:(null)"
              "\n扩展参数:(null)");
    // The quantifier follows the role rules: null reads back as "" and the number 1 as "1".
    order->setQuantifier(ns::Value::null());
    EXPECT_EQ(order->quantifier(), ns::Value(""));
    order->setQuantifier(ns::Value(1));
    EXPECT_EQ(order->quantifier(), ns::Value("1"));
}

TEST(AggregatorTypes, JsonHelpersAnswerNothingOnFailure) {
    ns::LogCapture log(true);
    EXPECT_EQ(NSDictionary_Json::jsonString({{"a", ns::Value(1)}}), std::optional<std::string>("{\"a\":1}"));
    // A bare ns::Object has no JSON form, so jsonString answers an empty optional and logs the
    // creation error.
    ns::Dictionary bad{{"x", ns::Value(std::make_shared<ns::Object>())}};
    EXPECT_FALSE(NSDictionary_Json::jsonString(bad));
    EXPECT_TRUE(log.contains("json封装错误：NSJSONSerialization #CREAT# fail"));

    EXPECT_EQ(NSDictionary_Json::dictionaryFromJsonData(ns::dataFromString("{\"result\":true}"))["result"],
              ns::Value(true));
    // Text that is not JSON gives nil and logs the parse error. Valid JSON of the wrong shape,
    // such as "[1]" for a dictionary or "{}" for an array, also gives nil.
    EXPECT_TRUE(NSDictionary_Json::dictionaryFromJsonData(ns::dataFromString("<html>")).isNil());
    EXPECT_TRUE(log.contains("json解析错误：NSJSONSerialization #ANALYZE# fail"));
    EXPECT_TRUE(NSDictionary_Json::dictionaryFromJsonData(ns::dataFromString("[1]")).isNil());
    EXPECT_EQ(NSArray_Json::arrayFromJsonData(ns::dataFromString("[\"https://a.example\"]")).count(), 1u);
    EXPECT_TRUE(NSArray_Json::arrayFromJsonData(ns::dataFromString("{}")).isNil());
}

// With no server client installed every call still ends: nil on the caller's queue, as after a pass
// in which no host answered.
TEST(AggregatorTypes, WithoutAServerClientEveryCallIsAnsweredNil) {
    // Precondition: no client is installed, yet aggregatorServerClient still hands back a non-null
    // object.
    ASSERT_FALSE(hasAggregatorServerClient());
    std::shared_ptr<AggregatorServerClient> client = aggregatorServerClient();
    ASSERT_TRUE(client);
    using Completion = AggregatorServerClient::Completion;
    auto role = std::make_shared<DARIRedudERIGameRoleInfo>();
    // Each entry pairs a label for failure messages with a call taking one completion. The
    // server-list completion takes no argument, so its wrapper calls `c` with nil.
    const std::pair<const char*, std::function<void(Completion)>> calls[] = {
        {"init", [&](Completion c) { client->initInterface(c); }},
        {"login check", [&](Completion c) { client->loginVerifyInterface({}, c); }},
        {"order", [&](Completion c) { client->orderInterface(DARIRedudERIPayOrderInfo::info(), role, c); }},
        {"role report", [&](Completion c) { client->updateRoleWithUid("u1", "玩家", role, c); }},
        {"rules", [&](Completion c) { client->getAntiIndulgeMessage(c); }},
        {"pay data", [&](Completion c) { client->getPayData(c); }},
        {"server list",
         [&](Completion c) { client->updateServerListWithChannelParams({}, [c] { c(ns::Value()); }); }},
    };
    for (const auto& [what, call] : calls) {
        int answers = 0;
        bool onMain = false;
        // Starts non-nil, so the isNil check below proves the completion overwrote it.
        ns::Value reply = ns::Value(1);
        call([&](const ns::Value& r) {
            ++answers;
            reply = r;
            onMain = dispatch::Queue::current()->isMain();
        });
        // Zero answers straight after the call proves the completion is deferred and never runs
        // synchronously.
        EXPECT_EQ(answers, 0) << what << ": answered later, never inside the call";
        // Runs the run loop until the completion has run or kShortWait passes; a deferred answer
        // can only arrive while the loop is running.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answers > 0; }, testkit::kShortWait)) << what;
        EXPECT_TRUE(reply.isNil()) << what;
        EXPECT_TRUE(onMain) << what;
    }
}
