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

using wk::detail::kMaxForwardedAnswerBytes;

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
    const std::string reason =
        "the answer passed its bound of " + std::to_string(kMaxForwardedAnswerBytes) + " bytes";
    server_.setFaults(testkit::Faults::endlessBody("/page"));
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
    web->navigationDelegate = ends_;
    ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
    // The bound comes first: the engine takes in hundreds of MB, which under a sanitizer on a crowded
    // machine takes minutes.
    constexpr double kDeadline = 4 * testkit::kSlowWait;
    request.setResourceTimeoutInterval(kDeadline);
    web->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }, kDeadline + testkit::kWait));
    expectFailure(*ends_, ns::URLErrorDataLengthExceedsMaximum, server_.url("/page"), reason);
    EXPECT_FALSE(web->isLoading());
    // Asked as it is: compressed, an endless page of blanks would pass the bound only after GBs.
    EXPECT_EQ(server_.lastRequest()->header("Accept-Encoding"), "identity");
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
    request.setResourceTimeoutInterval(testkit::kWait);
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
