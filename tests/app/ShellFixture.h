// The shell on its real pieces for tests: the game server's stand-in behind the host map, a fake
// network, a recording channel adapter under the real aggregator, the root view controller in a key
// window, and the bundle's sample game page on the web engine: its own script posts the messages and
// writes every callback it receives into its page, where the tests read them back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aggregator/core/AggregatorConstants.h"
#include "app/AppDelegate.h"
#include "app/KxdlSdk.h"
#include "app/SdkInterface.h"
#include "app/ShellConfig.h"
#include "app/ViewController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/game/GameWebServer.h"
#include "tests/app/RecordingChannelAdapter.h"

namespace shelltest {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sc::FakeNetwork::upOverWiFi();
        base_ = game_.publish();
        setChannelAdapter(adapter_);
        testkit::IssuedLogins::shared().issue("u100", "tok-1");
        testkit::IssuedLogins::shared().issue("u200", "tok-2");
    }
    void TearDown() override {
        // The shell's network wait stops here (the game was not asked for then): a check it ran after
        // the test would start the game in the next test's screen.
        const bool waitingForNetwork = host()->timer != nullptr;
        if (waitingForNetwork) {
            host()->timer->invalidate();
            host()->timer.reset();
        }
        // Let the shell's own loads end before the next test builds its screen: the start request
        // hands each address it reaches to the web view the shell has then, which would be the next
        // test's (and this one's, never loaded, would be left unreachable).
        if (host()->wkWebView) {
            ns::RunLoop::runUntil(
                [this, waitingForNetwork] {
                    return (waitingForNetwork || web().URL()) && !web().isLoading() &&
                           SdkInterface::configText().has_value();
                },
                10);
        }
        if (window_) window_->setHidden(true);
        sc::FakeNetwork::reset();
    }

    // The launch callback, then the storyboard's root controller in a key window (its view starts
    // the web view host).
    void launch() {
        ui::Application& app = ui::Application::sharedApplication();
        delegate_ = std::make_shared<AppDelegate>();
        app.delegate = delegate_;
        delegate_->application_didFinishLaunchingWithOptions(app, {});
        showRoot();
    }
    void showRoot() {
        window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        controller_ = std::make_shared<ViewController>();
        window_->setRootViewController(controller_);
        window_->makeKeyAndVisible();
    }
    // Launched, with the page shown and the aggregator's start reported (0 or a failure code). A
    // page that does not load is a fatal failure: call it with ASSERT_NO_FATAL_FAILURE.
    void launchAndStart(int initError = 0) {
        launch();
        ASSERT_TRUE(pageLoaded());
        postInit(initError);
    }

    std::shared_ptr<KxdlSdk> host() { return KxdlSdk::getKxdlSdk(); }
    wk::WebView& web() { return *host()->wkWebView; }
    // The shell's page has an address and has stopped loading. A web engine that cannot run (no
    // display, or one that refuses this process) ends the wait at once; a failure says what the view
    // and the engine's log show.
    ::testing::AssertionResult pageLoaded() {
        const auto loaded = [this] { return host()->wkWebView && web().URL() && !web().isLoading(); };
        ns::RunLoop::runUntil([&] { return loaded() || log_.contains(kNoEngine); }, testkit::kSlowWait);
        if (loaded()) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failed = ::testing::AssertionFailure();
        if (!host()->wkWebView) return failed << "the shell made no web view";
        failed << "the page at \"" << (web().URL() ? web().URL()->absoluteString() : "") << "\" is "
               << (web().isLoading() ? "still loading" : "not loading");
        for (const std::string& line : log_.lines())
            if (line.find("wk: ") != std::string::npos) failed << "\n  " << line;
        return failed;
    }

    // The page side: the sample page's own script posts the message (kx.post).
    void post(const std::string& name, const ns::Value& body = ns::Value("")) {
        EXPECT_EQ(page("kx.post(" + literal(ns::Value(name)) + ", " + literal(body) + ")"), ns::Value(true))
            << name;
    }
    // Clicks one of the page's buttons by its id.
    void click(const std::string& id) {
        page("document.getElementById(" + literal(ns::Value(id)) + ").click()");
    }
    // Runs a script in the page and answers its value; a script that throws fails the test.
    ns::Value page(const std::string& script) {
        bool done = false;
        ns::Value value;
        std::optional<ns::Error> error;
        web().evaluateJavaScript(script, [&](const ns::Value& v, const std::optional<ns::Error>& e) {
            done = true;
            value = v;
            error = e;
        });
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kSlowWait)) << script;
        EXPECT_FALSE(error) << script << ": " << (error ? error->localizedDescription() : "");
        return value;
    }
    static std::string literal(const ns::Value& value) {
        return ns::JSONSerialization::stringWithJSONObject(value, ns::JSONWritingFragmentsAllowed)
            .value_or("null");
    }
    static ns::Value payObject(const std::string& rechargeid = "1") {
        return ns::Value::dictionary({{"uid", "u100"},
                                      {"roleid", 7001},
                                      {"rolename", "勇者 & co"},
                                      {"serverid", "s1"},
                                      {"servername", "一区"},
                                      {"platform", "kx"},
                                      {"rechargeid", rechargeid},
                                      {"args", "a=1"},
                                      {"level", 30},
                                      {"createtime", "1700000000"}});
    }

    // Where the aggregator's bridge would post.
    static void postNotification(const char* name, ns::Dictionary info) {
        ns::NotificationCenter::defaultCenter().postNotificationName(name, {}, std::move(info));
    }
    static void postInit(int error) {
        postNotification(kVoraQPInitDidFinishedNotification, {{"error", error}, {"msg", "init finish"}});
    }
    void postLogin(const std::string& user, const std::string& token, int error = 0) {
        adapter_->user = user;
        postNotification(kVoraQPLoginNotification, {{"error", error},
                                                    {"msg", error ? "login fail" : "login success"},
                                                    {"uid", user},
                                                    {"user_name", user},
                                                    {"user_token", token}});
    }

    // What the page was told, in order, as "function:argument", read from the page itself once the
    // callbacks the shell has queued have run there.
    std::vector<std::string> told() {
        std::vector<std::string> out;
        if (!host()->wkWebView) return out;
        ns::RunLoop::runUntilIdle();
        const ns::Value list = page("kx.told()");
        for (std::size_t i = 0; i < list.count(); ++i) {
            const std::string line = list[i].stringValue();
            out.push_back(line.substr(line.find(':') + 1));  // drop the page's "told:" mark
        }
        return out;
    }
    // Waits until the shell has sent the page `count` callbacks, then reads what the page got.
    std::vector<std::string> waitForTold(std::size_t count, double timeout = 30) {
        EXPECT_TRUE(
            ns::RunLoop::runUntil([&] { return logCount("JsInterface: callJs =") >= count; }, timeout))
            << logCount("JsInterface: callJs =");
        return told();
    }
    // The last callback of `count`, or nothing when the page was told less (the wait has failed then).
    std::string waitForLastTold(std::size_t count) {
        const std::vector<std::string> page = waitForTold(count);
        return page.empty() ? std::string() : page.back();
    }
    bool keepoutShown() { return !host()->keepout->isHidden(); }
    std::size_t logCount(const std::string& fragment) const {
        std::size_t n = 0;
        for (const std::string& line : log_.lines()) n += line.find(fragment) != std::string::npos;
        return n;
    }

    // What the engine logs when it cannot run in this process.
    static constexpr const char* kNoEngine = "The web engine needs a display";

    ns::LogCapture log_{true};
    testkit::GameWebServer game_;
    std::string base_;
    std::shared_ptr<RecordingChannelAdapter> adapter_ = std::make_shared<RecordingChannelAdapter>();
    std::shared_ptr<AppDelegate> delegate_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ViewController> controller_;
};

}  // namespace shelltest
