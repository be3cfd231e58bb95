/*
 * Tests the dispatch layer's queues, groups, semaphores, once tokens and timer sources. Blocks on
 * the main queue run on the test's main thread while it pumps the loop with RunLoop::runUntil or,
 * on the manual clock, inside Clock::advance. Each wait therefore polls a condition against a
 * deadline instead of blocking. Serial, concurrent and targeted queues are checked for order,
 * overlap and which queue a block sees as current. The DispatchOnManualClock fixture fixes the
 * clock, so after() calls and timer firings happen at simulated times that the test steps through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Once.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"

namespace dispatch {
namespace {

using ns::RunLoop;

class Dispatch : public ::testing::Test {
protected:
    // Each test first calls RunLoop::main() from the test thread, before any block is posted to
    // the main queue.
    void SetUp() override { RunLoop::main(); }
};

TEST_F(Dispatch, MainQueueRunsBlocksFromManyThreadsOnTheMainThreadInPostingOrder) {
    constexpr int kThreads = 10, kBlocks = 50;
    // Unguarded because every block that writes it must run on the main thread; offMain counts any
    // that do not.
    std::map<int, std::vector<int>> seen;  // written on the main thread only
    int offMain = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                Queue::main()->async([&, t, i] {
                    if (!ns::Thread::isMainThread()) ++offMain;
                    seen[t].push_back(i);
                });
            }
        });
    }
    // All blocks are posted before the loop runs any; runUntil then pumps it for up to 10 seconds
    // until 10 × 50 = 500 entries are recorded.
    for (auto& p : posters) p.join();
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            int total = 0;
            for (const auto& [t, list] : seen) total += static_cast<int>(list.size());
            return total == kThreads * kBlocks;
        },
        10));
    EXPECT_EQ(offMain, 0);
    // Threads may interleave, but each thread's own blocks must arrive as 0 to 49 in posting
    // order.
    for (const auto& [t, list] : seen) {
        std::vector<int> expected(kBlocks);
        for (int i = 0; i < kBlocks; ++i) expected[i] = i;
        EXPECT_EQ(list, expected) << "thread " << t;
    }
}

TEST_F(Dispatch, SerialQueueRunsOneBlockAtATimeInOrder) {
    auto queue = Queue::create("com.example.serial");
    EXPECT_TRUE(queue->isSerial());
    EXPECT_EQ(queue->label(), "com.example.serial");
    std::vector<int> order;  // unguarded: a serial queue must not overlap its blocks
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            // inside rises above 1 only if two blocks run at once.
            if (++inside > 1) overlapped = true;
            order.push_back(i);
            --inside;
        });
    }
    // On a serial queue this empty block runs after the 200 queued before it, so its return means
    // they have all finished.
    queue->sync([] {});
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(Dispatch, ConcurrentQueueRunsBlocksAtTheSameTime) {
    auto queue = Queue::create("com.example.cache.disk", Queue::Attribute::Concurrent);
    EXPECT_FALSE(queue->isSerial());
    // Each block waits for the other: only concurrent blocks both get through.
    Semaphore a, b;
    auto group = Group::create();
    std::atomic<bool> bothMet{true};
    group->async(queue, [&] {
        a.signal();
        // With a 10-second wait on each side, a queue running the blocks one at a time would leave
        // the first stuck until timeout and clear bothMet.
        if (!b.wait(10)) bothMet = false;
    });
    group->async(queue, [&] {
        b.signal();
        if (!a.wait(10)) bothMet = false;
    });
    // 20 seconds covers both 10-second waits.
    EXPECT_TRUE(group->wait(20));
    EXPECT_TRUE(bothMet.load());
}

TEST_F(Dispatch, TargetQueuesCarryTheWork) {
    auto onMain = Queue::create("com.example.to-main", Queue::Attribute::Serial, Queue::main());
    auto serialTarget = Queue::create("com.example.target");
    auto narrowed = Queue::create("com.example.narrowed", Queue::Attribute::Concurrent, serialTarget);
    EXPECT_TRUE(narrowed->isSerial()) << "a concurrent queue on a serial target runs one at a time";
    bool ranOnMain = false;
    std::shared_ptr<Queue> current;
    onMain->async([&] {
        ranOnMain = ns::Thread::isMainThread();
        // Captured inside the block; the test expects onMain, not the main queue it targets.
        current = Queue::current();
    });
    // The block runs on the main thread, so the loop must be pumped before current is set.
    EXPECT_TRUE(RunLoop::runUntil([&] { return current != nullptr; }, testkit::kWait));
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(current, onMain) << "the current queue is the one the block was given to";
}

TEST_F(Dispatch, CurrentQueueIdentity) {
    EXPECT_EQ(Queue::current(), Queue::main());
    auto queue = Queue::create("com.example.caller");
    std::shared_ptr<Queue> inside, nested;
    queue->sync([&] { inside = Queue::current(); });
    EXPECT_EQ(inside, queue);
    queue->async([&] { queue->sync([&] { nested = Queue::current(); }); });  // would deadlock if not detected
    // Waits for the async block and its nested sync to finish before nested is read.
    queue->sync([] {});
    EXPECT_EQ(nested, queue);
    std::shared_ptr<Queue> plain;
    // A plain thread outside any queue reports the global queue.
    std::thread other([&] { plain = Queue::current(); });
    other.join();
    EXPECT_EQ(plain, Queue::global()) << "outside any queue, off the main thread";
}

TEST_F(Dispatch, SyncToTheMainQueue) {
    bool ran = false;
    Queue::main()->sync([&] { ran = ns::Thread::isMainThread(); });  // on main: at once
    EXPECT_TRUE(ran);

    std::atomic<bool> done{false};
    bool ranOnMain = false;
    // From a worker, sync waits for the main thread to run the block, so the test thread pumps its
    // loop until done is set and only then joins; joining first would wait forever.
    std::thread worker([&] {
        Queue::main()->sync([&] { ranOnMain = ns::Thread::isMainThread(); });
        done = true;  // sync returned: the block has run
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return done.load(); }, testkit::kWait));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(Dispatch, GroupNotifiesAfterAllOfItsBlocks) {
    auto group = Group::create();
    std::atomic<int> finished{0};
    int seenAtNotify = -1;
    // 20 blocks plus one manual enter and leave make 21 members, so notify must see finished at
    // 21.
    for (int i = 0; i < 20; ++i) group->async(Queue::global(), [&] { ++finished; });
    group->enter();
    std::thread manual([&] {
        ++finished;
        group->leave();
    });
    // Runs on the main queue once every member has left, so the loop is pumped until it has run.
    group->notify(Queue::main(), [&] { seenAtNotify = finished.load(); });
    EXPECT_TRUE(RunLoop::runUntil([&] { return seenAtNotify >= 0; }, testkit::kWait));
    EXPECT_EQ(seenAtNotify, 21);
    // All members have left, so wait(0) succeeds at once.
    EXPECT_TRUE(group->wait(0));
    manual.join();

    bool emptyNotified = false;
    // Notify on a group with no members still runs.
    group->notify(Queue::main(), [&] { emptyNotified = true; });
    EXPECT_TRUE(RunLoop::runUntil([&] { return emptyNotified; }, testkit::kWait));
}

TEST_F(Dispatch, GroupWaitTimesOutWhileMembersRemain) {
    auto group = Group::create();
    group->enter();
    // Gives up after 0.02 seconds while a member remains.
    EXPECT_FALSE(group->wait(0.02));
    group->leave();
    EXPECT_TRUE(group->wait());
}

TEST_F(Dispatch, GroupLeftMoreOftenThanEnteredStaysBalanced) {
    auto group = Group::create();
    // A leave on an empty group is dropped instead of taking the count below zero.
    group->leave();
    group->enter();
    EXPECT_FALSE(group->wait(0)) << "the stray leave must not cancel a later enter";
    group->leave();
    EXPECT_TRUE(group->wait(0));
}

TEST_F(Dispatch, SemaphoreWaitTimesOutAndSignalReleases) {
    Semaphore semaphore(0);
    EXPECT_FALSE(semaphore.wait(0.02));
    EXPECT_FALSE(semaphore.wait(0));
    // signal returns false when no thread was woken, but the signal is kept: the next wait(0)
    // takes it.
    EXPECT_FALSE(semaphore.signal()) << "nobody was waiting";
    EXPECT_TRUE(semaphore.wait(0));

    // The main thread waits with no timeout until this thread signals.
    std::thread signaller([&] { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait());
    signaller.join();
}

TEST_F(Dispatch, SemaphoreOfOneIsAMutex) {
    // A count of 1 lets one block at a time between wait and signal.
    auto lock = Semaphore::create(1);
    int counter = 0;
    auto group = Group::create();
    for (int i = 0; i < 8; ++i) {
        group->async(Queue::global(), [&] {
            for (int j = 0; j < 500; ++j) {
                lock->wait();
                ++counter;
                lock->signal();
            }
        });
    }
    EXPECT_TRUE(group->wait(30));
    // 8 blocks × 500 increments = 4000, which holds only if no increment was lost.
    EXPECT_EQ(counter, 4000);
}

TEST_F(Dispatch, OnceRunsOnceAcrossThreads) {
    OnceToken token;  // the test's own, so that a repeated run races to a fresh one
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    // Eight threads race on the token; every other call, including the one below, does nothing.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once(token, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    once(token, [&] { ++runs; });
    EXPECT_EQ(runs.load(), 1);
}

class DispatchOnManualClock : public Dispatch {
protected:
    void SetUp() override {
        Dispatch::SetUp();
        // The clock starts at 1,700,000,000 seconds and moves only by advance; TearDown puts the
        // real clock back for later tests.
        ns::Clock::useManualClock(1'700'000'000.0);
    }
    void TearDown() override { ns::Clock::useRealClock(); }
};

TEST_F(DispatchOnManualClock, AfterOnTheMainQueueFiresInOrderWithinAdvance) {
    std::vector<std::string> order;
    // Posted in the order 2 s, 0.2 s, 0 s; they must fire in deadline order.
    Queue::main()->after(2.0, [&] { order.push_back("2s"); });
    Queue::main()->after(0.2, [&] {
        // Records the clock when it runs: to_string of 0.2 starts with "0.2", so the entry shows
        // the block ran at its own due time inside advance, not at its end.
        order.push_back("0.2s@" + std::to_string(ns::Clock::now() - 1'700'000'000.0).substr(0, 3));
    });
    Queue::main()->after(0, [&] { order.push_back("now"); });
    // Only the 0-second block is due after 0.1 seconds.
    ns::Clock::advance(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    ns::Clock::advance(5);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "0.2s@0.2", "2s"}));
}

TEST_F(DispatchOnManualClock, AfterOnAGlobalQueueFollowsTheClockToo) {
    std::atomic<bool> fired{false};
    Queue::global()->after(30, [&] { fired = true; });
    // A real 0.05-second pump shows the block does not fire by wall-clock time.
    EXPECT_FALSE(RunLoop::runUntil([&] { return fired.load(); }, 0.05)) << "nothing before the clock moves";
    ns::Clock::advance(30);
    // The block runs on another thread, so the atomic is polled while the loop is pumped.
    EXPECT_TRUE(RunLoop::runUntil([&] { return fired.load(); }, testkit::kWait));
}

TEST_F(DispatchOnManualClock, TimerSourceOnTheMainQueueTicksUntilCancelled) {
    auto source = TimerSource::create(Queue::main());
    int ticks = 0;
    bool cancelled = false;
    // Start delay 0, interval 2 seconds, leeway 0.
    source->setTimer(0, 2.0, 0);
    source->setEventHandler([&] { ++ticks; });
    source->setCancelHandler([&] { cancelled = true; });
    ns::Clock::advance(10);
    EXPECT_EQ(ticks, 0) << "a source does nothing before it is resumed";
    // Firing begins only after resume; the 10 seconds advanced before it do not count.
    source->resume();
    ns::Clock::advance(0);
    EXPECT_EQ(ticks, 1) << "first tick at once";
    ns::Clock::advance(10);
    // The next 10 seconds bring ticks at 2, 4, 6, 8 and 10: five more, six in all.
    EXPECT_EQ(ticks, 6);
    source->cancel();
    ns::Clock::advance(10);
    EXPECT_EQ(ticks, 6);
    // The cancel handler may not have run yet on the main queue, so the loop is pumped until it
    // has.
    EXPECT_TRUE(RunLoop::runUntil([&] { return cancelled; }, testkit::kWait));
    EXPECT_TRUE(source->isCancelled());
}

TEST_F(DispatchOnManualClock, TimerSourceOnAGlobalQueue) {
    auto source = TimerSource::create(Queue::global());
    std::atomic<int> ticks{0};
    // First tick at 120 seconds, then every 120.
    source->setTimer(120, 120, 0);
    source->setEventHandler([&] { ++ticks; });
    source->resume();
    // 360 seconds cover ticks at 120, 240 and 360: three in all.
    ns::Clock::advance(360);
    EXPECT_TRUE(RunLoop::runUntil([&] { return ticks.load() == 3; }, testkit::kWait));
    source->cancel();
}

TEST_F(DispatchOnManualClock, TimerSourceSuspendAndResumeBalance) {
    auto source = TimerSource::create(Queue::main());
    int ticks = 0;
    source->setTimer(1, 1, 0);
    source->setEventHandler([&] { ++ticks; });
    source->resume();
    source->resume();  // one more than it was suspended: ignored
    ns::Clock::advance(1);
    EXPECT_EQ(ticks, 1);
    source->suspend();
    // Suspends add up: two suspends need two resumes.
    source->suspend();
    ns::Clock::advance(5);
    source->resume();
    ns::Clock::advance(5);
    EXPECT_EQ(ticks, 1) << "suspended twice, resumed once: still suspended";
    // The second resume lifts the suspension; the next tick comes one full interval later, with no
    // catch-up for the time suspended.
    source->resume();
    ns::Clock::advance(0.5);
    EXPECT_EQ(ticks, 1) << "resuming goes on one interval later";
    ns::Clock::advance(0.5);
    EXPECT_EQ(ticks, 2);
    source->cancel();
}

TEST_F(DispatchOnManualClock, TimerSourceBoundsItsSettings) {
    auto source = TimerSource::create(Queue::main());
    int ticks = 0;
    // Start 10 seconds in the past, an endless interval and a negative leeway.
    source->setTimer(-10, Forever, -1);
    EXPECT_EQ(source->leeway(), 0.0) << "a negative leeway counts as none";
    source->setEventHandler([&] { ++ticks; });
    source->resume();
    ns::Clock::advance(0);
    EXPECT_EQ(ticks, 1) << "a start in the past fires once, at once";
    ns::Clock::advance(1e6);
    EXPECT_EQ(ticks, 1) << "an endless interval fires only once";
    source->cancel();

    auto repeating = TimerSource::create(Queue::main());
    // A 2-second interval from 10 seconds ago would owe 5 ticks; only one fires, at once.
    repeating->setTimer(-10, 2, 0);
    repeating->setEventHandler([&] { ++ticks; });
    repeating->resume();
    ns::Clock::advance(0);
    EXPECT_EQ(ticks, 2) << "a start in the past does not fire for the intervals before it was set";
    repeating->cancel();
}

TEST_F(DispatchOnManualClock, TimerSourceSuspendedBetweenFiringAndHandlerDoesNotRunIt) {
    auto source = TimerSource::create(Queue::main());
    int ticks = 0;
    source->setTimer(1, 1, 0);
    source->setEventHandler([&] { ++ticks; });
    // Made first, so it fires first at the same date: the source's firing is already queued behind it.
    Queue::main()->after(1, [&] { source->suspend(); });
    source->resume();
    ns::Clock::advance(1);
    // The suspend ran first, so the firing already queued behind it does not run the handler.
    EXPECT_EQ(ticks, 0);
    source->cancel();
}

}  // namespace
}  // namespace dispatch
