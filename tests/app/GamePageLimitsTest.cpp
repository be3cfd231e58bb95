// A game page whose server never ends it, or sends one far too large: the shell's load ends within the
// game page's deadline, failing with an error that names the page's address and what ended it, and
// the app's processes (the web engine's included) grow no more than a bounded amount over the same
// run with a page that loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/ProcessTreeMemory.h"
#include "tests/app/ShellFixture.h"

namespace {

// How the game page's loads end.
class LoadEnds : public wk::NavigationDelegate {
public:
    std::optional<ns::Error> failure;
    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& error) override {
        failure = error;
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                             const ns::Error& error) override {
        failure = error;
    }
};

class GamePageLimits : public shelltest::ShellFixture {
protected:
    // The page loads whole at launch, for the run without the fault; then the shell asks for the game
    // again with the fault: the load ends within the page's deadline and the processes' growth stays
    // within the bound.
    void expectBounded(const testkit::Faults& fault) {
        launch();
        ASSERT_TRUE(pageLoaded());
        const std::int64_t before = testkit::processTreeRSS();

        auto ends = std::make_shared<LoadEnds>();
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
        const ns::Error& error = *ends->failure;
        EXPECT_EQ(error.userInfo[ns::URLErrorFailingURLStringErrorKey], ns::Value(start));
        // Whichever comes first: the bound on what the server sends, or the page's deadline.
        const ns::Error expected =
            error.code == ns::URLErrorDataLengthExceedsMaximum
                ? wk::detail::pageAnswerTooLarge(start, wk::detail::kMaxForwardedAnswerBytes)
                : wk::detail::pageDeadlinePassed(start, KxdlSdk::kGamePageDeadlineSeconds);
        EXPECT_EQ(error.code, expected.code);
        EXPECT_EQ(error.localizedFailureReason(), expected.localizedFailureReason());
        EXPECT_LT(after - before, kGrowthBound)
            << "from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
        game_.server().clearFaults();
    }

    // Far below what a page read without end costs (GBs within the deadline), far above a page's
    // own bound and the engine's noise.
    static constexpr std::int64_t kGrowthBound = std::int64_t(400) << 20;
};

TEST_F(GamePageLimits, AnEndlessPageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::endlessBody(testkit::GameWebServer::kStartPath));
}

TEST_F(GamePageLimits, AHugePageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::padded(std::size_t(200) << 20, testkit::GameWebServer::kStartPath));
}

}  // namespace
