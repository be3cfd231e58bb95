// The limits of a web view's page load: the page forwarder's bound on what a server sends for one
// request, the whole load's deadline beside its idle limit, and a stop with its reason; each failure
// names the load's address and what ended it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"

namespace pagelimits {

using Ends = testkit::PageLoadEnds;

void expectFailure(const Ends& ends, long code, const std::string& url, const std::string& reason) {
    ASSERT_TRUE(ends.failure) << "the load " << (ends.finished ? "finished" : "never ended");
    EXPECT_EQ(ends.failure->domain, ns::URLErrorDomain);
    EXPECT_EQ(ends.failure->code, code);
    EXPECT_EQ(ends.failure->userInfo[ns::URLErrorFailingURLStringErrorKey], ns::Value(url));
    EXPECT_EQ(ends.failure->localizedFailureReason(), reason);
}

class PageLimits : public ::testing::Test {
protected:
    void SetUp() override {
        server_.get("/page", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>page</title><p>the page</p>");
        });
    }
    void TearDown() override { server_.stop(); }
    testkit::StandInServer server_;
    std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
};

TEST_F(PageLimits, APageThatNeverEndsFailsAtTheForwardersBound) {
    // The page's own small bound narrows the forwarder's, so that the engine takes in little; the
    // shared forwarder's own figure is checked beside it (PageForwarderTest). A cut answer reaches the
    // engine as one that ended early: without end and chunked, or short of the length it announced.
    constexpr std::int64_t kBound = 1 << 20;
    const struct {
        const char* name;
        testkit::Faults faults;
        std::int64_t bound;
    } cases[] = {
        {"endless", testkit::Faults::endlessBody("/page"), kBound},
        {"announced", testkit::Faults::padded(4 * kBound, "/page"), kBound},
        // Cut within its head: the engine has no answer at all and fails the load itself.
        {"within its head", testkit::Faults::endlessBody("/page"), 64},
    };
    for (const auto& c : cases) {
        const std::string reason = "the answer passed its bound of " +
                                   std::to_string(wk::detail::forwardedAnswerBytes(c.bound)) + " bytes";
        server_.setFaults(c.faults);
        auto ends = std::make_shared<Ends>();
        auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        web->navigationDelegate = ends;
        ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
        request.setMaximumResponseLength(c.bound);
        // The idle limit and the deadline far past what the bound takes on a crowded machine: the
        // load ends at the bound only.
        request.setTimeoutInterval(testkit::kSlowWait);
        request.setResourceTimeoutInterval(testkit::kSlowWait);
        web->loadRequest(request);
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kSlowWait + testkit::kWait))
            << c.name;
        SCOPED_TRACE(c.name);
        expectFailure(*ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/page"), reason);
        EXPECT_FALSE(web->isLoading());
        // Asked as it is: compressed, an endless page of blanks would pass the bound only after GBs.
        EXPECT_EQ(server_.lastRequest()->header("Accept-Encoding"), "identity");
    }
}

// Loads with a small bound of their own, and without, from one server, as views make them.
class PageBounds : public PageLimits {
protected:
    static constexpr std::int64_t kBound = 1 << 20;
    void SetUp() override {
        PageLimits::SetUp();
        const std::string big(2 << 20, 'x');
        server_.get("/big\\.js", [big](const testkit::RecordedRequest&) {
            return testkit::Reply::text("var big = '" + big + "';").header("Content-Type", "text/javascript");
        });
        server_.get("/big", [big](const testkit::RecordedRequest&) { return testkit::Reply::html(big); });
        server_.get("/scripted", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>scripted</title><script src=\"/big.js\"></script>");
        });
    }
    struct Load {
        std::shared_ptr<wk::WebView> web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        std::shared_ptr<Ends> ends = std::make_shared<Ends>();
    };
    Load load(const std::string& path, std::optional<std::int64_t> bound) {
        Load made;
        made.web->navigationDelegate = made.ends;
        ns::URLRequest request(ns::URL::URLWithString(server_.url(path)));
        request.setMaximumResponseLength(bound);
        made.web->loadRequest(request);
        return made;
    }
    static bool ended(const Load& l) {
        return testkit::spinUntil([&] { return l.ends->ended(); }, testkit::kSlowWait);
    }
    const std::string cutReason_ = "the answer passed its bound of " +
                                   std::to_string(wk::detail::forwardedAnswerBytes(kBound)) + " bytes";
};

TEST_F(PageBounds, ALoadThatEndsLeavesItsEqualNeighboursBoundInPlace) {
    // Two loads bound their common server equally; the first to end leaves the other's bound.
    server_.setFaults(testkit::Faults::holding("/scripted"));
    const Load waiting = load("/scripted", kBound);
    ASSERT_TRUE(testkit::spinUntil([&] { return server_.requestCount() >= 1; }, testkit::kLongWait));
    const Load done = load("/page", kBound);
    ASSERT_TRUE(ended(done));
    EXPECT_TRUE(done.ends->finished);
    // The waiting page now comes, and asks for its script on a connection of its own.
    server_.releaseHeld();
    ASSERT_TRUE(ended(waiting));
    expectFailure(*waiting.ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/scripted"), cutReason_);
}

TEST_F(PageBounds, ALoadsBoundEndsWithIt) {
    const Load bounded = load("/page", kBound);
    ASSERT_TRUE(ended(bounded));
    EXPECT_TRUE(bounded.ends->finished);
    // Another view's load without a bound, once the bounded one is over, comes whole.
    const Load unbounded = load("/big", std::nullopt);
    ASSERT_TRUE(ended(unbounded));
    EXPECT_TRUE(unbounded.ends->finished)
        << (unbounded.ends->failure ? unbounded.ends->failure->localizedFailureReason() : "");
}

TEST_F(PageLimits, APageThatKeepsSendingFailsAtItsDeadlineAndOneWithinItLoads) {
    // One byte every 50 ms of a 4 kB page: never idle for the idle limit, not done for minutes.
    testkit::Faults dribbled = testkit::Faults::dribbled(0.05, "/page");
    dribbled.paddedTo = 4096;
    server_.setFaults(dribbled);
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480});
    web->delegate = ends_;
    ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
    request.setTimeoutInterval(60);
    request.setResourceTimeoutInterval(2);
    web->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }, testkit::kSlowWait));
    expectFailure(*ends_, ns::URLErrorTimedOut, server_.url("/page"),
                  "the page did not finish loading within its deadline of 2 s");
    EXPECT_FALSE(web->isLoading());

    server_.clearFaults();
    auto again = std::make_shared<Ends>();
    web->delegate = again;
    // A whole page load's deadline: one the engine meets on a crowded machine.
    request.setResourceTimeoutInterval(testkit::kLongWait);
    web->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return again->ended(); }, testkit::kSlowWait));
    EXPECT_TRUE(again->finished) << again->failure->localizedFailureReason();
}

TEST_F(PageLimits, AStoppedLoadFailsNamingItsAddressAndWhy) {
    server_.setFaults(testkit::Faults::holding("/page"));
    const std::string url = server_.url("/page");
    const std::string reason = "the load was stopped: its screen closed";
    {
        auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        web->navigationDelegate = ends_;
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        web->stopLoading("its screen closed");
        expectFailure(*ends_, ns::URLErrorCancelled, url, reason);
        // A POST stopped while it is still being decided on: the engine shows no address for it yet.
        auto posted = std::make_shared<Ends>();
        auto fresh = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        fresh->navigationDelegate = posted;
        ns::URLRequest post(ns::URL::URLWithString(url));
        post.setHTTPMethod("POST");
        post.setHTTPBody(ns::dataFromString("a=1"));
        fresh->loadRequest(post);
        fresh->stopLoading("its screen closed");
        expectFailure(*posted, ns::URLErrorCancelled, url, reason);
    }
    {
        auto started = std::make_shared<bool>(false);
        struct Starts : Ends {
            std::shared_ptr<bool> started;
            void webViewDidStartLoad(ui::WebView&) override { *started = true; }
        };
        auto ends = std::make_shared<Starts>();
        ends->started = started;
        auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480});
        web->delegate = ends;
        web->stopLoading("its screen closed");
        EXPECT_FALSE(ends->failure) << "no load, nothing to fail";
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        ASSERT_TRUE(testkit::spinUntil([&] { return *started; }, testkit::kSlowWait));
        web->stopLoading("its screen closed");
        expectFailure(*ends, ns::URLErrorCancelled, url, reason);
        EXPECT_FALSE(web->isLoading());
    }
    server_.releaseHeld();
}

}  // namespace pagelimits
