// Plug-ins: the shipped plug-in list, the login-disable plug-in's alerts and exits, and the alert
// tool's texts.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "aggregator/core/SDKCooperater.h"
#include "aggregator/plugins/AlertTool.h"
#include "aggregator/plugins/LoginDisablePrompt.h"
#include "aggregator/plugins/PlugManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/aggregator/TestPlugin.h"

namespace {

// The fixture sets up a manual clock, an exit handler that records the code instead of quitting, a
// visible key window whose root controller can host alerts, and the plug-in manager loaded from
// the shipped list.
class AggregatorPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        // Alerts settle on the manual clock: a loaded machine cannot stretch their transitions.
        ns::Clock::useManualClock();
        // Exits are recorded rather than performed, so a test can check that the exit comes only
        // after the player confirms.
        ui::Application::setExitHandler([this](int code) { exitCode = code; });
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        PlugManager::sharedInstance().startManager();  // the shipped list
    }
    void TearDown() override {
        ui::Application::setExitHandler({});
        ns::Clock::useRealClock();
    }

    // Builds a failed result carrying an error id and message, the shape that checkLoginResult and
    // rararGetOrderResult read.
    static ns::Value reply(ns::Value id, const char* message) {
        return ns::Value::dictionary(
            {{"result", ns::Value(false)},
             {"error", ns::Value::dictionary({{"id", std::move(id)}, {"message", ns::Value(message)}})}});
    }
    // The message of the alert on screen, if any.
    static std::optional<std::string> alertMessage() {
        // Lets a pending presentation finish on the manual clock before looking. No alert gives
        // nullopt; an alert without a message gives an empty string.
        ui::driver::settle(1);
        auto alert = ui::driver::presentedAlert();
        if (!alert) return std::nullopt;
        return alert->message.value_or("");
    }

    kxtest::SavedDeviceProfile profile;  // a test may play an older system
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::optional<int> exitCode;
    // This configuration is the first element of every hook's argument list below.
    ns::Value config = ns::Value::dictionary({{"channel_type", ns::Value("977")}});
};

}  // namespace

TEST_F(AggregatorPlugins, ShippedListLoadsTheLoginDisablePlugin) {
    // The shipped list holds exactly one plug-in, which must be a LoginDisablePrompt.
    auto plugins = PlugManager::sharedInstance().getAllConfigedPlugs();
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginDisablePrompt>(plugins[0]));
    EXPECT_EQ(PlugManager::sharedInstance().getPlugsOfName("LoginDisablePrompt").size(), 1u);
    // A name that is not in the shipped list gives an empty list rather than a failure.
    EXPECT_TRUE(PlugManager::sharedInstance().getPlugsOfName("CustomerServiceIOS").empty());
}

TEST_F(AggregatorPlugins, LoginDisabledByTheServerShowsItsMessageAndExitsOnConfirmation) {
    // The error id is given once as a number and once as a string; both must disable login.
    for (ns::Value id : {ns::Value(30001), ns::Value("30001")}) {
        // Cleared on each pass, so the second pass can't pass on the first pass's exit.
        exitCode.reset();
        PlugManager::sharedInstance().checkLoginResult({config, reply(id, "账号已被封禁")});
        ASSERT_EQ(alertMessage(), std::optional<std::string>("账号已被封禁")) << id.description();
        EXPECT_FALSE(exitCode) << "the application waits for the player";
        ASSERT_TRUE(ui::driver::answerAlert("确定"));
        EXPECT_EQ(exitCode, std::optional<int>(0)) << id.description();
    }
    // A different error id, and a call without any reply, must leave no alert.
    PlugManager::sharedInstance().checkLoginResult({config, reply(ns::Value(30002), "其他错误")});
    PlugManager::sharedInstance().checkLoginResult({config});
    EXPECT_FALSE(alertMessage());
}

TEST_F(AggregatorPlugins, RefusedOrderShowsTheMessageAndPlaysOn) {
    // A refused order with id 1000 shows the server's message, but confirming it must not exit.
    PlugManager::sharedInstance().rararGetOrderResult({config, reply(ns::Value(1000), "商品已下架")});
    ASSERT_EQ(alertMessage(), std::optional<std::string>("商品已下架"));
    ASSERT_TRUE(ui::driver::answerAlert("确定"));
    EXPECT_FALSE(exitCode);
    // Any other id shows nothing.
    PlugManager::sharedInstance().rararGetOrderResult({config, reply(ns::Value(1001), "x")});
    EXPECT_FALSE(alertMessage());
}

TEST_F(AggregatorPlugins, RolesCreatedAfterTheStopTimeAreRefused) {
    // The stop time comes as a string here and as a number in the other results; both forms are
    // read.
    const ns::Value stop =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value("1690000000")}})}});
    const ns::Value stopWithMessage =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value(1690000000)}})},
                               {"error", ns::Value::dictionary({{"message", ns::Value("停服维护")}})}});
    const ns::Value stopWithEmptyMessage =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value(1690000000)}})},
                               {"error", ns::Value::dictionary({{"message", ns::Value("")}})}});
    const ns::Value stopWithNumericMessage =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value(1690000000)}})},
                               {"error", ns::Value::dictionary({{"message", ns::Value(42)}})}});
    // A stop time before the epoch: every role made since would be refused, yet one without its
    // creation time is not checked at all.
    const ns::Value stopBeforeTheEpoch =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value(-1)}})}});
    const ns::Value noStop =
        ns::Value::dictionary({{"data", ns::Value::dictionary({{"created_at", ns::Value("0")}})}});
    struct Case {
        const char* what;
        ns::Value result;
        const char* created;
        std::optional<std::string> message;
    } cases[] = {
        {"created at the stop", stop, "1690000000",
         "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。"},
        {"created later, server's text", stopWithMessage, "1690000500", "停服维护"},
        {"created later, empty server text", stopWithEmptyMessage, "1690000001",
         "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。"},
        {"created later, server text no text", stopWithNumericMessage, "1690000001",
         "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。"},
        {"created a second earlier", stop, "1689999999", std::nullopt},
        {"no creation time", stop, "0", std::nullopt},
        {"no creation time, stop before the epoch", stopBeforeTheEpoch, "0", std::nullopt},
        {"no stop time", noStop, "1690000000", std::nullopt},
    };
    // A role created at or after the stop time is refused, with the server's message when it is a
    // non-empty string and the default text otherwise. A creation time of "0" or a stop of "0"
    // checks nothing, even with a negative stop.
    for (const Case& c : cases) {
        exitCode.reset();
        PlugManager::sharedInstance().comfirmAbleCreatRoleWithResult(
            {config, c.result, ns::Value(c.created)});
        ASSERT_EQ(alertMessage(), c.message) << c.what;
        // Rows without an alert have nothing to confirm and no exit to check.
        if (!c.message) continue;
        ASSERT_TRUE(ui::driver::answerAlert("确定"));
        EXPECT_EQ(exitCode, std::optional<int>(0)) << c.what;
    }
}

TEST_F(AggregatorPlugins, OlderSystemsShowTheLegacyAlertWhoseButtonDoesNothing) {
    // profile here is a local copy that shadows the fixture's saved profile, which remains the
    // copy the fixture keeps.
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // Version 7.1 makes the plug-in take the legacy alert view instead of the alert controller.
    profile.systemVersion = "7.1";
    dev::DeviceProfile::setCurrent(profile);
    PlugManager::sharedInstance().checkLoginResult({config, reply(ns::Value(30001), "账号已被封禁")});
    auto alerts = ui::AlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message, std::optional<std::string>("账号已被封禁"));
    // On the legacy alert, the button dismisses without exiting, unlike the controller alert for
    // the same reply.
    ASSERT_TRUE(alerts[0]->tapButtonWithTitle("确定"));
    EXPECT_FALSE(exitCode);
}

// The aggregator's notices show on systems of version 8.0 or later only.
TEST_F(AggregatorPlugins, NoticesShowFromVersion8On) {
    for (const auto& [version, shown] :
         {std::pair{"7.1", false}, std::pair{"8.0", true}, std::pair{"12.4", true}}) {
        // The device profile is changed in place for each version; the fixture's saved profile
        // keeps the one that came before.
        dev::DeviceProfile device = dev::DeviceProfile::current();
        device.systemVersion = version;
        dev::DeviceProfile::setCurrent(device);
        presentAggregatorNotice("设备已被禁用");
        EXPECT_EQ(alertMessage(), shown ? std::optional<std::string>("设备已被禁用") : std::nullopt)
            << version;
        // Notices never fall back to the legacy alert view, so on 7.1 nothing at all is shown.
        EXPECT_TRUE(ui::AlertView::visibleAlertViews().empty()) << version;
        if (shown) ASSERT_TRUE(ui::driver::answerAlert("确定")) << version;
    }
}

TEST_F(AggregatorPlugins, AnAlertsButtonsTellTheActionWhichWasTapped) {
    // The indices passed to the action follow the order of the button titles: the first title is 0
    // and the second is 1.
    for (const auto& [title, index] : {std::pair{"取消", 0L}, std::pair{"确定", 1L}}) {
        std::optional<long> tapped;
        AlertTool::showAlertArrayWith(window->rootViewController(), "提示", "继续吗",
                                      [&](long i) { tapped = i; }, {"取消", "确定"});
        ASSERT_EQ(alertMessage(), std::optional<std::string>("继续吗"));
        ASSERT_TRUE(ui::driver::answerAlert(title));
        EXPECT_EQ(tapped, std::optional<long>(index)) << title;
    }
}

TEST_F(AggregatorPlugins, AnAlertWithoutAControllerIsNotShown) {
    // A null controller and a null action leave nothing on screen.
    AlertTool::showAlertArrayWith(nullptr, "提示", "无处可放", nullptr, {"确定"});
    EXPECT_FALSE(alertMessage());
}

// The manager offers every hook it forwards to the plug-ins, and nothing else.
TEST(AggregatorPlugManager, OffersExactlyTheHooksItForwards) {
    // Hook names are matched exactly, including the trailing colon, so willInit without a colon is
    // not offered. logout: and the empty name are not forwarded at all.
    const std::pair<const char*, bool> cases[] = {
        {"callPlugParams:", true},
        {"willInit:", true},
        {"initDone:", true},
        {"willLogin:", true},
        {"loginDone:", true},
        {"willRecharge:", true},
        {"willRechargeOrdered:", true},
        {"rechargeOver:", true},
        {"createRoleInfo:", true},
        {"enterGameRoleInfo:", true},
        {"updateRoleInfo:", true},
        {"registeredPushToken:", true},
        {"checkLoginResult:", true},
        {"rararGetOrderResult:", true},
        {"comfirmAbleCreatRoleWithResult:", true},
        {"showPayAntiIndulge:", true},
        {"willInit", false},
        {"logout:", false},
        {"", false},
    };
    for (const auto& [hook, offered] : cases)
        EXPECT_EQ(PlugManager::sharedInstance().respondsTo(hook), offered) << hook;
}

TEST(AggregatorAlertTool, CodeTexts) {
    // A code may be a number or a string. A code without its own text, such as 5, gives back the
    // server's message.
    const std::pair<ns::Value, std::string> cases[] = {
        {ns::Value(-1104), "您已成功参与该活动"},
        {ns::Value("-1"), "密码错误"},
        {ns::Value(-100), "不支持该操作"},
        {ns::Value(-1300), "查询数据为空"},
        {ns::Value(5), "服务器的话"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(AlertTool::showAlertStringWihtCode({{"code", code}, {"message", ns::Value("服务器的话")}}),
                  text)
            << code.description();
}
