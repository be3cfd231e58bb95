// The login window driven as a player would, over a game window, against the channel stand-in on
// loopback, with the manual clock: what the caller heard, and helpers to find the window's views.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/core/ShareVale.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/login/QVSubView.h"
#include "http/SDPURLSessionManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/channel/ChannelServer.h"
#include "widgets/hud/QVProgressHUD.h"

class LoginScreenFixture : public ::testing::Test {
protected:
    struct Success {
        std::string loginTime, userName, sign, rzStatus;
    };
    struct Failure {
        std::string message, code;
    };

    void SetUp() override {
        ns::Clock::useManualClock();
        game->makeKeyAndVisible();
        sv = ShareVale::sharedInstance();
        token_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            SDPNetworkingTaskDidCompleteNotification, {}, [this](const ns::Notification&) { ++finished; });
    }
    void TearDown() override {
        ns::NotificationCenter::defaultCenter().removeObserver(token_);
        // A login window left open is closed, as the end of a sign-in closes it.
        if (auto login = screen()) {
            login->goBackToPreviousWindow();
            ui::driver::settle(1);
        }
        // The floating button a sign-in showed leaves with the game window, and its online-time
        // report stops: the process keeps the one button for the tests after this one.
        auto button = CXRHelperBtn::shared();
        button->setFailedBlock(nullptr);  // it would call into this finished test
        button->stopTimer();
        button->removeFromSuperview();
        testkit::endManualClock();
    }

    // Opens the login window as the channel entry does and lets the panel slide in.
    void open() {
        startOpening();
        ui::driver::settle(1);
    }
    // Asks for the window without letting the clock move (an automatic sign-in is already on its way).
    void startOpening() {
        QVLoginVC::loadAlterLoginVCResultSuccess(
            [this](const std::string& t, const std::string& u, const std::string& s, const std::string& rz) {
                successes.push_back({t, u, s, rz});
            },
            [this](const std::string& m, const std::string& c) {
                failures.push_back({m, c});
            });
    }

    // The login screen of the shown login window, if any.
    static std::shared_ptr<QVLoginVC> screen() { return QVLoginVC::shownScreen(); }

    static std::shared_ptr<ui::View> find(const std::shared_ptr<ui::View>& root,
                                          const std::string& identifier) {
        return ui::driver::findViewWithAccessibilityIdentifier(root, identifier);
    }
    static void type(const std::shared_ptr<ui::View>& root, const std::string& identifier,
                     const std::string& text) {
        auto field = find(root, identifier);
        ASSERT_TRUE(field) << identifier;
        ASSERT_TRUE(ui::driver::typeText(field, text)) << identifier;
    }
    static void tap(const std::shared_ptr<ui::View>& root, const std::string& identifier) {
        auto view = find(root, identifier);
        ASSERT_TRUE(view) << identifier;
        ASSERT_TRUE(ui::driver::tap(view)) << identifier;
    }
    // A toast with that text under a root (it is there, fading, until the clock passes its end).
    static bool toasted(const std::shared_ptr<ui::View>& root, const std::string& text) {
        for (const auto& label : ui::driver::findViews<ui::Label>(root))
            if (label->text() == text) return true;
        return false;
    }

    // Answers the alert on top once it has finished appearing, as a person would.
    static bool answer(const std::string& action, const std::vector<std::string>& fields = {}) {
        ui::driver::settle(1);
        return ui::driver::answerAlert(action, fields);
    }

    // Spins the main loop (real time, for the stand-in's answers) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition) {
        return ns::RunLoop::runUntil(condition, testkit::kWait);
    }

    // The picker on the panel, once its list has arrived.
    std::shared_ptr<QVSubView> pickerWithRows() {
        auto login = screen();
        if (!login) return nullptr;
        auto picker = login->subNameView();
        waitFor([&] { return picker->superview() && !picker->dataSource.empty(); });
        return picker->superview() ? picker : nullptr;
    }
    static bool spinning(const std::shared_ptr<ui::View>& view) {
        return QVProgressHUD::HUDForView(view) != nullptr;
    }
    // Taps the picker's row and waits for the server's answer to the choice.
    void pick(std::size_t row) {
        auto picker = pickerWithRows();
        ASSERT_TRUE(picker);
        auto table = picker->tableView.lock();
        ASSERT_TRUE(table);
        const std::size_t before = server.requestCount("Index/adddllog");
        ui::driver::selectRow(*table, ui::IndexPath::forRow(static_cast<long>(row), 0));
        ASSERT_TRUE(
            waitFor([&] { return server.requestCount("Index/adddllog") > before && !spinning(picker); }));
    }

    // Client tasks finished and handled so far.
    int finished = 0;
    testkit::ChannelServer server;
    std::shared_ptr<ui::Window> game = std::make_shared<ui::Window>();
    std::shared_ptr<ShareVale> sv;
    std::vector<Success> successes;
    std::vector<Failure> failures;

private:
    ns::ObserverToken token_;
};
