// testkit::PageLoadEnds: how a web view's loads end, heard as its delegate (either kind of web view),
// and the check that a load a page limit ended failed as it should, naming its address.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"

namespace testkit {

struct PageLoadEnds : wk::NavigationDelegate, ui::WebViewDelegate {
    std::optional<ns::Error> failure;
    bool finished = false;
    bool ended() const { return failure || finished; }

    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& error) override {
        failure = error;
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                             const ns::Error& error) override {
        failure = error;
    }
    void webView_didFinishNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        finished = true;
    }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
    void webViewDidFinishLoad(ui::WebView&) override { finished = true; }
};

// The load failed with the expected page error: the same code, address and failure reason.
inline void expectPageError(const std::optional<ns::Error>& error, const ns::Error& expected) {
    ASSERT_TRUE(error) << "the load did not fail";
    EXPECT_EQ(error->domain, expected.domain);
    EXPECT_EQ(error->code, expected.code);
    EXPECT_EQ(error->userInfo[ns::URLErrorFailingURLStringErrorKey],
              expected.userInfo[ns::URLErrorFailingURLStringErrorKey]);
    EXPECT_EQ(error->localizedFailureReason(), expected.localizedFailureReason());
}

// The load of `url` failed at the page forwarder's bound on what its server sent (`forwardedBytes`), or
// at its deadline of `deadlineSeconds`, whichever came first.
inline void expectEndedByAPageLimit(const std::optional<ns::Error>& error, const std::string& url,
                                    double deadlineSeconds,
                                    std::int64_t forwardedBytes = wk::detail::kMaxForwardedAnswerBytes) {
    ASSERT_TRUE(error) << "the load of " << url << " did not fail";
    expectPageError(error, error->code == ns::URLErrorDataLengthExceedsMaximum
                               ? wk::detail::pageAnswerTooLarge(url, forwardedBytes)
                               : wk::detail::pageDeadlinePassed(url, deadlineSeconds));
}

}  // namespace testkit
