// The user centre against the channel stand-in: a key window with a game screen at its root, the
// manual clock for transitions and toasts, and helpers that open the centre, wait for replies and
// read what the screen shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "tests/channel/ChannelServerFixture.h"
#include "usercenter/frame/QVSuTabBarVC.h"

class UserCentreFixture : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        ns::Clock::useManualClock(1700000000);
        game = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(game);
        window->makeKeyAndVisible();
        sv->setLoginStyle(1);
        sv->xiaohao_id = "1001";
        sv->xiaohao_nickName = "小号1";
        sv->iosWapBoxUrl = "https://box.tolvek.example/welcome";
    }
    void TearDown() override {
        // The centre and what it opened leave with the test, and so does the game's window: a later
        // test would otherwise find their views or open its centre on them.
        game->dismissViewControllerAnimated(false);
        window->setHidden(true);
        testkit::endManualClock();
        ChannelServerFixture::TearDown();
    }

    // Spins the main loop (network replies) and lets the clock run (transitions, delayed work)
    // until the condition holds.
    static bool waitFor(const std::function<bool()>& condition, double seconds = testkit::kLongWait) {
        return ns::RunLoop::runUntil(
            [&] {
                ui::driver::settle(0.05);
                return condition();
            },
            seconds);
    }
    // Runs the action and waits until one more client request has finished and been handled.
    void afterReply(const std::function<void()>& action) {
        int before = finished_;
        action();
        EXPECT_TRUE(waitFor([&] { return finished_ > before; })) << "no reply arrived";
        ui::driver::settle(0.5);
    }

    // Lets the client finish all it started, delayed work included: the loop spins and the clock runs
    // until every request that left has been answered and handled, and stays so after another
    // second. A check that nothing (more) was sent reads the stand-in's log after this, so a request
    // the screen would send late still reaches the log first.
    void waitUntilIdle() {
        EXPECT_TRUE(waitFor([&] { return started_ == finished_; })) << "a request never finished";
        ui::driver::settle(1);
        EXPECT_TRUE(waitFor([&] { return started_ == finished_; })) << "a request never finished";
    }

    // Opens the centre as the floating button does and lets the presentation and the home's first
    // summary finish.
    std::shared_ptr<QVSuTabBarVC> openCentre() {
        std::shared_ptr<QVSuTabBarVC> centre;
        afterReply([&] { centre = QVSuTabBarVC::present([this] { ++logouts; }); });
        return centre;
    }

    // Whether a label in a window holds the text: a toast counts while it fades out.
    static bool shows(const std::string& text) {
        for (const auto& w : ui::Application::sharedApplication().windows()) {
            for (const auto& label : ui::driver::findViews<ui::Label>(w))
                if (label->text() == text) return true;
        }
        return false;
    }
    static std::shared_ptr<ui::View> byId(const std::string& identifier) {
        return ui::driver::findViewWithAccessibilityIdentifier(identifier);
    }
    static bool tapId(const std::string& identifier) { return ui::driver::tap(byId(identifier)); }

    // Rows of a list follow one another without overlapping, and each visible cell holds its labels
    // whole: inside the row, and wrapping ones as tall as their text.
    static void expectRowsHoldTheirContent(ui::TableView& table) {
        table.layoutIfNeeded();
        const auto paths = table.indexPathsForVisibleRows();
        ASSERT_FALSE(paths.empty());
        for (const auto& path : paths) {
            SCOPED_TRACE(path.row);
            const ui::Rect row = table.rectForRowAtIndexPath(path);
            if (path.row > 0) EXPECT_EQ(row.minY(), table.rectForRowAtIndexPath({0, path.row - 1}).maxY());
            auto cell = table.cellForRowAtIndexPath(path);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->frame(), row);
            for (const auto& label : ui::driver::findViews<ui::Label>(cell)) {
                if (label->isHidden() || label->text().empty() || !label->transform().isIdentity()) continue;
                SCOPED_TRACE(label->text());
                const ui::Rect frame = label->convertRectToView(label->bounds(), cell.get());
                EXPECT_GE(frame.minY(), 0);
                EXPECT_LE(frame.maxY(), row.height());
                if (label->numberOfLines() != 1)
                    EXPECT_GE(frame.height(), label->sizeThatFits({frame.width(), 0}).height);
            }
        }
    }

    std::shared_ptr<ui::ViewController> game;
    std::shared_ptr<ui::Window> window;
    int logouts = 0;
};
