// The facade: its result codes, the login-type table, role reports and payment, with the channel
// adapter and the server client stood in.
#include <gtest/gtest.h>

#include <algorithm>

#include "aggregator/core/AggregatorConstants.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/DARIRedudERI_Extend.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/device/QMDevice.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "tests/aggregator/AggregatorDoubles.h"
#include "tests/aggregator/TestPlugin.h"

namespace {

// The facade, its state and its plug-ins are made once per process and start once, as in the app.
class AggregatorFacade : public ::testing::Test {
protected:
    // Each test runs in a process of its own, so the facade, its state and its plug-ins below are
    // set up here for that one test. The adapter and the server client go in before the plug-in
    // manager starts, and the one-entry plug-in list names "recorder" as RecordingPlugin; the
    // channel configuration set last is what later hooks carry in their first argument, which is
    // why role reports see "channel_type" there.
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        setChannelAdapter(channel);
        setAggregatorServerClient(server);
        useBundleWith({{"rararPlugins.cfg", ns::Value::array({pluginEntry("recorder", "RecordingPlugin")})}});
        PlugManager::sharedInstance().startManager();
        SDKCooperater::shareCooperater().channelCfg =
            ns::Value::dictionary({{"channel_type", ns::Value("977")}});
    }
    // Unhooks both before the fixture's members, which hold them, are destroyed with the fixture.
    void TearDown() override {
        setChannelAdapter(nullptr);
        setAggregatorServerClient(nullptr);
    }

    // Builds a fresh role object on each call, so two reports for "r1" are two objects that share
    // only their id; every role sits on server 1.
    static std::shared_ptr<DARIRedudERIGameRoleInfo> role(const char* id) {
        auto r = std::make_shared<DARIRedudERIGameRoleInfo>();
        r->setGameRoleID(ns::Value(id));
        r->setServerId(ns::Value(1));
        return r;
    }

    // Records each selector it hears in calls, answers from answers and offered, and takes the
    // cashier's order ids in boughtOrders; the tests change these between calls to steer the
    // facade.
    std::shared_ptr<TestChannel> channel = std::make_shared<TestChannel>();
    // Its replies map, keyed by request such as "order", "checklogin" or "paydata", decides what
    // the facade hears back, and calls records what was asked.
    std::shared_ptr<TestServer> server = std::make_shared<TestServer>();
    // facade, state and plugin are references to the shared instances, so flags set through state
    // are the ones the facade reads.
    DARIRedudERI& facade = DARIRedudERI::defaultInstance();
    SDKCooperater& state = SDKCooperater::shareCooperater();
    RecordingPlugin& plugin = RecordingPlugin::sharedInstance();
};

}  // namespace

// Each row sets every flag the facade reads, so no row leans on the row before it.
TEST_F(AggregatorFacade, LoginAndLogoutCodesFollowTheState) {
    struct Case {
        const char* what;
        bool disabled, initSuccess, checking;
        // The login and logout codes expected for the row, and how many times the adapter must
        // hear "login".
        int login, logout;
        std::size_t channelLogins;
    } cases[] = {
        {"server disabled login", true, true, false, kRararResultLoginDisabled, 0, 0},
        {"channel not started yet", false, false, false, kRararResultSuccess, 0, 0},
        {"login check running", false, true, true, kRararResultCheckingLogin, kRararResultCheckingLogin, 0},
        {"ready", false, true, false, kRararResultSuccess, 0, 1},
    };
    for (const Case& c : cases) {
        state.isloginDisabled = c.disabled;
        state.isInitSuccess = c.initSuccess;
        state.isCheckLogining = c.checking;
        // Cleared before each login, so the check below sees only what this row's login set. Every
        // row except the server-disabled one expects it set, including the row where the channel
        // has not started and nothing reaches the adapter.
        state.isCallLogin = false;
        channel->calls.clear();
        // Only the "ready" row reaches the adapter. The row whose channel has not started still
        // answers success, though the adapter hears nothing.
        EXPECT_EQ(facade.login(), c.login) << c.what;
        EXPECT_EQ(std::count(channel->calls.begin(), channel->calls.end(), "login"), long(c.channelLogins))
            << c.what;
        EXPECT_EQ(state.isCallLogin, !c.disabled) << c.what;
        // Logout answers the checking code only while a login check runs; in every other row it
        // answers 0.
        EXPECT_EQ(facade.logout(), c.logout) << c.what;
    }
    // The channel's logout result is mapped.
    state.isCheckLogining = false;
    // With no check running the adapter is reached, and its -4 comes back as -10, the same mapping
    // a failed channel login gets further down.
    channel->answers["logout"] = -4;
    EXPECT_EQ(facade.logout(), -10);
}

// Each optional operation is probed three ways: not offered, offered with no answer set, and
// offered answering 7.
TEST_F(AggregatorFacade, OptionalChannelOperationsAnswerNotOfferedByTable) {
    struct Case {
        const char* selector;
        // Each call returns the facade's result code, so one lambda shape serves every row.
        std::function<int()> call;
    } cases[] = {
        {"realAuth", [&] { return facade.realAuth(); }},
        {"showToolBar:", [&] { return facade.showToolBar(1); }},
        {"hideToolBar", [&] { return facade.hideToolBar(); }},
        {"applicationDidBecomeActive:",
         [&] { return DARIRedudERI_Extend::applicationDidBecomeActive(facade, nullptr); }},
    };
    for (const Case& c : cases) {
        // Both sets are emptied first, so the selector and answer of the row before cannot leak
        // into this one.
        channel->offered.clear();
        channel->answers.clear();
        // Not in the offered set, the operation answers not-offered without reaching the adapter.
        EXPECT_EQ(c.call(), kRararResultNotOffered) << c.selector;
        channel->offered.insert(c.selector);
        // Offered and answering nothing, it maps to success.
        EXPECT_EQ(c.call(), kRararResultSuccess) << c.selector;
        channel->answers[c.selector] = 7;
        // A non-zero adapter answer such as 7 maps to channel-failed rather than passing through.
        EXPECT_EQ(c.call(), kRararResultChannelFailed) << c.selector;
    }
    // Operations the adapter lacks answer their own defaults, whatever it would say.
    channel->userTypeValue = 5;
    // The adapter holds a user type and extra info, but neither "userType" nor "userExtInfo" is
    // offered yet, so the defaults below must win.
    channel->extInfo = {{"vip", ns::Value("3")}};
    EXPECT_EQ(facade.cpsChannelId(), "UNKNOWN");
    EXPECT_EQ(facade.userType(), 0);
    EXPECT_TRUE(facade.getChannelUserExtInfo().empty());
    // The real-name default is a full dictionary: age -1, not named, game resumable, and an empty
    // "other".
    ns::Dictionary info = facade.realNameInfo();
    EXPECT_EQ(info["age"], ns::Value(-1));
    EXPECT_EQ(info["realName"], ns::Value(false));
    EXPECT_EQ(info["resumeGame"], ns::Value(true));
    EXPECT_EQ(info["other"], ns::Value(""));
    // Type 1 needs an offered operation, and nothing is offered after the loop cleared the set.
    EXPECT_FALSE(DARIRedudERI_Extend::isFunctionTypeSupported(facade, 1));
    // A fixed operation such as payment is supported with nothing offered.
    EXPECT_TRUE(DARIRedudERI_Extend::isFunctionSupported(facade, "payOrderInfo:roleInfo:"));
    EXPECT_FALSE(DARIRedudERI_Extend::isFunctionSupported(facade, "enterUserCenter"));
    EXPECT_EQ(DARIRedudERI_Extend::callFunction(facade, 3, {}), kRararResultNotOffered);

    // Once both are offered, the adapter's own values pass through unchanged.
    channel->offered.insert({"userType", "userExtInfo"});
    EXPECT_EQ(facade.userType(), 5);
    EXPECT_EQ(facade.getChannelUserExtInfo(), channel->extInfo);
}

// Calls without an answer reach the adapter only when it offers them; otherwise nothing is called.
TEST_F(AggregatorFacade, OptionalCallsReachOnlyAnAdapterThatOffersThem) {
    // The selector the adapter must offer, a call that answers nothing, and the entry the adapter
    // should record when reached.
    struct Case {
        const char* selector;
        std::function<void()> call;
        const char* heard;
    } cases[] = {
        {"cpsChannelId",
         [&] { EXPECT_EQ(facade.cpsChannelId(), channel->offered.empty() ? "UNKNOWN" : "cps-42"); },
         "cpsChannelId"},
        {"setAutoRotation:", [&] { facade.setAutoRotation(true); }, "setAutoRotation:1"},
        {"Getlocalized:", [&] { facade.Getlocalized("zh-Hant"); }, "Getlocalized:zh-Hant"},
    };
    // Each call is tried not offered and then offered; the recorded entry carries the argument, so
    // setAutoRotation(true) is heard as "setAutoRotation:1".
    for (const Case& c : cases) {
        for (bool offered : {false, true}) {
            SCOPED_TRACE(std::string(c.selector) + (offered ? ", offered" : ""));
            // Reset per pass, so the offered pass cannot count a call left over from the pass
            // before.
            channel->offered.clear();
            channel->calls.clear();
            if (offered) channel->offered.insert(c.selector);
            c.call();
            // Not offered, the adapter records nothing at all; offered, it records exactly the one
            // call.
            EXPECT_EQ(channel->calls,
                      offered ? std::vector<std::string>{c.heard} : std::vector<std::string>{});
        }
    }
}

// Without a channel adapter every call answers its default at once.
TEST_F(AggregatorFacade, WithoutAChannelAdapterEveryCallAnswersItsDefault) {
    // SetUp installed an adapter; this removes it for the whole test.
    setChannelAdapter(nullptr);
    // With init marked successful, login would otherwise reach the channel, so the not-offered
    // answer below comes from the missing adapter and not from the init state.
    state.isInitSuccess = true;
    EXPECT_EQ(facade.login(), kRararResultNotOffered);
    EXPECT_EQ(facade.logout(), kRararResultNotOffered);
    // The identity queries all answer empty or zero defaults, and the cps id answers "UNKNOWN" as
    // it does when the adapter does not offer it.
    EXPECT_EQ(facade.userId(), "");
    EXPECT_EQ(facade.userNick(), "");
    EXPECT_EQ(facade.channelName(), "");
    EXPECT_EQ(facade.channelVersion(), "");
    EXPECT_EQ(facade.channelType(), 0);
    EXPECT_EQ(facade.cpsChannelId(), "UNKNOWN");
    EXPECT_EQ(facade.userType(), 0);
    EXPECT_FALSE(DARIRedudERI_Extend::isFunctionSupported(facade, "enterUserCenter"));
    // The optional operations answer "not offered" rather than reaching for an adapter.
    EXPECT_EQ(facade.realAuth(), kRararResultNotOffered);
    EXPECT_EQ(facade.showToolBar(1), kRararResultNotOffered);
    EXPECT_EQ(facade.hideToolBar(), kRararResultNotOffered);
    // The user center answers not-offered here as well, matching the false support answer above.
    EXPECT_EQ(DARIRedudERI_Extend::enterUserCenter(facade), kRararResultNotOffered);
}

// The test channel's nick is "玩家" by default.
TEST_F(AggregatorFacade, AnEmptyNickFallsBackToTheUserId) {
    EXPECT_EQ(facade.userNick(), "玩家");
    // An empty nick makes the facade answer the user id, "u1001", instead.
    channel->nick = "";
    EXPECT_EQ(facade.userNick(), "u1001");
}

// The game's fixed operations are always supported; the probed ones (and pausing, probed as "pause")
// only as the adapter offers them; any other name never.
TEST_F(AggregatorFacade, FunctionSupportFollowsTheAdapterOnlyForProbedOperations) {
    // Each selector is paired with the name the adapter must offer for it; null marks a fixed
    // operation. "pausedGame" is probed under the other name "pause".
    const std::pair<const char*, const char*> cases[] = {
        {"login", nullptr},
        {"payOrderInfo:roleInfo:", nullptr},
        {"setChannelOrientation:", nullptr},
        {"enterUserCenter", "enterUserCenter"},
        {"openURL:sourceApplication:", "openURL:sourceApplication:"},
        {"cpsChannelId", "cpsChannelId"},
        {"pausedGame", "pause"},
    };
    for (const auto& [selector, probed] : cases) {
        for (bool offered : {false, true}) {
            SCOPED_TRACE(std::string(selector) + (offered ? ", offered" : ""));
            channel->offered.clear();
            // A fixed operation has nothing to offer, so only probed rows change between the two
            // passes.
            if (offered && probed) channel->offered.insert(probed);
            // Expected support is "fixed, or probed and offered": payOrderInfo is true both times,
            // while enterUserCenter is true only in the offered pass.
            EXPECT_EQ(DARIRedudERI_Extend::isFunctionSupported(facade, selector), !probed || offered);
        }
    }
    // Offering names that are not function selectors, such as the probe name "pause" itself, does
    // not make them supported, and neither does the empty name.
    channel->offered = {"pause", "realAuth", "noSuchOperation"};
    for (const char* other : {"pause", "realAuth", "noSuchOperation", ""})
        EXPECT_FALSE(DARIRedudERI_Extend::isFunctionSupported(facade, other)) << other;
}

TEST_F(AggregatorFacade, OrientationIsPortraitUnlessTheAdapterSays) {
    // With the orientation selector not offered, the facade answers 2 itself.
    EXPECT_EQ(
        DARIRedudERI_Extend::application_supportedInterfaceOrientationsForWindow(facade, nullptr, nullptr),
        2u);
    // Once offered, the answer is whatever the adapter gives, 24 here.
    channel->offered.insert("application:supportedInterfaceOrientationsForWindow:");
    EXPECT_EQ(
        DARIRedudERI_Extend::application_supportedInterfaceOrientationsForWindow(facade, nullptr, nullptr),
        24u);
}

// Function types index a table of eight operations, one of them (4) empty: a type outside it or on the
// empty entry is unsupported whatever the adapter offers.
TEST_F(AggregatorFacade, FunctionTypesOutsideTheTableAreUnsupported) {
    // Every operation the table can point at is offered, so only the type index decides the
    // answer.
    for (const char* name : {"cpsChannelId", "pause", "enterUserCenter", "enterBBS",
                             "showToolBar:", "hideToolBar", "enterCustomerServiceCenter"})
        channel->offered.insert(name);
    // Types 0 to 7 index the table. -1, 8 and 1000 fall outside it, and 4 is the empty entry, so
    // all four answer false.
    const std::pair<int, bool> cases[] = {{-1, false}, {0, true}, {3, true},  {4, false},
                                          {5, true},   {7, true}, {8, false}, {1000, false}};
    for (const auto& [type, supported] : cases)
        EXPECT_EQ(DARIRedudERI_Extend::isFunctionTypeSupported(facade, type), supported) << type;
}

TEST_F(AggregatorFacade, LoginTypeTable) {
    // Without "userType" offered the user type reads 0, and every row would collapse to 0.
    channel->offered.insert("userType");
    // Channel user types 0 to 7, 16 and 18 pass through unchanged; 8, 12, 15, 17, 19 and -1 all
    // map to 0.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},   {2, 2},  {3, 3},  {4, 4},  {5, 5},
                                         {6, 6},  {7, 7},   {8, 0},  {12, 0}, {15, 0}, {16, 16},
                                         {17, 0}, {18, 18}, {19, 0}, {-1, 0}};
    for (const auto& [userType, loginType] : cases) {
        channel->userTypeValue = userType;
        EXPECT_EQ(facade.getChannelUserLoginType(), loginType) << userType;
    }
}

TEST_F(AggregatorFacade, RoleReportsEnterGameOncePerRoleId) {
    // A report without a role reaches nobody.
    plugin.heard.clear();
    // A null role passed to either entry point reaches neither the plug-ins nor the server.
    facade.updateRoleInfoWith_isCreate(nullptr, true);
    facade.updateRoleInfoWith(nullptr);
    EXPECT_TRUE(plugin.heard.empty());
    EXPECT_TRUE(server->reportedRoleIds.empty());

    // Five reports in a row. A report with a different id from the one entered last counts as
    // entering again, so r1 after r2 counts a second time, and the plain update of r3 never does.
    facade.updateRoleInfoWith_isCreate(role("r1"), true);
    facade.updateRoleInfoWith_isCreate(role("r1"), false);
    facade.updateRoleInfoWith_isCreate(role("r2"), false);
    facade.updateRoleInfoWith(role("r3"));  // a plain update never counts as entering
    facade.updateRoleInfoWith_isCreate(role("r1"), false);

    // Only the report flagged isCreate creates a role.
    EXPECT_EQ(plugin.count("createRoleInfo:"), 1u);
    EXPECT_EQ(plugin.count("enterGameRoleInfo:"), 3u);  // r1, r2, r1 again after r2
    // stopCreateRole starts false, so creation is not put to the plug-ins.
    EXPECT_EQ(plugin.count("comfirmAbleCreatRoleWithResult:"), 0u) << "role creation is not stopped";
    // Every non-null report, creation and plain update alike, fires the update hook once: five
    // reports give five.
    EXPECT_EQ(plugin.count("updateRoleInfo:"), 5u);
    // The server gets every report's role id in call order, repeats included.
    EXPECT_EQ(server->reportedRoleIds, (std::vector<std::string>{"r1", "r1", "r2", "r3", "r1"}));
    ASSERT_EQ(channel->roles.size(), 0u) << "the adapter offers no role report yet";

    // From here the adapter takes role reports, and gets them converted.
    channel->offered.insert("updateRoleInfoWith:isCreate:");
    auto r = role("r4");
    // A null fight power reaches the adapter as the text "0".
    r->setFightPower(ns::Value::null());
    // The thirteen-digit create time reaches the adapter cut to its first ten digits,
    // "1690000000".
    r->setCreatTime(ns::Value("1690000000123"));
    facade.updateRoleInfoWith_isCreate(r, false);
    ASSERT_EQ(channel->roles.size(), 1u);
    EXPECT_EQ(channel->roles[0]->gameRoleID, ns::Value("r4"));
    EXPECT_EQ(channel->roles[0]->fightPower, ns::Value("0"));
    EXPECT_EQ(channel->roles[0]->roleCreatTime, ns::Value("1690000000"));

    // The hook arrays begin with the configuration and keep their positions.
    const ns::Array& args = plugin.heard.back().second;
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0]["channel_type"], ns::Value("977"));
}

TEST_F(AggregatorFacade, StoppedRoleCreationAsksThePluginsOnEveryReport) {
    // Role creation is stopped as of this time, which is the "created_at" the plug-ins are shown.
    state.stopCreateRole = true;
    state.stopCreateTime = "1690000000";
    auto r = role("r1");
    // A numeric create time, passed to the plug-ins as text in the third argument.
    r->setCreatTime(ns::Value(1690000100));
    facade.updateRoleInfoWith_isCreate(r, true);
    // The plain update asks as well, so one creation and one update give two questions.
    facade.updateRoleInfoWith(r);
    ASSERT_EQ(plugin.count("comfirmAbleCreatRoleWithResult:"), 2u);
    // Arguments are the configuration, a dictionary whose "data" holds the stop time, and the
    // role's create time as text.
    const ns::Array& args = plugin.heard[0].second;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1]["data"]["created_at"], ns::Value("1690000000"));
    EXPECT_EQ(args[2], ns::Value("1690000100"));
}

TEST_F(AggregatorFacade, OrderDefaultsAreFilledIn) {
    // Only amount and name are set; count, price and description are left to the facade.
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 6.0f;
    order->setProductName(ns::Value("60钻石"));
    // The fields are checked straight after the call returns 0, so the defaults are filled in
    // before any server reply.
    EXPECT_EQ(facade.payOrderInfo(order, role("r1")), 0);
    EXPECT_EQ(order->count, 1u);
    EXPECT_FLOAT_EQ(order->price, 6.0f);
    // With a count of 1 the description is the name alone, "60钻石".
    EXPECT_EQ(order->productDesc(), ns::Value("60钻石"));

    auto three = DARIRedudERIPayOrderInfo::info();
    three->amount = 18.0f;
    // Amount 18 over a count of 3 gives a unit price of 6.
    three->count = 3;
    three->setProductName(ns::Value("60钻石"));
    facade.payOrderInfo(three, role("r1"));
    EXPECT_FLOAT_EQ(three->price, 6.0f);
    // With a count of 3 the description is the count written before the name: "3" and "60钻石" give
    // "360钻石".
    EXPECT_EQ(three->productDesc(), ns::Value("360钻石"));

    auto described = DARIRedudERIPayOrderInfo::info();
    described->count = 2;
    // A description that is a number is left as it is, even with a count of 2 and no name.
    described->setProductDesc(ns::Value(5));  // not text: kept
    facade.payOrderInfo(described, role("r1"));
    EXPECT_EQ(described->productDesc(), ns::Value(5));

    // An empty description is made from the name too; a null quantifier is sent empty.
    auto blank = DARIRedudERIPayOrderInfo::info();
    blank->amount = 6.0f;
    blank->setProductName(ns::Value("60钻石"));
    blank->setProductDesc(ns::Value(""));
    // A null quantifier is replaced by an empty string on the order itself.
    blank->setQuantifier(ns::Value::null());
    facade.payOrderInfo(blank, role("r1"));
    EXPECT_EQ(blank->productDesc(), ns::Value("60钻石"));
    EXPECT_EQ(blank->quantifier(), ns::Value(""));
}

TEST_F(AggregatorFacade, CreatedOrderOpensTheCashier) {
    // An accepted reply carrying order id "A-77" is what opens the cashier.
    server->replies["order"] = ns::Value::dictionary(
        {{"result", ns::Value(true)}, {"data", ns::Value::dictionary({{"order_id", ns::Value("A-77")}})}});
    int recharges = 0;
    // Counts recharge notifications; on this path the adapter takes the order and the facade posts
    // none.
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPNotiRecharge, nullptr, [&](const ns::Notification&) { ++recharges; });
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 6.0f;
    facade.payOrderInfo(order, role("r1"));
    // The server reply is handled on the run loop, so the test spins it until the adapter has
    // bought something.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !channel->boughtOrders.empty(); }, testkit::kShortWait));
    EXPECT_EQ(channel->boughtOrders, (std::vector<std::string>{"A-77"}));
    // The plug-ins hear once that a recharge was ordered, just before the cashier opens.
    EXPECT_EQ(plugin.count("willRechargeOrdered:"), 1u);
    EXPECT_EQ(recharges, 0);
    // The observer captures a local by reference, so it is removed before that local goes out of
    // scope.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AggregatorFacade, RefusedOrUnansweredOrderEndsInOneFailure) {
    // Five replies that must each end in one failure: refused with or without an order id, no
    // reply, and accepted without a usable order id.
    const std::pair<const char*, ns::Value> cases[] = {
        {"refused",
         ns::Value::dictionary({{"result", ns::Value(false)},
                                {"error", ns::Value::dictionary({{"id", ns::Value(1000)},
                                                                 {"message", ns::Value("下单失败")}})}})},
        {"refused with an order id",
         ns::Value::dictionary({{"result", ns::Value(false)},
                                {"data", ns::Value::dictionary({{"order_id", ns::Value("A-78")}})}})},
        {"unanswered", ns::Value()},
        {"no order id",
         ns::Value::dictionary({{"result", ns::Value(true)}, {"data", ns::Value(ns::Dictionary())}})},
        {"an empty order id",
         ns::Value::dictionary(
             {{"result", ns::Value(true)}, {"data", ns::Value::dictionary({{"order_id", ns::Value("")}})}})},
    };
    // The plug-in's heard list is not cleared between rows, which is why the order-result check
    // below searches from the back.
    for (const auto& [what, reply] : cases) {
        server->replies["order"] = reply;
        std::vector<ns::Dictionary> posted;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPNotiRecharge, nullptr, [&](const ns::Notification& n) { posted.push_back(n.userInfo); });
        auto order = DARIRedudERIPayOrderInfo::info();
        order->amount = 6.0f;
        // The game's own order id must come back in the failure notice.
        order->setCpOrderID(ns::Value("cp-9"));
        facade.payOrderInfo(order, role("r1"));
        // Waits for the first failure, then runs the loop until idle, so a second posting would
        // show in the count below.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !posted.empty(); }, testkit::kShortWait)) << what;
        ns::RunLoop::runUntilIdle();
        ASSERT_EQ(posted.size(), 1u) << what;
        // Every case posts the same -400 and "Pay failed", whatever the server said.
        EXPECT_EQ(posted[0]["error"], ns::Value(-400)) << what;
        EXPECT_EQ(posted[0]["msg"], ns::Value("Pay failed")) << what;
        EXPECT_EQ(posted[0]["cpOrderId"], ns::Value("cp-9")) << what;
        // No row hands an order to the cashier, not even the refusal that carries an order id.
        EXPECT_TRUE(channel->boughtOrders.empty()) << what;
        ASSERT_GE(plugin.count("rararGetOrderResult:"), 1u) << what;
        // Finds the latest order-result hook; its second argument is a dictionary even when the
        // server gave no reply.
        auto heard = std::find_if(plugin.heard.rbegin(), plugin.heard.rend(),
                                  [](const auto& h) { return h.first == "rararGetOrderResult:"; });
        EXPECT_TRUE(heard->second[1].isDictionary()) << what << ": the plug-ins always get a reply";
        ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// An order or a role that is missing ends the payment at once: nothing is sent to the server and the
// game hears of one failure.
TEST_F(AggregatorFacade, AnOrderWithoutItsOrderOrRoleFailsAtOnce) {
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 6.0f;
    order->setCpOrderID(ns::Value("cp-1"));
    // Rows with the role missing, the order missing, or both.
    const struct {
        const char* what;
        std::shared_ptr<DARIRedudERIPayOrderInfo> order;
        std::shared_ptr<DARIRedudERIGameRoleInfo> role;
    } cases[] = {
        {"no role", order, nullptr}, {"no order", nullptr, role("r1")}, {"neither", nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->calls.clear();
        std::vector<ns::Dictionary> posted;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPNotiRecharge, nullptr, [&](const ns::Notification& n) { posted.push_back(n.userInfo); });
        // The call still returns 0; the failure reaches the game only through the notification.
        EXPECT_EQ(facade.payOrderInfo(c.order, c.role), 0);
        // Drains the loop in case the notice is posted later, then unregisters before the checks
        // so an ASSERT leaving early cannot leave the observer bound to this row's local.
        ns::RunLoop::runUntilIdle();
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]["error"], ns::Value(-400));
        // The game's order id is echoed only when there is an order to read it from; otherwise the
        // field is nil.
        EXPECT_EQ(posted[0]["cpOrderId"], c.order ? ns::Value("cp-1") : ns::Value());
        // Nothing goes to the server, so a missing order or role is caught before any request.
        EXPECT_TRUE(server->calls.empty());
        EXPECT_TRUE(channel->boughtOrders.empty());
    }
}

// Without a channel adapter a created order has no cashier to open: the game hears of the failure.
TEST_F(AggregatorFacade, ACreatedOrderWithoutAChannelFails) {
    // The server would accept the order and give it an id.
    server->replies["order"] = ns::Value::dictionary(
        {{"result", ns::Value(true)}, {"data", ns::Value::dictionary({{"order_id", ns::Value("A-79")}})}});
    std::vector<ns::Dictionary> posted;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPNotiRecharge, nullptr, [&](const ns::Notification& n) { posted.push_back(n.userInfo); });
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 6.0f;
    facade.payOrderInfo(order, role("r1"));
    // The adapter is removed after the call returns but before the run loop delivers the server's
    // reply, so the reply finds no cashier to open.
    setChannelAdapter(nullptr);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !posted.empty(); }, testkit::kShortWait));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted[0]["error"], ns::Value(-400));
    // The recharge hook is never heard, since no cashier opened.
    EXPECT_EQ(plugin.count("willRechargeOrdered:"), 0u);
}

TEST_F(AggregatorFacade, CallPlugReachesOnlyPluginsOfThatName) {
    // Three entries. "other" is a RecordingPlugin under another name; one "CustomerServiceIOS"
    // names its class only through eventManager.manager; a second "CustomerServiceIOS" names a
    // class that does not exist.
    useBundleWith(
        {{"rararPlugins.cfg",
          ns::Value::array(
              {pluginEntry("other", "RecordingPlugin"),
               ns::Value::dictionary(
                   {{"name", ns::Value("CustomerServiceIOS")},
                    {"eventManager", ns::Value::dictionary({{"manager", ns::Value("RecordingPlugin")}})}}),
               pluginEntry("CustomerServiceIOS", "NoSuchPluginClass")})}});
    // Starting again rereads the list this bundle holds.
    PlugManager::sharedInstance().startManager();
    // The customer-service entry reaches only the plug-in named "CustomerServiceIOS" that
    // resolves, once, and answers 0.
    EXPECT_EQ(DARIRedudERI_Extend::enterYunKeFuCenter(facade, ns::Value("vip")), 0);
    ASSERT_EQ(plugin.count("callPlugParams:"), 1u);
    const ns::Array& args = plugin.heard.back().second;
    ASSERT_EQ(args.size(), 3u);
    // Arguments are the configuration, "1", then the object passed in.
    EXPECT_EQ(args[1], ns::Value("1"));
    EXPECT_EQ(args[2], ns::Value("vip"));
    // The entry whose class cannot be found is not counted, so two of the three entries are
    // configured.
    EXPECT_EQ(PlugManager::sharedInstance().getAllConfigedPlugs().size(), 2u);

    // Without an object the plug-in still gets its place, holding null.
    DARIRedudERI_Extend::enterYunKeFuCenter(facade, ns::Value());
    const ns::Array& bare = plugin.heard.back().second;
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_TRUE(bare[2].isNull());
}

// A user activity is handed only to an adapter that takes it; either way the app hears it was handled.
TEST_F(AggregatorFacade, AUserActivityReachesOnlyAnAdapterThatTakesIt) {
    // The app delegate selector the adapter must offer before it is handed the activity.
    const char* selector = "application:continueUserActivity:restorationHandler:";
    for (bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        channel->calls.clear();
        if (offered) channel->offered.insert(selector);
        // The facade reports the activity handled whether or not the adapter took it.
        EXPECT_TRUE(DARIRedudERI_Extend::application_continueUserActivity_restorationHandler(
            facade, nullptr, ns::Value("activity"), [](const ns::Array&) {}));
        // The adapter records the selector only in the offered pass.
        EXPECT_EQ(std::count(channel->calls.begin(), channel->calls.end(), selector), offered ? 1 : 0);
    }
}

// A bundle without the plug-in list configures nobody, whatever an earlier list held.
TEST_F(AggregatorFacade, ABundleWithoutThePluginListConfiguresNobody) {
    PlugManager& plugs = PlugManager::sharedInstance();
    // SetUp's list configured exactly the one recorder plug-in.
    ASSERT_EQ(plugs.pluginsInfo().size(), 1u);
    // An empty bundle carries no plug-in list, so restarting must drop the earlier entry rather
    // than keep it.
    useBundleWith({});
    plugs.startManager();
    EXPECT_TRUE(plugs.pluginsInfo().empty());
    plugin.heard.clear();
    // With nobody configured, a hook reaches nobody.
    plugs.willLogin({});
    EXPECT_EQ(plugin.count("willLogin:"), 0u);
}

// Each entry names its class by "managerName", else by "eventManager"."manager"; an entry listed
// twice is called twice; a list that is no array configures nobody.
TEST_F(AggregatorFacade, PluginTableResolvesEachEntryByItsClassName) {
    // "both" names a real class by managerName and a missing one by eventManager, and managerName
    // is what counts; "twice" names the same plug-in class again.
    useBundleWith(
        {{"rararPlugins.cfg",
          ns::Value::array(
              {ns::Value::dictionary(
                   {{"name", ns::Value("both")},
                    {"managerName", ns::Value("RecordingPlugin")},
                    {"eventManager", ns::Value::dictionary({{"manager", ns::Value("NoSuchPluginClass")}})}}),
               pluginEntry("twice", "RecordingPlugin")})}});
    PlugManager& plugs = PlugManager::sharedInstance();
    plugs.startManager();
    plugin.heard.clear();
    // Calling "both" reaches the recorder once, so the entry resolved through managerName and
    // nothing else.
    EXPECT_EQ(facade.callPlug("both", {ns::Value("x")}), 0);
    EXPECT_EQ(plugin.count("callPlugParams:"), 1u);
    EXPECT_EQ(plugs.getAllConfigedPlugs().size(), 2u);
    plugs.willLogin({});
    // Both entries resolve to the same shared RecordingPlugin, so one hook is heard twice.
    EXPECT_EQ(plugin.count("willLogin:"), 2u);

    // A list that is a dictionary rather than an array configures nobody.
    useBundleWith({{"rararPlugins.cfg", ns::Value::dictionary({{"name", ns::Value("RecordingPlugin")}})}});
    plugs.startManager();
    EXPECT_TRUE(plugs.getAllConfigedPlugs().empty());
}

// A plug-in hears only the hooks it says it offers, even one it would take.
TEST_F(AggregatorFacade, AHookReachesOnlyPluginsThatOfferIt) {
    PlugManager& plugs = PlugManager::sharedInstance();
    // Limits the recorder to one hook; the other hooks below and the named call go unheard.
    plugin.offered = std::set<std::string, std::less<>>{"loginDone:"};
    plugin.heard.clear();
    plugs.willLogin({});
    plugs.loginDone({});
    plugs.checkLoginResult({});
    // The named call still answers 0 although the plug-in hears nothing.
    EXPECT_EQ(facade.callPlug("recorder", {ns::Value("x")}), 0);
    // Puts the offered set back to unset, as every other test runs with it.
    plugin.offered.reset();
    ASSERT_EQ(plugin.heard.size(), 1u);
    EXPECT_EQ(plugin.heard[0].first, "loginDone:");
}

TEST_F(AggregatorFacade, RealNamePaymentLimitByAgeAndAmount) {
    // A stored checkPayTime of 1 turns on the monthly payment check against the server.
    ns::UserDefaults::standardUserDefaults().setObject(
        ns::Value::dictionary({{"realname", ns::Value::dictionary({{"checkPayTime", ns::Value(1)}})}}),
        "KEY_AntiIndulge_KEY");
    // With "realNameInfo" offered, the adapter's real-name dictionary, age included, is what the
    // facade reads.
    channel->offered.insert("realNameInfo");
    // Names the anti-addiction plug-in; the later rows remove or spoil this name.
    state.channelCfg =
        ns::Value::dictionary({{"rararplugin_antiIndulge_iOS_default", ns::Value("AntiIndulge")}});
    // Every edge of every band: the age bounds, the amount and the month's total on both sides.
    struct Case {
        int age;
        float amount;
        // The month's total the server reports through its "paydata" reply.
        long long paidThisMonth;
        bool allowed;
    } cases[] = {
        {-1, 648, 5000, true}, {-2, 1, 0, false},     {7, 1, 0, false},       {8, 50, 200, true},
        {12, 50, 200, true},   {12, 50.5f, 0, false}, {12, 6, 201, false},    {15, 50, 200, true},
        {15, 60, 0, false},    {15, 6, 300, false},   {16, 100, 400, true},   {16, 1, 401, false},
        {17, 100, 400, true},  {17, 101, 0, false},   {17, 648, 5000, false}, {18, 648, 5000, true},
    };
    for (const Case& c : cases) {
        channel->boughtOrders.clear();
        plugin.heard.clear();
        channel->realName = {{"age", ns::Value(c.age)}, {"realName", ns::Value(true)}};
        server->replies["paydata"] = ns::Value::dictionary(
            {{"data", ns::Value::dictionary({{"amount", ns::Value(c.paidThisMonth)}})}});
        auto order = DARIRedudERIPayOrderInfo::info();
        order->amount = c.amount;
        // Calls the anti-addiction step directly with a fixed order id and the converted product
        // and role.
        facade.payAntiIndulge("A-1", facade.getProductInfoWithInfo(order),
                              facade.getChannelRoleInfoWith(role("r1")), order);
        // The check waits on the server, so the loop runs until either the cashier opens or the
        // plug-in is shown the refusal.
        ASSERT_TRUE(ns::RunLoop::runUntil(
            [&] { return !channel->boughtOrders.empty() || plugin.count("showPayAntiIndulge:") == 1; }, 5))
            << c.age;
        EXPECT_EQ(channel->boughtOrders.size(), c.allowed ? 1u : 0u) << c.age << " " << c.amount;
    }
    // Without the anti-addiction plug-in (none named, an empty name, a name that is no text) a refused
    // purchase goes through after all.
    channel->realName = {{"age", ns::Value(12)}, {"realName", ns::Value(true)}};
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 500;
    // No plug-in name, an empty name, and a name that is a number.
    const ns::Value plugins[] = {
        ns::Value(ns::Dictionary()),
        ns::Value::dictionary({{"rararplugin_antiIndulge_iOS_default", ns::Value("")}}),
        ns::Value::dictionary({{"rararplugin_antiIndulge_iOS_default", ns::Value(1)}})};
    for (const ns::Value& config : plugins) {
        state.channelCfg = config;
        channel->boughtOrders.clear();
        plugin.heard.clear();
        facade.payAntiIndulge("A-2", facade.getProductInfoWithInfo(order),
                              facade.getChannelRoleInfoWith(role("r1")), order);
        ASSERT_TRUE(
            ns::RunLoop::runUntil([&] { return !channel->boughtOrders.empty(); }, testkit::kShortWait))
            << config.description();
        // None of these asks the plug-in; each opens the cashier instead.
        EXPECT_EQ(plugin.count("showPayAntiIndulge:"), 0u) << config.description();
    }
    // Unless the server's rule says "1", every purchase goes straight to the channel, without asking
    // the server what was paid.
    state.channelCfg =
        ns::Value::dictionary({{"rararplugin_antiIndulge_iOS_default", ns::Value("AntiIndulge")}});
    // Rules that are missing, 0, "0", 2 or empty; none is the 1 stored at the start.
    const ns::Value rules[] = {ns::Value(), ns::Value(0), ns::Value("0"), ns::Value(2), ns::Value("")};
    for (const ns::Value& checkPayTime : rules) {
        ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
        if (checkPayTime.isNil())
            defaults.removeObjectForKey("KEY_AntiIndulge_KEY");
        else
            defaults.setObject(ns::Value::dictionary(
                                   {{"realname", ns::Value::dictionary({{"checkPayTime", checkPayTime}})}}),
                               "KEY_AntiIndulge_KEY");
        channel->boughtOrders.clear();
        server->calls.clear();
        facade.payAntiIndulge("A-3", facade.getProductInfoWithInfo(order),
                              facade.getChannelRoleInfoWith(role("r1")), order);
        // Checked without running the loop, so the purchase is handed over at once.
        EXPECT_EQ(channel->boughtOrders, (std::vector<std::string>{"A-3"})) << checkPayTime.description();
        EXPECT_TRUE(server->calls.empty()) << checkPayTime.description();
    }
    // Without a channel adapter there is no cashier to open.
    setChannelAdapter(nullptr);
    // The channel object outlives its removal, so the count taken here shows that nothing more was
    // bought.
    const std::size_t bought = channel->boughtOrders.size();
    facade.payAntiIndulge("A-4", facade.getProductInfoWithInfo(order),
                          facade.getChannelRoleInfoWith(role("r1")), order);
    EXPECT_EQ(channel->boughtOrders.size(), bought);
    // Clears the rule this test stored.
    ns::UserDefaults::standardUserDefaults().removeObjectForKey("KEY_AntiIndulge_KEY");
}

TEST_F(AggregatorFacade, PushTokenReachesTheDeviceFactsAndThePlugins) {
    // Raw token bytes as the app delegate would pass them.
    const ns::Data token{0xab, 0xcd, 0xef, 0x12, 0x34, 0x56, 0x78, 0x90};
    // The adapter does not offer this delegate call, yet the token still goes to the device facts
    // and the plug-ins.
    EXPECT_EQ(DARIRedudERI_Extend::application_didRegisterForRemoteNotificationsWithDeviceToken(
                  facade, nullptr, token),
              kRararResultNotOffered);
    // The device facts keep the token in the text form shown, which is what device_pushToken holds
    // afterwards.
    EXPECT_EQ(QMDevice::sharedInstance().device_pushToken, "q83vEjRWeJA=");
    ASSERT_EQ(plugin.count("registeredPushToken:"), 1u);
    // Plug-ins get the raw bytes, not the text form.
    EXPECT_EQ(plugin.heard.back().second[1], ns::Value(token));

    // With no channel configuration, the first argument becomes null but keeps its slot.
    state.channelCfg = ns::Value();
    DARIRedudERI_Extend::application_didRegisterForRemoteNotificationsWithDeviceToken(facade, nullptr, token);
    const ns::Array& args = plugin.heard.back().second;
    ASSERT_EQ(args.size(), 2u) << "the token keeps its place without a configuration";
    EXPECT_TRUE(args[0].isNull());
}

// A refused check ends the channel session too, unless its error id is 30001 (the login-disable
// prompt takes over) or is no integer at all.
TEST_F(AggregatorFacade, ARefusedLoginCheckLogsTheChannelOutByItsErrorId) {
    // Integer ids and integer strings, "-7" among them, log out unless they are 30001; "-", the
    // empty string, "12x" and a missing id never log out.
    const std::pair<ns::Value, bool> cases[] = {
        {ns::Value(20001), true},  {ns::Value("20001"), true},  {ns::Value("-7"), true},
        {ns::Value(30001), false}, {ns::Value("30001"), false}, {ns::Value("-"), false},
        {ns::Value(""), false},    {ns::Value("12x"), false},   {ns::Value(), false},
    };
    state.addPlatformNotifications();
    // Observing twice would deliver each login report twice and count two logouts; the single
    // count below rules that out.
    state.addPlatformNotifications();  // a second call observes nothing twice
    for (const auto& [id, logsOut] : cases) {
        SCOPED_TRACE(id.description());
        server->replies["checklogin"] = ns::Value::dictionary(
            {{"result", ns::Value(false)},
             {"error", ns::Value::dictionary({{"id", id}, {"message", ns::Value("refused")}})}});
        channel->calls.clear();
        bool heard = false;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPLoginNotification, nullptr, [&](const ns::Notification&) { heard = true; });
        // A channel login with error 0 starts the server check, whose reply is the refusal set
        // above; the game then hears the outcome on its own notification.
        ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCLoginNotification, nullptr,
                                                                     {{"error", ns::Value(0)}});
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return heard; }, testkit::kShortWait));
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        // Only the adapter's logout call is counted; the calls list is cleared per row, so rows do
        // not add up.
        EXPECT_EQ(std::count(channel->calls.begin(), channel->calls.end(), "logout"), logsOut ? 1 : 0);
    }
}

// Only the server issues the user token, and a login names its user: an accepted check without
// either fails the login.
TEST_F(AggregatorFacade, ALoginCheckWithoutAUserOrAUserTokenFailsTheLogin) {
    // Wraps the data in an accepted reply.
    auto accepted = [](ns::Value data) {
        return ns::Value::dictionary({{"result", ns::Value(true)}, {"data", std::move(data)}});
    };
    const struct {
        const char* what;
        ns::Value reply;
        // The code the game must hear: 0 on success, -3 on any failed check.
        int error;
    } cases[] = {
        {"token issued",
         accepted(ns::Value::dictionary({{"uid", ns::Value("u1")}, {"user_token", ns::Value("T")}})), 0},
        {"no token", accepted(ns::Value::dictionary({{"uid", ns::Value("u1")}})), -3},
        {"empty token",
         accepted(ns::Value::dictionary({{"uid", ns::Value("u1")}, {"user_token", ns::Value("")}})), -3},
        {"no data", ns::Value::dictionary({{"result", ns::Value(true)}}), -3},
        {"no uid", accepted(ns::Value::dictionary({{"user_token", ns::Value("T")}})), -3},
        {"empty uid",
         accepted(ns::Value::dictionary({{"uid", ns::Value("")}, {"user_token", ns::Value("T")}})), -3},
        {"null uid",
         accepted(ns::Value::dictionary({{"uid", ns::Value::null()}, {"user_token", ns::Value("T")}})), -3},
        {"numeric uid",
         accepted(ns::Value::dictionary({{"uid", ns::Value(1001)}, {"user_token", ns::Value("T")}})), 0},
        {"unanswered", ns::Value(), -3},
        {"refused, though with a token",
         ns::Value::dictionary(
             {{"result", ns::Value(false)},
              {"data", ns::Value::dictionary({{"uid", ns::Value("u1")}, {"user_token", ns::Value("T")}})}}),
         -3},
    };
    state.addPlatformNotifications();
    // The plug-in's heard list grows across rows, so the search below reads from the back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->replies["checklogin"] = c.reply;
        std::vector<ns::Dictionary> heard;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPLoginNotification, nullptr,
            [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
        ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCLoginNotification, nullptr,
                                                                     {{"error", ns::Value(0)}});
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !heard.empty(); }, testkit::kShortWait));
        EXPECT_EQ(heard[0]["error"].intValue(), c.error);
        // The token and uid reach the game only on success; a failed check carries neither.
        EXPECT_EQ(heard[0].contains("user_token"), c.error == 0);
        EXPECT_EQ(heard[0].contains("uid"), c.error == 0);
        ASSERT_GE(plugin.count("checkLoginResult:"), 1u);
        auto check = std::find_if(plugin.heard.rbegin(), plugin.heard.rend(),
                                  [](const auto& h) { return h.first == "checkLoginResult:"; });
        // The plug-ins get a dictionary even when the server gave no reply.
        EXPECT_TRUE(check->second[1].isDictionary()) << "the plug-ins always get a reply";
        ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

namespace {

// Lets the channel report a login and waits for what the game hears of its check.
ns::Dictionary loginChecked(TestServer& server, const ns::Value& reply) {
    // Sets the server's reply, then reports a successful channel login so the check runs.
    server.replies["checklogin"] = reply;
    std::vector<ns::Dictionary> heard;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPLoginNotification, nullptr, [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
    ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCLoginNotification, nullptr,
                                                                 {{"error", ns::Value(0)}});
    // EXPECT rather than ASSERT, so a timeout still reaches the cleanup and returns an empty
    // dictionary the caller's checks will fail on.
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return !heard.empty(); }, testkit::kShortWait));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    // Only the first notice is returned.
    return heard.empty() ? ns::Dictionary() : heard[0];
}

ns::Value acceptedLogin(ns::Dictionary extra) {
    // uid and token are set after the extra fields, so the extras cannot override them.
    extra.set("uid", ns::Value("u1"));
    extra.set("user_token", ns::Value("T"));
    return ns::Value::dictionary({{"result", ns::Value(true)}, {"data", ns::Value(std::move(extra))}});
}

}  // namespace

// A verified login changes only the server flags it carries, and shows the tool bar only when the
// adapter offers one; a logout hides it likewise.
TEST_F(AggregatorFacade, AVerifiedLoginKeepsTheFlagsItDoesNotCarry) {
    state.addPlatformNotifications();
    // Flags set by hand, to see which ones a verified login replaces.
    state.rararOnlyFlag = true;
    state.rararOnlyName = "earlier";
    state.stopCreateRole = true;
    state.stopCreateTime = "1690000000";
    auto count = [&](const char* call) {
        return std::count(channel->calls.begin(), channel->calls.end(), call);
    };

    // This reply carries only a null stopCreateRole.
    EXPECT_EQ(loginChecked(*server, acceptedLogin({{"stopCreateRole", ns::Value::null()}}))["error"],
              ns::Value(0));
    // The rararonly flag and name are untouched by a login that does not carry them.
    EXPECT_TRUE(state.rararOnlyFlag);
    EXPECT_EQ(state.rararOnlyName, "earlier");
    // A null stopCreateRole leaves the flag as it was.
    EXPECT_TRUE(state.stopCreateRole);
    // Yet the stop time reads "0" after this login, though the reply named none.
    EXPECT_EQ(state.stopCreateTime, "0");
    // The tool bar is not offered yet, so none is shown.
    EXPECT_EQ(count("showToolBar:"), 0);

    channel->offered.insert("showToolBar:");
    // This login carries every flag: rararonly 0, a plug-in name, stopCreateRole 0 and an empty
    // stop time.
    EXPECT_EQ(loginChecked(*server, acceptedLogin({{"rararonly", ns::Value(0)},
                                                   {"rararOnlyPluginName", ns::Value("only")},
                                                   {"stopCreateRole", ns::Value(0)},
                                                   {"stopCreateTime", ns::Value("")}}))["error"],
              ns::Value(0));
    EXPECT_FALSE(state.rararOnlyFlag);
    EXPECT_EQ(state.rararOnlyName, "only");
    EXPECT_FALSE(state.stopCreateRole);
    EXPECT_EQ(state.stopCreateTime, "0") << "an empty stop time is none";
    // Now offered, the tool bar is shown once for this login.
    EXPECT_EQ(count("showToolBar:"), 1);

    // One logout per pass; hideToolBar is offered from the second pass on, and the count is never
    // reset, so it grows only in that pass.
    for (bool offered : {false, true}) {
        if (offered) channel->offered.insert("hideToolBar");
        ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCLogoutNotification, nullptr, {});
        // The logout is handled on the run loop, so the loop is drained before counting.
        ns::RunLoop::runUntilIdle();
        EXPECT_EQ(count("hideToolBar"), offered ? 1 : 0);
    }
}

// The game hears how its login check ended even when no channel adapter is installed.
TEST_F(AggregatorFacade, ALoginCheckWithoutAChannelAdapterStillEnds) {
    state.addPlatformNotifications();
    // Removed after the notifications are registered, so the check runs with no adapter to log
    // out.
    setChannelAdapter(nullptr);
    const ns::Value refused = ns::Value::dictionary(
        {{"result", ns::Value(false)},
         {"error", ns::Value::dictionary({{"id", ns::Value(20001)}, {"message", ns::Value("refused")}})}});
    // Id 20001 would log out through an adapter; without one the game still hears -3.
    EXPECT_EQ(loginChecked(*server, refused)["error"], ns::Value(-3));
    // An accepted check still passes the uid on to the game.
    ns::Dictionary accepted = loginChecked(*server, acceptedLogin({}));
    EXPECT_EQ(accepted["error"], ns::Value(0));
    EXPECT_EQ(accepted["uid"], ns::Value("u1"));
}

// A failed channel login reaches the game with its code mapped, and is never verified.
TEST_F(AggregatorFacade, AChannelLoginFailureReachesTheGameAsItsCode) {
    // Channel codes -3, -4, -20, -21 and -22 map as listed; every other code, the positive 1
    // included, becomes -1.
    const std::pair<int, int> cases[] = {
        {-3, -2}, {-4, -10}, {-20, -20}, {-21, -301}, {-22, -302},
        {-2, -1}, {-5, -1},  {-19, -1},  {-23, -1},   {1, -1},
    };
    state.addPlatformNotifications();
    for (const auto& [channelCode, gameCode] : cases) {
        std::vector<ns::Dictionary> heard;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPLoginNotification, nullptr,
            [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
        // A non-zero channel error fails the login.
        ns::NotificationCenter::defaultCenter().postNotificationName(kVoraQCLoginNotification, nullptr,
                                                                     {{"error", ns::Value(channelCode)}});
        // The failure is posted during the channel's own notification, so the observer can go
        // before any run loop turn and the single notice is already recorded.
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        ASSERT_EQ(heard.size(), 1u) << channelCode;
        EXPECT_EQ(heard[0]["error"], ns::Value(gameCode)) << channelCode;
        // Every failure carries the same message, whatever the code.
        EXPECT_EQ(heard[0]["msg"], ns::Value("login fail")) << channelCode;
    }
    // Drains the loop so a server check queued by any row would show in the calls list.
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(server->calls.empty()) << "a failed channel login is not verified";
}

// Session ids and tokens reach the log only as their length, wherever they stand in a login's
// report, its check's reply or a logout's report.
TEST_F(AggregatorFacade, TheLoginLogsHoldNoToken) {
    // Lengths: "top-token-1" has 11 characters, "nested-session-2" 16, "listed-token-3" 14 and
    // "reply-token-4" 13; the last two secrets have 14 and 16 and share those markers.
    const char* const secrets[] = {"top-token-1",   "nested-session-2", "listed-token-3",
                                   "reply-token-4", "reply-listed-5",   "logout-session-6"};
    state.addPlatformNotifications();
    // Started before any login traffic, so every line written below is captured.
    ns::LogCapture log(true);
    // The reply hides one token under "user_token" and one session id inside a list of
    // dictionaries.
    server->replies["checklogin"] = ns::Value::dictionary(
        {{"result", ns::Value(true)},
         {"data", ns::Value::dictionary({{"uid", ns::Value("u1")},
                                         {"user_token", ns::Value(secrets[3])},
                                         {"devices", ns::Value::array({ns::Value::dictionary(
                                                         {{"session_id", ns::Value(secrets[4])}})})}})}});
    std::vector<ns::Dictionary> heard;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPLoginNotification, nullptr, [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
    // The channel's report hides secrets at the top level, nested in a dictionary, and inside a
    // list beside a plain string.
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kVoraQCLoginNotification, nullptr,
        {{"error", ns::Value(0)},
         {"token", ns::Value(secrets[0])},
         {"extInfo", ns::Value::dictionary({{"sessionId", ns::Value(secrets[1])}})},
         {"accounts", ns::Value::array({ns::Value("plain"),
                                        ns::Value::dictionary({{"user_token", ns::Value(secrets[2])}})})}});
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !heard.empty(); }, testkit::kShortWait));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    // The masking applies only to the log; the game's notice still carries the token whole.
    EXPECT_EQ(heard[0]["user_token"], ns::Value(secrets[3])) << "the game still gets its token";
    // The logout report hides a session id inside a list.
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kVoraQCLogoutNotification, nullptr,
        {{"users", ns::Value::array({ns::Value::dictionary({{"sessionId", ns::Value(secrets[5])}})})}});
    ns::RunLoop::runUntilIdle();

    // Makes sure the login line was logged at all, so the absence checks below cannot pass on an
    // empty log.
    ASSERT_TRUE(log.contains("QKLog:channelloginresult="));
    for (const char* secret : secrets) EXPECT_FALSE(log.contains(secret)) << secret;
    for (const char* length : {"<11 chars>", "<16 chars>", "<14 chars>", "<13 chars>"})
        EXPECT_TRUE(log.contains(length)) << length;
}

// Alerts go to the key window, else the delegate's window, else the frontmost normal-level window.
TEST_F(AggregatorFacade, TheNoticeWindowIsTheKeyThenTheDelegatesThenTheFrontNormalOne) {
    ui::Application& app = ui::Application::sharedApplication();
    // The app's delegate is shared, so it is put back at the end.
    const std::shared_ptr<ui::ApplicationDelegate> earlier = app.delegate;
    auto window = [](ui::Float level) {
        auto w = std::make_shared<ui::Window>();
        w->windowLevel = level;
        return w;
    };
    struct Case {
        const char* what;
        bool key;                            // the first window is the key window
        std::optional<bool> delegateWindow;  // a delegate, with or without a window of its own
        std::vector<ui::Float> levels;
        // Negative values pick the delegate's window or none, since neither has a place in
        // windows.
        int chosen;  // index of the window taken (-1: the delegate's, -2: none)
    } cases[] = {
        {"key window", true, true, {ui::WindowLevelNormal}, 0},
        {"the delegate's", false, true, {ui::WindowLevelNormal}, -1},
        {"delegate without a window", false, false, {ui::WindowLevelNormal}, 0},
        {"normal behind an alert", false, std::nullopt, {ui::WindowLevelNormal, ui::WindowLevelAlert}, 0},
        {"alert behind a normal", false, std::nullopt, {ui::WindowLevelAlert, ui::WindowLevelNormal}, 1},
        {"two normal", false, std::nullopt, {ui::WindowLevelNormal, ui::WindowLevelNormal}, 1},
        {"only an alert", false, std::nullopt, {ui::WindowLevelAlert}, -2},
        {"none", false, std::nullopt, {}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The delegate's window comes first: behind every other normal one.
        std::shared_ptr<ui::Window> own;
        // The own window is made first only when the delegate is to have one; a delegate without a
        // window holds null.
        if (c.delegateWindow.value_or(false)) own = window(ui::WindowLevelNormal);
        std::vector<std::shared_ptr<ui::Window>> windows;
        for (ui::Float level : c.levels) windows.push_back(window(level));
        if (c.key) windows[0]->makeKeyAndVisible();
        // A set value installs a delegate, with or without a window; no value leaves the app with
        // no delegate at all.
        if (c.delegateWindow) {
            app.delegate = std::make_shared<ui::ApplicationDelegate>();
            app.delegate->window = own;
        } else {
            app.delegate = nullptr;
        }
        // Maps the row's index to the window it expects: an index into windows, the delegate's own
        // window, or null.
        std::shared_ptr<ui::Window> expected = c.chosen >= 0    ? windows[c.chosen]
                                               : c.chosen == -1 ? own
                                                                : nullptr;
        EXPECT_EQ(state.baseGetCurrentShowWindow(), expected);
    }
    app.delegate = earlier;
}

// A refused order is logged with the server's message, or with a network fault when it gives none.
TEST_F(AggregatorFacade, ARefusedOrderLogsTheServersMessageOrANetworkFault) {
    // Builds a refusal reply, with an error entry only when one is given.
    auto refusal = [](ns::Value error) {
        ns::Dictionary reply{{"result", ns::Value(false)}};
        if (!error.isNil()) reply.set("error", error);
        return ns::Value(std::move(reply));
    };
    // A non-empty server message is logged after the fixed prefix; a missing id does not matter. A
    // message that is missing or empty, no error at all, or no reply all log the fixed fallback
    // text instead.
    const std::pair<ns::Value, const char*> cases[] = {
        {refusal(ns::Value::dictionary({{"id", ns::Value(1000)}, {"message", ns::Value("库存不足")}})),
         "QKLog:下单失败，库存不足"},
        {refusal(ns::Value::dictionary({{"id", ns::Value(1000)}})), "QKLog:下单失败，网络故障"},
        {refusal(ns::Value::dictionary({{"message", ns::Value("")}})), "QKLog:下单失败，网络故障"},
        {refusal(ns::Value()), "QKLog:下单失败，网络故障"},
        {ns::Value(), "QKLog:下单失败，网络故障"},
    };
    for (const auto& [reply, logged] : cases) {
        SCOPED_TRACE(reply.description());
        server->replies["order"] = reply;
        bool posted = false;
        auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kVoraQPNotiRecharge, nullptr, [&](const ns::Notification&) { posted = true; });
        // A fresh capture per row, so one row's log line cannot satisfy the next.
        ns::LogCapture log(true);
        auto order = DARIRedudERIPayOrderInfo::info();
        order->amount = 6.0f;
        facade.payOrderInfo(order, role("r1"));
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return posted; }, testkit::kShortWait));
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        // The logged text must contain the expected prefix and reason.
        EXPECT_TRUE(log.contains(logged));
    }
}
