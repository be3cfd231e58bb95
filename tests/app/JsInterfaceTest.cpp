// The script bridge: its handlers, the callback scripts the page receives, the splash, the sub-frame
// rule and the overlay's auto-hide timer.
#include <gtest/gtest.h>

#include "app/JsInterface.h"
#include "platform/runloop/Clock.h"
#include "testkit/MainLoop.h"
#include "tests/app/ShellFixture.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using Bridge = shelltest::ShellFixture;
using Strings = std::vector<std::string>;

// The static list and the handlers that `intiJs` registers on its content controller must be the
// same eleven names in the same order.
TEST(JsInterfaceSetUp, RegistersEveryMessageNameInOrder) {
    auto js = std::make_shared<JsInterface>();
    const Strings names = {"log",          "pay",          "exit",           "login",        "logout",
                           "setAccount",   "jsLoadFinish", "viewLoadFinish", "checkAccount", "reportRoleData",
                           "getSdkChannel"};
    EXPECT_EQ(JsInterface::getJsFuncs(), names);
    EXPECT_EQ(js->intiJs()->userContentController->scriptMessageHandlerNames(), names);
}

// Each text sent through `kxLoginFailed` must come back from the page unchanged. The texts include
// quotes, a backslash, CR/LF, U+2028 and U+2029, a closing script tag, non-ASCII text and the
// empty string.
TEST_F(Bridge, CallbackTextReachesThePageExactly) {
    launch();
    ASSERT_TRUE(pageLoaded());
    const std::string texts[] = {"plain",
                                 "it's \"quoted\"",
                                 "back\\slash",
                                 "two\nlines\r\n",
                                 "sep\u2028x\u2029",
                                 "</script><script>alert(1)</script>",
                                 "中文",
                                 ""};
    Strings expected;
    for (const std::string& text : texts) {
        // The generated script must never hold a literal `</script`, so the closing-tag text
        // cannot end a script block.
        EXPECT_EQ(JsInterface::scriptFor("onLoginFailed", text).find("</script"), std::string::npos);
        host()->jsInterface->kxLoginFailed(text);
        expected.push_back("onLoginFailed:" + text);
    }
    // The page reports each call as `function:text`, in the order the calls were made.
    EXPECT_EQ(waitForTold(std::size(texts)), expected);
    // A present argument is wrapped in single quotes.
    EXPECT_EQ(JsInterface::scriptFor("onLogout", "x"), "onLogout('x')");
    // A missing argument becomes the quoted text `(null)`.
    EXPECT_EQ(JsInterface::scriptFor("onLogout", std::nullopt), "onLogout('(null)')");
}

// With no web view attached, the callbacks must evaluate nothing; the test passes as long as
// draining the run loop raises nothing.
TEST(JsInterfaceScripts, CallbacksWithoutAWebViewEvaluateNothing) {
    auto js = std::make_shared<JsInterface>();
    js->kxLoginSuccess("x");
    js->kxPayFailed("y");
    ns::RunLoop::runUntilIdle();
    SUCCEED();
}

// Each `kx` callback must call its own page function, and the page receives them in call order.
TEST_F(Bridge, EachCallbackNamesItsPageFunction) {
    launch();
    ASSERT_TRUE(pageLoaded());
    JsInterface& js = *host()->jsInterface;
    js.kxLoginSuccess("1");
    js.kxLoginFailed("2");
    js.kxLogout("3");
    js.kxSwitchAccountSuccess("4");
    js.kxSwitchAccountFailed("5");
    js.kxSwitchAccountCancel("6");
    js.kxPaySuccess("7");
    js.kxPayFailed("8");
    js.kxPayCancel("9");
    js.kxBackPressed("10");
    js.kxReportInfoFinish("11");
    EXPECT_EQ(waitForTold(11),
              (Strings{"onLoginSuccess:1", "onLoginFailed:2", "onLogout:3", "onSwitchAccountSuccess:4",
                       "onSwitchAccountFailed:5", "onSwitchAccountCancel:6", "onPaySuccess:7",
                       "onPayFailed:8", "onPayCancel:9", "onBackPressed:10", "onReportInfoFinish:11"}));
    // The log records the exact script that was evaluated.
    EXPECT_TRUE(log_.contains("JsInterface: callJs = onLoginSuccess('1')"));
}

// The page's load handler posts `jsLoadFinish`, which hides the splash. A later `viewLoadFinish`
// from the button is logged and leaves the splash hidden.
TEST_F(Bridge, SplashGoesWhenThePageSaysItHasLoaded) {
    launch();
    ASSERT_TRUE(pageLoaded());
    // The sample page says so from its own load handler.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return host()->splash->isHidden(); }, testkit::kSlowWait));
    EXPECT_TRUE(log_.contains("KxGame: jsLoadFinish: ok"));
    click("view-loaded");
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return log_.contains("KxGame: viewLoadFinish: view"); },
                                      testkit::kSlowWait));
    EXPECT_TRUE(host()->splash->isHidden());
}

// `share` is not registered, so `kx.post` reports false and no handler object exists for it, while
// registered names do expose `postMessage`.
TEST_F(Bridge, UnknownMessageNamesHaveNoHandlerInThePage) {
    launch();
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(page("kx.post('share', {a: 1})"), ns::Value(false));
    EXPECT_EQ(page("typeof window.webkit.messageHandlers.share"), ns::Value("undefined"));
    EXPECT_EQ(page("typeof window.webkit.messageHandlers.getSdkChannel.postMessage"), ns::Value("function"));
    EXPECT_TRUE(told().empty());
}

// `setAccount` is posted before `checkAccount`, so the check's log line carries the stored account
// `acc-1`.
TEST_F(Bridge, MessagesThatOnlyLogOrStoreTellThePageNothing) {
    launch();
    ASSERT_TRUE(pageLoaded());
    post("log", "hello");
    post("setAccount", "acc-1");
    post("checkAccount", "check");
    post("getSdkChannel", "");
    post("exit", "bye");
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(host()->jsInterface->account, ns::Value("acc-1"));
    EXPECT_TRUE(log_.contains("KxGame: JSLOG: hello"));
    EXPECT_TRUE(log_.contains("KxGame: setAccount: acc-1"));
    EXPECT_TRUE(log_.contains("KxGame: checkAccount: check, acc-1"));
    EXPECT_TRUE(log_.contains("KxGame: exit: bye"));
}

// The engine names no sending frame, so the rule is shown on the handler itself.
TEST_F(Bridge, MessagesFromOtherFramesAreDropped) {
    // The handler is called directly with a frame whose `mainFrame` is false.
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    auto controller = web().configuration()->userContentController;
    wk::FrameInfo frame;
    frame.mainFrame = false;
    for (const char* name : {"login", "logout"})
        host()->jsInterface->userContentController(*controller,
                                                   wk::ScriptMessage{name, ns::Value(""), frame, {}});
    ns::RunLoop::runUntilIdle();
    // A dropped login never reaches the login call.
    EXPECT_EQ(logCount("QKLog:call login"), 0u);
    EXPECT_TRUE(told().empty());
    // One dropped-message line is logged per message, so two for login and logout.
    EXPECT_EQ(logCount("KxGame: dropped message"), 2u);
}

// Under the manual clock, a second pay 5 s after the first invalidates the first timer and starts
// a new 10 s one. The overlay therefore hides 15 s after the first pay, not at 10 s.
TEST_F(Bridge, ASecondPayRestartsTheOneAutoHideTimer) {
    ns::Clock::useManualClock();
    // The server's `/fullpay/` answer is delayed by 60 s, far past the 15 s the clock is advanced
    // here.
    game_.server().setFaults(shelltest::fault("/fullpay/", [](testkit::Faults& f) { f.delaySeconds = 60; }));
    ASSERT_NO_FATAL_FAILURE(launchAndStart());
    post("pay", payObject());
    ns::RunLoop::runUntilIdle();
    std::shared_ptr<ns::Timer> first = host()->jsInterface->timer;
    ASSERT_TRUE(first);
    ns::Clock::advance(5);
    post("pay", payObject());
    ns::RunLoop::runUntilIdle();
    std::shared_ptr<ns::Timer> second = host()->jsInterface->timer;
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isValid());
    EXPECT_DOUBLE_EQ(second->timeInterval(), 10.0);
    // At 11 s the first timer would already have fired, yet the overlay must still show.
    ns::Clock::advance(6);  // 11 s after the first, 6 after the second
    EXPECT_TRUE(keepoutShown());
    // This reaches 10 s after the second pay, and the run loop drains so the fired timer runs and
    // clears `timer`.
    ns::Clock::advance(4);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(keepoutShown());
    EXPECT_FALSE(host()->jsInterface->timer);
    // Later tests get the real clock back.
    ns::Clock::useRealClock();
}

}  // namespace
