// The payment screens against the channel stand-in over loopback, on the manual clock: a key window
// with a host screen, the payment provider's stand-in installed, the application's return URLs sent
// to the channel entry, and what the game heard of each payment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channel/core/QVmsSDK.h"
#include "channel/screens/pay/QVPayVC.h"
#include "channel/screens/pay/QVZorPayService.h"
#include "channel/screens/pay/WalletPayService.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "tests/channel/ChannelServerFixture.h"
#include "tests/channel/screens/pay/EndPayment.h"

// What the game heard of a payment.
struct PayOutcome {
    std::string kind = "none";  // "success", "failure" or "none"
    std::string message;
    long code = 0;
    std::string amount;
    int calls = 0;
};

class ReturnURLDelegate : public ui::ApplicationDelegate {
public:
    std::optional<bool> application_openURL_options(ui::Application& app, const ns::URL& url,
                                                    const ns::Dictionary& options) override {
        QVmsSDK::application_openURL_options(app, url, options);
        return true;
    }
};

class PayScreenFixture : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        ns::Clock::useManualClock();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        WalletPayService::setDefaultService(provider);
        ui::Application::sharedApplication().delegate = std::make_shared<ReturnURLDelegate>();
    }
    void TearDown() override {
        endRunningPayment();
        testkit::endManualClock();  // the provider's 2 s guard between orders ends with the test
        WalletPayService::setDefaultService(nullptr);
        ui::Application::sharedApplication().delegate = nullptr;
        ChannelServerFixture::TearDown();
    }

    // Waits until `n` more client tasks have finished, then lets queued main-queue work run.
    void awaitReplies(int before, int n = 1) {
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return finished_ >= before + n; }, testkit::kLongWait))
            << "no reply";
        ns::RunLoop::runUntilIdle();
    }

    // The game asks to pay; the cashier opens and its pay ways arrive.
    std::shared_ptr<QVPayVC> openCashier(const std::string& amount = "6.00") {
        int before = finished_;
        QVmsSDK::loadToPayVCWithroleid(
            "role1", amount, "s1", "元宝", "60元宝", "attach-1",
            [this](const ns::Value& status, const ns::Value& money) {
                heard.kind = "success";
                heard.message = status.stringValue();
                heard.amount = money.stringValue();
                ++heard.calls;
            },
            [this](const std::string& message, long code, const std::string& money) {
                heard.kind = "failure";
                heard.message = message;
                heard.code = code;
                heard.amount = money;
                ++heard.calls;
            });
        ui::driver::settle(1);
        auto screen = cashier();
        if (!screen) return nullptr;
        awaitReplies(before);
        return screen;
    }

    std::shared_ptr<QVPayVC> cashier() {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(host->presentedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<QVPayVC>(nav->viewControllers().front());
    }

    // Selects the pay way with that style code.
    void choose(QVPayVC& screen, unsigned long style) {
        for (std::size_t i = 0; i < screen.dataSource.size(); ++i) {
            if (screen.dataSource[i]["z"].unsignedLongLongValue() == style) {
                ui::driver::selectRow(*screen.tableView.lock(),
                                      ui::IndexPath::forRow(static_cast<long>(i), 0));
                return;
            }
        }
        ADD_FAILURE() << "no pay way " << style;
    }

    static std::string text(const std::weak_ptr<ui::Label>& label) {
        auto l = label.lock();
        return l ? l->text() : std::string("(none)");
    }
    // A toast with the text is on screen (it may be fading: its alpha is already the fade's end).
    static bool toastShown(const std::string& message) {
        for (const auto& w : ui::Window::allWindows()) {
            if (w->isHidden()) continue;
            for (const auto& label : ui::driver::findViews<ui::Label>(w))
                if (label->text() == message && label->superview() && label->superview()->superview())
                    return true;
        }
        return false;
    }

    // Pay ways of every style the cashier knows, and one it does not.
    static nlohmann::json allPayWays() {
        return nlohmann::json::array({{{"z", 5}, {"c", 1}, {"b", "Zorare支付"}},
                                      {{"z", 1}, {"c", 0}, {"b", "平台币"}},
                                      {{"z", 4}, {"c", 0}, {"b", "代金券"}},
                                      {{"z", 6}, {"c", 1}, {"b", "微信支付"}},
                                      {{"z", 10}, {"c", 0}, {"b", "星币"}},
                                      {{"z", 31}, {"c", 1}, {"b", "Zorare支付2"}},
                                      {{"z", 32}, {"c", 1}, {"b", "微信支付2"}},
                                      {{"z", 2}, {"c", 0}, {"b", "其他支付"}}});
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> host = std::make_shared<ui::ViewController>();
    std::shared_ptr<WalletPayService> provider = std::make_shared<QVZorPayService>();
    PayOutcome heard;
};
