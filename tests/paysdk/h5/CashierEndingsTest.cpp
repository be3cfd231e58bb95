// Each way a provider page ends the H5 cashier, with the result the service's delegate is handed;
// and the white list: which pages may load, and which pages' result and bridge addresses act.
#include <gtest/gtest.h>

#include "paysdk/track/MQPTrackManager.h"
#include "platform/crypto/Base64.h"
#include "platform/network/URLError.h"
#include "testkit/paygateway/PayGatewayLogRecord.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

// Builds the text of a native exit call with each argument single-quoted and pasted in as it
// stands; for example setResult("a","6001","x") gives loc:setResult('a','6001','x').
std::string setResult(const std::string& memo, const std::string& status, const std::string& result) {
    return "loc:setResult('" + memo + "','" + status + "','" + result + "')";
}

// Adds to the shared bench a way to run one page to its close and read the result, reusing one
// service across every case of a test.
class CashierEndings : public CashierTest {
protected:
    // Opens the page with these rules and answers what the delegate heard when the cashier closed.
    ns::Value endingOf(const std::string& url, const ns::Value& whiteList = {},
                       const std::optional<std::string>& paramsStr = std::nullopt) {
        // Both rules are set on the service before the page opens. The default whiteList is a nil
        // value, which the white-list cases treat as having no list at all.
        service_->whiteHostList = whiteList;
        service_->paramsStr = paramsStr;
        // Counting closes first makes the wait target the next close only, so results left by
        // earlier cases in the same loop are not mistaken for this one.
        const std::size_t before = closes_->results.size();
        EXPECT_TRUE(service_->openWithUrl_h5mode(url, 0)) << url;
        // If no close arrives within the slow wait, the cashier is closed by hand with a nil
        // result and awaited again. That way the next case starts from a closed cashier, and the
        // returned "still open" text matches no expected dictionary or nil.
        if (!awaitCloses(before + 1)) {
            ADD_FAILURE() << "the cashier stayed open: " << url;
            service_->closeWithResult(ns::Value());
            awaitCloses(before + 1);
            return ns::Value("still open");
        }
        // The last entry is the result of the close just awaited.
        return closes_->results.back();
    }
};

// Every case opens one page on the default white list and takes whatever the delegate heard; a nil
// expectation means the cashier did close, but with no result.
TEST_F(CashierEndings, EachWayAPageEndsTheCashierGivesItsResult) {
    // An upper-cased copy of the return prefix is given as paramsStr in one case, to show that a
    // prefix match ignores letter case. The toupper argument goes through unsigned char because a
    // negative char is undefined input to it.
    const std::string returnPrefix = H5CashierPages::returnURL();
    std::string upperPrefix = returnPrefix;
    for (char& c : upperPrefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Worked cases from the table: "result&a=b=c" keeps only resultStatus, because a pair without
    // '=' and a pair with two '=' are both dropped. With two setResult calls the later,
    // two-argument one wins and leaves result "". An empty status gives nil.
    const struct {
        std::string url;
        std::optional<std::string> paramsStr;
        ns::Value expected;
    } cases[] = {
        // The quit address's pairs, taken as they stand: an escape in a value stays.
        {H5CashierPages::pageURL("quit", {{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "abc x"}}),
         std::nullopt, dict({{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "abc%20x"}})},
        {H5CashierPages::pageURL("navigate", {{"to", "sdklite://h5quit?resultStatus=9000&result&a=b=c"}}),
         std::nullopt, dict({{"resultStatus", "9000"}})},
        {H5CashierPages::pageURL("navigate", {{"to", "sdklite://other?resultStatus=9000"}}), std::nullopt,
         ns::Value()},
        {H5CashierPages::pageURL("navigate", {{"to", "sdklite://h5quit"}}), std::nullopt, ns::Value()},
        // The return prefix, in any letter case.
        {H5CashierPages::pageURL("return", {{"to", returnPrefix}, {"end_code", "9000"}, {"memo", "ok"}}),
         upperPrefix, dict({{"end_code", "9000"}, {"memo", "ok"}})},
        {H5CashierPages::pageURL("navigate", {{"to", returnPrefix}}), returnPrefix, ns::Value()},
        // The bridge's exit and the native exit call.
        {H5CashierPages::pageURL("onexit", {{"memo", "m"}, {"resultStatus", "9000"}, {"result", "r"}}),
         std::nullopt, dict({{"memo", "m"}, {"result", "r"}, {"resultStatus", "9000"}})},
        {H5CashierPages::pageURL("onexit",
                                 {{"name", setResult("a", "6001", "x") + ";" + "loc:setResult('b','9000')"}}),
         std::nullopt, dict({{"memo", "b"}, {"result", ""}, {"resultStatus", "9000"}})},
        {H5CashierPages::pageURL("onexit", {{"name", setResult("a", "", "x")}}), std::nullopt, ns::Value()},
        {H5CashierPages::pageURL("onexit", {{"name", "loc:close('x')"}}), std::nullopt, ns::Value()},
        {H5CashierPages::pageURL("bridge", {{"msg", "onExit"}, {"result", "not base64!"}}), std::nullopt,
         ns::Value()},
        {H5CashierPages::pageURL("exit",
                                 {{"memo", "支付成功"}, {"resultStatus", "9000"}, {"result", "done"}}),
         std::nullopt, dict({{"memo", "支付成功"}, {"result", "done"}, {"resultStatus", "9000"}})},
        // The provider's fixed quit address, and a cashier page that fails to load.
        {H5CashierPages::pageURL("quitaddress"), std::nullopt,
         dict({{"memo", "session超时或者界面加载异常，用户点击退出"},
               {"result", ""},
               {"resultStatus", "6001"}})},
        {H5CashierPages::pageURL("broken"), returnPrefix,
         dict({{"memo", "web加载失败"}, {"result", ""}, {"resultStatus", "6002"}})},
    };
    // The page's URL is streamed with each failure so a failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(endingOf(c.url, {}, c.paramsStr), c.expected) << c.url;
}

TEST_F(CashierEndings, ALoadFailureEndsTheCashierOnlyForACashierPageWithAReturnPrefix) {
    const std::string prefix = H5CashierPages::returnURL();
    // Builds a URL-domain error whose info holds the failing URL when the text parses; an
    // unparsable text gives an error with no failing URL.
    auto failure = [](long code, const std::string& url) {
        ns::Dictionary info;
        if (auto parsed = ns::URL::URLWithString(url))
            info.set(ns::URLErrorFailingURLErrorKey, ns::Value(std::make_shared<ns::URL>(*parsed)));
        return ns::Error(ns::URLErrorDomain, code, info);
    };
    // Only a cashier-page failure with a return prefix set ends the cashier. An empty prefix
    // counts, but none (nullopt) does not. Cancelled, a failure on the prefix itself, non-web
    // schemes and an error naming no URL all leave it open.
    const struct {
        std::optional<std::string> paramsStr;
        ns::Error error;
        bool ends;
    } cases[] = {
        {prefix, failure(ns::URLErrorCannotConnectToHost, "https://mclient.zorare.example/cashier/x"), true},
        {prefix, failure(ns::URLErrorTimedOut, "http://mclient.zorare.example/cashier/x"), true},
        {std::nullopt, failure(ns::URLErrorCannotConnectToHost, "https://mclient.zorare.example/cashier/x"),
         false},
        {"", failure(ns::URLErrorCannotConnectToHost, "https://mclient.zorare.example/cashier/x"), true},
        {prefix, failure(ns::URLErrorCancelled, "https://mclient.zorare.example/cashier/x"), false},
        {prefix, failure(ns::URLErrorCannotConnectToHost, prefix + "?end_code=9000"), false},
        {prefix, failure(ns::URLErrorUnsupportedURL, "sdklite://h5quit?a=b"), false},
        {prefix, failure(ns::URLErrorUnsupportedURL, "ftp://mclient.zorare.example/x"), false},
        {prefix, ns::Error(ns::URLErrorDomain, ns::URLErrorCannotConnectToHost, {}), false},
    };
    ns::Clock::useManualClock(1700000000);  // a close waits in its slide until the clock moves
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.error.code) + " " + c.paramsStr.value_or("(none)");
        // A page is reopened only when none is shown. Ending cases close it, while a case that
        // does not end leaves the same page for the next one.
        if (!service_->naviVC())
            ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
        service_->paramsStr = c.paramsStr;
        // The error goes straight to the page's handler; no real load fails here.
        service_->currentWebVC()->onH5PayWithError(c.error);
        // Checked at once, because an ending case has only started its close slide and the
        // delegate has heard nothing yet.
        EXPECT_EQ(service_->isClosing(), c.ends) << label;
        if (!c.ends) continue;
        const std::size_t before = closes_->results.size();
        // Moving the clock by the slide's length finishes it, and running the loop to idle lets
        // the close reach the delegate.
        ns::Clock::advance(MQPWebService::kSlideDuration);
        ns::RunLoop::runUntilIdle();
        ASSERT_EQ(closes_->results.size(), before + 1) << label;
        EXPECT_EQ(closes_->results.back(),
                  dict({{"memo", "web加载失败"}, {"result", ""}, {"resultStatus", "6002"}}));
    }
}

TEST_F(CashierEndings, TheEnginesOwnLoadFailuresOfACashierPageEndItWith6002) {
    const struct {
        const char* name;
        std::string url;
        std::string method;
        bool timesOut;       // the page never answers (or stops): the request's time-out ends its load
        bool shows = false;  // the page's first bytes arrive before it stops
    } cases[] = {
        {"time-out", H5CashierPages::pageURL("slow"), "", true},
        {"stalled", H5CashierPages::pageURL("stalled"), "", true, true},
        {"certificate", H5CashierPages::untrustedPageURL("plain"), "", false},
        {"method", H5CashierPages::pageURL("plain"), "PUT", false},
    };
    ns::Clock::useManualClock(1700000000);  // the time-out, and the close's slide
    for (const auto& c : cases) {
        // Both hosts are on the list so the untrusted-certificate page fails in its load, rather
        // than being stopped as a miss before loading.
        service_->whiteHostList =
            ns::Value(ns::Array{H5CashierPages::kCashierHost, H5CashierPages::kUntrustedHost});
        // With a return prefix set, a failed cashier load ends the cashier, as the test above
        // shows.
        service_->paramsStr = H5CashierPages::returnURL();
        const std::size_t before = closes_->results.size();
        // An empty method leaves the default request method; only the method case sends PUT.
        ASSERT_TRUE(service_->openWithUrl_method_title_h5mode(c.url, c.method, "", 0)) << c.name;
        // The clock must not move before the server has seen the request. Otherwise the advance
        // could land before the load starts and no time-out would follow.
        if (c.timesOut) {
            const std::string path = ns::URL::URLWithString(c.url)->path();
            ASSERT_TRUE(testkit::spinUntil(
                [&] {
                    for (const auto& request : pages_.requests())
                        if (request.path == path) return true;
                    return false;
                },
                testkit::kSlowWait));
            // The stalled page is first awaited until its title shows, proving that a load which
            // has begun rendering still ends the cashier when it times out.
            if (c.shows)
                ASSERT_TRUE(testkit::spinUntil(
                    [&] {
                        auto page = service_->currentWebVC();
                        return page && page->webView() &&
                               page->webView()->stringByEvaluatingJavaScriptFromString("document.title") ==
                                   "收银台";
                    },
                    testkit::kSlowWait))
                    << c.name;
            // One second past the default time-out puts the request beyond its deadline.
            ns::Clock::advance(ns::URLRequestDefaultTimeoutInterval + 1);
        }
        // Either state is accepted, since the close may have started its slide or already reached
        // the delegate.
        ASSERT_TRUE(testkit::spinUntil(
            [&] { return service_->isClosing() || closes_->results.size() > before; }, testkit::kSlowWait))
            << c.name;
        ns::Clock::advance(MQPWebService::kSlideDuration);
        ASSERT_TRUE(awaitCloses(before + 1)) << c.name;
        EXPECT_EQ(closes_->results.back(),
                  dict({{"memo", "web加载失败"}, {"result", ""}, {"resultStatus", "6002"}}))
            << c.name;
    }
}

TEST_F(CashierEndings, OnlyPagesOnTheWhiteListLoadAndAMissStopsAtOnce) {
    // Three fixtures shared by the cases: a list holding only the outside host, the result a quit
    // page gives, and the quit page's query.
    const ns::Value outsideOnly = ns::Value(ns::Array{H5CashierPages::kOutsideHost});
    const ns::Value quitPairs = dict({{"resultStatus", "9000"}, {"memo", "ok"}, {"result", ""}});
    const std::vector<std::pair<std::string, std::string>> quit = {{"memo", "ok"}};
    const struct {
        ns::Value whiteList;
        std::string url;
        ns::Value expected;
        std::size_t pagesLoaded;  // what the page server heard
    } cases[] = {
        // Without a list only the provider's own cashier host is allowed.
        {ns::Value(), H5CashierPages::pageURL("quit", quit), quitPairs, 1},
        {ns::Value(ns::Array{}), H5CashierPages::outsidePageURL("quit", quit), ns::Value(), 0},
        {ns::Value(), H5CashierPages::outsidePageURL("quit", quit), ns::Value(), 0},
        // A list of nothing but empty texts and other values is no list.
        {ns::Value(ns::Array{ns::Value(""), ns::Value(7)}), H5CashierPages::pageURL("quit", quit), quitPairs,
         1},
        {ns::Value(ns::Array{ns::Value(""), ns::Value(7)}), H5CashierPages::outsidePageURL("quit", quit),
         ns::Value(), 0},
        // A list replaces it; hosts compare exactly.
        {outsideOnly, H5CashierPages::outsidePageURL("quit", quit), quitPairs, 1},
        {outsideOnly, H5CashierPages::pageURL("quit", quit), ns::Value(), 0},
        {ns::Value(ns::Array{"MCLIENT.ZORARE.EXAMPLE"}), H5CashierPages::pageURL("quit", quit), ns::Value(),
         0},
        // A page on the list that goes to one outside it ends the cashier there.
        {ns::Value(),
         H5CashierPages::pageURL("navigate", {{"to", H5CashierPages::outsidePageURL("quit", quit)}}),
         ns::Value(), 1},
    };
    // Requests are cleared per case so the count covers this case's loads alone.
    for (const auto& c : cases) {
        pages_.server().clearRequests();
        EXPECT_EQ(endingOf(c.url, c.whiteList), c.expected) << c.url;
        std::size_t loaded = 0;
        // Only requests under /cashier/ are counted as loaded pages. In the last case the listed
        // page loads (count 1) but the outside page it goes to never does, and the result is nil.
        for (const auto& request : pages_.requests()) loaded += request.path.starts_with("/cashier/");
        EXPECT_EQ(loaded, c.pagesLoaded) << c.url;
    }
}

TEST_F(CashierEndings, AMissIsReportedWithTheHostAndTheList) {
    // A transaction is started so the track manager has a current record for the miss to land in;
    // it is finished on the test's last line.
    MQPTrackManager::shared()->transactionWillStart("trade_no=\"1\"");
    service_->whiteHostList = ns::Value(ns::Array{"pay.zorare.example"});
    EXPECT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    // The cashier host is not on this list, so the cashier closes with a nil result without
    // loading.
    ASSERT_TRUE(awaitCloses());
    EXPECT_TRUE(closes_->results[0].isNil());
    const auto record = MQPTrackManager::shared()->currentLog();
    ASSERT_TRUE(record);
    const std::string text = record->errorTrack.value_or("");
    // The error text must name the miss, the host that missed, and the list it was checked
    // against.
    for (const char* part : {"unknowHost", "mclient.zorare.example", "not in", "pay.zorare.example"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // The record carrying the list is one the gateway's log endpoint takes.
    EXPECT_EQ(testkit::checkLogRecord(record->description()), std::nullopt) << record->description();
    MQPTrackManager::shared()->transactionDidFinish();
}

TEST_F(CashierEndings, ResultAndBridgeAddressesActOnlyForAnHttpsPageOnTheList) {
    const struct {
        std::string page;
        bool acts;
    } shown[] = {
        {"http://mclient.zorare.example/cashier/plain", false},  // loads (the server refuses it), not trusted
        {H5CashierPages::pageURL("plain"), true},
    };
    // One bridge address and two result addresses. The bridge call sets the title, while either
    // result address starts a close on a trusted page.
    const std::string addresses[] = {"zorarejsbridge://setTitle?title=%E6%94%B6",
                                     "http://m.zorare.example/?action=h5quit",
                                     "sdklite://h5quit?resultStatus=9000"};
    for (const auto& s : shown) {
        // Loading runs on the real clock. The manual clock is set only after the load, so any
        // close then waits in its slide until advanced.
        ns::Clock::useRealClock();
        auto page = openAndLoad(s.page);
        ASSERT_TRUE(page);
        ns::Clock::useManualClock(1700000000);  // a close waits in its slide
        auto title = std::dynamic_pointer_cast<ui::Label>(page->navigationItem().titleView);
        const std::string before = title->text();
        for (const std::string& address : addresses) {
            const ns::URLRequest request(ns::URL::URLWithString(address));
            // Every address is refused as a load on either page; only what it does besides that
            // differs.
            EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
                *page->webView(), request, ui::WebViewNavigationType::LinkClicked))
                << address;
            EXPECT_EQ(service_->isClosing(), s.acts && !address.starts_with("zorarejsbridge"))
                << s.page << " " << address;
            // On the trusted page the first result address already closes, so the loop stops and
            // the later address is not tried.
            if (service_->isClosing()) break;
        }
        EXPECT_EQ(title->text(), s.acts ? "收" : before) << s.page;
        if (s.acts) {
            ns::Clock::advance(MQPWebService::kSlideDuration);
            ns::RunLoop::runUntilIdle();
            ASSERT_EQ(closes_->results.size(), 1u);
            // On the trusted page the result comes from the first result address, since the loop
            // stopped there.
            EXPECT_EQ(closes_->results[0]["resultStatus"], ns::Value("6001"));
        } else {
            // The untrusted page is closed by hand and the results cleared, so the trusted round
            // that follows is checked from a count of zero.
            service_->closeWithResult(ns::Value());
            ns::Clock::advance(MQPWebService::kSlideDuration);
            ns::RunLoop::runUntilIdle();
            ASSERT_EQ(closes_->results.size(), 1u);
            EXPECT_TRUE(closes_->results[0].isNil());
            closes_->results.clear();
        }
    }
    // The count covers both rounds.
    EXPECT_EQ(pages_.plainRequests().size(), 1u) << "the quit address is never loaded";
}

// The list is asked again for each result address: a page loaded while its host was on the list gives
// no result once the list no longer holds it.
TEST_F(CashierEndings, AResultCountsOnlyWhileThePagesHostIsOnTheList) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // The list is swapped after the page has loaded, so only the later check for the result
    // address sees the change.
    service_->whiteHostList = ns::Value(ns::Array{H5CashierPages::kOutsideHost});
    const ns::URLRequest request(ns::URL::URLWithString("sdklite://h5quit?resultStatus=9000"));
    EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
        *page->webView(), request, ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(service_->isClosing());
    // The manual close is the only one, and it carries a nil result.
    service_->closeWithResult(ns::Value());
    ASSERT_TRUE(awaitCloses());
    EXPECT_TRUE(closes_->results[0].isNil());
}

TEST_F(CashierEndings, ARequestWithoutAnAddressNeverLoads) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // A request with no URL is refused as a load and starts no close.
    EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
        *page->webView(), ns::URLRequest(std::nullopt), ui::WebViewNavigationType::Other));
    EXPECT_FALSE(service_->isClosing());
}

// Each result address a trusted page goes to ends the cashier with the result it carries.
TEST_F(CashierEndings, ResultAddressesOfATrustedPageCarryTheirResult) {
    const std::string prefix = H5CashierPages::returnURL();
    // The base64 text of a JSON object whose name field holds a native exit call. It is used raw
    // in onExit and, inside percent-encoded JSON, as callNativeFunc's data.
    const std::string exit =
        cc::base64Encode(std::string_view(R"json({"name":"loc:setResult('m','9000','r')"})json"));
    const ns::Value exitResult = dict({{"memo", "m"}, {"result", "r"}, {"resultStatus", "9000"}});
    const struct {
        std::string address;
        std::optional<std::string> paramsStr;
        ns::Value expected;
    } cases[] = {
        {"sdklite://h5quit?resultStatus=9000&memo=ok", std::nullopt,
         dict({{"resultStatus", "9000"}, {"memo", "ok"}})},
        {prefix + "?end_code=9000&memo=ok", prefix, dict({{"end_code", "9000"}, {"memo", "ok"}})},
        {"zorarejsbridge://onExit?result=" + exit, std::nullopt, exitResult},
        {"zorarejsbridge://callNativeFunc?func=exit&cbId=1&data=%7B%22result%22%3A%22" + exit + "%22%7D",
         std::nullopt, exitResult},
    };
    for (const auto& c : cases) {
        // Each case opens a fresh page on the real clock, because the previous case's page has
        // closed.
        ns::Clock::useRealClock();
        auto page = openAndLoad(H5CashierPages::pageURL("plain"));
        ASSERT_TRUE(page);
        service_->paramsStr = c.paramsStr;
        ns::Clock::useManualClock(1700000000);  // a close waits in its slide
        const std::size_t before = closes_->results.size();
        const ns::URLRequest request(ns::URL::URLWithString(c.address));
        // Guards that the address parses, since a request without a URL is refused without acting.
        ASSERT_TRUE(request.URL()) << c.address;
        EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
            *page->webView(), request, ui::WebViewNavigationType::LinkClicked))
            << c.address;
        // Closing must have started here, before the slide is advanced.
        ASSERT_TRUE(service_->isClosing()) << c.address;
        ns::Clock::advance(MQPWebService::kSlideDuration);
        ns::RunLoop::runUntilIdle();
        ASSERT_EQ(closes_->results.size(), before + 1) << c.address;
        EXPECT_EQ(closes_->results.back(), c.expected) << c.address;
    }
}

}  // namespace
}  // namespace cashiertest
