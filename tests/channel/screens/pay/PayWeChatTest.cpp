// The WeChat H5 route: the pay page in the web engine, asked with the channel's Referer, leaving it once,
// and the result poll of 31 requests every 2 s on the manual clock.
#include <gtest/gtest.h>

#include "channel/screens/pay/QVPayNoticeView.h"
#include "channel/screens/pay/QVWebPayVC.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

// This is the result poll. It sends one request at once on returning to the app, then one each
// kPollInterval until the payment is paid, the attempts run out or the notice is left.
constexpr const char* kPoll = "Pay/getUserSuccess";

class WeChatPay : public PayScreenFixture {
protected:
    // Every pay way is offered, so choose() can find style 6, WeChat, in the cashier's table.
    void SetUp() override {
        PayScreenFixture::SetUp();
        page.get("/wxh5", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<html><body>微信支付</body></html>");
        });
        page.publish("pay.tolvek.example", 443);
        server.setPayWays(allPayWays());
    }

    // Opens the cashier, pays with WeChat and waits for the pay page to be asked for.
    std::shared_ptr<QVPayVC> payOnThePage() {
        auto screen = openCashier();
        if (!screen) return nullptr;
        choose(*screen, 6);
        int before = finished_;
        screen->payBtn.lock()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        awaitReplies(before);
        ui::driver::settle(1);
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return page.requestCount() > 0; }, testkit::kLongWait))
            << "the page never loaded";
        return screen;
    }
    std::shared_ptr<QVWebPayVC> webPage(QVPayVC& screen) {
        auto nav = screen.navigationController();
        return nav ? std::dynamic_pointer_cast<QVWebPayVC>(nav->topViewController()) : nullptr;
    }
    // One tick of the poll: the clock moves 2 s; when a request is due, its reply is awaited.
    void tick(bool requestDue) {
        const int before = finished_;
        ui::driver::settle(QVPayVC::kPollInterval);
        if (requestDue) awaitReplies(before);
    }
    // This searches every window and returns the first notice found, or null when there is none.
    std::shared_ptr<QVPayNoticeView> notice() {
        for (const auto& window : ui::Window::allWindows())
            if (auto found = ui::driver::findView<QVPayNoticeView>(window)) return found;
        return nullptr;
    }
    std::string noticeText() {
        auto n = notice();
        auto label = n ? n->statusL.lock() : nullptr;
        // The placeholder text makes a missing notice fail the comparison with a readable value.
        return label ? label->text() : "(no notice)";
    }
    // The back button on the notice closes the cashier and reports the outcome to the game.
    // Settling lets that close run.
    void leaveNotice() {
        auto n = notice();
        ASSERT_TRUE(n);
        auto back = std::dynamic_pointer_cast<ui::Button>(
            ui::driver::findViewWithAccessibilityIdentifier(n, "pay_notice_back"));
        back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ui::driver::settle(1);
    }

    testkit::StandInServer page{testkit::StandInServer::Options::https({"pay.tolvek.example"})};
};

TEST_F(WeChatPay, ThePageGetsTheChannelsRefererAndItsAddressEscaped) {
    auto screen = payOnThePage();
    ASSERT_TRUE(screen);
    auto web = webPage(*screen);
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->isGFWXH5);
    auto title = std::dynamic_pointer_cast<ui::Label>(web->navigationItem().titleView);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "微信支付");
    auto asked = page.lastRequest();
    ASSERT_TRUE(asked);
    // The engine drops a Referer that is no web address from the wire; the request carries it.
    ASSERT_TRUE(web->payRequest());
    EXPECT_EQ(web->payRequest()->valueForHTTPHeaderField("Referer"),
              std::optional<std::string>("api.tolvek.example://"));
    // Only the first character of the order is fixed. The rest differs with each order.
    EXPECT_EQ(asked->param("order").value_or("").substr(0, 1), "O");

    // Addresses as the page screen turns them into requests.
    struct Case {
        bool wechat;
        const char* url;
        const char* sent;
        const char* referer;  // "" for none
    };
    // For WeChat, spaces and non-ASCII characters are percent-encoded as UTF-8 bytes, so 微信
    // becomes %E5%BE%AE%E4%BF%A1, and the channel Referer is added. Other pages pass through as
    // they are, with no Referer.
    const Case cases[] = {
        {true, "https://pay.tolvek.example/wxh5?t=a b&n=微信",
         "https://pay.tolvek.example/wxh5?t=a%20b&n=%E5%BE%AE%E4%BF%A1", "api.tolvek.example://"},
        {false, "https://pay.tolvek.example/h5?a=1", "https://pay.tolvek.example/h5?a=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        QVWebPayVC other;
        other.isGFWXH5 = c.wechat;
        other.url = c.url;
        auto request = other.payRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->URL()->absoluteString(), c.sent);
        EXPECT_EQ(request->valueForHTTPHeaderField("Referer").value_or(""), c.referer);
        if (c.wechat) {
            // The 60 s timeout and the GET method are checked only on the WeChat request.
            EXPECT_EQ(request->timeoutInterval(), 60);
            EXPECT_EQ(request->HTTPMethod(), "GET");
        }
    }
}

// Under the subsidy the order says so and carries the subsidy's factor and price, as the wallet's does.
TEST_F(WeChatPay, AnOrderUnderTheSubsidyCarriesItsFactor) {
    // Under the subsidy, its factor 0.8 replaces the discount of 0.9. The price sent is 6.00 × 0.8
    // = 4.8, and the factor is written with two decimals.
    server.setPayFlags({{"discount", "0.9"}, {"billion", true}, {"b_discount", "0.8"}, {"coupon", false}});
    auto screen = payOnThePage();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->billionBtn.lock()->isSelected());
    auto sent = server.lastRequest("Wxh5Billion/h5pay");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("sb"), "1");
    EXPECT_EQ(sent->param("xx"), "0.80");
    EXPECT_EQ(sent->param("b"), "4.8");
}

// Never paid gives the first request plus 30 ticks, 31 in all. Closing after one tick gives 2.
// Every case reports to the game exactly once and closes the cashier.
TEST_F(WeChatPay, PollEndsInSuccessFailureOrClose) {
    enum class End { Paid, NeverPaid, Closed };
    struct Case {
        const char* name;
        End end;
        std::size_t requests;  // poll requests in all
        std::string kind;
        const char* message;
        const char* noticeAtEnd;
    };
    const Case cases[] = {
        {"never paid", End::NeverPaid, 31, "failure", "支付失败", "支付中..."},
        {"closed while polling", End::Closed, 2, "failure", "支付失败", "支付中..."},
        {"paid at the third request", End::Paid, 3, "success", "支付成功", "支付成功"},  // last: paid stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome and the request log are reset, so each case counts only its own calls.
        heard = {};
        server.clearRequests();
        auto screen = payOnThePage();
        ASSERT_TRUE(screen);
        // The pay button stays disabled while the page is up. It becomes enabled again once the
        // page leaves.
        EXPECT_FALSE(screen->payBtn.lock()->isEnabled());

        // Back from WeChat: the page leaves, the notice says the payment is running, the poll starts.
        const int before = finished_;
        ui::Application::sharedApplication().postDidBecomeActive();
        awaitReplies(before);  // the first request goes out at once
        ui::driver::settle(1);
        EXPECT_FALSE(webPage(*screen));
        EXPECT_TRUE(screen->payBtn.lock()->isEnabled());
        EXPECT_EQ(noticeText(), "支付中...");
        EXPECT_EQ(server.requestCount(kPoll), 1u);
        EXPECT_EQ(server.lastRequest(kPoll)->param("z"), testkit::ChannelServer::kSeedUser);

        if (c.end == End::Closed) {
            tick(true);
            leaveNotice();  // back to the game closes the cashier
        } else {
            // The limit of 40 ends a poll that never stops. For "paid at the third request", the
            // server is marked paid when 2 requests have gone out, so the third reply reports
            // success.
            for (int i = 0; i < 40 && server.requestCount(kPoll) < c.requests; ++i) {
                if (c.end == End::Paid && server.requestCount(kPoll) == c.requests - 1)
                    server.markPaid(testkit::ChannelServer::kSeedUser);
                tick(true);
            }
        }
        // Five more intervals pass without waiting, to show that no request follows the end of the
        // poll.
        for (int i = 0; i < 5; ++i) tick(false);  // nothing more goes out
        ASSERT_TRUE(ns::RunLoop::runUntil([this] { return started_ == finished_; }, testkit::kLongWait))
            << "a request that went out anyway is counted";
        EXPECT_FALSE(screen->timer) << "the poll is cancelled";
        EXPECT_EQ(server.requestCount(kPoll), c.requests);
        if (c.end != End::Closed) {
            EXPECT_EQ(noticeText(), c.noticeAtEnd);
            leaveNotice();
        }
        EXPECT_EQ(heard.kind, c.kind);
        EXPECT_EQ(heard.message, c.message);
        // Both failure cases, the attempts running out and a close while polling, report code 1.
        if (c.kind == "failure") EXPECT_EQ(heard.code, 1);
        EXPECT_EQ(heard.calls, 1);
        EXPECT_FALSE(cashier());
    }
}

TEST_F(WeChatPay, ThePageLeavesOnceHoweverOftenTheAppComesBack) {
    auto screen = payOnThePage();
    ASSERT_TRUE(screen);
    auto web = webPage(*screen);
    ASSERT_TRUE(web);
    int left = 0;
    // The wrapper counts how often the page is left, then calls the screen's own callback so
    // leaving still works.
    auto original = web->webViewCallBack;
    web->webViewCallBack = [&left, original](QVWebPayVC& page) {
        ++left;
        original(page);
    };
    // The count is taken first, so the one poll request that leaving starts is the reply awaited
    // below.
    const int before = finished_;
    for (int i = 0; i < 3; ++i) ui::Application::sharedApplication().postDidBecomeActive();
    web->popAction();  // the back item after leaving changes nothing either
    awaitReplies(before);
    ui::driver::settle(1);
    // Three returns and a back tap together leave the page once and start a single poll.
    EXPECT_EQ(left, 1);
    EXPECT_EQ(server.requestCount(kPoll), 1u) << "one poll, started once";
}

TEST_F(WeChatPay, ThePageLoadsInTheWebViewShownUnderItsOwnSpinner) {
    const struct {
        const char* url;
        bool loads;
    } cases[] = {{"https://pay.tolvek.example/wxh5?order=O1", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = page.requestCount();
        auto web = std::make_shared<QVWebPayVC>();
        web->isGFWXH5 = true;
        web->url = c.url;
        // Loading the view is what starts the page load. No other call is made here.
        auto root = web->view();
        auto shown = ui::driver::findView<ui::WebView>(root);
        auto spinner = ui::driver::findView<ui::ActivityIndicatorView>(root);
        ASSERT_TRUE(shown && spinner);
        if (c.loads) {
            EXPECT_TRUE(spinner->isAnimating()) << "the spinner shown turns while the page loads";
            EXPECT_TRUE(ns::RunLoop::runUntil([&] { return !spinner->isAnimating(); }, testkit::kLongWait))
                << "and stops once the page is there";
            EXPECT_EQ(page.requestCount(), before + 1);
            ASSERT_TRUE(shown->request()) << "the page went into the web view shown";
            EXPECT_EQ(shown->request()->URL()->absoluteString(), c.url);
        } else {
            // An empty address gives the web view no request and leaves the spinner still.
            EXPECT_FALSE(spinner->isAnimating()) << "no page to wait for";
            EXPECT_FALSE(shown->request());
        }
        // popAction is called even when the page was never loaded or waited for.
        EXPECT_NO_THROW(web->popAction()) << "leaving a page nobody waits for does nothing";
    }
}

// None of these addresses produces a request: an empty address, an out-of-range port, or a space
// in a non-WeChat address. Only the WeChat route escapes spaces.
TEST(WeChatPayPage, AnAddressThatIsNoWebAddressMakesNoRequest) {
    const struct {
        bool wechat;
        const char* url;
    } cases[] = {{true, ""},
                 {true, "https://pay.tolvek.example:99999/wxh5"},
                 {false, ""},
                 {false, "https://pay.tolvek.example/h5?t=a b"}};
    for (const auto& c : cases) {
        QVWebPayVC page;
        page.isGFWXH5 = c.wechat;
        page.url = c.url;
        EXPECT_FALSE(page.payRequest()) << c.wechat << " " << c.url;
    }
}

}  // namespace
