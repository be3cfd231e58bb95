// The facade's pay-URL interception on a web view's own navigations: a provider page sends the view
// to an H5 pay address, which the engine hands over with its quotes percent-encoded, and the payment
// starts instead of the page.
#include <gtest/gtest.h>

#include "paysdk/core/ZovodiZAD.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/MainLoop.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "testkit/wallet/WalletApp.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using testkit::H5CashierPages;

// An application's web view that hands every address to the interception first.
struct InterceptingPages : ui::WebViewDelegate {
    explicit InterceptingPages(paytest::Recorder& paid) : paid(paid) {}
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType) override {
        const std::string url = request.URL() ? request.URL()->absoluteString() : "";
        if (!ZovodiZAD::defaultService().payInterceptorWithUrl(url, paytest::kScheme, paid.block()))
            return true;
        intercepted.push_back(url);
        return false;
    }
    paytest::Recorder& paid;
    std::vector<std::string> intercepted;
};

TEST(PayUrlInPage, APayAddressThePageGoesToStartsTheUrlPayment) {
    H5CashierPages pages;
    testkit::WalletApp wallet;
    wallet.setAnswer(testkit::WalletApp::silent());
    paytest::Recorder paid;
    auto delegate = std::make_shared<InterceptingPages>(paid);
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 667});
    web->delegate = delegate;

    const std::string payPage =
        "https://h5.m.shop.example/w/trade_pay.do?trade_no=\"T5\"&pay_phase_id=\"P5\"&cid=\"C5\"";
    web->loadRequest(
        ns::URLRequest(ns::URL::URLWithString(H5CashierPages::pageURL("navigate", {{"to", payPage}}))));
    ASSERT_TRUE(testkit::spinUntil([&] { return !wallet.handOffs().empty(); }, testkit::kSlowWait));
    ASSERT_EQ(delegate->intercepted.size(), 1u);
    EXPECT_NE(delegate->intercepted[0].find("trade_no=%22T5%22"), std::string::npos)
        << "as the engine hands it: " << delegate->intercepted[0];
    const std::string order = wallet.handOffs()[0].dataString;
    for (const char* field :
         {"trade_no=\"T5\"", "pay_phase_id=\"P5\"", "app_name=\"zorb2b\"", "extern_token=\"C5\""})
        EXPECT_NE(order.find(field), std::string::npos) << field << " in " << order;
    EXPECT_TRUE(paid.results.empty()) << "the wallet has not answered";
}

}  // namespace
