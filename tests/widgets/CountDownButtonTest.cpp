/*
 * Tests QVCountDownButton under a manual clock, so each second passes only when a test advances
 * it. startWithSecond sets no title at first. Each tick after that lowers second() and titles the
 * button, either with the "%d秒" format or with the didChange closure's result. The last tick stops
 * the timer, puts second() back to the total, and sets the finished title, either the default or
 * the didFinished closure's result. stop() ends a count early, a new start replaces the running
 * timer, destroying the button invalidates its timer, and the touch handler receives the button's
 * tag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/text/Format.h"
#include "testkit/MainLoop.h"
#include "widgets/countdown/QVCountDownButton.h"

namespace {

class CountDown : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        button->setTitle("获取验证码", ui::ControlStateNormal);
    }
    void TearDown() override { testkit::endManualClock(); }
    // Reads the normal-state title as "" when none is set.
    std::string title() const { return button->titleForState(ui::ControlStateNormal).value_or(""); }
    std::shared_ptr<QVCountDownButton> button = std::make_shared<QVCountDownButton>();
};

}  // namespace

TEST_F(CountDown, TitleForEverySecondThenTheFinalTitle) {
    button->startWithSecond(60);
    EXPECT_EQ(title(), "获取验证码") << "starting sets no title";
    // After k seconds the title shows 60 − k. The sixtieth tick finishes instead of showing zero.
    for (int elapsed = 1; elapsed <= 59; ++elapsed) {
        ns::Clock::advance(1.0);
        EXPECT_EQ(title(), ns::format("%d秒", 60 - elapsed)) << elapsed;
        EXPECT_EQ(button->second(), 60 - elapsed);
    }
    ns::Clock::advance(1.0);
    EXPECT_EQ(title(), "重新获取");
    // When the count finishes, second() goes back to the total rather than staying at 0.
    EXPECT_EQ(button->second(), 60);
    EXPECT_EQ(button->totalSecond(), 60);
    EXPECT_FALSE(button->timer()->isValid());
    ns::Clock::advance(5.0);
    EXPECT_EQ(title(), "重新获取") << "idle again";
}

TEST_F(CountDown, ClosuresGiveTheTitles) {
    std::vector<int> changes;
    // With a count of 3, the ticks at 1 s and 2 s call didChange with 2 and 1. The tick at 3 s
    // calls didFinished with the total, 3.
    button->didChange([&](QVCountDownButton& b, int second) {
        EXPECT_EQ(&b, button.get());
        changes.push_back(second);
        return "wait " + std::to_string(second);
    });
    button->didFinished([](QVCountDownButton&, int total) { return "again after " + std::to_string(total); });
    button->startWithSecond(3);
    ns::Clock::advance(2.0);
    EXPECT_EQ(title(), "wait 1");
    ns::Clock::advance(1.0);
    EXPECT_EQ(title(), "again after 3");
    EXPECT_EQ(changes, (std::vector<int>{2, 1}));
}

// A count of one second or less (none, or a negative one from a careless caller) ends at the first tick
// and never counts below zero.
TEST_F(CountDown, StartedWithOneOrLessStopsAtTheFirstTick) {
    for (int start : {1, 0, -3}) {
        SCOPED_TRACE(start);
        button->setTitle("获取验证码", ui::ControlStateNormal);
        button->startWithSecond(start);
        // At 0.99 s no tick has come yet.
        ns::Clock::advance(0.99);
        EXPECT_EQ(title(), "获取验证码");
        ns::Clock::advance(0.01);
        EXPECT_EQ(title(), "重新获取");
        // A count that starts at or below one keeps its start value, even −3, rather than counting
        // down.
        EXPECT_EQ(button->second(), start);
        ns::Clock::advance(3.0);
        EXPECT_EQ(title(), "重新获取");
    }
}

TEST_F(CountDown, StopWithoutACountChangesNothing) {
    button->stop();
    EXPECT_EQ(title(), "获取验证码");
    // Without a count there is no timer to stop, so the title stays and second() is still 0.
    EXPECT_EQ(button->second(), 0);
}

TEST_F(CountDown, ExplicitStopEndsTheCount) {
    button->startWithSecond(10);
    ns::Clock::advance(3.0);
    button->stop();
    EXPECT_EQ(title(), "重新获取");
    // Three ticks had brought the count to 7, and the stop puts it back to the total of 10.
    EXPECT_EQ(button->second(), 10);
    ns::Clock::advance(3.0);
    EXPECT_EQ(title(), "重新获取");
    button->stop();  // a second stop finds no valid timer
    EXPECT_EQ(button->second(), 10);
}

TEST_F(CountDown, RestartReplacesTheRunningCount) {
    button->startWithSecond(10);
    ns::Clock::advance(2.5);
    button->startWithSecond(5);
    ns::Clock::advance(1.0);
    // The restart at 2.5 s ticks first at 3.5 s (5 → 4), and its fifth tick at 7.5 s finishes.
    EXPECT_EQ(title(), "4秒") << "one tick a second, from the new count";
    ns::Clock::advance(4.0);
    EXPECT_EQ(title(), "重新获取");
    ns::Clock::advance(10.0);
    EXPECT_EQ(title(), "重新获取") << "the first count's timer is gone";
}

TEST_F(CountDown, DestroyingTheButtonInvalidatesItsTimer) {
    button->startWithSecond(30);
    // The timer is kept so that its state can be read after the button is gone.
    auto timer = button->timer();
    button.reset();
    EXPECT_FALSE(timer->isValid());
    ns::Clock::advance(2.0);  // nothing fires into a freed button
}

TEST_F(CountDown, TouchHandlerGetsTheSenderAndItsTag) {
    int seenTag = -1;
    button->tag = 7;
    button->addToucheHandler([&](QVCountDownButton&, int tag) { seenTag = tag; });
    button->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_EQ(seenTag, -1);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // Only touch-up-inside calls the handler, which receives the button's tag of 7.
    EXPECT_EQ(seenTag, 7);
    EXPECT_NE(title(), "") << "the button never changes its own enabled state or title on touch";
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(CountDown, ATapWithAnEmptyHandlerDoesNothing) {
    // The handler is an empty std::function.
    button->addToucheHandler({});
    EXPECT_NO_THROW(button->sendActionsForControlEvents(ui::ControlEventTouchUpInside));
    EXPECT_EQ(title(), "获取验证码");
}

TEST_F(CountDown, AStopAfterTheCountEndedLeavesALaterTitleAlone) {
    int finishes = 0;
    button->didFinished([&](QVCountDownButton&, int) {
        ++finishes;
        return std::string("重新获取");
    });
    button->startWithSecond(2);
    ns::Clock::advance(2.0);
    ASSERT_EQ(finishes, 1);
    button->setTitle("获取验证码", ui::ControlStateNormal);
    // The timer is already invalid, so this stop neither calls didFinished again nor resets the
    // later title.
    button->stop();
    EXPECT_EQ(title(), "获取验证码");
    EXPECT_EQ(finishes, 1);
}
