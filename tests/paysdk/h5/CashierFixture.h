// The H5 cashier's bench: a key window, the provider's cashier pages over HTTPS on loopback, a
// service made as the wallet route makes it, and a delegate that records every close and action.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paysdk/h5/MQPWebService.h"
#include "paysdk/h5/MQPWebVC.h"
#include "paysdk/track/MQPTrackManager.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/h5pages/H5CashierPages.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace cashiertest {

using testkit::H5CashierPages;

// What the service tells its delegate.
struct Closes : MQPWebServiceDelegate {
    std::vector<ns::Value> results;
    std::vector<ns::Value> actions;
    void webService_closeWithParams(ZorPayWebCashier&, const ns::Value& params) override {
        results.push_back(params);
    }
    void webService_onJSAction(ZorPayWebCashier&, const ns::Value& data) override { actions.push_back(data); }
};

// The status bar is the application's: a test that hides it or changes its style leaves it, when it
// ends, as it found it.
class SavedStatusBar {
public:
    SavedStatusBar()
        : hidden_(ui::Application::sharedApplication().isStatusBarHidden()),
          style_(ui::Application::sharedApplication().statusBarStyle()) {}
    ~SavedStatusBar() {
        ui::Application::sharedApplication().setStatusBarHidden(hidden_);
        ui::Application::sharedApplication().setStatusBarStyle(style_);
    }
    SavedStatusBar(const SavedStatusBar&) = delete;
    SavedStatusBar& operator=(const SavedStatusBar&) = delete;

private:
    bool hidden_;
    ui::StatusBarStyle style_;
};

// A tracked transaction for the length of a test: the track manager is the process's.
class TrackedTransaction {
public:
    TrackedTransaction() { MQPTrackManager::shared()->transactionWillStart("trade_no=\"7\""); }
    ~TrackedTransaction() { MQPTrackManager::shared()->transactionDidFinish(); }
    TrackedTransaction(const TrackedTransaction&) = delete;
    TrackedTransaction& operator=(const TrackedTransaction&) = delete;

    static std::string errors() {
        const auto record = MQPTrackManager::shared()->currentLog();
        return record ? record->errorTrack.value_or("") : "(no record)";
    }
};

inline ns::Value dict(std::initializer_list<ns::Dictionary::Entry> pairs) {
    return ns::Value::dictionary(pairs);
}

class CashierTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_shared<ui::Window>();
        window_->makeKeyAndVisible();
        service_->delegate = closes_;
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    // Opens a page and waits until its first load has finished (or failed).
    std::shared_ptr<MQPWebVC> openAndLoad(const std::string& url, long mode = 0) {
        EXPECT_TRUE(service_->openWithUrl_h5mode(url, mode)) << url;
        auto page = service_->currentWebVC();
        if (page) waitForLoad(*page);
        return page;
    }
    // Spins until the page's web view is no longer loading, its first load included.
    static bool waitForLoad(MQPWebVC& page) {
        return testkit::spinUntil([&] { return page.progress() && !page.webView()->isLoading(); });
    }
    // Spins until the delegate has heard `count` closes.
    bool awaitCloses(std::size_t count = 1) {
        return testkit::spinUntil([&] { return closes_->results.size() >= count; }, testkit::kSlowWait);
    }

    SavedStatusBar statusBar_;
    H5CashierPages pages_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<MQPWebService> service_ = MQPWebService::initWithBundleName("ZovodiZAD.bundle", "3.5.7");
    std::shared_ptr<Closes> closes_ = std::make_shared<Closes>();
};

}  // namespace cashiertest
