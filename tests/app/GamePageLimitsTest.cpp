// A game page whose server never ends it, or sends one far too large: the shell's load ends within the
// game page's deadline, failing with an error that names the page's address and what ended it, nothing
// reads the page past that deadline (the server stops sending), and the app's processes (the web
// engine's included) grow no more than a bounded amount over the same run with a page that loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/runloop/Clock.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/ProcessTreeMemory.h"
#include "testkit/ServerQuiet.h"
#include "tests/app/ShellFixture.h"

namespace {

class GamePageLimits : public shelltest::ShellFixture {
protected:
    // The page loads whole at launch, for the run without the fault; then the shell asks for the game
    // again with the fault: the load ends within the page's deadline and the processes' growth stays
    // within the bound.
    void expectBounded(const testkit::Faults& fault) {
        launch();
        ASSERT_TRUE(pageLoaded());
        const std::int64_t before = testkit::processTreeRSS();

        auto ends = std::make_shared<testkit::PageLoadEnds>();
        web().navigationDelegate = ends;
        const std::string start = base_ + testkit::GameWebServer::kStartPath;
        game_.server().setFaults(fault);
        const std::uint64_t sentBefore = game_.server().bodyBytesSent();
        const auto began = std::chrono::steady_clock::now();
        host()->requestGameUrl();
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure.has_value(); },
                                       KxdlSdk::kGamePageDeadlineSeconds + testkit::kWait))
            << "the load did not fail within its deadline";
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::int64_t after = testkit::processTreeRSS();
        std::printf("game page: %.1f s, %llu bytes sent, process tree %lld MB -> %lld MB\n", took,
                    static_cast<unsigned long long>(game_.server().bodyBytesSent() - sentBefore),
                    static_cast<long long>(before >> 20), static_cast<long long>(after >> 20));
        testkit::expectEndedByAPageLimit(ends->failure, start, KxdlSdk::kGamePageDeadlineSeconds);
        // The shell's own connection to the start address, which only follows its redirects, ends by
        // the same deadline: the server stops sending.
        const std::uint64_t sentAtFailure = game_.server().bodyBytesSent();
        const auto failed = std::chrono::steady_clock::now();
        EXPECT_TRUE(
            testkit::serverFallsQuiet(game_.server(), KxdlSdk::kGamePageDeadlineSeconds + testkit::kWait))
            << "the server still sends";
        std::printf("after the failure: %llu bytes sent, quiet after %.1f s\n",
                    static_cast<unsigned long long>(game_.server().bodyBytesSent() - sentAtFailure),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - failed).count());
        EXPECT_LT(after - before, kGrowthBound)
            << "from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
        game_.server().clearFaults();
    }

    // Far below what a page read without end costs (GBs within the deadline), far above a page's
    // own bound and the engine's noise.
    static constexpr std::int64_t kGrowthBound = std::int64_t(400) << 20;
};

// The shell gives up on a game page that keeps coming at its deadline, not the platform's.
using GamePageDeadline = shelltest::ShellFixture;

TEST_F(GamePageDeadline, APageThatKeepsComingFailsAtTheShellsDeadline) {
    launch();
    ASSERT_TRUE(pageLoaded());
    auto ends = std::make_shared<testkit::PageLoadEnds>();
    web().navigationDelegate = ends;
    const std::string start = base_ + testkit::GameWebServer::kStartPath;
    game_.server().setFaults(testkit::Faults::dribbled(0.05, testkit::GameWebServer::kStartPath));
    ns::Clock::useManualClock();
    host()->requestGameUrl();
    ASSERT_TRUE(testkit::spinUntil([&] { return web().isLoading() && web().URL(); }, testkit::kWait));
    ns::Clock::advance(KxdlSdk::kGamePageDeadlineSeconds - 0.1);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(ends->failure);
    ns::Clock::advance(0.2);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->failure.has_value(); }, testkit::kWait));
    testkit::expectPageError(ends->failure,
                             wk::detail::pageDeadlinePassed(start, KxdlSdk::kGamePageDeadlineSeconds));
    testkit::endManualClock(1);
    game_.server().clearFaults();
}

TEST_F(GamePageLimits, AnEndlessPageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::endlessBody(testkit::GameWebServer::kStartPath));
}

TEST_F(GamePageLimits, AHugePageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::padded(std::size_t(200) << 20, testkit::GameWebServer::kStartPath));
}

}  // namespace
