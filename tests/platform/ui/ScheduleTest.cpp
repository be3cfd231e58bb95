// Work put off to the main loop: a delay of zero or less is no timer but takes its place in line
// with the blocks queued around it.
#include <gtest/gtest.h>

#include <string>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Schedule.h"
#include "testkit/MainLoop.h"

TEST(UiSchedule, ADelayOfZeroOrLessRunsInLineWithTheBlocksAroundIt) {
    for (double delay : {0.0, -1.0}) {
        SCOPED_TRACE(delay);
        std::string order;
        ui::schedule::soon([&] { order += 'a'; });
        ui::schedule::after(delay, [&] { order += 'b'; });
        ui::schedule::soon([&] { order += 'c'; });
        EXPECT_EQ(order, "") << "nothing runs before the loop turns";
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return order.size() == 3; }, testkit::kShortWait));
        EXPECT_EQ(order, "abc");
    }
}

TEST(UiSchedule, ALaterDelayWaitsForItsTime) {
    std::string order;
    ui::schedule::after(0.05, [&] { order += 'b'; });
    ui::schedule::soon([&] { order += 'a'; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return order.size() == 2; }, testkit::kShortWait));
    EXPECT_EQ(order, "ab");
}
