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
    EXPECT_EQ(ends.failure->userInfo[ns::URLErrorFailingURLStringErrorKey].string(), url);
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
        auto configuration = std::make_shared<wk::WebViewConfiguration>();
        configuration->maximumResponseLength = c.bound;
        auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
        web->navigationDelegate = ends;
        ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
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

// Pages with a small bound of their own, and without, loading from two servers.
class PageBounds : public PageLimits {
protected:
    static constexpr std::int64_t kBound = 1 << 20;
    static constexpr std::size_t kBig = 2 << 20;
    void SetUp() override {
        PageLimits::SetUp();
        for (testkit::StandInServer* server : {&server_, &other_}) {
            const std::string big(kBig, 'x');
            server->get("/big\\.js", [big](const testkit::RecordedRequest&) {
                return testkit::Reply::text("var big = '" + big + "';")
                    .header("Content-Type", "text/javascript");
            });
            // Pages of other origins may read it.
            server->get("/big", [big](const testkit::RecordedRequest&) {
                return testkit::Reply::html(big).header("Access-Control-Allow-Origin", "*");
            });
        }
        server_.get("/scripted", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>scripted</title><script src=\"/big.js\"></script>");
        });
        server_.post("/posted", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html(std::string(kBig, 'p'));
        });
        const std::string otherScript = other_.url("/big.js");
        server_.get("/scripted-elsewhere", [otherScript](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>scripted</title><script src=\"" + otherScript +
                                        "\"></script>");
        });
        const std::string otherBig = other_.url("/big");
        server_.get("/moved", [otherBig](const testkit::RecordedRequest&) {
            return testkit::Reply::redirect(otherBig);
        });
        // Once loaded, the page fetches a big answer and puts how it went in its title.
        const std::string fetched = other_.url("/big");
        server_.get("/fetching", [fetched](const testkit::RecordedRequest&) {
            return testkit::Reply::html(
                "<title>loaded</title><script>addEventListener('load', () => setTimeout(() => fetch('" +
                fetched +
                "').then(r => r.text()).then(t => { document.title = 'got ' + t.length; },"
                " () => { document.title = 'failed'; }), 0));</script>");
        });
    }
    void TearDown() override {
        other_.stop();
        PageLimits::TearDown();
    }
    struct Page {
        std::shared_ptr<wk::WebView> web;
        std::shared_ptr<Ends> ends = std::make_shared<Ends>();
    };
    // A view with the bound, or none, loading the address.
    static Page load(const std::string& url, std::optional<std::int64_t> bound,
                     std::optional<std::int64_t> requestBound = std::nullopt) {
        auto configuration = std::make_shared<wk::WebViewConfiguration>();
        configuration->maximumResponseLength = bound;
        Page made{std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration)};
        made.web->navigationDelegate = made.ends;
        ns::URLRequest request(ns::URL::URLWithString(url));
        request.setMaximumResponseLength(requestBound);
        made.web->loadRequest(request);
        return made;
    }
    static bool ended(const Page& p) {
        return testkit::spinUntil([&] { return p.ends->ended(); }, testkit::kSlowWait);
    }
    static std::string cutReason(std::int64_t bound) {
        return "the answer passed its bound of " + std::to_string(wk::detail::forwardedAnswerBytes(bound)) +
               " bytes";
    }
    testkit::StandInServer other_;
};

TEST_F(PageBounds, APagesBoundHoldsForEveryAnswerOfItsLoadsFromAnyServer) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"a redirect to another server", "/moved"},
        {"a script from another server", "/scripted-elsewhere"},
        {"a script from its own server", "/scripted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = load(server_.url(c.path), kBound);
        ASSERT_TRUE(ended(page));
        expectFailure(*page.ends, ns::URLErrorDataLengthExceedsMaximum, server_.url(c.path),
                      cutReason(kBound));
    }
    // A POST's answer, held whole before the engine shows it, at the page's bound on its body.
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->maximumResponseLength = kBound;
    const Page posted{std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration)};
    posted.web->navigationDelegate = posted.ends;
    ns::URLRequest post(ns::URL::URLWithString(server_.url("/posted")));
    post.setHTTPMethod("POST");
    post.setHTTPBody(ns::dataFromString("a=1"));
    posted.web->loadRequest(post);
    ASSERT_TRUE(ended(posted));
    expectFailure(*posted.ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/posted"),
                  "the answer passed its bound of " + std::to_string(kBound) + " bytes");
}

TEST_F(PageBounds, AnOlderWebViewTakesItsBoundBeforeItsFirstLoadOnly) {
    auto ends = std::make_shared<Ends>();
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480});
    web->delegate = ends;
    web->setMaximumResponseLength(kBound);
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server_.url("/big"))));
    // The page is made: another bound is not taken.
    web->setMaximumResponseLength(4 * kBound);
    EXPECT_EQ(web->maximumResponseLength(), kBound);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kSlowWait));
    expectFailure(*ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/big"), cutReason(kBound));
}

TEST_F(PageBounds, APagesBoundOutlastsItsLoadAndGoesWithThePage) {
    const auto fetchedTitle = [](const Page& page) {
        EXPECT_TRUE(testkit::spinUntil([&] { return page.web->title() != "loaded"; }, testkit::kSlowWait));
        return page.web->title();
    };
    // A fetch from another server once the load has ended is cut at the page's bound: the page has
    // no more of it than that (an answer without a length cut short reads as a shorter one).
    const Page bounded = load(server_.url("/fetching"), kBound);
    ASSERT_TRUE(ended(bounded));
    ASSERT_TRUE(bounded.ends->finished);
    const std::string title = fetchedTitle(bounded);
    if (title != "failed") {
        ASSERT_EQ(title.rfind("got ", 0), 0u) << title;
        EXPECT_LE(std::stoll(title.substr(4)), wk::detail::forwardedAnswerBytes(kBound));
    }
    // Another page without a bound gets the whole answer, while the bounded page is still shown.
    const Page unbounded = load(server_.url("/fetching"), std::nullopt);
    ASSERT_TRUE(ended(unbounded));
    ASSERT_TRUE(unbounded.ends->finished);
    EXPECT_EQ(fetchedTitle(unbounded), "got " + std::to_string(kBig));
}

TEST_F(PageBounds, PagesKeepEachTheirOwnBound) {
    // Two pages with equal bounds: one goes, the other's bound stays. A third with a larger bound
    // gets what the others may not, and the others' cut names their own bound.
    Page gone = load(server_.url("/page"), kBound);
    ASSERT_TRUE(ended(gone));
    EXPECT_TRUE(gone.ends->finished);
    gone = {};
    const Page equal = load(server_.url("/big"), kBound);
    const Page larger = load(server_.url("/big"), 4 * kBound);
    ASSERT_TRUE(ended(equal) && ended(larger));
    expectFailure(*equal.ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/big"), cutReason(kBound));
    EXPECT_TRUE(larger.ends->finished)
        << (larger.ends->failure ? larger.ends->failure->localizedFailureReason() : "");
}

TEST_F(PageBounds, AnotherPagesLoadFromTheSameServerIsNotCutMeanwhile) {
    // The bounded page waits for its server; meanwhile a page without a bound loads a big answer from
    // it whole.
    server_.setFaults(testkit::Faults::holding("/scripted"));
    const Page waiting = load(server_.url("/scripted"), kBound);
    ASSERT_TRUE(testkit::spinUntil([&] { return server_.requestCount() >= 1; }, testkit::kLongWait));
    const Page other = load(server_.url("/big"), std::nullopt);
    ASSERT_TRUE(ended(other));
    EXPECT_TRUE(other.ends->finished)
        << (other.ends->failure ? other.ends->failure->localizedFailureReason() : "");
    server_.releaseHeld();
    ASSERT_TRUE(ended(waiting));
    expectFailure(*waiting.ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/scripted"),
                  cutReason(kBound));
}

TEST_F(PageBounds, ALoadAskingForABoundItsPageDoesNotHoldFails) {
    const struct {
        const char* name;
        std::optional<std::int64_t> page;
        std::int64_t asked;
        bool loads;
    } cases[] = {
        {"a page without a bound", std::nullopt, kBound, false},
        {"a page with a larger bound", 2 * kBound, kBound, false},
        {"a page with the same bound", kBound, kBound, true},
        {"a page with a smaller bound", kBound, 2 * kBound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = load(server_.url("/page"), c.page, c.asked);
        ASSERT_TRUE(ended(page));
        if (c.loads) {
            EXPECT_TRUE(page.ends->finished);
            continue;
        }
        ASSERT_TRUE(page.ends->failure);
        EXPECT_EQ(page.ends->failure->code, ns::URLErrorUnsupportedURL);
        EXPECT_EQ(page.ends->failure->userInfo[ns::URLErrorFailingURLStringErrorKey],
                  ns::Value(server_.url("/page")));
    }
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
