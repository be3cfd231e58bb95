// What a cashier page's script can ask of the application through the bridge (titles, buttons,
// native calls, further pages), and going back and refreshing, from the bar items and from the page.
#include <gtest/gtest.h>

#include "paysdk/track/MQPTrackManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

class CashierBridge : public CashierTest {
protected:
    static std::string titleOf(MQPWebVC& page) {
        auto label = std::dynamic_pointer_cast<ui::Label>(page.navigationItem().titleView);
        return label ? label->text() : "(no title label)";
    }
    static std::shared_ptr<ui::View> leftView(MQPWebVC& page) {
        return page.navigationItem().leftBarButtonItem()->customView;
    }
    static std::shared_ptr<ui::View> rightView(MQPWebVC& page) {
        return page.navigationItem().rightBarButtonItem()->customView;
    }
    static void tap(const std::shared_ptr<ui::View>& itemView) {
        std::static_pointer_cast<ui::Button>(itemView)->sendActionsForControlEvents(
            ui::ControlEventTouchUpInside);
    }
    static std::string pathOf(MQPWebVC& page) {
        const auto request = page.webView()->request();
        return request && request->URL() ? request->URL()->path() : "";
    }
};

// Opens with the title "T" and h5mode 0, then takes the current page only if the open call reports
// success, so a failed open turns up as a null page at the ASSERT below.
TEST_F(CashierBridge, MessagesSetTheTitleAndTheButtons) {
    auto page =
        service_->openWithUrl_method_title_h5mode(
            H5CashierPages::pageURL("bridge", {{"msg", "setTitle"}, {"title", "支付 中"}}), "", "T", 0)
            ? service_->currentWebVC()
            : nullptr;
    ASSERT_TRUE(page);
    // Checked at once, before the page's script has run: the title passed to the open call shows
    // first, and the spin below waits for the bridge's setTitle message to replace it.
    EXPECT_EQ(titleOf(*page), "T");
    // spinUntil runs the run loop until the predicate holds or it gives up; streaming the title
    // shows what was on screen if it gave up.
    ASSERT_TRUE(testkit::spinUntil([&] { return titleOf(*page) == "支付 中"; })) << titleOf(*page);

    // The page's own title fills an empty one when the load finishes.
    page = openAndLoad(H5CashierPages::pageURL("plain", {{"title", "收银台B"}}));
    // openAndLoad opens with no title, so when the load finishes the page's own document title is
    // what fills the bar.
    ASSERT_TRUE(page);
    EXPECT_EQ(titleOf(*page), "收银台B");
    // One opened with a title keeps it.
    ASSERT_TRUE(service_->openWithUrl_method_title_h5mode(
        H5CashierPages::pageURL("plain", {{"title", "收银台B"}}), "", "T", 0));
    page = service_->currentWebVC();
    ASSERT_TRUE(page);
    // The load must finish before the check, because the end of the load is when an empty title
    // would be filled; checking earlier would prove nothing.
    waitForLoad(*page);
    EXPECT_EQ(titleOf(*page), "T");

    // Each page acts when told to, after the test has put the button in the other state.
    const struct {
        std::string kind;
        std::vector<std::pair<std::string, std::string>> fields;
        bool left;    // the message is about the back item (else the refresh item)
        bool hidden;  // where it leaves that item
    } cases[] = {
        {"bridge", {{"msg", "showBackButton"}, {"bshow", "false"}}, true, true},
        {"bridge", {{"msg", "showBackButton"}, {"show", "true"}}, true, false},
        {"bridge", {{"msg", "showBackButton"}, {"show", "yes"}, {"bshow", "0"}}, true, true},
        {"bridge", {{"msg", "showBackButton"}}, true, true},  // no value: hidden
        {"native", {{"func", "backButton"}, {"data", R"({"show":true})"}}, true, false},
        {"native", {{"func", "backButton"}, {"data", "{}"}}, true, true},
        {"native", {{"func", "refreshButton"}, {"data", R"({"bshow":false,"show":true})"}}, false, true},
        {"native", {{"func", "refreshButton"}, {"data", R"({"show":"1"})"}}, false, false},
    };
    for (const auto& c : cases) {
        auto fields = c.fields;
        // "when=manual" makes the page wait for cashierAct() instead of acting on load, so the
        // test can first put the item into the opposite state.
        fields.emplace_back("when", "manual");
        page = openAndLoad(H5CashierPages::pageURL(c.kind, fields));
        ASSERT_TRUE(page);
        const auto item = c.left ? leftView(*page) : rightView(*page);
        // The item is set to the opposite of the expected state, so a message that does nothing
        // makes the spin fail instead of passing by chance.
        item->setHidden(!c.hidden);
        page->webView()->stringByEvaluatingJavaScriptFromString("cashierAct()");
        // The failure text is the value of the second query field, which tells most rows apart.
        EXPECT_TRUE(testkit::spinUntil([&] { return item->isHidden() == c.hidden; })) << fields[1].second;
    }
}

// A title that arrives after the page opened (the page's own, read when the load finishes, or one
// the page sets) is drawn once, in the middle of the navigation bar, however its size changed.
TEST_F(CashierBridge, ALaterTitleStandsInTheMiddleOfTheBar) {
    // Each row gives the address, the title passed to the open call and the title that must end up
    // centred in the bar.
    const struct {
        std::string url;
        std::string openedWith;
        std::string shown;
    } cases[] = {
        {H5CashierPages::pageURL("plain", {{"when", "manual"}}), "", "收银台"},
        {H5CashierPages::pageURL("bridge", {{"msg", "setTitle"}, {"title", "请确认您的订单信息"}}), "T",
         "请确认您的订单信息"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(service_->openWithUrl_method_title_h5mode(c.url, "", c.openedWith, 0));
        auto page = service_->currentWebVC();
        ASSERT_TRUE(page);
        ASSERT_TRUE(testkit::spinUntil([&] { return titleOf(*page) == c.shown; })) << titleOf(*page);
        // Forces a layout pass, so the title view's frame reflects the new text before its centre
        // is compared.
        window_->layoutIfNeeded();
        auto bar = page->navigationController()->navigationBar();
        auto title = page->navigationItem().titleView;
        ASSERT_EQ(title->superview(), bar);
        // Exactly one view in the bar carries the text, so an older title view left behind would
        // fail here.
        EXPECT_EQ(ui::driver::findViewsWithText(bar, c.shown).size(), 1u);
        EXPECT_DOUBLE_EQ(title->center().x, bar->bounds().midX());
        EXPECT_DOUBLE_EQ(title->center().y, bar->bounds().midY());
        // Closes with a nil result and waits until one more close is recorded, so the next row
        // starts with no cashier open.
        service_->closeWithResult(ns::Value());
        ASSERT_TRUE(awaitCloses(closes_->results.size() + 1));
    }
}

TEST_F(CashierBridge, NativeCallsPushPagesAndTellTheDelegateOfActions) {
    const std::string second = H5CashierPages::pageURL("second");
    // The JSON data for pushWindow is built by concatenation, with the second page's address
    // placed inside the "url" string.
    auto root = openAndLoad(H5CashierPages::pageURL(
        "native", {{"func", "pushWindow"}, {"data", R"({"url":")" + second + R"(","title":"二"})"}}));
    ASSERT_TRUE(root);
    // Two controllers on the stack: the root page plus the one pushed by the native call.
    ASSERT_TRUE(testkit::spinUntil([&] { return service_->naviVC()->viewControllers().size() == 2; }));
    auto pushed = service_->currentWebVC();
    ASSERT_NE(pushed, root);
    EXPECT_EQ(pushed->urlReqest()->URL()->absoluteString(), second);
    EXPECT_EQ(titleOf(*pushed), "二");

    auto acting =
        openAndLoad(H5CashierPages::pageURL("native", {{"func", "action"}, {"data", R"({"k":"v"})"}}));
    ASSERT_TRUE(acting);
    // The "action" native call reaches the delegate, which the fixture records in
    // closes_->actions. Its JSON data arrives there as a dictionary.
    ASSERT_TRUE(testkit::spinUntil([&] { return !closes_->actions.empty(); }));
    EXPECT_EQ(closes_->actions[0], dict({{"k", "v"}}));

    // Calls that name nothing to do, and messages nobody knows, are refused and change nothing.
    const std::size_t stack = service_->naviVC()->viewControllers().size();
    const std::string marked = std::make_shared<ui::WebView>()->userAgent();
    ASSERT_NE(marked.find(" ZovodiZAD("), std::string::npos) << marked;
    // In order: an empty query, a pushWindow whose JSON has an empty url, data that is not JSON,
    // and a function name no handler knows.
    acting->onCallNativeFunc("");
    acting->onCallNativeFunc("func=pushWindow&cbId=1&data=%7B%22url%22%3A%22%22%7D");
    acting->onCallNativeFunc("func=pushWindow&cbId=1&data=not-json");
    acting->onCallNativeFunc("func=unknown&cbId=1&data=%7B%7D");
    // An unknown message in the bridge's own scheme still returns true, because the address is
    // taken as the bridge's. A look-alike scheme and a missing URL return false.
    EXPECT_TRUE(acting->onJSBridgeHandler(ns::URL::URLWithString("zorarejsbridge://nosuch?title=x")));
    EXPECT_FALSE(acting->onJSBridgeHandler(ns::URL::URLWithString("zorarejsbridgex://setTitle?title=x")));
    EXPECT_FALSE(acting->onJSBridgeHandler(std::nullopt));
    EXPECT_EQ(service_->naviVC()->viewControllers().size(), stack);
    EXPECT_EQ(std::make_shared<ui::WebView>()->userAgent(), marked) << "the cashier is still up";
    EXPECT_NE(titleOf(*acting), "x");
    EXPECT_EQ(closes_->actions.size(), 1u);
    EXPECT_TRUE(closes_->results.empty());
}

// The spin waits for the "first" page to move on by itself to /cashier/second, which leaves one
// entry in its history to go back to.
TEST_F(CashierBridge, BackGoesThroughTheHistoryThenClosesTheCashier) {
    auto page = openAndLoad(H5CashierPages::pageURL("first"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return pathOf(*page) == "/cashier/second" && !page->webView()->isLoading(); }));
    // The page asks to go back: its history goes back.
    page->webView()->stringByEvaluatingJavaScriptFromString("location.href = 'zorarejsbridge://onBack'");
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return pathOf(*page) == "/cashier/first" && !page->webView()->isLoading(); }));
    EXPECT_TRUE(closes_->results.empty());
    // With no history left, the back item closes the cashier with no result.
    tap(leftView(*page));
    ASSERT_TRUE(awaitCloses());
    EXPECT_TRUE(closes_->results[0].isNil());
}

// Each load of the "count" page is counted by pages_ and titled with its number, so load n shows a
// title built from n.
TEST_F(CashierBridge, RefreshReloadsThePageFromTheItemAndFromThePage) {
    auto page = openAndLoad(H5CashierPages::pageURL("count"));
    ASSERT_TRUE(page);
    EXPECT_EQ(pages_.loadCount(), 1);
    EXPECT_EQ(titleOf(*page), "第1次加载");
    EXPECT_FALSE(rightView(*page)->isHidden()) << "shown once the load finished";
    // The stand-in counts a load before the view hears it start, so a count alone may still see the
    // previous page: the page's own title says which load the view shows.
    auto shows = [&](int load) {
        return testkit::spinUntil([&] {
            return pages_.loadCount() == load && !page->webView()->isLoading() &&
                   page->webView()->stringByEvaluatingJavaScriptFromString("document.title") ==
                       "第" + std::to_string(load) + "次加载";
        });
    };
    // Refresh is driven three ways in turn: the right item's tap, the onRefresh message, and the
    // "refresh" native function with empty data. Each must add exactly one load.
    tap(rightView(*page));
    ASSERT_TRUE(shows(2));
    page->webView()->stringByEvaluatingJavaScriptFromString("location.href = 'zorarejsbridge://onRefresh'");
    ASSERT_TRUE(shows(3));
    page->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href = 'zorarejsbridge://callNativeFunc?func=refresh&cbId=2&data='");
    ASSERT_TRUE(shows(4));
    EXPECT_TRUE(closes_->results.empty());
}

// A page that has moved on from the address it opened with reloads the page it shows.
TEST_F(CashierBridge, RefreshReloadsThePageShownAfterThePageMovedOn) {
    // The "navigate" page moves on to the address in its "to" field, so the page shown differs
    // from the one it opened with.
    auto page = openAndLoad(H5CashierPages::pageURL("navigate", {{"to", H5CashierPages::pageURL("count")}}));
    ASSERT_TRUE(page);
    auto shows = [&](int load) {
        return testkit::spinUntil([&] {
            return pages_.loadCount() == load && !page->webView()->isLoading() &&
                   page->webView()->stringByEvaluatingJavaScriptFromString("document.title") ==
                       "第" + std::to_string(load) + "次加载";
        });
    };
    // Only loads of the count page are counted, so the navigate page leaves the counter at 1.
    ASSERT_TRUE(shows(1));
    // The recorded requests are cleared, so the loop below sees only the requests the refresh
    // made.
    pages_.server().clearRequests();
    tap(rightView(*page));
    ASSERT_TRUE(shows(2));
    EXPECT_EQ(pathOf(*page), "/cashier/count");
    // No request for the opening path: the refresh reloaded the page the view shows, not the
    // address the page opened with.
    for (const auto& request : pages_.requests()) EXPECT_NE(request.path, "/cashier/navigate");
}

TEST_F(CashierBridge, ThePageAnswersTheBackTapWhenItListens) {
    // Rows: a listener for h5BackAction, a back handler that returns true, one that returns false,
    // and no script at all. The last two must close the cashier.
    const struct {
        std::string script;  // run in the loaded page before the tap
        bool closes;
    } cases[] = {
        {"ZorareJSBridge.addListener('h5BackAction', function () { document.title = 'listened'; })", false},
        {"ZorareJSBridge.setBackHandler(function () { document.title = 'handled'; return true; })", false},
        {"ZorareJSBridge.setBackHandler(function () { return false; })", true},
        {"", true},
    };
    for (const auto& c : cases) {
        const std::size_t before = closes_->results.size();
        auto page = openAndLoad(H5CashierPages::pageURL("plain"));
        ASSERT_TRUE(page);
        page->webView()->stringByEvaluatingJavaScriptFromString(c.script);
        tap(leftView(*page));
        if (c.closes) {
            ASSERT_TRUE(awaitCloses(before + 1)) << c.script;
            continue;
        }
        // The plain page's own title is "收银台", as the later-title test shows; a changed title
        // proves the page's script ran on the tap.
        EXPECT_NE(page->webView()->stringByEvaluatingJavaScriptFromString("document.title"), "收银台")
            << c.script;
        EXPECT_FALSE(service_->isClosing()) << c.script;
        // Closes the cashier by hand and waits for it, so the next row opens a fresh one.
        service_->closeWithResult(ns::Value());
        ASSERT_TRUE(awaitCloses(before + 1));
    }
}

TEST_F(CashierBridge, FinishedPagesHearTheirListenerAfterTheBridgeLoads) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "object");
    // A listener the page registers hears every later finished load of that page.
    page->webView()->stringByEvaluatingJavaScriptFromString(
        "ZorareJSBridge.addListener('h5PageFinished', function () { window.finishedCalls = "
        "(window.finishedCalls || 0) + 1; })");
    // Calls the finished-load delegate directly, as if another load had finished; the listener
    // raises the page's counter from nothing to 1.
    page->webViewDidFinishLoad(*page->webView());
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("window.finishedCalls"), "1");
    // "onLoadJs" evaluates the bridge again; it keeps the page's listeners.
    page->onJSBridgeHandler(ns::URL::URLWithString("zorarejsbridge://onLoadJs"));
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(
                  "ZorareJSBridge.hasListener('h5PageFinished')"),
              "true");
}

// Only the bridge's own scheme carries a bridge message; a look-alike is refused and changes nothing.
TEST_F(CashierBridge, ALookAlikeSchemeIsNoBridgeMessage) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->onJSBridgeHandler(ns::URL::URLWithString("zorarejsbridgex://setTitle?title=x")));
    EXPECT_NE(titleOf(*page), "x");
}

// Tracking hears of a web error only when both its texts are there.
TEST_F(CashierBridge, AWebErrorWithoutBothTextsIsNotTracked) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // The tracking manager is shared by the whole process, so the transaction begun here is ended
    // at the end of the test.
    auto& tracking = *MQPTrackManager::shared();
    tracking.transactionWillStart("trade_no=\"1\"");
    // Each call lacks one of the two texts: first an empty error text, then an empty description.
    page->onWebErr("", "host(x) not in []");
    page->onWebErr("webloaderr(unknowHost(x))", "");
    ASSERT_TRUE(tracking.currentLog());
    EXPECT_FALSE(tracking.currentLog()->errorTrack);
    tracking.transactionDidFinish();
}

TEST_F(CashierBridge, WithTheBridgeOffItsAddressesAreRefusedAndBackIsPlain) {
    // Turned off before the page is opened, so the bridge script is never put into the page.
    service_->shouldLoadJSBridge = false;
    auto page = openAndLoad(H5CashierPages::pageURL("plain", {{"title", "收银台C"}}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "undefined");
    // Refused means the load check returns false. The list includes the bridge's own scheme, other
    // spellings of it in both cases, and further schemes. None of them may change the title or
    // start a close.
    for (const char* address :
         {"zorarejsbridge://setTitle?title=x", "zorjsbridge://setTitle?title=x", "ZORJSBRIDGE://x",
          "hybrid://a", "zoraremonitor://a", "zorarereport://a", "zorarebridge://a"}) {
        const ns::URLRequest request(ns::URL::URLWithString(address));
        EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
            *page->webView(), request, ui::WebViewNavigationType::Other))
            << address;
    }
    EXPECT_EQ(titleOf(*page), "收银台C");
    EXPECT_FALSE(service_->isClosing());
    // The page's own script answering the bridge's back calls is not asked: back is plain.
    page->webView()->stringByEvaluatingJavaScriptFromString(
        "window.ZorareJSBridge = { hasListener: function () { return true; }, callListener: function () {} };"
        "window.zorarejsbridgeH5BackAction = function () { return true; };");
    tap(leftView(*page));
    ASSERT_TRUE(awaitCloses());
}

TEST_F(CashierBridge, WalletAddressesGoToTheWalletInAnyCase) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    auto& application = ui::Application::sharedApplication();
    application.clearOpenURLRecords();
    // The second scheme is written in mixed case, so the match on these wallet schemes ignores
    // case. Each load is refused in the web view and handed to the application's openURL, which
    // keeps the addresses in order.
    for (const char* address : {"zorare://platformapi/startapp?a=1", "ZorAreS://pay?b=2"}) {
        const ns::URLRequest request(ns::URL::URLWithString(address));
        EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(
            *page->webView(), request, ui::WebViewNavigationType::LinkClicked));
    }
    const auto& opened = application.openURLRecords();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "zorare://platformapi/startapp?a=1");
    EXPECT_EQ(opened[1].url, "ZorAreS://pay?b=2");
    EXPECT_TRUE(closes_->results.empty());
}

TEST_F(CashierBridge, ABackTapDuringAFlingRunsOnceWhenTheFlingStops) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    auto scroll = page->webView()->scrollView();
    // While the scroll view decelerates, a back tap is held instead of acted on. Both taps
    // together must still give a single close.
    page->scrollViewWillBeginDecelerating(*scroll);
    tap(leftView(*page));
    tap(leftView(*page));
    EXPECT_TRUE(page->isEnding());
    EXPECT_FALSE(service_->isClosing());
    // The end of the fling runs the held tap: isEnding clears and the cashier starts closing.
    page->scrollViewDidEndDecelerating(*scroll);
    EXPECT_FALSE(page->isEnding());
    EXPECT_TRUE(service_->isClosing());
    ASSERT_TRUE(awaitCloses());
    // Later flings do not repeat the tap.
    page->scrollViewWillBeginDecelerating(*scroll);
    page->scrollViewDidEndDecelerating(*scroll);
    EXPECT_FALSE(service_->isClosing());
    EXPECT_EQ(closes_->results.size(), 1u);
}

// A fling that stopped with no tap held does nothing, and a tap after it acts at once.
TEST_F(CashierBridge, AFlingThatStoppedHoldsNoTap) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    auto scroll = page->webView()->scrollView();
    // This fling starts and stops with no tap, so nothing is held, and the tap after it closes at
    // once without setting isEnding.
    page->scrollViewWillBeginDecelerating(*scroll);
    page->scrollViewDidEndDecelerating(*scroll);
    EXPECT_FALSE(service_->isClosing());
    tap(leftView(*page));
    EXPECT_FALSE(page->isEnding());
    EXPECT_TRUE(service_->isClosing());
    ASSERT_TRUE(awaitCloses());
}

TEST_F(CashierBridge, NativeCallsGoBackAndSetTheTitle) {
    auto page = openAndLoad(H5CashierPages::pageURL("first"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return pathOf(*page) == "/cashier/second" && !page->webView()->isLoading(); }));
    // The "back" native function goes back in the page's history; it does not close the cashier.
    page->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href = 'zorarejsbridge://callNativeFunc?func=back&cbId=1&data='");
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return pathOf(*page) == "/cashier/first" && !page->webView()->isLoading(); }));
    EXPECT_TRUE(closes_->results.empty());

    // A title call replaces the title the page's own filled in when it loaded.
    page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // Waits until the page's own title is in and the load is done, so the title call below is not
    // replaced when that load finishes.
    ASSERT_TRUE(testkit::spinUntil([&] { return !titleOf(*page).empty() && !page->webView()->isLoading(); }));
    // The title call's data is JSON, percent-encoded in the page by encodeURIComponent.
    page->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href = 'zorarejsbridge://callNativeFunc?func=title&cbId=1&data=' + "
        "encodeURIComponent(JSON.stringify({title: '支付 二'}))");
    EXPECT_TRUE(testkit::spinUntil([&] { return titleOf(*page) == "支付 二"; })) << titleOf(*page);
}

TEST_F(CashierBridge, OnLoadJsPutsAMissingBridgeBack) {
    auto page = openAndLoad(H5CashierPages::pageURL("plain"));
    ASSERT_TRUE(page);
    // Removes the bridge object from the page, as a page script could.
    page->webView()->stringByEvaluatingJavaScriptFromString("window.ZorareJSBridge = undefined");
    ASSERT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "undefined");
    // onLoadJs returns true and evaluates the bridge script again, so window.ZorareJSBridge is an
    // object once more.
    EXPECT_TRUE(page->onJSBridgeHandler(ns::URL::URLWithString("zorarejsbridge://onLoadJs")));
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "object");
}

}  // namespace
}  // namespace cashiertest
