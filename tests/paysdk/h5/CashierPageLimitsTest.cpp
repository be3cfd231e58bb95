// A cashier page whose server never ends it, or sends one far too large: the load ends within the
// page's deadline, failing with an error that names the page's address and what ended it, nothing
// reads the page after that (the server stops sending), and the app's processes (the web engine's
// included) grow no more than a bounded amount over the same run with a page that loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "testkit/PageLoadEnds.h"
#include "testkit/ProcessTreeMemory.h"
#include "testkit/ServerQuiet.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

// What the page's web view tells the page, heard on the way.
class Overheard : public ui::WebViewDelegate {
public:
    explicit Overheard(const std::shared_ptr<MQPWebVC>& page) : page_(page) {}
    std::optional<ns::Error> failure;
    bool finished = false;

    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView& view, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType type) override {
        auto page = page_.lock();
        return !page || page->webView_shouldStartLoadWithRequest_navigationType(view, request, type);
    }
    void webViewDidStartLoad(ui::WebView& view) override {
        if (auto page = page_.lock()) page->webViewDidStartLoad(view);
    }
    void webViewDidFinishLoad(ui::WebView& view) override {
        finished = true;
        if (auto page = page_.lock()) page->webViewDidFinishLoad(view);
    }
    void webView_didFailLoadWithError(ui::WebView& view, const ns::Error& error) override {
        failure = error;
        if (auto page = page_.lock()) page->webView_didFailLoadWithError(view, error);
    }

private:
    std::weak_ptr<MQPWebVC> page_;
};

class CashierPageLimits : public CashierTest {
protected:
    // Opens the page; what its web view tells it from then on (none when no page opened).
    std::shared_ptr<Overheard> openOverheard(const std::string& url) {
        EXPECT_TRUE(service_->openWithUrl_h5mode(url, 0));
        page_ = service_->currentWebVC();
        if (!page_) return nullptr;
        auto heard = std::make_shared<Overheard>(page_);
        page_->webView()->delegate = heard;
        return heard;
    }
    // Opens the page and waits for its load to end.
    std::shared_ptr<Overheard> openUntilTheLoadEnds(const std::string& url, double seconds) {
        auto heard = openOverheard(url);
        EXPECT_TRUE(heard && testkit::spinUntil([&] { return heard->failure || heard->finished; }, seconds));
        return heard;
    }
    void closeCashier() {
        const std::size_t closed = closes_->results.size();
        service_->closeWithResult(ns::Value());
        ASSERT_TRUE(awaitCloses(closed + 1));
    }

    // The page loads whole once, for the run without the fault; then, with the fault, the load ends
    // within the page's deadline and the processes' growth stays within the bound.
    void expectBounded(const testkit::Faults& fault) {
        service_->paramsStr = H5CashierPages::returnURL();  // as the payment road sets it
        auto plain = openUntilTheLoadEnds(H5CashierPages::pageURL("plain"), testkit::kSlowWait);
        ASSERT_TRUE(plain && plain->finished);
        closeCashier();
        const std::int64_t before = testkit::processTreeRSS();

        pages_.server().setFaults(fault);
        const std::uint64_t sentBefore = pages_.server().bodyBytesSent();
        const auto start = std::chrono::steady_clock::now();
        const std::string url = H5CashierPages::pageURL("plain");
        auto heard = openUntilTheLoadEnds(url, MQPWebVC::kPageDeadlineSeconds + testkit::kWait);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::int64_t after = testkit::processTreeRSS();
        const std::uint64_t sent = pages_.server().bodyBytesSent() - sentBefore;
        std::printf("cashier page: %.1f s, %llu bytes sent, process tree %lld MB -> %lld MB\n", took,
                    static_cast<unsigned long long>(sent), static_cast<long long>(before >> 20),
                    static_cast<long long>(after >> 20));
        ASSERT_TRUE(heard);
        testkit::expectEndedByAPageLimit(heard->failure, url, MQPWebVC::kPageDeadlineSeconds,
                                         wk::detail::forwardedAnswerBytes(MQPWebVC::kPageAnswerBytes));
        // Nothing reads the page after its load failed: the server stops sending.
        EXPECT_TRUE(
            testkit::serverFallsQuiet(pages_.server(), MQPWebVC::kPageDeadlineSeconds + testkit::kWait))
            << "the server still sends";
        EXPECT_LT(after - before, kGrowthBound)
            << "from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
        // The cashier ends as for any page that failed to load.
        ASSERT_TRUE(awaitCloses(2));
        EXPECT_EQ(closes_->results.back()["resultStatus"], ns::Value("6002"));
    }

    // Far below what a page read without end costs (GBs within the deadline), far above a page's
    // own bound and the engine's noise.
    static constexpr std::int64_t kGrowthBound = std::int64_t(400) << 20;
    std::shared_ptr<MQPWebVC> page_;  // the page opened last
};

using CashierPageDeadline = CashierPageLimits;

// A page that keeps coming fails at the cashier's deadline, not the platform's.
TEST_F(CashierPageDeadline, APageThatKeepsComingFailsAtTheCashiersDeadline) {
    service_->paramsStr = H5CashierPages::returnURL();
    pages_.server().setFaults(testkit::Faults::dribbled(0.05, "/cashier/plain"));
    ns::Clock::useManualClock();
    const std::string url = H5CashierPages::pageURL("plain");
    auto heard = openOverheard(url);
    ASSERT_TRUE(heard);
    auto page = page_;
    ASSERT_TRUE(testkit::spinUntil([&] { return page->webView()->isLoading(); }, testkit::kWait));
    ns::Clock::advance(MQPWebVC::kPageDeadlineSeconds - 0.1);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(heard->failure);
    ns::Clock::advance(0.2);
    ASSERT_TRUE(testkit::spinUntil([&] { return heard->failure.has_value(); }, testkit::kWait));
    testkit::expectPageError(heard->failure,
                             wk::detail::pageDeadlinePassed(url, MQPWebVC::kPageDeadlineSeconds));
    testkit::endManualClock(1);
}

// A page still loading when the cashier closes stops with it, and nothing hears of a failed load:
// neither the page nor the transaction's record, and the cashier's result stays the close's own.
TEST_F(CashierPageDeadline, APageStillLoadingStopsSilentlyWhenTheCashierCloses) {
    service_->paramsStr = H5CashierPages::returnURL();  // a failed cashier page would end it with "6002"
    TrackedTransaction transaction;
    const std::string url = H5CashierPages::pageURL("slow");
    auto heard = openOverheard(url);
    ASSERT_TRUE(heard);
    auto page = page_;
    ASSERT_TRUE(testkit::spinUntil([&] { return page->webView()->isLoading(); }, testkit::kWait));
    service_->closeWithResult(ns::Value());
    ASSERT_TRUE(awaitCloses());
    EXPECT_FALSE(page->webView()->isLoading());
    // Whatever the engine still says of the stopped load has arrived once the held page is let go.
    pages_.releaseSlow();
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(heard->failure) << heard->failure->localizedDescription();
    EXPECT_FALSE(heard->finished);
    EXPECT_EQ(TrackedTransaction::errors(), "");
    ASSERT_EQ(closes_->results.size(), 1u);
    EXPECT_TRUE(closes_->results.front().isNil());
}

TEST_F(CashierPageLimits, AnEndlessPageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::endlessBody("/cashier/plain"));
}

TEST_F(CashierPageLimits, AHugePageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::padded(std::size_t(200) << 20, "/cashier/plain"));
}

}  // namespace
}  // namespace cashiertest
