// A cashier page's load life: the load bar and the refresh item while a page loads and after it ends,
// the toolbar a load leaves, a failed load's tracking record, and pages outside the usual road (not
// yet opened, outside a navigation stack, or left by their service).
#include <gtest/gtest.h>

#include "testkit/OwnProcess.h"
#include "tests/paysdk/h5/CashierFixture.h"

namespace cashiertest {
namespace {

class CashierLoad : public CashierTest {
protected:
    static std::shared_ptr<ui::View> refreshView(MQPWebVC& page) {
        return page.navigationItem().rightBarButtonItem()->customView;
    }
    // The load bar ran to its end: full, with no step timer left.
    static bool barStopped(MQPWebVC& page) {
        return page.progress() && !page.progress()->timer() && page.progress()->progress() == 1.0f;
    }
    // Lets the held "slow" page answer once its request has reached the server.
    void releaseSlowPage() {
        ASSERT_TRUE(testkit::spinUntil([&] {
            for (const auto& request : pages_.requests())
                if (request.path == "/cashier/slow") return true;
            return false;
        }));
        pages_.releaseSlow();
    }
    static std::string title(MQPWebVC& page) {
        auto label = std::dynamic_pointer_cast<ui::Label>(page.navigationItem().titleView);
        return label ? label->text() : "(no title label)";
    }
};

// While the page is held the bar runs where the mode puts it and the refresh item hides; once the
// page has come, the bar is full and still and the item is back.
TEST_F(CashierLoad, TheBarRunsAndTheRefreshItemHidesUntilThePageHasCome) {
    for (const long mode : {0L, 1L}) {
        ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("slow"), mode)) << mode;
        auto page = service_->currentWebVC();
        ASSERT_TRUE(page);
        ASSERT_TRUE(testkit::spinUntil([&] { return page->progress() && page->webView()->isLoading(); }))
            << mode;
        const auto bar = page->progress();
        // Under the navigation bar, or at the top of the toolbar.
        const double top = mode == 0 ? service_->naviVC()->navigationBar()->frame().height() : 0;
        EXPECT_GT(service_->naviVC()->navigationBar()->frame().height(), 0);
        EXPECT_EQ(bar->frame().origin.y, top) << mode;
        EXPECT_TRUE(bar->timer()) << mode;
        EXPECT_TRUE(refreshView(*page)->isHidden()) << mode;

        releaseSlowPage();
        pages_.server().clearRequests();  // the next round waits for its own request
        ASSERT_TRUE(testkit::spinUntil([&] { return !page->webView()->isLoading() && barStopped(*page); }))
            << mode;
        EXPECT_FALSE(refreshView(*page)->isHidden()) << mode;
        service_->closeWithResult(ns::Value());
        ASSERT_TRUE(awaitCloses(static_cast<std::size_t>(mode) + 1));
    }
}

// Under a shown navigation bar the toolbar is the host's to show: a later load leaves it shown.
TEST_F(CashierLoad, AToolbarTheHostShowedUnderTheNavigationBarStaysAfterALoad) {
    auto page = openAndLoad(H5CashierPages::pageURL("count"));
    ASSERT_TRUE(page);
    service_->setToolbarHidden(false);
    ASSERT_TRUE(page->toolbar());
    page->refresh();
    ASSERT_TRUE(testkit::spinUntil([&] {
        return pages_.loadCount() == 2 && !page->webView()->isLoading() &&
               page->webView()->stringByEvaluatingJavaScriptFromString("document.title") == "第2次加载";
    }));
    EXPECT_FALSE(page->toolbar()->isHidden());
}

// A load that fails stops the bar, offers the refresh item again, and tells tracking which address
// failed; a failure that names no address tells tracking nothing.
TEST_F(CashierLoad, AFailedLoadStopsTheBarOffersRefreshAndIsTrackedWithItsAddress) {
    TrackedTransaction transaction;
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("broken"), 0));
    auto page = service_->currentWebVC();
    ASSERT_TRUE(page);
    ASSERT_TRUE(testkit::spinUntil([&] { return !TrackedTransaction::errors().empty(); }))
        << "the failure was not tracked";
    const std::string errors = TrackedTransaction::errors();
    EXPECT_NE(errors.find("loadFail"), std::string::npos) << errors;
    EXPECT_NE(errors.find("/cashier/broken"), std::string::npos) << errors;
    EXPECT_TRUE(barStopped(*page));
    EXPECT_FALSE(refreshView(*page)->isHidden());
    EXPECT_FALSE(service_->isClosing()) << "no return prefix: the page stays to be tried again";

    refreshView(*page)->setHidden(true);
    page->webView_didFailLoadWithError(*page->webView(),
                                       ns::Error(ns::URLErrorDomain, ns::URLErrorCannotConnectToHost, {}));
    EXPECT_FALSE(refreshView(*page)->isHidden());
    EXPECT_EQ(TrackedTransaction::errors(), errors);
}

// A page opened on its own, outside any navigation stack, loads with the toolbar as its only bar.
TEST_F(CashierLoad, APageOutsideANavigationStackLoadsWithTheToolbar) {
    auto page = MQPWebVC::initWithWebService(service_);
    ASSERT_TRUE(page->openWithUrl(H5CashierPages::pageURL("plain"), "", "T", 0));
    ASSERT_FALSE(page->navigationController());
    ASSERT_TRUE(waitForLoad(*page));
    ASSERT_TRUE(testkit::spinUntil([&] { return barStopped(*page); }));
    ASSERT_TRUE(page->toolbar());
    EXPECT_EQ(page->progress()->superview(), page->toolbar());
    EXPECT_EQ(page->progress()->frame().origin.y, 0);
    EXPECT_TRUE(page->toolbar()->isHidden()) << "hidden again once loaded";
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "object");
}

// The service may be released while its page still loads: the load still ends, with no bridge.
TEST_F(CashierLoad, APageWhoseServiceIsGoneStillFinishesItsLoad) {
    ASSERT_TRUE(service_->openWithUrl_h5mode(H5CashierPages::pageURL("slow"), 0));
    auto page = service_->currentWebVC();
    ASSERT_TRUE(page);
    ASSERT_TRUE(testkit::spinUntil([&] { return page->progress() && page->webView()->isLoading(); }));
    service_.reset();
    ASSERT_TRUE(page->service.expired());
    releaseSlowPage();
    ASSERT_TRUE(testkit::spinUntil([&] { return !page->webView()->isLoading() && barStopped(*page); }));
    EXPECT_FALSE(refreshView(*page)->isHidden());
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "undefined");
}

// Before its page is opened a page has no web view: asking it to load the bridge or to refresh does
// nothing.
TEST_F(CashierLoad, APageNotYetOpenedLoadsAndRefreshesNothing) {
    auto page = MQPWebVC::initWithWebService(service_);
    page->loadJSBridge();
    page->refresh();
    EXPECT_FALSE(page->webView());
    EXPECT_FALSE(page->progress());
    EXPECT_TRUE(pages_.requests().empty());
}

// A bundle without the bridge script gives none, and its pages load without a bridge; the first
// script read is kept for the rest of the process.
TEST_F(CashierLoad, ABundleWithoutTheBridgeScriptLoadsNone) {
    KX_TEST_IN_OWN_PROCESS();  // nothing may have read the script before
    EXPECT_EQ(ZorPayLoadBridgeScript("NoBridge.bundle"), std::nullopt);
    auto service = MQPWebService::initWithBundleName("NoBridge.bundle", "3.5.7");
    ASSERT_TRUE(service->openWithUrl_h5mode(H5CashierPages::pageURL("plain"), 0));
    auto page = service->currentWebVC();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitForLoad(*page));
    ASSERT_TRUE(testkit::spinUntil([&] { return barStopped(*page); }));
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString("typeof window.ZorareJSBridge"),
              "undefined");

    const auto script = ZorPayLoadBridgeScript("ZovodiZAD.bundle");
    ASSERT_TRUE(script);
    EXPECT_NE(script->find("ZorareJSBridge"), std::string::npos);
    EXPECT_EQ(ZorPayLoadBridgeScript("NoBridge.bundle"), script);
}

// An empty title leaves the one shown; any other replaces it.
TEST_F(CashierLoad, AnEmptyTitleLeavesTheShownOne) {
    ASSERT_TRUE(service_->openWithUrl_method_title_h5mode(H5CashierPages::pageURL("plain"), "", "T", 0));
    auto page = service_->currentWebVC();
    ASSERT_TRUE(page);
    for (const auto& [given, shown] : std::vector<std::pair<std::string, std::string>>{
             {"", "T"}, {"付款", "付款"}, {"", "付款"}, {" ", " "}}) {
        page->setTitle(given);
        EXPECT_EQ(title(*page), shown) << "'" << given << "'";
    }
}

}  // namespace
}  // namespace cashiertest
