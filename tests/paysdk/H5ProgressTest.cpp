// The cashier page's load bar and bottom toolbar, under the manual clock.
#include <gtest/gtest.h>

#include "paysdk/h5/MQPWebProgress.h"
#include "paysdk/h5/ZorPayH5WapViewToolbar.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

class H5ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock is set before the bar is created, so any timer the bar schedules counts
        // against it and fires only when a test advances the clock.
        ns::Clock::useManualClock(1700000000);
        bar_ = MQPWebProgress::create(ui::Rect{{0, 0}, {320, 2}});
    }
    void TearDown() override {
        // The timer is cleared before the real clock returns, so a curve still running at the end
        // of a test cannot fire afterwards.
        bar_->clearTimer();
        ns::Clock::useRealClock();
    }
    // Moves the clock by whole steps of the curve, letting each due firing run.
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves one interval at a time and due work is drained after each, so every
            // firing of the curve runs in its own step.
            ns::Clock::advance(MQPWebProgress::kStepInterval);
            ns::RunLoop::runUntilIdle();
        }
    }
    // Width of the inner bar's frame. The bar is 320 wide, so the tests expect this to be 320
    // times the progress.
    double barWidth() const { return bar_->progressBarView()->frame().size.width; }

    std::shared_ptr<MQPWebProgress> bar_;
};

TEST_F(H5ProgressTest, CurveRunsFastToSeventyThenSlowToNinetyAndWaits) {
    bar_->startProgress();
    EXPECT_FLOAT_EQ(bar_->progress(), 0.001f);
    struct Case {
        int totalSteps;
        double low, high;
    };
    // Boundaries on both sides: 116/117 steps around 0.7 and 268/269 around 0.9.
    const Case cases[] = {{1, 0.0069, 0.0071},   {116, 0.6969, 0.6971}, {117, 0.7029, 0.7031},
                          {268, 0.8992, 0.8994}, {269, 0.9005, 0.9007}, {500, 0.9005, 0.9007}};
    // Worked curve: a start sets 0.001 and each fast step adds 0.006, so 116 steps give 0.001 +
    // 116 × 0.006 = 0.697 and 117 give 0.703. After that each step adds 0.0013, so 151 more give
    // 0.8993 at 268 and 0.9006 at 269, where the value stays.
    int done = 0;
    for (const Case& c : cases) {
        // The cases are cumulative totals, so only the steps not yet taken are run.
        steps(c.totalSteps - done);
        done = c.totalSteps;
        EXPECT_GT(bar_->progress(), c.low) << c.totalSteps;
        EXPECT_LT(bar_->progress(), c.high) << c.totalSteps;
        EXPECT_NEAR(barWidth(), 320 * bar_->progress(), 1e-3) << c.totalSteps;
    }
    // At about 0.9 the timer stays alive and the bar waits, rather than finishing by itself.
    EXPECT_NE(bar_->timer(), nullptr);
}

TEST_F(H5ProgressTest, StopRunsToFullWidthThenFadesAndEmpties) {
    bar_->startProgress();
    steps(50);
    // Stopping after 50 steps removes the timer at once, fills the bar to full width and sets the
    // alpha to 0.
    bar_->stopProgress();
    EXPECT_EQ(bar_->timer(), nullptr);
    EXPECT_FLOAT_EQ(bar_->progress(), 1.0f);
    EXPECT_DOUBLE_EQ(barWidth(), 320);
    EXPECT_EQ(bar_->progressBarView()->alpha(), 0);
    // The width returns to 0 once the fade (0.1 s delay + 0.27 s) has completed.
    ns::Clock::advance(0.3);
    ns::RunLoop::runUntilIdle();
    // After 0.3 s the 0.37 s fade has not finished, so the full width remains.
    EXPECT_DOUBLE_EQ(barWidth(), 320);
    ns::Clock::advance(0.1);
    ns::RunLoop::runUntilIdle();
    // After a total of 0.4 s the fade has finished, and the width has been reset to 0.
    EXPECT_DOUBLE_EQ(barWidth(), 0);
    steps(10);
    // With no timer left, further steps leave the progress at 1.
    EXPECT_FLOAT_EQ(bar_->progress(), 1.0f);
}

// A progress of zero is shown at once, with full alpha, and the bar does not take touches.
TEST_F(H5ProgressTest, ZeroShowsAnEmptyOpaqueBarAtOnce) {
    bar_->setProgress(0);
    EXPECT_DOUBLE_EQ(barWidth(), 0);
    EXPECT_EQ(bar_->progressBarView()->alpha(), 1);
    EXPECT_FALSE(bar_->userInteractionEnabled);
}

TEST_F(H5ProgressTest, SecondStartRestartsWithOneTimer) {
    bar_->startProgress();
    steps(100);
    const auto first = bar_->timer();
    bar_->startProgress();
    // A second start invalidates the first timer instead of adding a new timer beside it.
    EXPECT_FALSE(first->isValid());
    EXPECT_FLOAT_EQ(bar_->progress(), 0.001f);
    steps(1);
    // 0.001 + 0.006 = 0.007. Two live timers would have given 0.013.
    EXPECT_NEAR(bar_->progress(), 0.007, 1e-5);  // one step, not two
}

// Only an animated step above zero slides; any other, a start's first step included, is shown at once.
TEST_F(H5ProgressTest, OnlyAnAnimatedStepAboveZeroSlides) {
    const struct {
        float value;
        bool animated;
        double slide;
    } cases[] = {{0.5f, false, 0}, {0.5f, true, 0.27}, {0, true, 0}, {1, false, 0}};
    for (const auto& c : cases) {
        // The animation log is shared, so it is cleared before each case and its first entry
        // belongs to that case's call.
        ui::View::clearAnimationLog();
        bar_->setProgress(c.value, c.animated);
        ASSERT_FALSE(ui::View::animationLog().empty());
        EXPECT_NEAR(ui::View::animationLog()[0].duration, c.slide, 1e-6) << c.value << " " << c.animated;
    }
    ui::View::clearAnimationLog();
    bar_->startProgress();
    ASSERT_FALSE(ui::View::animationLog().empty());
    // The first step of a start is logged with a zero duration, and the bar is 320 × 0.001 = 0.32
    // wide.
    EXPECT_EQ(ui::View::animationLog()[0].duration, 0);
    EXPECT_NEAR(barWidth(), 0.32, 1e-6);
    // The log is cleared again so these entries are not carried into later tests.
    ui::View::clearAnimationLog();
}

TEST(H5ToolbarTest, ButtonsRunTheirBlocksAndKeepTheirPlaceOnLayout) {
    auto toolbar = ZorPayH5WapViewToolbar::create(ui::Rect{{0, 524}, {320, 44}}, "ZovodiZAD.bundle");
    // Buttons are 22 square, at y = (44 − 22) / 2 = 11. The close button is 20 from the left, and
    // refresh is at 320 − 20 − 22 = 278.
    EXPECT_EQ(toolbar->shutDownButton()->frame(), (ui::Rect{{20, 11}, {22, 22}}));
    EXPECT_EQ(toolbar->refreshButton()->frame(), (ui::Rect{{278, 11}, {22, 22}}));
    // No blocks yet: the taps do nothing.
    toolbar->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // Tapping before any blocks are set must not fail.
    toolbar->refreshButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    std::vector<std::string> taps;
    // The first block belongs to the close button and the second to refresh. The recorded order
    // shows that each tap reaches its own block.
    toolbar->setShutDown([&] { taps.push_back("close"); }, [&] { taps.push_back("refresh"); });
    toolbar->refreshButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    toolbar->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, (std::vector<std::string>{"refresh", "close"}));

    toolbar->setFrame({{0, 0}, {568, 44}});
    // Layout is rerun by hand after the resize. The background stretches to 568, and refresh moves
    // to 568 − 20 − 22 = 526 while keeping its 20 margin.
    toolbar->layoutSubviews();
    EXPECT_EQ(toolbar->bgImageView()->frame(), (ui::Rect{{0, 0}, {568, 44}}));
    EXPECT_EQ(toolbar->refreshButton()->frame(), (ui::Rect{{526, 11}, {22, 22}}));
}

}  // namespace
