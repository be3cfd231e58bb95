// A cashier page whose server never ends it, or sends one far too large: the load ends within the
// page's deadline, failing with an error that names the page's address and what ended it, and the
// app's processes (the web engine's included) grow no more than a bounded amount over the same run
// with a page that loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "testkit/ProcessTreeMemory.h"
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
    // Opens the page and waits for its load to end; what the web view told the page.
    std::shared_ptr<Overheard> openUntilTheLoadEnds(const std::string& url, double seconds) {
        EXPECT_TRUE(service_->openWithUrl_h5mode(url, 0));
        auto page = service_->currentWebVC();
        if (!page) return nullptr;
        auto heard = std::make_shared<Overheard>(page);
        page->webView()->delegate = heard;
        EXPECT_TRUE(testkit::spinUntil([&] { return heard->failure || heard->finished; }, seconds));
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
        ASSERT_TRUE(heard && heard->failure) << "the load did not fail within its deadline";
        const ns::Error& error = *heard->failure;
        EXPECT_EQ(error.userInfo[ns::URLErrorFailingURLStringErrorKey], ns::Value(url));
        // Whichever comes first: the bound on what the server sends, or the page's deadline.
        const ns::Error expected =
            error.code == ns::URLErrorDataLengthExceedsMaximum
                ? wk::detail::pageAnswerTooLarge(url, wk::detail::kMaxForwardedAnswerBytes)
                : wk::detail::pageDeadlinePassed(url, MQPWebVC::kPageDeadlineSeconds);
        EXPECT_EQ(error.code, expected.code);
        EXPECT_EQ(error.localizedFailureReason(), expected.localizedFailureReason());
        EXPECT_LT(after - before, kGrowthBound)
            << "from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
        // The cashier ends as for any page that failed to load.
        ASSERT_TRUE(awaitCloses(2));
        EXPECT_EQ(closes_->results.back()["resultStatus"], ns::Value("6002"));
    }

    // Far below what a page read without end costs (GBs within the deadline), far above a page's
    // own bound and the engine's noise.
    static constexpr std::int64_t kGrowthBound = std::int64_t(400) << 20;
};

TEST_F(CashierPageLimits, AnEndlessPageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::endlessBody("/cashier/plain"));
}

TEST_F(CashierPageLimits, AHugePageEndsWithinItsLimits) {
    expectBounded(testkit::Faults::padded(std::size_t(200) << 20, "/cashier/plain"));
}

}  // namespace
}  // namespace cashiertest
