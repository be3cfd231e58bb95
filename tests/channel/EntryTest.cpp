// The channel SDK's entry operations: start-up and the update check, the login and payment entries,
// logout, role reports, return URLs and the orientation mask.
#include <gtest/gtest.h>

#include "channel/core/QVSdkInitUtil.h"
#include "channel/core/QVUpdateView.h"
#include "channel/core/QVmsSDK.h"
#include "channel/screens/login/QVLoginVC.h"
#include "platform/network/URLCache.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/Restore.h"
#include "tests/channel/ChannelServerFixture.h"

namespace {

// Counts only the window's direct subviews that are update overlays; an overlay nested inside
// another view would not be counted.
std::size_t overlaysOn(const std::shared_ptr<ui::Window>& window) {
    std::size_t count = 0;
    for (const auto& view : window->subviews())
        count += std::dynamic_pointer_cast<QVUpdateView>(view) ? 1 : 0;
    return count;
}

}  // namespace

class ChannelEntry : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        window = std::make_shared<ui::Window>();
        // Making it key matters: with no key window the overlay is dropped, as
        // NoKeyWindowDropsTheOverlay shows.
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // A login window the entry opened is closed, as the end of a sign-in closes it: the next test
        // starts without windows.
        if (auto login = QVLoginVC::shownScreen()) {
            login->goBackToPreviousWindow();
            // Closing may finish on a later turn of the loop, so the teardown waits for it up to
            // the short limit; a timeout is recorded but teardown still goes on.
            EXPECT_TRUE(testkit::spinUntil([] { return !QVLoginVC::shownScreen(); }, testkit::kShortWait));
        }
        ChannelServerFixture::TearDown();
    }
    // Waits for a task completion newer than the count taken before the call, so a completion left
    // over from an earlier step cannot satisfy it. A fatal ASSERT here ends only this helper, not
    // the calling test.
    void launch() {
        int before = finished_;
        QVmsSDK::didFinishLaunching();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return finished_ > before; }, testkit::kLongWait));
        ns::RunLoop::runUntilIdle();  // the reply's handlers may run after the task's notice
    }
    std::shared_ptr<ui::Window> window;
};

// The expected capacities are 4 MiB (4194304) in memory and 32 MiB (33554432) on disk. With no
// address in the server's reply the update address stays empty and no overlay appears.
TEST_F(ChannelEntry, StartUpInstallsTheUrlCacheAndAsksForTheSdkInformation) {
    launch();
    auto cache = ns::URLCache::sharedURLCache();
    EXPECT_EQ(cache->memoryCapacity(), 4194304u);
    EXPECT_EQ(cache->diskCapacity(), 33554432u);
    EXPECT_EQ(cache->diskPath(), "nsurlcache");
    auto asked = server.lastRequest("Service/getkefu");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->param("z"), "1052");
    EXPECT_EQ(asked->param("g"), "265");
    EXPECT_EQ(QVSdkInitUtil::sharedInstance().updateUrl(), "");
    EXPECT_EQ(overlaysOn(window), 0u);
}

// Each refusal comes back before the call returns, since the failures are checked without running
// the loop. Each attempt also adds an overlay on top of the one from launch.
TEST_F(ChannelEntry, AnUpdateAddressRefusesEveryLoginWithMinusTenAndShowsTheOverlay) {
    server.setUpdateURL("https://dl.tolvek.example/sdk/v5");
    launch();
    EXPECT_EQ(QVSdkInitUtil::sharedInstance().updateUrl(), "https://dl.tolvek.example/sdk/v5");
    EXPECT_EQ(overlaysOn(window), 1u);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::vector<std::pair<long, std::string>> failures;
        // A call to the success callback fails the test outright.
        QVmsSDK::loadLoginViewResultSuccess(
            [](const std::string&, const std::string&, const std::string&, const std::string&) { FAIL(); },
            [&](long code, const std::string& message) { failures.emplace_back(code, message); });
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, -10);
        EXPECT_EQ(failures[0].second, "SDK需要更新");
        // Launch leaves one overlay, so attempt 1 expects 2 and attempt 2 expects 3.
        EXPECT_EQ(overlaysOn(window), 1u + attempt) << "one more overlay per attempt";
    }
    // The overlay's button opens the update address.
    auto& app = ui::Application::sharedApplication();
    // The records are cleared so that back() can only be the URL opened by the tap below.
    app.clearOpenURLRecords();
    ASSERT_TRUE(ui::driver::tapText("立即更新"));
    ASSERT_FALSE(app.openURLRecords().empty());
    EXPECT_EQ(app.openURLRecords().back().url, "https://dl.tolvek.example/sdk/v5");
}

// A reply address with no scheme is still stored as given, but it opens no overlay and the login
// goes on to its own window.
TEST_F(ChannelEntry, AnAddressThatIsNoUrlShowsNothingAndLoginsGoOn) {
    server.setReply("Service/getkefu", {{"code", "1"}, {"data", {{"url", "dl.tolvek.example/no-scheme"}}}});
    launch();
    EXPECT_EQ(QVSdkInitUtil::sharedInstance().updateUrl(), "dl.tolvek.example/no-scheme");
    EXPECT_EQ(overlaysOn(window), 0u);
    bool failed = false;
    QVmsSDK::loadLoginViewResultSuccess(nullptr, [&](long, const std::string&) { failed = true; });
    EXPECT_FALSE(failed) << "the login window's branch, not the update's";
    bool opened = false;
    // The login window is any window other than the test's own that has a root view controller.
    for (const auto& shown : ui::Window::windowsBackToFront())
        opened = opened || (shown != window && shown->rootViewController() != nullptr);
    EXPECT_TRUE(opened) << "the login window is up";
}

// A server error on the information request only writes a log line; no address is stored and no
// overlay appears.
TEST_F(ChannelEntry, AFailedSdkInformationRequestIsOnlyLogged) {
    ns::LogCapture log(true);
    server.setFault("Service/getkefu", testkit::ChannelFault::ServerError);
    launch();
    EXPECT_TRUE(log.contains("errorStr = 服务器错误"));
    EXPECT_EQ(QVSdkInitUtil::sharedInstance().updateUrl(), "");
    EXPECT_EQ(overlaysOn(window), 0u);
}

// Calls the overlay directly without launching. With the only window hidden there is no key window
// to put it on.
TEST_F(ChannelEntry, NoKeyWindowDropsTheOverlay) {
    window->setHidden(true);
    QVSdkInitUtil::sharedInstance().showAlterView();
    EXPECT_EQ(overlaysOn(window), 0u);
}

// "6,00" uses a comma, so it is no number. The entry shows a toast and stops, calling neither
// callback and sending no cashier request.
TEST_F(ChannelEntry, PaymentEntryRefusesAnAmountThatIsNoNumber) {
    int calls = 0;
    QVmsSDK::loadToPayVCWithroleid(
        "r1", "6,00", "s1", "宝石", "60宝石", "ord-1", [&](const ns::Value&, const ns::Value&) { ++calls; },
        [&](const std::string&, long, const std::string&) { ++calls; });
    bool toast = false;  // the toast is fading, so it is looked for among all labels
    for (const auto& label : ui::driver::findViews<ui::Label>(window))
        toast |= label->text() == "金额格式异常";
    EXPECT_TRUE(toast);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.requestCount("PayBillion/getPayWayios"), 0u) << "no cashier opened";
}

// Expected results: 1 when the server accepts, 2 when any field other than the attachment is empty
// (nothing is sent), and 0 when the server refuses or fails.
TEST_F(ChannelEntry, RoleReportAnswersTwoOneOrZero) {
    const struct {
        const char* name;
        std::vector<std::string> fields;  // role id, name, level, zone id, zone name, attach
        std::optional<nlohmann::json> reply;
        std::optional<testkit::ChannelFault> fault;
        long expected;
        bool sent;
    } cases[] = {
        {"accepted", {"r1", "勇者", "10", "z1", "一区", "ord"}, std::nullopt, std::nullopt, 1, true},
        {"empty attachment is sent",
         {"r1", "勇者", "10", "z1", "一区", ""},
         std::nullopt,
         std::nullopt,
         1,
         true},
        {"no role id", {"", "勇者", "10", "z1", "一区", "ord"}, std::nullopt, std::nullopt, 2, false},
        {"no role name", {"r1", "", "10", "z1", "一区", "ord"}, std::nullopt, std::nullopt, 2, false},
        {"no level", {"r1", "勇者", "", "z1", "一区", "ord"}, std::nullopt, std::nullopt, 2, false},
        {"no zone id", {"r1", "勇者", "10", "", "一区", "ord"}, std::nullopt, std::nullopt, 2, false},
        {"no zone name", {"r1", "勇者", "10", "z1", "", "ord"}, std::nullopt, std::nullopt, 2, false},
        {"refused",
         {"r1", "勇者", "10", "z1", "一区", "ord"},
         nlohmann::json{{"code", "0"}},
         std::nullopt,
         0,
         true},
        {"server error",
         {"r1", "勇者", "10", "z1", "一区", "ord"},
         std::nullopt,
         testkit::ChannelFault::ServerError,
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the reply overrides and the request log, so each case starts from the default
        // reply and a request count of zero.
        server.clearOverrides();
        server.clearRequests();
        if (c.reply) server.setReply("User/setRole", *c.reply);
        if (c.fault) server.setFault("User/setRole", *c.fault);
        std::vector<long> results;
        const auto& f = c.fields;
        QVmsSDK::SetUserInfoDataWithRoleId(f[0], f[1], f[2], f[3], f[4], f[5],
                                           [&](long r) { results.push_back(r); });
        // After the first callback, idling the loop lets a second call show up in `results` before
        // "exactly once" is checked.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !results.empty(); }, testkit::kLongWait));
        ns::RunLoop::runUntilIdle();
        EXPECT_EQ(results, std::vector<long>{c.expected}) << "called exactly once";
        EXPECT_EQ(server.requestCount("User/setRole"), c.sent ? 1u : 0u);
        if (c.sent) {
            auto sent = server.lastRequest("User/setRole");
            // The request carries the attachment as h, the role id as c and the zone name as x.
            EXPECT_EQ(sent->param("h"), f[5]);
            EXPECT_EQ(sent->param("c"), f[0]);
            EXPECT_EQ(sent->param("x"), f[4]);
        }
    }
}

// Logout moves the login style from 1 to 2 and forgets the password and token, but keeps the sid.
TEST_F(ChannelEntry, LogoutTellsTheServerAndForgetsTheStoredCredentials) {
    sv->setLoginStyle(1);
    sv->setPassWord("pw");
    sv->setLoginToken("tk");
    sv->setSid("sid");
    QVmsSDK::LoginOut();
    EXPECT_EQ(sv->loginStyle(), 2u);
    EXPECT_FALSE(sv->passWord());
    EXPECT_FALSE(sv->loginToken());
    EXPECT_EQ(sv->sid(), "sid");
    // The user name is emptied only later, not by the time LoginOut returns, so the test spins
    // until it is empty before reading the server's logout list.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return sv->userName() == ""; }, testkit::kLongWait));
    EXPECT_EQ(server.logouts(), std::vector<std::string>{"tolvek001"});
}

// A hand-off is only taken for the exact scheme (case matters) with a TOV_RARAR host carrying
// &-separated parts. The first part is stored as the user name and the last as the password, so
// x_TOV_RARAR&player8&mid&pw8 stores player8 and pw8. A safepay host only logs.
TEST_F(ChannelEntry, ReturnUrlsAreRoutedBySchemeAndHost) {
    ns::LogCapture log(true);
    int posted = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        "SendRararLogin", {}, [&](const ns::Notification& n) {
            EXPECT_FALSE(n.object);
            EXPECT_TRUE(n.userInfo.empty());
            ++posted;
        });
    const struct {
        const char* url;
        const char* userName;  // stored afterwards (the name before was "before")
        const char* passWord;
        int notifications;
        bool safepay;
    } cases[] = {
        {"TolvekZorAreScheme265://TOV_RARAR&player9&pw9", "player9", "pw9", 1, false},
        {"TolvekZorAreScheme265://x_TOV_RARAR&player8&mid&pw8", "player8", "pw8", 1, false},
        {"TolvekZorAreScheme265://TOV_RARAR", "before", "pw-before", 0, false},      // no account in it
        {"TolvekZorAreScheme266://TOV_RARAR&p&q", "before", "pw-before", 0, false},  // another game
        {"tolvekzorarescheme265://TOV_RARAR&p&q", "before", "pw-before", 0, false},  // case matters
        {"TolvekZorAreScheme265://elsewhere", "before", "pw-before", 0, false},
        {"TolvekZorAreScheme265://elsewhere&p&q", "before", "pw-before", 0, false},  // no hand-off host
        {"TolvekZorAreScheme265://safepay/?ResultStatus=9000", "before", "pw-before", 0, true},
        {"https://TOV_RARAR&p&q", "before", "pw-before", 0, false},
    };
    auto& app = ui::Application::sharedApplication();
    using Route = std::function<void(const ns::URL&)>;
    // The same cases run through each of the three open-URL entry forms, and each form must route
    // them alike.
    const Route forms[] = {
        [&](const ns::URL& u) { QVmsSDK::application_handleOpenURL(app, u); },
        [&](const ns::URL& u) {
            QVmsSDK::application_openURL_sourceApplication_annotation(app, u, "com.x", {});
        },
        [&](const ns::URL& u) { QVmsSDK::application_openURL_options(app, u, {}); },
    };
    for (const auto& form : forms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            // Credentials are reset before every case, so "before" and "pw-before" show that the
            // URL left them untouched.
            sv->setUserName("before");
            sv->setPassWord("pw-before");
            posted = 0;
            log.clear();
            auto url = ns::URL::URLWithString(c.url);
            ASSERT_TRUE(url);
            form(*url);
            EXPECT_EQ(sv->userName(), c.userName);
            EXPECT_EQ(sv->passWord(), c.passWord);
            EXPECT_EQ(posted, c.notifications);
            EXPECT_EQ(log.contains("safepay"), c.safepay);
        }
    }
    // Removes the observer so that its callback, which holds references to this test's locals,
    // cannot run after the test ends.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

// The expected masks add 2 for a portrait entry (upside-down included) and 24 for any landscape
// entry. For example, Portrait plus LandscapeLeft gives 2 + 24 = 26. An empty list, no value or a
// plain string all fall back to 24.
TEST(ChannelOrientation, MaskFromTheInfoDictionary) {
    const struct {
        ns::Value list;
        unsigned mask;
    } cases[] = {
        {ns::Value::array({"UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"}),
         24},
        {ns::Value::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}), 26},
        {ns::Value::array({"UIInterfaceOrientationPortrait"}), 2},
        {ns::Value::array({"UIInterfaceOrientationPortraitUpsideDown"}), 2},
        {ns::Value::array({}), 24},
        {ns::Value(), 24},
        {ns::Value("UIInterfaceOrientationPortrait"), 24},
    };
    testkit::RestoreMainBundleInfo restore;  // the next tests read the shipped Info again
    auto bundle = ns::Bundle::main();
    for (const auto& c : cases) {
        ns::Dictionary info;
        info.set("UISupportedInterfaceOrientations", c.list);
        // Each case replaces the main bundle's whole Info dictionary with one that holds only the
        // orientation list.
        bundle->setInfoDictionary(ns::Value(info));
        // No window is passed, so the mask can come only from the Info dictionary.
        EXPECT_EQ(QVmsSDK::application_supportedInterfaceOrientationsForWindow(
                      ui::Application::sharedApplication(), nullptr),
                  c.mask)
            << c.list.description();
    }
}
