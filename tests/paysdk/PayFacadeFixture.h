// The payment facade's bench: the gateway's stand-in (every result also refreshes the configuration
// from it), an application delegate that hands every "safepay" URL to the facade the way the channel's
// URL handlers do, a key window for the SDK's alerts, the manual clock, and closures that record what
// they are given and whether that happened on the main thread. The H5 cashier is taken off the route.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paysdk/core/ZorPayTracking.h"
#include "paysdk/core/ZorPayWebCashier.h"
#include "paysdk/core/ZovodiZAD.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/OwnProcess.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/channel/ValuePrinter.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace paytest {

inline constexpr const char* kScheme = "TolvekZorAreScheme1001";

// A signed order string as the channel server issues one; `tradeNo` tells orders apart.
inline std::string order(const std::string& tradeNo = "0819145412-6177", const std::string& extra = "") {
    return "partner=\"2088101568358171\"&seller_id=\"pay@kx.example\"&out_trade_no=\"" + tradeNo +
           "\"&subject=\"钻石\"&total_fee=\"0.01\"&notify_url=\"https://notify.kx.example/zorare\"" + extra +
           "&service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\"&sign=\"c2lnbg%3D%3D\"&sign_type="
           "\"RSA\"";
}

// Records every dictionary a closure is given, and whether it came on the main thread.
struct Recorder {
    std::vector<ns::Value> results;
    bool allOnMainThread = true;

    ZovodiZAD::CompletionBlock block() {
        return [this](const ns::Value& result) {
            results.push_back(result);
            allOnMainThread = allOnMainThread && ns::Thread::isMainThread();
        };
    }
};

// An H5 cashier that records what the route hands it: host lists, return prefixes and pages.
struct RecordingCashier : ZorPayWebCashier {
    std::weak_ptr<ZorPayWebCashierDelegate> delegate;
    std::vector<ns::Value> lists;
    std::vector<std::string> prefixes, pages;
    void setDelegate(std::weak_ptr<ZorPayWebCashierDelegate> d) override { delegate = std::move(d); }
    void setWhiteHostList(const ns::Value& hosts) override { lists.push_back(hosts); }
    void setParamsStr(const std::string& params) override { prefixes.push_back(params); }
    void openWithUrl(const std::string& url, const std::optional<std::string>&,
                     const std::optional<std::string>&, bool) override {
        pages.push_back(url);
    }
};

// What the facade tells the transaction tracker.
struct TrackRecorder : ZorPayTracking {
    std::vector<std::string> started;
    int finished = 0;
    std::vector<std::string> warnings;
    void transactionWillStart(const std::string& order) override { started.push_back(order); }
    void transactionDidFinish() override { ++finished; }
    void onTrackWarn(const std::string& type, const std::string&) override { warnings.push_back(type); }
};

// Hands every URL with the host "safepay" to the facade, with the standby closure.
struct ReturnForwarder : ui::ApplicationDelegate {
    explicit ReturnForwarder(Recorder& standby) : standby(standby) {}
    std::optional<bool> application_openURL_options(ui::Application&, const ns::URL& url,
                                                    const ns::Dictionary&) override {
        if (!ns::equalsIgnoringASCIICase(url.host(), "safepay")) return false;
        ZovodiZAD::defaultService().processOrderWithPaymentResult(url, standby.block());
        return true;
    }
    Recorder& standby;
};

// The facade is the process's and refuses a second order within 2 s of the first, which the manual
// clock's fixed start would always be: each payment test runs in a process of its own.
class PayFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock(1700000000);
        window_ = std::make_shared<ui::Window>();
        window_->makeKeyAndVisible();
        ui::Application::sharedApplication().delegate = std::make_shared<ReturnForwarder>(standby_);
        ZorPayTracking::setShared(tracker_);
        ui::Application::sharedApplication().clearOpenURLRecords();
        // These suites run without a display, so the web engine behind the H5 cashier is not there:
        // the facade's road to the cashier ends as refused here, and the cashier is played in its own
        // suite.
        facade().route()->setWebService(nullptr);
    }
    void TearDown() override {
        ZorPayTracking::setShared(nullptr);
        ui::Application::sharedApplication().delegate.reset();
        ns::Clock::useRealClock();
    }

    static ZovodiZAD& facade() { return ZovodiZAD::defaultService(); }
    void pay(const std::optional<std::string>& orderStr) {
        facade().payOrder(orderStr, kScheme, paid_.block());
    }
    // Spins the main loop until the recorder has `count` results.
    static bool awaitResults(const Recorder& recorder, std::size_t count = 1) {
        return ns::RunLoop::runUntil([&] { return recorder.results.size() >= count; }, 30);
    }
    // Moves past the 2 s guard of the last accepted order.
    static void passGuard() { ns::Clock::advance(2.1); }
    std::vector<std::string> openedURLs() const {
        std::vector<std::string> urls;
        for (const auto& record : ui::Application::sharedApplication().openURLRecords())
            if (record.opened) urls.push_back(record.url);
        return urls;
    }
    std::vector<std::string> triedURLs() const {
        std::vector<std::string> urls;
        for (const auto& record : ui::Application::sharedApplication().openURLRecords())
            urls.push_back(record.url);
        return urls;
    }

    testkit::PayGatewayServer gateway_;
    std::shared_ptr<ui::Window> window_;
    Recorder paid_;     // the closure given to the pay call
    Recorder standby_;  // the standby closure of the return URL
    std::shared_ptr<TrackRecorder> tracker_ = std::make_shared<TrackRecorder>();
};

inline ns::Value payShape(const std::string& memo, const std::string& status) {
    return ns::Value::dictionary({{"memo", memo}, {"result", ""}, {"resultStatus", status}});
}

}  // namespace paytest
