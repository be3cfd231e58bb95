// The H5 cashier pages' stand-in: strict over HTTP, and in the web engine each page's script goes
// where the page promises, on its own or when called.
#include "testkit/h5pages/H5CashierPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.h"
#include "platform/network/URLError.h"
#include "platform/text/PercentEncoding.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/MainLoop.h"
#include "tests/testkit_aggregator/Clients.h"

namespace {

using testkit::H5CashierPages;

// The target server answers 0 where no connection is made at all: either the page is refused
// without a response, or the TLS handshake with the untrusted host fails.
TEST(H5CashierPagesServer, ServesItsPagesOverHTTPSOnlyAndRefusesTheRest) {
    H5CashierPages pages;
    const struct {
        const char* method;
        bool https;
        const char* host;
        std::string target;
        int status;  // 0: no answer at all
    } cases[] = {
        {"GET", true, H5CashierPages::kCashierHost, "/cashier/plain", 200},
        {"POST", true, H5CashierPages::kCashierHost, "/cashier/quit", 200},
        {"GET", true, H5CashierPages::kOutsideHost, "/cashier/onexit?memo=m", 200},
        {"GET", true, H5CashierPages::kCashierHost, "/return", 200},
        {"POST", true, H5CashierPages::kCashierHost, "/return", 405},
        {"GET", true, H5CashierPages::kCashierHost, "/cashier/nosuch", 404},
        {"GET", true, H5CashierPages::kCashierHost, "/cashier/", 404},
        {"GET", true, H5CashierPages::kCashierHost, "/pay", 404},
        {"GET", false, H5CashierPages::kCashierHost, "/cashier/plain", 403},
        {"GET", false, H5CashierPages::kMobileHost, "/?action=h5quit", 403},
        {"GET", true, H5CashierPages::kCashierHost, "/cashier/broken", 0},
        // The POST-only page takes its fields from a form body alone.
        {"GET", true, H5CashierPages::kCashierHost, "/cashier/posted", 405},
        {"POST", true, H5CashierPages::kCashierHost, "/cashier/posted?memo=m", 400},
        {"POST", true, H5CashierPages::kCashierHost, "/cashier/posted", 200},
        // No trusted authority vouches for the other host's certificate.
        {"GET", true, H5CashierPages::kUntrustedHost, "/cashier/plain", 0},
    };
    for (const auto& c : cases) {
        // HTTPS goes to port 443 and plain HTTP to port 80; connected must be false exactly when
        // the table expects status 0.
        const auto answer = kxtest::send(c.method, c.https, c.host, c.https ? 443 : 80, c.target);
        EXPECT_EQ(answer.connected, c.status != 0) << c.method << " " << c.host << c.target;
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.host << c.target;
        // Every page served with 200 under /cashier/ must be UTF-8 HTML and define cashierAct,
        // which the manual-page tests call later.
        if (c.status == 200 && c.target.starts_with("/cashier/")) {
            EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
            EXPECT_NE(answer.body.find("function cashierAct()"), std::string::npos);
        }
    }
    // plainRequests holds the two plain-HTTP requests refused with 403, in the order sent, so the
    // mobile host's one comes second.
    const auto plain = pages.plainRequests();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].target, "/?action=h5quit");
}

// Lets the page under test load and refuses, recording, every other address the page goes to.
class Watch : public ui::WebViewDelegate {
public:
    // URLs the page under test may load; open adds each page it opens before loading it.
    std::vector<std::string> allowed;
    // Every URL the delegate refused, in order; the tests read its first entry as the place the
    // page went.
    std::vector<std::string> refused;
    // Count of finished loads; it is never reset by open, only by a test that sets it.
    int finished = 0;
    // Set by a failed load, and left empty otherwise.
    std::optional<ns::Error> failure;

    // Matches on the exact absolute string, so a page is allowed only in the spelling it was
    // opened with; a request without a URL is checked as the empty string.
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                           ui::WebViewNavigationType) override {
        const std::string url = request.URL() ? request.URL()->absoluteString() : "";
        if (std::find(allowed.begin(), allowed.end(), url) != allowed.end()) return true;
        refused.push_back(url);
        return false;
    }
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
};

// Holds the pages' server, a 375 by 667 web view and its Watch delegate for each test.
class H5CashierPagesInEngine : public ::testing::Test {
protected:
    // Loads the page and waits until it has gone somewhere else or `finishes` loads are over.
    void open(const std::string& url, int finishes = 1) {
        // The page must be allowed before it loads, or the delegate would refuse the page itself
        // and record it as where the page went.
        watch_->allowed.push_back(url);
        web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        // Stops at the first refused navigation or once enough loads have finished, because a page
        // that leaves on its own may be refused before it finishes.
        ASSERT_TRUE(testkit::spinUntil([&] {
            return !watch_->refused.empty() || watch_->finished >= finishes;
        })) << url;
    }
    std::string title() { return web_->stringByEvaluatingJavaScriptFromString("document.title"); }

    H5CashierPages pages_;
    std::shared_ptr<ui::WebView> web_ = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 667});
    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();

    // The delegate is set before any test loads, so every navigation from the first request on
    // passes through Watch.
    void SetUp() override { web_->delegate = watch_; }
};

// The JSON object a bridge field carries: percent-decoded, and Base64-decoded when `base64`.
nlohmann::json fieldJSON(const std::string& field, bool base64) {
    // A field that fails percent-decoding or Base64 decoding becomes empty text. parse is called
    // without exceptions, so bad input yields a discarded JSON value that fails the later
    // comparison instead of throwing.
    std::string text = ns::str::removingPercentEncoding(field).value_or("");
    if (base64) {
        const auto bytes = cc::base64Decode(text);
        text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    return nlohmann::json::parse(text, nullptr, false);
}

TEST_F(H5CashierPagesInEngine, EachPageGoesWhereItPromises) {
    // Each page names the single URL it must try next. A space is re-encoded as %20 and a percent
    // sign as %25, and quit fields that are not given come out empty. A mixed-case scheme reaches
    // the delegate lowercased.
    const struct {
        std::string page;
        std::string goesTo;
    } cases[] = {
        {H5CashierPages::pageURL("quit", {{"memo", "a b"}, {"result", "x%y"}}),
         "sdklite://h5quit?resultStatus=9000&memo=a%20b&result=x%25y"},
        {H5CashierPages::outsidePageURL("quit", {{"resultStatus", "6001"}, {"memo", ""}}),
         "sdklite://h5quit?resultStatus=6001&memo=&result="},
        {H5CashierPages::pageURL("return", {{"to", H5CashierPages::returnURL()}}),
         H5CashierPages::returnURL() + "?end_code=9000&memo=ok"},
        {H5CashierPages::pageURL("bridge", {{"msg", "setTitle"}, {"title", "中文"}}),
         "zorarejsbridge://setTitle?title=%E4%B8%AD%E6%96%87"},
        {H5CashierPages::pageURL("bridge", {{"msg", "showBackButton"}, {"bshow", "false"}}),
         "zorarejsbridge://showBackButton?bshow=false"},
        {H5CashierPages::pageURL("bridge", {{"msg", "onBack"}}), "zorarejsbridge://onBack"},
        {H5CashierPages::pageURL("native", {{"func", "pushWindow"}, {"data", R"({"url":"https://x/"})"}}),
         "zorarejsbridge://"
         "callNativeFunc?func=pushWindow&cbId=1&data=%7B%22url%22%3A%22https%3A%2F%2Fx%2F%22%7D"},
        {H5CashierPages::pageURL("quitaddress"), "http://m.zorare.example/?action=h5quit"},
        {H5CashierPages::pageURL("navigate", {{"to", "ZORARES://pay?x=1"}}), "zorares://pay?x=1"},
    };
    for (const auto& c : cases) {
        // Cleared for each case so the wait below sees only this page's navigation.
        watch_->refused.clear();
        open(c.page);
        // finished keeps counting across cases, so from the second case on open may return at
        // once; this wait is what holds until the page has tried to leave.
        ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); })) << c.page;
        // The page must have tried exactly one address, the one promised.
        EXPECT_EQ(watch_->refused, std::vector<std::string>{c.goesTo}) << c.page;
    }
}

TEST_F(H5CashierPagesInEngine, ExitPagesCarryTheSetResultCommand) {
    const std::string command = "loc:setResult('支付成功','9000','success=\"true\"')";
    const struct {
        std::string page;
        std::string prefix;
        bool nested;  // the Base64 text sits in the "result" member of a JSON object
    } cases[] = {
        {H5CashierPages::pageURL("onexit", {{"result", "success=\"true\""}}),
         "zorarejsbridge://onExit?result=", false},
        {H5CashierPages::pageURL("exit", {{"result", "success=\"true\""}}),
         "zorarejsbridge://callNativeFunc?func=exit&cbId=1&data=", true},
        {H5CashierPages::pageURL("onexit", {{"name", command}}), "zorarejsbridge://onExit?result=", false},
    };
    // Two pages get only the bare result text and the third gets the whole command as name. All
    // three must still send the same object, so a page builds the setResult command from a bare
    // result.
    for (const auto& c : cases) {
        watch_->refused.clear();
        open(c.page);
        ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); })) << c.page;
        const std::string& url = watch_->refused.at(0);
        ASSERT_TRUE(url.starts_with(c.prefix)) << url;
        // The onExit result is Base64 of the JSON itself, so it is decoded here. The
        // callNativeFunc data is percent-encoded JSON whose result member holds that Base64, so it
        // needs a second decoding below.
        nlohmann::json exit = fieldJSON(url.substr(c.prefix.size()), !c.nested);
        if (c.nested) {
            ASSERT_TRUE(exit.is_object() && exit["result"].is_string()) << url;
            exit = fieldJSON(exit["result"].get<std::string>(), true);
        }
        EXPECT_EQ(exit, (nlohmann::json{{"name", command}})) << url;
    }
}

TEST_F(H5CashierPagesInEngine, AManualPageWaitsToBeCalled) {
    open(H5CashierPages::pageURL("quit", {{"when", "manual"}, {"title", "付款"}}));
    // A manual page finishes loading without navigating: one finish and no refusal.
    ASSERT_EQ(watch_->finished, 1);
    EXPECT_TRUE(watch_->refused.empty());
    EXPECT_EQ(title(), "付款");
    // The script's value is what cashierAct returns, its target address, so it can be checked
    // before the navigation arrives.
    EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("cashierAct()"),
              "sdklite://h5quit?resultStatus=9000&memo=%E6%94%AF%E4%BB%98%E6%88%90%E5%8A%9F&result=");
    // The navigation comes after the script returns, so it is waited for.
    ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); }));
}

TEST_F(H5CashierPagesInEngine, APageShowsTheOrderAndItsPayButtonActs) {
    open(H5CashierPages::pageURL("quit", {{"when", "manual"}, {"subject", "60元宝"}, {"amount", "6.00"}}));
    auto text = [&](const std::string& id) {
        return web_->stringByEvaluatingJavaScriptFromString("document.getElementById('" + id +
                                                            "').textContent");
    };
    EXPECT_EQ(text("title"), "收银台");
    EXPECT_EQ(text("subject"), "60元宝");
    // The amount is shown with a currency sign in front of the amount field as given.
    EXPECT_EQ(text("amount"), "¥6.00");
    EXPECT_EQ(text("pay"), "确认付款");
    EXPECT_TRUE(watch_->refused.empty());
    // The comma expression clicks the pay button and then yields the global went, which the click
    // handler is expected to have set to its target.
    EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.getElementById('pay').click(), went"),
              "sdklite://h5quit?resultStatus=9000&memo=%E6%94%AF%E4%BB%98%E6%88%90%E5%8A%9F&result=");
    ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); }));
    // The address actually tried must be the same one the page stored in went.
    EXPECT_EQ(watch_->refused.at(0), web_->stringByEvaluatingJavaScriptFromString("went"));
}

TEST_F(H5CashierPagesInEngine, TheShownFieldsStayOutOfABridgeMessage) {
    open(H5CashierPages::pageURL("bridge",
                                 {{"msg", "setTitle"}, {"title", "t"}, {"subject", "s"}, {"amount", "1"}}));
    ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); }));
    // subject and amount only fill the shown page; the bridge message carries just its own title
    // field.
    EXPECT_EQ(watch_->refused.at(0), "zorarejsbridge://setTitle?title=t");
}

TEST_F(H5CashierPagesInEngine, TheCountingPageCountsReloads) {
    open(H5CashierPages::pageURL("count"));
    // The title counts loads, and loadCount on the server agrees, so each load, the reload
    // included, is a fresh request to the server.
    EXPECT_EQ(title(), "第1次加载");
    web_->reload();
    // finished was 1 after open, so 2 means the reload has completed.
    ASSERT_TRUE(testkit::spinUntil([&] { return watch_->finished == 2; }));
    EXPECT_EQ(title(), "第2次加载");
    EXPECT_EQ(pages_.loadCount(), 2);
}

TEST_F(H5CashierPagesInEngine, TheFirstPageLeadsToTheSecondOnceSoBackStaysOnIt) {
    const std::string second = "https://" + std::string(H5CashierPages::kCashierHost) + "/cashier/second";
    // The second page must be allowed as well, or its navigation would be refused instead of
    // loaded.
    watch_->allowed.push_back(second);
    // Two finishes are awaited: the first page and the second page it leads to.
    open(H5CashierPages::pageURL("first"), 2);
    EXPECT_EQ(title(), "第二页");
    ASSERT_TRUE(web_->canGoBack());
    web_->goBack();
    // Going back is the third finished load, showing the first page again.
    ASSERT_TRUE(testkit::spinUntil([&] { return watch_->finished == 3; }));
    EXPECT_EQ(title(), "第一页");
    // The first page does not lead on again: nothing more loads or is asked for.
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(watch_->finished, 3);
    EXPECT_TRUE(watch_->refused.empty());
    // The second page is still ahead in history, so going back did not replace it.
    EXPECT_TRUE(web_->canGoForward());
}

TEST_F(H5CashierPagesInEngine, TheListeningPageRegistersWithTheBridgeWhenItIsReady) {
    // A bridge that keeps what the page registers, announced as the cashier's bridge script does.
    const std::string bridge =
        "window.ZorareJSBridge = {listeners: {}, handler: null,"
        " addListener(name, fn) { this.listeners[name] = fn; }, setBackHandler(fn) { this.handler = fn; }};"
        "document.dispatchEvent(new Event('ZorareJSBridgeReady')); 'ready'";
    const struct {
        // With finished set, the page registers h5PageFinished. back=listener registers
        // h5BackAction, while back=handler and back=decline set a back handler answering true or
        // false, the declining one leaving the title alone. With no fields nothing is registered.
        std::vector<std::pair<std::string, std::string>> fields;
        std::string registered;  // the listeners' names and "handler", as the bridge kept them
        std::string call;        // a script calling what was registered
        std::string answer;      // its answer, then the title
    } cases[] = {
        {{{"finished", "1"}},
         "h5PageFinished",
         "ZorareJSBridge.listeners.h5PageFinished(); document.title",
         "finished"},
        {{{"back", "listener"}},
         "h5BackAction",
         "ZorareJSBridge.listeners.h5BackAction(); document.title",
         "back listener"},
        {{{"back", "handler"}},
         "handler",
         "ZorareJSBridge.handler() + ' ' + document.title",
         "true back handler"},
        {{{"back", "decline"}}, "handler", "ZorareJSBridge.handler() + ' ' + document.title", "false 收银台"},
        {{}, "", "document.title", "收银台"},
    };
    for (const auto& c : cases) {
        // Reset so this case's open waits for its own page's load.
        watch_->finished = 0;
        open(H5CashierPages::pageURL("listen", c.fields));
        // There is no bridge yet, so whatever the listeners list shows later came from the page's
        // ready listener.
        EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("typeof ZorareJSBridge"), "undefined");
        ASSERT_EQ(web_->stringByEvaluatingJavaScriptFromString(bridge), "ready");
        EXPECT_EQ(
            web_->stringByEvaluatingJavaScriptFromString(
                "Object.keys(ZorareJSBridge.listeners).concat(ZorareJSBridge.handler ? ['handler'] : [])"
                ".join(',')"),
            c.registered);
        EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString(c.call), c.answer);
        // Registering and calling must not navigate anywhere.
        EXPECT_TRUE(watch_->refused.empty());
    }
}

TEST_F(H5CashierPagesInEngine, TheBrokenPageFailsToLoad) {
    const std::string broken = H5CashierPages::pageURL("broken");
    // Allowed so the failure comes from the load itself and not from the delegate refusing it.
    watch_->allowed.push_back(broken);
    web_->loadRequest(ns::URLRequest(ns::URL::URLWithString(broken)));
    // The server gives the broken page no answer at all, so the web view reports a load error
    // instead of finishing.
    ASSERT_TRUE(testkit::spinUntil([&] { return watch_->failure.has_value(); }));
    EXPECT_NE(watch_->failure->code, -999);
    EXPECT_EQ(watch_->failure->userInfo[ns::URLErrorFailingURLStringErrorKey].stringValue(), broken);
    EXPECT_EQ(watch_->finished, 0);
}

TEST_F(H5CashierPagesInEngine, ThePostedPageActsOnItsFormBody) {
    const std::string posted = H5CashierPages::pageURL("posted");
    watch_->allowed.push_back(posted);
    ns::URLRequest request(ns::URL::URLWithString(posted));
    request.setHTTPMethod("POST");
    // The fields go in the body only; the server test shows this path refuses GET and any query
    // string.
    request.setHTTPBody(ns::dataFromString("resultStatus=6001&memo=%E5%8F%96%E6%B6%88"));
    web_->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return !watch_->refused.empty(); }));
    // The posted resultStatus and memo pass on in their percent-encoded form, with an empty
    // result.
    EXPECT_EQ(watch_->refused[0], "sdklite://h5quit?resultStatus=6001&memo=%E5%8F%96%E6%B6%88&result=");
    // Exactly one request reached the server, the POST itself, so the page was not fetched again
    // by GET.
    ASSERT_EQ(pages_.requests().size(), 1u);
    EXPECT_EQ(pages_.requests()[0].method, "POST");
}

}  // namespace
