/*
 * Drives timers, display links and run-loop modes with a manual clock that Clock::advance moves;
 * timers on the main loop that fall due have fired by the time advance returns. NsManualClock
 * starts time at 1'700'000'000 seconds and puts back the real clock in TearDown. The NsRunLoop and
 * NsRealClock tests use the real clock and RunLoop::runUntil. Expected counts follow from that
 * start: a one-second repeating timer fires at +1 through +5 during advance(5).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/DisplayLink.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/runloop/Timer.h"
#include "testkit/MainLoop.h"

namespace ns {
namespace {

// The test thread is the main thread; time is the manual clock unless a test says otherwise.
class NsManualClock : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        Clock::useManualClock(1'700'000'000.0);
    }
    void TearDown() override { Clock::useRealClock(); }
};

TEST_F(NsManualClock, RepeatingTimerFiresOncePerElapsedInterval) {
    std::vector<double> firedAt;
    auto timer = Timer::scheduledTimerWithTimeInterval(
        1.0, true, [&](Timer&) { firedAt.push_back(Date::now().secondsSince1970); });
    Clock::advance(5);
    ASSERT_EQ(firedAt.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(firedAt[i], 1'700'000'001.0 + i) << "each firing sees its own time";
    EXPECT_DOUBLE_EQ(Date::now().secondsSince1970, 1'700'000'005.0);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    // After invalidate, the five seconds that follow add no firings.
    Clock::advance(5);
    EXPECT_EQ(firedAt.size(), 5u);
}

TEST_F(NsManualClock, PausedTimerDoesNotFireAndResumesAtItsOwnInterval) {
    int fired = 0;
    auto timer = Timer::scheduledTimerWithTimeInterval(1.0, true, [&](Timer&) { ++fired; });
    // A date in the distant future pauses the timer without invalidating it.
    timer->setFireDate(Date::distantFuture());
    Clock::advance(5);
    EXPECT_EQ(fired, 0);

    timer->setFireDate(Date::now().addingSeconds(0.5));  // resume: first at +0.5, then every 1.0
    // Starting from 0: at 0.4 nothing, at 0.5 the first firing, at 1.4 nothing, at 1.5 the second;
    // the interval is counted from the new date.
    Clock::advance(0.4);
    EXPECT_EQ(fired, 0);
    Clock::advance(0.1);
    EXPECT_EQ(fired, 1);
    Clock::advance(0.9);
    EXPECT_EQ(fired, 1);
    Clock::advance(0.1);
    EXPECT_EQ(fired, 2);
    timer->invalidate();
}

TEST_F(NsManualClock, OneShotTimerFiresOnceThenIsInvalid) {
    int fired = 0;
    bool validInside = false;
    auto timer = Timer::scheduledTimerWithTimeInterval(2.0, false, [&](Timer& t) {
        ++fired;
        validInside = t.isValid();
    });
    // 1.999 is just short of the 2-second delay; the next advance goes far past it and still fires
    // only once.
    Clock::advance(1.999);
    EXPECT_EQ(fired, 0);
    Clock::advance(10);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(validInside);
    EXPECT_FALSE(timer->isValid());
    // A spent one-shot timer reads its interval as 0.
    EXPECT_EQ(timer->timeInterval(), 0);
}

TEST_F(NsManualClock, TimerBoundsItsSettings) {
    const double now = Date::now().secondsSince1970;
    // A repeating interval of 0 is raised to 0.0001, and timerWithTimeInterval places the first
    // firing one such interval after now.
    EXPECT_EQ(Timer::timerWithFireDate(Date{now}, 0, true, [](Timer&) {})->timeInterval(), 0.0001)
        << "a repeating interval has a floor";
    auto shortest = Timer::timerWithTimeInterval(0, true, [](Timer&) {});
    EXPECT_EQ(shortest->timeInterval(), 0.0001);
    EXPECT_GT(shortest->fireDate().secondsSince1970, now) << "its first firing is one interval away";
    // A delay of -5 is clamped, so the date is exactly now.
    EXPECT_EQ(Timer::timerWithTimeInterval(-5, false, [](Timer&) {})->fireDate().secondsSince1970, now)
        << "a negative delay fires now, not in the past";

    int runs = 0;
    auto timer = Timer::timerWithFireDate(Date{now + 1}, 0, false, [&](Timer&) { ++runs; });
    auto byHand = Timer::timerWithFireDate(Date{now + 1}, 0, false, [&](Timer&) { ++runs; });
    byHand->fire();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(byHand->isValid()) << "a one-shot timer fired by hand is spent";
    runs = 0;
    // A tolerance of -1 is stored as 0.
    timer->setTolerance(-1);
    EXPECT_EQ(timer->tolerance(), 0.0);
    timer->invalidate();
    timer->fire();
    EXPECT_EQ(runs, 0) << "an invalid timer runs nothing";
    // Once invalidated, the timer ignores setFireDate and keeps now + 1.
    timer->setFireDate(Date{now + 7});
    EXPECT_EQ(timer->fireDate().secondsSince1970, now + 1) << "an invalid timer keeps its date";
}

TEST_F(NsManualClock, InvalidatedTimerNeverFiresAndReleasesItsTarget) {
    struct Target {
        int fired = 0;
        void tick() { ++fired; }
    };
    auto target = std::make_shared<Target>();
    auto timer = Timer::scheduledTimerWithTimeInterval(1.0, target, &Target::tick, Value("info"), true);
    EXPECT_EQ(timer->userInfo().string(), "info");
    // The two references are the test's and the timer's.
    EXPECT_EQ(target.use_count(), 2) << "the timer holds its target";
    Clock::advance(2);
    EXPECT_EQ(target->fired, 2);
    timer->invalidate();
    EXPECT_EQ(target.use_count(), 1) << "invalidating lets the target go";
    Clock::advance(2);
    EXPECT_EQ(target->fired, 2);
}

TEST_F(NsManualClock, TargetActionMayTakeTheTimer) {
    struct Target {
        std::string seen;
        void timeFired(Timer& timer) { seen = timer.userInfo().string(); }
    };
    auto target = std::make_shared<Target>();
    Timer::scheduledTimerWithTimeInterval(0.5, target, &Target::timeFired, Value("payload"), false);
    Clock::advance(0.5);
    EXPECT_EQ(target->seen, "payload");
}

TEST_F(NsManualClock, TimersFromDifferentSourcesFireInTimeOrder) {
    std::vector<std::string> order;
    // a fires at 0.3, 0.6 and 0.9, b at 0.5, and c at 0.2 (added by hand in the common modes),
    // which gives c, a, b, a, a.
    auto a = Timer::scheduledTimerWithTimeInterval(0.3, true, [&](Timer&) { order.push_back("a"); });
    auto b = Timer::scheduledTimerWithTimeInterval(0.5, false, [&](Timer&) { order.push_back("b"); });
    auto c = Timer::timerWithTimeInterval(0.2, false, [&](Timer&) { order.push_back("c"); });
    RunLoop::main().addTimer(c, RunLoopCommonModes);
    Clock::advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b", "a", "a"}));
    a->invalidate();
}

TEST_F(NsManualClock, CommonModeTimerFiresWhileTheLoopRunsInAnotherMode) {
    const std::string tracking = "UITrackingRunLoopMode";
    RunLoop& loop = RunLoop::main();
    // Making the tracking mode common means timers added in RunLoopCommonModes fire in it too.
    loop.addCommonMode(tracking);
    int common = 0, plain = 0;
    auto commonTimer = Timer::timerWithTimeInterval(1.0, true, [&](Timer&) { ++common; });
    auto defaultTimer = Timer::timerWithTimeInterval(1.0, true, [&](Timer&) { ++plain; });
    loop.addTimer(commonTimer, RunLoopCommonModes);
    loop.addTimer(defaultTimer, DefaultRunLoopMode);

    // Inside a run in the tracking mode (as during a scroll), time passes.
    loop.performBlock([&] { Clock::advance(3); }, tracking);
    // runMode runs the tracking-mode block, which moves time by 3 inside that run: only the common
    // timer fires, three times.
    EXPECT_TRUE(loop.runMode(tracking, Date::now()));
    EXPECT_EQ(common, 3);
    EXPECT_EQ(plain, 0);

    // Back in the default mode, the default-mode timer catches up.
    Clock::advance(0);
    EXPECT_EQ(plain, 3);
    commonTimer->invalidate();
    defaultTimer->invalidate();
}

TEST_F(NsManualClock, RunModeAnswersFalseForAModeWithNothingAttached) {
    // Nothing is attached to this mode, so runMode returns false at once instead of waiting 60
    // seconds.
    EXPECT_FALSE(RunLoop::main().runMode("NoSuchMode", Date::now().addingSeconds(60)));
}

TEST_F(NsManualClock, BlocksPostedToTheMainLoopRunInOrderWithinAdvance) {
    std::vector<int> order;
    RunLoop::performOnMain([&] { order.push_back(1); });
    Timer::scheduledTimerWithTimeInterval(1.0, false, [&](Timer&) {
        order.push_back(2);
        RunLoop::performOnMain([&] { order.push_back(3); });
    });
    Timer::scheduledTimerWithTimeInterval(2.0, false, [&](Timer&) { order.push_back(4); });
    Clock::advance(2);
    // The block posted at the start runs before the 1-second timer, and the block posted from
    // inside that timer runs before the 2-second timer.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(NsManualClock, DisplayLinkTicksSixtyTimesASecondUnlessPaused) {
    int frames = 0;
    auto link = DisplayLink::displayLinkWithCallback([&](DisplayLink&) { ++frames; });
    link->addToRunLoop(RunLoop::main(), DefaultRunLoopMode);
    Clock::advance(1);
    // 60 frames a second: one second gives 60; a paused second adds none; half a second after
    // resuming adds 30, for 90.
    EXPECT_EQ(frames, 60);
    EXPECT_DOUBLE_EQ(link->timestamp(), Date::now().secondsSince1970);
    link->setPaused(true);
    Clock::advance(1);
    EXPECT_EQ(frames, 60);
    link->setPaused(false);
    Clock::advance(0.5);
    EXPECT_EQ(frames, 90);
    link->invalidate();
    Clock::advance(1);
    EXPECT_EQ(frames, 90);
}

TEST_F(NsManualClock, AWorkerThreadsLoopFiresItsTimersWhenTheClockMoves) {
    auto worker = Thread::create();
    worker->start();
    std::atomic<int> fired{0};
    std::atomic<bool> onWorker{true};
    auto timer = Timer::timerWithTimeInterval(1.0, true, [&](Timer&) {
        if (Thread::current() != worker) onWorker = false;
        ++fired;
    });
    worker->runLoop().addTimer(timer, DefaultRunLoopMode);
    // Time is moved on the test thread, but the timer belongs to the worker's loop, so the test
    // waits until the worker reports three firings.
    Clock::advance(3);
    EXPECT_TRUE(RunLoop::runUntil([&] { return fired.load() == 3; }, testkit::kWait));
    EXPECT_TRUE(onWorker.load());
    timer->invalidate();
}

TEST_F(NsManualClock, DateNowReadsTheClock) {
    EXPECT_DOUBLE_EQ(Date::now().secondsSince1970, Clock::now());
    Clock::advance(120);
    EXPECT_DOUBLE_EQ(Date::now().secondsSince1970, 1'700'000'120.0);
}

TEST(NsRunLoop, PostedBlocksWaitForAModeTheyWereGivenFor) {
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> ran;
    // A mode once made common stays so for the process: each run of this test gets a mode of its own.
    static int runs = 0;
    const std::string custom = "Custom" + std::to_string(++runs);
    // addPort gives the custom mode a source, so runMode has something to run in that mode.
    loop.addPort(custom);
    loop.performBlock([&] { ran.push_back("default"); }, DefaultRunLoopMode);
    loop.performBlock([&] { ran.push_back("custom"); }, custom);
    // A block with no mode goes to the common modes, which at this point do not include custom;
    // runUntilIdle later runs it and the default block.
    loop.performBlock([&] { ran.push_back("common"); });
    EXPECT_TRUE(loop.runMode(custom, Date::now()));
    EXPECT_EQ(ran, (std::vector<std::string>{"custom"})) << "Custom is not one of the common modes";
    RunLoop::runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"custom", "default", "common"}));

    // Once custom is made common, a block posted with no mode runs in it.
    loop.addCommonMode(custom);
    loop.performBlock([&] { ran.push_back("common again"); });
    EXPECT_TRUE(loop.runMode(custom, Date::now()));
    EXPECT_EQ(ran.back(), "common again");
    loop.removePort(custom);
}

TEST(NsRealClock, TimerFiresOnTheMainLoopAndRunUntilReportsIt) {
    RunLoop::main();
    ASSERT_FALSE(Clock::isManual());
    bool fired = false;
    Timer::scheduledTimerWithTimeInterval(0.01, false, [&](Timer&) { fired = true; });
    // A 10 ms real-time timer fires while runUntil drives the main loop.
    EXPECT_TRUE(RunLoop::runUntil([&] { return fired; }, testkit::kWait));
}

TEST(NsRealClock, AClockSetBackInAPassMakesNothingDueByTheReadingBefore) {
    // A timer's block puts the clock in the past (a manual clock started years back) and schedules
    // another, in the same pass of the loop, whose reading of now was taken before.
    RunLoop::main();
    ASSERT_FALSE(Clock::isManual());
    struct Restore {
        std::shared_ptr<Timer> later;
        // Invalidates the later timer and puts back the real clock even if an assertion ends the
        // test early.
        ~Restore() {
            if (later) later->invalidate();
            Clock::useRealClock();
        }
    } restore;
    bool fired = false;
    Timer::scheduledTimerWithTimeInterval(0, false, [&](Timer&) {
        // The manual clock starts earlier than real time, so the reading of now taken at the start
        // of this pass lies later than the new timer's 30-second due date.
        Clock::useManualClock(1'700'000'000.0);
        restore.later = Timer::scheduledTimerWithTimeInterval(30, false, [&](Timer&) { fired = true; });
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return restore.later != nullptr; }, testkit::kWait));
    EXPECT_FALSE(fired) << "due by the reading from before the clock was set back";
    // The new timer is due 30 manual seconds from the moment the clock was set back: not after 29,
    // but after 30.
    Clock::advance(29);
    EXPECT_FALSE(fired);
    Clock::advance(1);
    EXPECT_TRUE(fired);
}

TEST(NsRealClock, RunUntilTimesOutInRealTimeEvenUnderTheManualClock) {
    RunLoop::main();
    Clock::useManualClock();
    const auto start = std::chrono::steady_clock::now();
    // The manual clock never moves, yet runUntil gives up after 50 ms measured with steady_clock.
    EXPECT_FALSE(RunLoop::runUntil([] { return false; }, 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    Clock::useRealClock();
}

TEST(NsRealClock, RunUntilSeesConditionsThatOtherThreadsChange) {
    RunLoop::main();
    Clock::useManualClock();
    std::atomic<bool> done{false};
    std::thread other([&] { done = true; });
    // done is set by another thread under the manual clock; runUntil re-reads the condition and
    // sees the change.
    EXPECT_TRUE(RunLoop::runUntil([&] { return done.load(); }, testkit::kWait));
    other.join();
    Clock::useRealClock();
}

}  // namespace
}  // namespace ns
