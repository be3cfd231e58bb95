// The game page's limits as a real game meets them: a page of hundreds of MB over a slow link loads,
// while a silent page fails at its idle limit and one that keeps coming for ever at the shell's deadline,
// each naming the page and its server; a web process that ends with the page is reported, and the shell
// can ask for the game again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>

#include "platform/runloop/Clock.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/ProcessTreeMemory.h"
#include "tests/app/ShellFixture.h"

namespace {

class GamePageLimits : public shelltest::ShellFixture {
protected:
    void TearDown() override {
        testkit::endManualClock(1);
        game_.server().clearFaults();
        game_.server().releaseHeld();
        ShellFixture::TearDown();
    }
    // Launched with the page loaded, then the shell asks for the game again with the fault.
    std::shared_ptr<testkit::PageLoadEnds> askAgainWith(const testkit::Faults& fault) {
        launch();
        EXPECT_TRUE(pageLoaded());
        auto ends = std::make_shared<testkit::PageLoadEnds>();
        web().navigationDelegate = ends;
        game_.server().setFaults(fault);
        EXPECT_TRUE(askForTheGame()) << "the shell did not ask for the game";
        return ends;
    }
    // The shell asks for the game; answers once both its connection and the web view have asked.
    bool askForTheGame() {
        game_.server().clearRequests();
        host()->requestGameUrl();
        return testkit::spinUntil(
            [&] { return game_.requestsTo(testkit::GameWebServer::kStartPath).size() >= 2; }, testkit::kWait);
    }
    std::string start() const { return base_ + testkit::GameWebServer::kStartPath; }
    // The shell's log names the page's server where it says why the load ended.
    bool logNamesTheServer(const std::string& words) const {
        return log_.contains(std::string("wk: ") + words + testkit::GameWebServer::kHost);
    }
};

TEST_F(GamePageLimits, AGamePageOfAHundredMBOverASlowLinkLoads) {
    constexpr std::size_t kPage = std::size_t(100) << 20;
    // Slower than the 30 s in all that once failed it.
    constexpr double kBytesPerSecond = 3 << 20;
    game_.server().setFaults(
        testkit::Faults::paced(kPage, kBytesPerSecond, testkit::GameWebServer::kStartPath));
    const std::int64_t before = testkit::processTreeRSS();
    const auto began = std::chrono::steady_clock::now();
    launch();
    auto ends = std::make_shared<testkit::PageLoadEnds>();
    web().navigationDelegate = ends;
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended() && !web().isLoading(); },
                                   testkit::kSlowWait + kPage / kBytesPerSecond));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("a %zu MB page in %.1f s; process tree %lld MB -> %lld MB; %llu bytes sent\n", kPage >> 20,
                took, static_cast<long long>(before >> 20),
                static_cast<long long>(testkit::processTreeRSS() >> 20),
                static_cast<unsigned long long>(game_.server().bodyBytesSent()));
    EXPECT_TRUE(ends->finished) << ends->failure->localizedDescription() << " ("
                                << ends->failure->localizedFailureReason() << ")";
    ASSERT_TRUE(web().URL());
    EXPECT_EQ(web().URL()->absoluteString(), start());
    // The page is the game's: its script runs and calls the shell.
    EXPECT_TRUE(testkit::spinUntil([&] { return host()->splash->isHidden(); }, testkit::kWait));
    // The shell's own connection stopped at the page's head: the page went out about once, not twice.
    EXPECT_LT(game_.server().bodyBytesSent(), kPage + kPage / 4);
}

TEST_F(GamePageLimits, ASilentPageFailsAtItsIdleLimitNamingItsServer) {
    ns::Clock::useManualClock();
    auto ends = askAgainWith(testkit::Faults::holding(testkit::GameWebServer::kStartPath));
    ASSERT_TRUE(web().isLoading());
    const double idle = ns::URLRequest(ns::URL::URLWithString(start())).timeoutInterval();
    ns::Clock::advance(idle - 0.1);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(ends->failure);
    ns::Clock::advance(0.2);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure.has_value(); }, testkit::kWait));
    testkit::expectPageError(ends->failure, wk::detail::pageIdleLimitPassed(start(), idle));
    EXPECT_TRUE(logNamesTheServer("a page load from ")) << "no line names the server";
}

TEST_F(GamePageLimits, APageThatKeepsComingFailsAtTheShellsDeadlineNamingItsServer) {
    // Never silent for the idle limit, never done: only the whole deadline ends it.
    testkit::Faults endless = testkit::Faults::endlessBody(testkit::GameWebServer::kStartPath);
    endless.bytesPerSecond = 256 << 10;
    ns::Clock::useManualClock();
    auto ends = askAgainWith(endless);
    ASSERT_TRUE(testkit::spinUntil([&] { return web().isLoading() && web().estimatedProgress() > 0; },
                                   testkit::kWait));
    // The clock goes on in steps shorter than the idle limit, each once the page has shown more.
    constexpr double kStep = 30;
    for (double passed = 0; passed + kStep < KxdlSdk::kGamePageDeadlineSeconds; passed += kStep) {
        const double progress = web().estimatedProgress();
        ns::Clock::advance(kStep);
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure || web().estimatedProgress() != progress; },
                                       testkit::kWait));
        ASSERT_FALSE(ends->failure) << "failed after " << passed + kStep
                                    << " s: " << ends->failure->localizedFailureReason();
    }
    ns::Clock::advance(kStep);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure.has_value(); }, testkit::kWait));
    testkit::expectPageError(ends->failure,
                             wk::detail::pageDeadlinePassed(start(), KxdlSdk::kGamePageDeadlineSeconds));
    EXPECT_TRUE(logNamesTheServer("a page load from ")) << "no line names the server";
    EXPECT_FALSE(web().isLoading());
}

TEST_F(GamePageLimits, AWebProcessThatEndsIsReportedNamingThePageAndTheGameLoadsAgain) {
    const struct {
        const char* name;
        bool loading;  // the page's load is in flight when the process ends
    } cases[] = {{"while the page loads", true}, {"after the page loaded", false}};
    launch();
    ASSERT_TRUE(pageLoaded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ends = std::make_shared<testkit::PageLoadEnds>();
        web().navigationDelegate = ends;
        if (c.loading) {
            game_.server().setFaults(testkit::Faults::holding(testkit::GameWebServer::kStartPath));
            ASSERT_TRUE(askForTheGame());
        }
        const std::vector<pid_t> processes = testkit::webProcesses();
        ASSERT_FALSE(processes.empty()) << "no web process found";
        for (pid_t pid : processes) ::kill(pid, SIGKILL);
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure.has_value(); }, testkit::kWait));
        testkit::expectPageError(ends->failure, wk::detail::pageProcessEnded(start(), "crashed"));
        EXPECT_EQ(ends->failure->domain, wk::WKErrorDomain);
        EXPECT_EQ(ends->failure->code, wk::WKErrorWebContentProcessTerminated);
        EXPECT_NE(ends->failure->localizedFailureReason().find(testkit::GameWebServer::kHost),
                  std::string::npos);
        EXPECT_TRUE(logNamesTheServer("the web process of the page from ")) << "no line names the server";
        EXPECT_FALSE(web().isLoading());
        // The shell asks for the game again, and it comes.
        game_.server().clearFaults();
        game_.server().releaseHeld();
        host()->requestGameUrl();
        ASSERT_TRUE(
            testkit::spinUntil([&] { return ends->finished && !web().isLoading(); }, testkit::kSlowWait));
        EXPECT_EQ(web().URL()->absoluteString(), start());
    }
}

}  // namespace
