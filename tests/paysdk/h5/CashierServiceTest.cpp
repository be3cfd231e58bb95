// The H5 cashier service: the stack slides over the key window above a clear mask, the status bar's
// style is saved and restored, later web views carry the SDK's agent mark while the cashier is up,
// further pages push onto the same stack, and each cashier closes exactly once.
#include <gtest/gtest.h>

#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

// Empty string when no "UserAgent" default is registered, so tests that compare against it treat
// "unset" and "empty" alike.
std::string registeredAgent() {
    return ns::UserDefaults::standardUserDefaults().stringForKey("UserAgent").value_or("");
}

// Adds nothing of its own; every test uses the service, window, page server and close recorder
// from CashierTest.
class CashierService : public CashierTest {};

TEST_F(CashierService, SlidesOverTheKeyWindowAboveAClearMaskAndSlidesOutOnClose) {
    // With a manual clock the open's slide and the close's slide only advance on Clock::advance,
    // so the frames can be checked at each end. Clearing the log first is what lets the test
    // expect exactly one animation below.
    ns::Clock::useManualClock(1700000000);
    ui::View::clearAnimationLog();
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    const auto stack = service_->naviVC()->view();
    const auto mask = service_->maskView();
    ASSERT_TRUE(mask);
    // The mask lies on the key window under the stack, clear and as large as the page.
    const auto& onWindow = window_->subviews();
    // Exactly two views on the window, in this order: the mask first, so it sits under the stack.
    ASSERT_EQ(onWindow.size(), 2u);
    EXPECT_EQ(onWindow[0], mask);
    EXPECT_EQ(onWindow[1], stack);
    EXPECT_EQ(mask->backgroundColor(), ui::Color::clearColor());
    EXPECT_EQ(mask->frame(), service_->currentWebVC()->view()->frame());
    // The stack moved up from one window height below in 0.2 s.
    ASSERT_EQ(ui::View::animationLog().size(), 1u);
    EXPECT_DOUBLE_EQ(ui::View::animationLog()[0].duration, MQPWebService::kSlideDuration);
    // The frame checked is the slide's end frame, already set although the clock has not moved.
    EXPECT_EQ(stack->frame(), window_->frame());
    EXPECT_FALSE(service_->naviVC()->isNavigationBarHidden());
    EXPECT_TRUE(service_->naviVC()->navigationBar()->backgroundImage);

    // Closing starts the slide out at once, but the delegate hears nothing until the slide's
    // duration has passed and the run loop has drained.
    service_->closeWithResult(dict({{"resultStatus", "9000"}}));
    // It slides down by one height; the stack and the mask leave when the slide has ended.
    const ui::Rect frame = window_->frame();
    // For a window of width w and height h, the stack sits at {0, h, w, h}: one full height below,
    // still a subview of the window.
    EXPECT_EQ(stack->frame(), (ui::Rect{0, frame.height(), frame.width(), frame.height()}));
    EXPECT_EQ(stack->superview(), window_);
    EXPECT_TRUE(closes_->results.empty());
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(stack->superview(), nullptr);
    EXPECT_EQ(mask->superview(), nullptr);
    // Both references are cleared once the slide ends, which is what lets a later open build a
    // fresh stack.
    EXPECT_FALSE(service_->naviVC());
    EXPECT_FALSE(service_->maskView());
    ASSERT_EQ(closes_->results.size(), 1u);
    EXPECT_EQ(closes_->results[0], dict({{"resultStatus", "9000"}}));
}

TEST_F(CashierService, ModeOneHidesTheNavigationBarAndShowsTheToolbarWhileLoading) {
    // Mode 1: the navigation bar stays hidden and the page's bottom toolbar carries the load bar.
    auto page = openAndLoad(H5CashierPages::pageURL("plain"), 1);
    ASSERT_TRUE(page);
    EXPECT_TRUE(service_->naviVC()->isNavigationBarHidden());
    ASSERT_TRUE(page->toolbar());
    EXPECT_TRUE(page->toolbar()->isHidden()) << "hidden again once the page has loaded";
    EXPECT_EQ(page->progress()->superview(), page->toolbar());
    // The toolbar's shut-down button closes the cashier with a nil result, as a user cancel.
    page->toolbar()->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(awaitCloses());
    EXPECT_TRUE(closes_->results[0].isNil());
}

TEST_F(CashierService, SavesTheStatusBarStyleOnlyWhenTheBarIsShown) {
    // Each case gives whether the status bar is hidden, the application's style before opening,
    // and the style expected while the cashier is up. Only a shown bar is switched to Default and
    // later restored.
    const struct {
        bool hidden;
        ui::StatusBarStyle before;
        ui::StatusBarStyle whileUp;
    } cases[] = {
        {false, ui::StatusBarStyle::LightContent, ui::StatusBarStyle::Default},
        {false, ui::StatusBarStyle::DarkContent, ui::StatusBarStyle::Default},
        {true, ui::StatusBarStyle::LightContent, ui::StatusBarStyle::LightContent},
    };
    ns::Clock::useManualClock(1700000000);
    auto& application = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        // Makes each case's failures tell it apart: the style's value in the tens, hidden or not
        // in the units.
        const int label = static_cast<int>(c.before) * 10 + c.hidden;
        application.setStatusBarHidden(c.hidden);
        application.setStatusBarStyle(c.before);
        ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
        EXPECT_EQ(service_->statusBarHidden(), c.hidden) << label;
        EXPECT_EQ(application.statusBarStyle(), c.whileUp) << label;
        service_->closeWithResult(ns::Value());
        ns::Clock::advance(MQPWebService::kSlideDuration);
        ns::RunLoop::runUntilIdle();
        // Once the slide out has ended, the style is back to what it was before opening, in all
        // three cases.
        EXPECT_EQ(application.statusBarStyle(), c.before) << label;
    }
    // One close per case; the loop relies on each close finishing before the next open.
    EXPECT_EQ(closes_->results.size(), 3u);
}

TEST_F(CashierService, MarksTheAgentOfLaterWebViewsWhileUpAndTakesTheMarkAwayAfter) {
    ns::Clock::useManualClock(1700000000);
    // A fresh web view made before any cashier opens gives the unmarked agent, the baseline for
    // every later comparison.
    const std::string agent =
        std::make_shared<ui::WebView>()->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
    ASSERT_FALSE(agent.empty());
    const auto bundle = ns::Bundle::main();
    // The mark is a leading space followed by the bundle identifier, the short version string and
    // 3.5.7, joined by slashes.
    const std::string mark = " ZovodiZAD(" + bundle->bundleIdentifier().value_or("") + "/" +
                             bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").string() +
                             "/3.5.7)";
    // The literal pins the whole format for the test bundle, not just its parts.
    EXPECT_EQ(mark, " ZovodiZAD(com.kxgame.h5/1.0.0/3.5.7)");

    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // The service keeps the unmarked agent it found. The registered default, the page's web view
    // and the request the server received all carry the agent with the mark appended.
    EXPECT_EQ(service_->userAgent(), agent);
    EXPECT_EQ(registeredAgent(), agent + mark);
    EXPECT_EQ(page->webView()->userAgent(), agent + mark);
    ASSERT_FALSE(pages_.requests().empty());
    EXPECT_EQ(pages_.requests().back().header("User-Agent"), agent + mark) << "the page's own request";

    // A second page while the cashier is up does not mark the agent twice.
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("second"), 0));
    EXPECT_EQ(registeredAgent(), agent + mark);
    // The registered agent is still marked only once, but the service's own userAgent now reports
    // the marked value.
    EXPECT_EQ(service_->userAgent(), agent + mark);

    service_->closeWithResult(ns::Value());
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    // After the slide out, the registered default goes back to the unmarked agent, and new web
    // views pick that up.
    EXPECT_EQ(registeredAgent(), agent);
    EXPECT_EQ(std::make_shared<ui::WebView>()->userAgent(), agent);
}

TEST_F(CashierService, AFurtherOpenPushesOntoTheSameStackAndBackPopsIt) {
    ns::Clock::useManualClock(1700000000);
    auto& application = ui::Application::sharedApplication();
    application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    // The application's style is LightContent when the first open saves it.
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 1));
    const auto stack = service_->naviVC();
    const auto mask = service_->maskView();
    application.setStatusBarStyle(ui::StatusBarStyle::DarkContent);  // changed by the host meanwhile
    // A second open while the cashier is up reuses the same stack and mask and pushes onto them;
    // its mode 0 and its save of the style are both ignored.
    ASSERT_TRUE(service_->openWithUrl_method_title_h5mode(H5CashierPages::pageURL("second"), "GET", "T", 0));
    EXPECT_EQ(service_->naviVC(), stack);
    EXPECT_EQ(service_->maskView(), mask);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
    EXPECT_TRUE(stack->isNavigationBarHidden()) << "the first open's mode stays";
    EXPECT_EQ(service_->statusBarStyle(), ui::StatusBarStyle::LightContent) << "the first open's save stays";

    // Back on the pushed page pops it; back on the root page closes the cashier with no result.
    service_->onServiceBack();
    // A pop takes the navigation transition's duration; the close below takes the slide's.
    ns::Clock::advance(ui::TransitionDuration);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(closes_->results.empty());
    service_->onServiceBack();
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(closes_->results.size(), 1u);
    EXPECT_TRUE(closes_->results[0].isNil());
    // The first open's saved style comes back, not the DarkContent the host set while the cashier
    // was up.
    EXPECT_EQ(application.statusBarStyle(), ui::StatusBarStyle::LightContent);
}

TEST_F(CashierService, ClosesOnceHoweverOftenItIsAsked) {
    ns::Clock::useManualClock(1700000000);
    service_->closeWithResult(dict({{"resultStatus", "9000"}}));  // nothing is up: ignored
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    service_->closeWithResult(dict({{"resultStatus", "9000"}}));
    service_->closeWithResult(dict({{"resultStatus", "6001"}}));  // while sliding out: ignored
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    service_->closeWithResult(dict({{"resultStatus", "4000"}}));  // closed: ignored
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    // Only the first close while the cashier was up is delivered; the earlier, concurrent and
    // later calls leave no record.
    ASSERT_EQ(closes_->results.size(), 1u);
    EXPECT_EQ(closes_->results[0], dict({{"resultStatus", "9000"}}));

    // The service serves the next cashier as it did the first.
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    // A second cashier closes with a nil result, recorded after the first.
    service_->closeWithResult(ns::Value());
    ns::Clock::advance(MQPWebService::kSlideDuration);
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(closes_->results.size(), 2u);
    EXPECT_TRUE(closes_->results[1].isNil());
}

TEST_F(CashierService, AnEmptyAddressShowsNothingAndLeavesTheAgentAlone) {
    const std::string agent = std::make_shared<ui::WebView>()->userAgent();
    // An empty address returns false before anything is built: no stack, no mask, nothing on the
    // window, no mark and no close.
    EXPECT_FALSE(service_->openWithUrl_h5mode("", 0));
    EXPECT_FALSE(service_->naviVC());
    EXPECT_FALSE(service_->maskView());
    EXPECT_TRUE(window_->subviews().empty());
    EXPECT_EQ(std::make_shared<ui::WebView>()->userAgent(), agent);
    EXPECT_EQ(registeredAgent().find("ZovodiZAD("), std::string::npos) << registeredAgent();
    EXPECT_TRUE(closes_->results.empty());
}

// A service dropped without ever opening leaves the agent the application registered, and later web
// views keep it.
TEST_F(CashierService, AServiceThatNeverOpenedLeavesTheRegisteredAgentAlone) {
    // User defaults outlive the test, so the registered agent is saved here and registered again
    // at the end.
    const std::string before = registeredAgent();
    ns::UserDefaults::standardUserDefaults().registerDefaults({{"UserAgent", "KxGame/2.0"}});
    // Made and dropped at once, with no open in between: neither step may touch the registered
    // agent.
    MQPWebService::initWithBundleName("ZovodiZAD.bundle", "3.5.7").reset();
    EXPECT_EQ(registeredAgent(), "KxGame/2.0");
    EXPECT_EQ(std::make_shared<ui::WebView>()->userAgent(), "KxGame/2.0");
    ns::UserDefaults::standardUserDefaults().registerDefaults({{"UserAgent", before}});
}

// A service that never showed a cashier ignores back, and going away leaves the status bar's style as
// the application has it.
TEST_F(CashierService, AServiceThatNeverOpenedIgnoresBackAndLeavesTheStatusBarStyle) {
    auto& application = ui::Application::sharedApplication();
    for (const auto style : {ui::StatusBarStyle::LightContent, ui::StatusBarStyle::DarkContent}) {
        application.setStatusBarStyle(style);
        // A fresh service per style, with the shared recorder as its delegate, so any close it
        // reported would show up below.
        auto service = MQPWebService::initWithBundleName("ZovodiZAD.bundle", "3.5.7");
        service->delegate = closes_;
        // Back with nothing shown neither starts a close nor builds a stack.
        service->onServiceBack();
        EXPECT_FALSE(service->isClosing());
        EXPECT_FALSE(service->naviVC());
        service.reset();
        EXPECT_EQ(application.statusBarStyle(), style) << static_cast<int>(style);
    }
    // Drains the run loop so any deferred close would have arrived before the recorder is checked.
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(closes_->results.empty());
}

TEST_F(CashierService, WithoutAKeyWindowTheStackIsMadeButNotShown) {
    // Dropping the fixture's window leaves the application with no key window.
    window_.reset();
    ASSERT_FALSE(ui::Application::sharedApplication().keyWindow());
    // The open still reports success; the stack and mask exist but are attached to nothing.
    EXPECT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    ASSERT_TRUE(service_->naviVC());
    EXPECT_FALSE(service_->naviVC()->view()->superview());
    EXPECT_FALSE(service_->maskView()->superview());
}

TEST_F(CashierService, ScriptsRunInTheCurrentPageOrInAnEmptyView) {
    // With no page open, scripts run in an empty view: the title is empty and arithmetic still
    // evaluates.
    EXPECT_EQ(service_->stringByEvaluatingJavaScriptFromString("document.title"), "");
    EXPECT_EQ(service_->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
    // Once a page has loaded, scripts run in it and see its title.
    ASSERT_TRUE(openAndLoad(H5CashierPages::pageURL("plain", {{"title", "收银台A"}})));
    EXPECT_EQ(service_->stringByEvaluatingJavaScriptFromString("document.title"), "收银台A");
    // The host's control surface reaches the current page.
    service_->setTitle("标题");
    // setTitle places a Label as the current page's title view.
    auto label = std::dynamic_pointer_cast<ui::Label>(service_->currentWebVC()->navigationItem().titleView);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "标题");
    service_->setBackButtonHidden(true);
    service_->setRefreshButtonHidden(true);
    // Both hide calls hide the custom views of the bar button items, not the items themselves.
    EXPECT_TRUE(service_->currentWebVC()->navigationItem().leftBarButtonItem()->customView->isHidden());
    EXPECT_TRUE(service_->currentWebVC()->navigationItem().rightBarButtonItem()->customView->isHidden());
    // Showing the toolbar makes the page have one even in this mode; hiding it afterwards keeps
    // the same toolbar, only hidden.
    service_->setToolbarHidden(false);
    ASSERT_TRUE(service_->currentWebVC()->toolbar());
    EXPECT_FALSE(service_->currentWebVC()->toolbar()->isHidden());
    service_->setToolbarHidden(true);
    EXPECT_TRUE(service_->currentWebVC()->toolbar()->isHidden());
}

}  // namespace
}  // namespace cashiertest
