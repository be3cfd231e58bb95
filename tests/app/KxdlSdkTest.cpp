// The web view host: the screen it builds, the network wait, the start address and its redirects,
// the page's panels, and the reachability wrapper's flags.
#include <gtest/gtest.h>

#include <set>

#include "app/KxReachability.h"
#include "app/SdkInterface.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "testkit/MainLoop.h"
#include "tests/app/ShellFixture.h"

namespace {

using Host = shelltest::ShellFixture;

// An alert is on screen and its presentation has finished (a person can tap it).
bool alertShown() {
    auto alert = ui::driver::presentedAlert();
    return alert && !alert->isBeingPresented();
}

// Records the address of each navigation of the web view as it was asked for (a navigation's
// address follows its server redirects once it has started) and the address the last one that
// finished shows. A load the next one replaces before it got far ends cancelled; the engine may also
// report a load of its own in between, with no address yet, which the shell's next request replaces:
// how many navigations end is not fixed, only the addresses asked for and the one shown at the end.
class LoadRecorder : public wk::NavigationDelegate {
public:
    void webView_didStartProvisionalNavigation(wk::WebView&,
                                               const std::shared_ptr<wk::Navigation>& n) override {
        note(n);
    }
    void webView_didFinishNavigation(wk::WebView& webView,
                                     const std::shared_ptr<wk::Navigation>& n) override {
        note(n);
        finished = webView.URL() ? webView.URL()->absoluteString() : std::string();
    }
    void webView_didFailProvisionalNavigation_withError(wk::WebView&,
                                                        const std::shared_ptr<wk::Navigation>& n,
                                                        const ns::Error&) override {
        note(n);
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>& n,
                                             const ns::Error&) override {
        note(n);
    }
    void note(const std::shared_ptr<wk::Navigation>& n) {
        if (!n || !n->request || !n->request->URL() || !seen.insert(n).second) return;
        loaded.push_back(n->request->URL()->absoluteString());
    }
    // Held, not only their addresses: a navigation that ended is freed, and the next one may be
    // made at its address.
    std::set<std::shared_ptr<wk::Navigation>> seen;
    std::vector<std::string> loaded;
    std::string finished;
};

TEST_F(Host, BuildsTheScreenInTheControllersView) {
    launch();
    KxdlSdk& sdk = *host();
    const ui::Rect frame = controller_->view()->bounds();
    EXPECT_EQ(sdk.view, controller_->view());
    EXPECT_EQ(sdk.uivc, controller_);
    ASSERT_EQ(sdk.view->subviews().size(), 2u);
    EXPECT_EQ(sdk.view->subviews()[0], sdk.wkWebView);  // the page
    EXPECT_EQ(sdk.view->subviews()[1], sdk.splash);     // above it
    EXPECT_EQ(sdk.wkWebView->frame(), frame);
    EXPECT_FALSE(sdk.wkWebView->isOpaque());
    EXPECT_EQ(sdk.splash->frame(), frame);
    EXPECT_TRUE(sdk.splash->image());
    EXPECT_EQ(sdk.splash->contentMode, ui::ContentMode::ScaleAspectFill);
    EXPECT_EQ(sdk.keepout->superview(), sdk.wkWebView);
    EXPECT_TRUE(sdk.keepout->isHidden());
    EXPECT_EQ(sdk.indicator->superview(), sdk.keepout);
    EXPECT_EQ(sdk.indicator->center(), (ui::Point{frame.size.width / 2, frame.size.height / 2}));
    EXPECT_FALSE(sdk.indicator->isAnimating());
    EXPECT_EQ(sdk.jsInterface->wkWebView, sdk.wkWebView);
    EXPECT_EQ(sdk.jsInterface->keepout, sdk.keepout);
    EXPECT_EQ(SdkInterface::getJsInterface(), sdk.jsInterface);
    EXPECT_TRUE(pageLoaded());
}

TEST_F(Host, ReachableAtOnceRequestsTheGameWithoutATimer) {
    launch();
    EXPECT_FALSE(host()->timer);
    EXPECT_EQ(host()->mNetState, 2);
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(web().URL()->absoluteString(), base_ + "/game/184/");
}

TEST_F(Host, UnreachableAtStartChecksEverySecondUntilTheNetworkComes) {
    ns::Clock::useManualClock();
    sc::FakeNetwork::down();
    launch();
    ASSERT_TRUE(host()->timer);
    EXPECT_DOUBLE_EQ(host()->timer->timeInterval(), 1.0);
    EXPECT_EQ(host()->mNetState, 0);
    const std::size_t checks = logCount("KxReachability Flag Status: ");
    EXPECT_EQ(checks, 1u);
    ns::Clock::advance(1.0);
    ns::Clock::advance(1.0);
    EXPECT_EQ(logCount("KxReachability Flag Status: "), 3u);
    EXPECT_FALSE(web().URL());
    sc::FakeNetwork::upOverMobile();
    ns::Clock::advance(1.0);
    EXPECT_FALSE(host()->timer);
    EXPECT_EQ(host()->mNetState, 1);
    ns::Clock::useRealClock();
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(web().URL()->absoluteString(), ShellConfig::gameStartURL());
    EXPECT_EQ(logCount("KxReachability Flag Status: "), 4u);
}

TEST_F(Host, StartAddressRedirectedTwiceLoadsThreeAddressesInOrder) {
    game_.setStartRedirects({"/game/184/entry/", "/game/184/index.html"});
    auto recorder = std::make_shared<LoadRecorder>();
    ui::Application& app = ui::Application::sharedApplication();
    delegate_ = std::make_shared<AppDelegate>();
    app.delegate = delegate_;
    delegate_->application_didFinishLaunchingWithOptions(app, {});
    // The web view is made in the controller's view; watch its loads from the first.
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    controller_ = std::make_shared<ViewController>();
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    web().navigationDelegate = recorder;
    const std::vector<std::string> expected = {base_ + "/game/184/", base_ + "/game/184/entry/",
                                               base_ + "/game/184/index.html"};
    // The web view follows the server's redirects itself, so its first load may end on the last
    // address before the shell's connection has reached the first redirect: the loads the shell asks
    // for after it are awaited too.
    EXPECT_TRUE(ns::RunLoop::runUntil(
        [&] {
            return recorder->loaded.size() >= expected.size() && recorder->finished == expected.back() &&
                   !web().isLoading();
        },
        testkit::kSlowWait))
        << recorder->finished;
    EXPECT_EQ(recorder->loaded, expected);
    ASSERT_TRUE(web().URL());
    EXPECT_EQ(web().URL()->absoluteString(), expected.back());
}

TEST_F(Host, ConfirmPanelAnswersNoAndYes) {
    launch();
    ASSERT_TRUE(pageLoaded());
    for (const auto& [button, answer] : {std::pair{"取消", false}, std::pair{"确定", true}}) {
        std::optional<bool> got;
        // The page's own confirm() waits for the panel; its answer comes back with the script's value.
        web().evaluateJavaScript(
            "confirm('确认购买？')",
            [&](const ns::Value& value, const std::optional<ns::Error>&) { got = value.boolValue(); });
        ASSERT_TRUE(ns::RunLoop::runUntil([] { return alertShown(); }, testkit::kWait));
        auto alert = ui::driver::presentedAlert();
        EXPECT_EQ(alert->alertTitle(), "提示");
        EXPECT_EQ(alert->message, "确认购买？");
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "取消");
        EXPECT_EQ(alert->actions()[1]->title(), "确定");
        EXPECT_FALSE(got);
        ASSERT_TRUE(ui::driver::answerAlert(button));
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return got.has_value() && !ui::driver::presentedAlert(); },
                                          testkit::kWait));
        EXPECT_EQ(*got, answer) << button;
    }
}

TEST_F(Host, AlertPanelReturnsToThePageBeforeItIsClosed) {
    launch();
    ASSERT_TRUE(pageLoaded());
    bool returned = false;
    web().evaluateJavaScript("alert('提示内容'); 'back'",
                             [&](const ns::Value& value, const std::optional<ns::Error>&) {
                                 returned = value == ns::Value("back");
                             });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return returned; }, testkit::kWait));
    auto alert = ui::driver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "提示");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "知道了");
    EXPECT_TRUE(ui::driver::answerAlert("知道了"));
}

TEST_F(Host, NativeAlertsPutCancelFirst) {
    launch();
    int sure = 0, cancel = 0;
    host()->showAlert(
        "网络不佳", [&] { ++sure; }, [&] { ++cancel; });
    ASSERT_TRUE(ns::RunLoop::runUntil([] { return alertShown(); }, testkit::kWait));
    auto alert = ui::driver::presentedAlert();
    EXPECT_FALSE(alert->alertTitle());
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "取消");
    EXPECT_EQ(alert->actions()[1]->title(), "确定");
    ASSERT_TRUE(ui::driver::answerAlert("确定"));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return sure == 1; }, testkit::kWait));
    EXPECT_EQ(cancel, 0);
}

TEST(KxReachabilityFlags, StatusAndTheFlagLine) {
    using namespace sc;
    struct Case {
        NetworkReachabilityFlags flags;
        KxReachability::NetworkStatus status;
        const char* line;
    };
    const Case cases[] = {
        {0, KxReachability::NotReachable, "-- ------- "},
        {kSCNetworkReachabilityFlagsReachable, KxReachability::ReachableViaWiFi, "-R ------- "},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN,
         KxReachability::ReachableViaWWAN, "WR ------- "},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired,
         KxReachability::NotReachable, "-R -c----- "},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
             kSCNetworkReachabilityFlagsConnectionOnTraffic,
         KxReachability::ReachableViaWiFi, "-R -cC---- "},
        {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
             kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsInterventionRequired,
         KxReachability::NotReachable, "-R -c-iD-- "},
        {kSCNetworkReachabilityFlagsTransientConnection | kSCNetworkReachabilityFlagsIsLocalAddress |
             kSCNetworkReachabilityFlagsIsDirect,
         KxReachability::NotReachable, "-- t----ld "},
    };
    for (const Case& c : cases) {
        ns::LogCapture log(true);
        EXPECT_EQ(KxReachability::networkStatusForFlags(c.flags), c.status) << c.line;
        EXPECT_TRUE(
            log.contains(std::string("KxReachability Flag Status: ") + c.line + "networkStatusForFlags"))
            << c.line << (log.lines().empty() ? "" : log.lines()[0]);
    }
}

TEST(KxReachabilityTargets, ReadsTheFakeNetworkAndPostsChanges) {
    sc::FakeNetwork::upOverWiFi();
    std::shared_ptr<KxReachability> r = KxReachability::reachabilityWithHostName("h5.kxgame.example");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->currentReachabilityStatus(), KxReachability::ReachableViaWiFi);
    EXPECT_TRUE(KxReachability::reachabilityForInternetConnection());
    int posted = 0;
    ns::ObserverToken token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kNetworkReachabilityChangedNotification, r, [&](const ns::Notification&) { ++posted; });
    ASSERT_TRUE(r->startNotifier());
    sc::FakeNetwork::down();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return posted > 0; }, testkit::kWait));
    EXPECT_EQ(r->currentReachabilityStatus(), KxReachability::NotReachable);
    r->stopNotifier();
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    sc::FakeNetwork::refuseCreation("nowhere.example");
    EXPECT_FALSE(KxReachability::reachabilityWithHostName("nowhere.example"));
    sc::FakeNetwork::reset();
}

}  // namespace
