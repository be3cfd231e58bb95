// The way in: the entry function, the delegate's forwarding to the facade and the aggregator, the
// refused URLs, the orientation rule and the shell's logger.
#include <gtest/gtest.h>

#include "app/AppMain.h"
#include "app/KxLog.h"
#include "platform/ui/Driver.h"
#include "tests/app/ShellFixture.h"

namespace {

using LifeCycle = shelltest::ShellFixture;

// AppMain runs the main loop and returns only when it is stopped. The checks are therefore queued
// on the main queue before AppMain is called. They wait up to 30 s for the front window and the
// web view, take the root controller, then stop the loop with 7, which AppMain must return.
TEST_F(LifeCycle, EntryRunsTheMainLoopWithTheStoryboardsController) {
    std::shared_ptr<ui::ViewController> root;
    dispatch::Queue::main()->async([&] {
        ns::RunLoop::runUntil([] { return ui::driver::frontWindow() && KxdlSdk::getKxdlSdk()->wkWebView; },
                              30);
        root = ui::driver::frontWindow()->rootViewController();
        ui::Application::sharedApplication().stopMainLoop(7);
    });
    // argv must hold writable char pointers, so the name lives in a char array; argv ends with
    // nullptr, matching argc of 1.
    char name[] = "kxgame";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AppMain(1, argv), 7);
    ASSERT_TRUE(std::dynamic_pointer_cast<ViewController>(root));
    EXPECT_TRUE(std::dynamic_pointer_cast<AppDelegate>(ui::Application::sharedApplication().delegate));
    EXPECT_EQ(KxdlSdk::getKxdlSdk()->view, root->view());
    EXPECT_FALSE(root->shouldAutorotate());
    // The entry loaded the aggregator: its network watch ran, and the adapter installed first stayed.
    EXPECT_GE(logCount("QKLog:nethaswork"), 1u);
    // The adapter the fixture installed before launch is still the aggregator's adapter
    // afterwards.
    EXPECT_EQ(channelAdapter(), adapter_);
}

// The delegate is called directly, without launch. Each activity change is forwarded to the
// adapter in order.
TEST_F(LifeCycle, ActivityChangesReachTheAggregatorEvenBeforeItStarts) {
    ui::Application& app = ui::Application::sharedApplication();
    AppDelegate delegate;
    delegate.applicationWillResignActive(app);
    delegate.applicationDidEnterBackground(app);
    delegate.applicationWillEnterForeground(app);
    delegate.applicationDidBecomeActive(app);
    delegate.applicationWillTerminate(app);
    EXPECT_EQ(adapter_->calls(),
              (std::vector<std::string>{"applicationWillResignActive", "applicationDidEnterBackground",
                                        "applicationWillEnterForeground", "applicationDidBecomeActive",
                                        "applicationWillTerminate"}));
    // The aggregator's start-up log line never appears, so forwarding neither needs nor triggers
    // its start.
    EXPECT_EQ(logCount("QKLog:开始初始化"), 0u);
}

// A URL another application opens the game with (a wallet's payment result) goes on to the channel
// through the aggregator, which answers for it; the old entry point stays unanswered.
TEST_F(LifeCycle, UrlsFromOtherApplicationsReachTheChannel) {
    ui::Application& app = ui::Application::sharedApplication();
    AppDelegate delegate;
    const ns::URL url = *ns::URL::URLWithString("TolvekZorAreScheme265://safepay?result=1");
    // handleOpenURL answers false and never reaches the adapter. The options and sourceApplication
    // forms each forward the URL once.
    EXPECT_EQ(delegate.application_handleOpenURL(app, url), false);
    EXPECT_EQ(adapter_->count("openURL"), 0);
    delegate.application_openURL_options(app, url, {});
    EXPECT_EQ(adapter_->count("openURL"), 1);
    delegate.application_openURL_sourceApplication_annotation(app, url, "com.other", {});
    EXPECT_EQ(adapter_->count("openURL"), 2);
}

TEST_F(LifeCycle, OrientationIsPortraitUnlessTheChannelIs39) {
    ui::Application& app = ui::Application::sharedApplication();
    AppDelegate delegate;
    // For channel "977" the delegate returns 2 although the adapter answers 24. For "39" it
    // returns 24, and the adapter is asked in both cases.
    for (const auto& [code, mask] : {std::pair{"977", 2u}, std::pair{"39", 24u}}) {
        adapter_->code = code;
        const int before = adapter_->count("orientations");
        EXPECT_EQ(delegate.application_supportedInterfaceOrientationsForWindow(app, nullptr), mask) << code;
        EXPECT_EQ(adapter_->count("orientations"), before + 1) << code;  // asked every time
    }
}

TEST_F(LifeCycle, ContinuedActivityIsTakenWhateverTheAggregatorSays) {
    ui::Application& app = ui::Application::sharedApplication();
    AppDelegate delegate;
    // The adapter answers false, yet the delegate reports the activity as taken.
    EXPECT_EQ(delegate.application_continueUserActivity_restorationHandler(app, ns::Value("activity")), true);
    EXPECT_EQ(adapter_->count("continueUserActivity"), 1);
}

TEST_F(LifeCycle, LaunchSwitchesTheLoggerOff) {
    // The logger is switched on first, so only launch can have turned it off.
    KxLog::setLog(true);
    launch();
    EXPECT_FALSE(KxLog::getLog());
}

TEST(KxLogLines, WritesOnlyWhenOnAndFramesErrors) {
    ns::LogCapture log(true);
    KxLog::setLog(false);
    KxLog::e("silent");
    EXPECT_TRUE(log.lines().empty());

    KxLog::setLog(true);
    KxLog::e("hello");
    // Lines take the form "tag: message", with "KxGame" as the tag here.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KxGame: hello"});

    log.clear();
    ns::Error error("TestDomain", 42,
                    {{ns::LocalizedDescriptionKey, ns::Value("broken")},
                     {ns::LocalizedFailureReasonErrorKey, ns::Value("because")}});
    KxLog::setTag("Tag");
    // With no message, e_err writes a frame line, then the code, the description, the failure
    // reason and a "(null)" line, then the frame again.
    KxLog::e_err(std::nullopt, error);
    const std::string frame = "Tag: error: " + std::string(68, '-') + " ";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{frame, "Tag: 42", "Tag: broken", "Tag: because",
                                                     "Tag: (null)", frame}));
    log.clear();
    // e_str uses the tag it is given and ignores the one set by setTag.
    KxLog::e_str("Other", "with its own tag");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Other: with its own tag"});
    // KxLog's switch and tag persist across calls, so they are put back to off and "KxGame" for
    // the tests that follow.
    KxLog::setLog(false);
    KxLog::setTag("KxGame");
}

}  // namespace
