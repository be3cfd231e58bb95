#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runloop/ConditionVariable.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/SpinWait.h"
#include "platform/runloop/WorkerPool.h"

namespace ns {
namespace {

using std::chrono::steady_clock;

// Two threads hand a turn back and forth many times; a lost wake-up leaves both waiting for ever.
TEST(NsConditionVariable, HandsATurnBackAndForthWithoutLosingAWakeUp) {
    constexpr int kTurns = 20000;
    Lock lock;
    ConditionVariable changed;
    int turn = 0;  // even: this thread's; odd: the other's
    auto play = [&](int parity) {
        for (int i = parity; i < kTurns; i += 2) {
            Locker locker(lock);
            while (turn % 2 != parity) changed.wait(locker);
            ++turn;
            locker.unlock();
            changed.notify_one();
        }
    };
    std::thread other(play, 1);
    play(0);
    other.join();
    EXPECT_EQ(turn, kTurns);
}

TEST(NsConditionVariable, NotifyAllWakesEveryWaiter) {
    constexpr int kWaiters = 6;
    Lock lock;
    ConditionVariable changed;
    bool open = false;
    int waiting = 0;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            Locker locker(lock);
            ++waiting;
            changed.notify_all();  // tells the opener one more is in
            while (!open) changed.wait(locker);
            through.fetch_add(1);
        });
    }
    {
        Locker locker(lock);
        while (waiting < kWaiters) changed.wait(locker);
        open = true;  // notified with the lock held: the waiters take it once it is let go
        changed.notify_all();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through.load(), kWaiters);
}

TEST(NsConditionVariable, TimedWaitTimesOutAtItsDeadlineAndNotEarlier) {
    Lock lock;
    ConditionVariable changed;
    for (auto ahead :
         {std::chrono::microseconds(-1000), std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
        const auto deadline = steady_clock::now() + ahead;
        Locker locker(lock);
        std::cv_status status = std::cv_status::no_timeout;
        // Nobody notifies: only spurious ends come back early, and the loop waits again.
        while (status == std::cv_status::no_timeout) status = changed.wait_until(locker, deadline);
        EXPECT_GE(steady_clock::now(), deadline) << ahead.count();
    }
}

TEST(NsConditionVariable, TimedWaitEndsEarlyWhenNotified) {
    Lock lock;
    ConditionVariable changed;
    bool ready = false;
    std::thread notifier([&] {
        {
            Locker locker(lock);
            ready = true;
        }
        changed.notify_one();
    });
    const auto deadline = steady_clock::now() + std::chrono::hours(1);
    {
        Locker locker(lock);
        while (!ready) ASSERT_EQ(changed.wait_until(locker, deadline), std::cv_status::no_timeout);
    }
    notifier.join();
}

TEST(NsSpinWait, PollFindsWorkThatArrivesWhileItSpins) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core never spins";
    SpinWait spin;
    std::atomic<bool> arrived{false};
    std::thread bringer([&] { arrived.store(true); });
    // The bringer may be slower than the bound on a loaded machine: after a miss, wait out the skipped
    // polls and poll again.
    bool found = false;
    while (!found) {
        while (!spin.due()) {
        }
        found = spin.poll([&] { return arrived.load(); });
    }
    bringer.join();
    EXPECT_TRUE(spin.due()) << "a poll that found work keeps the next wait polling";
}

TEST(NsSpinWait, WaitsSkipPollingLongerAfterEachMissAndAHitResets) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a single core never spins";
    SpinWait spin;
    auto skippedWaits = [&] {
        int skipped = 0;
        while (!spin.due()) ++skipped;
        return skipped;
    };
    const auto past = steady_clock::now() - std::chrono::seconds(1);  // misses without spinning long
    for (int expected : {1, 3, 7, 15, 31, 63, 63}) {
        EXPECT_FALSE(spin.poll([] { return false; }, past));
        EXPECT_EQ(skippedWaits(), expected);
    }
    EXPECT_TRUE(spin.poll([] { return true; }));
    EXPECT_EQ(skippedWaits(), 0);
    EXPECT_FALSE(spin.poll([] { return false; }, past));
    EXPECT_EQ(skippedWaits(), 1);
}

// Jobs submitted in bursts from several threads, some by jobs themselves, all run: workers that poll
// before parking take jobs without a wake-up, and none is left behind when they park.
TEST(NsWorkerPool, EveryJobRunsWhateverTheWorkersAreDoing) {
    constexpr int kSubmitters = 4;
    constexpr int kBursts = 200;
    constexpr int kPerBurst = 5;
    constexpr int kTotal = kSubmitters * kBursts * kPerBurst * 2;  // each job submits one more
    std::atomic<int> ran{0};
    Lock lock;
    ConditionVariable finished;
    bool done = false;
    auto count = [&] {
        if (ran.fetch_add(1) + 1 == kTotal) {
            Locker locker(lock);
            done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&] {
            for (int b = 0; b < kBursts; ++b) {
                const int before = ran.load();
                for (int j = 0; j < kPerBurst; ++j)
                    WorkerPool::submit(WorkerPool::Priority::Default, [&] {
                        WorkerPool::submit(WorkerPool::Priority::High, count);
                        count();
                    });
                // Between bursts, wait until something ran, so that workers go idle and come back.
                while (ran.load() == before) std::this_thread::yield();
            }
        });
    }
    for (auto& t : submitters) t.join();
    Locker locker(lock);
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (!done)
        if (finished.wait_until(locker, deadline) == std::cv_status::timeout) break;
    ASSERT_TRUE(done) << ran.load() << " of " << kTotal << " ran";
}

// A job that waits for one submitted after it still gets it run: a busy worker never keeps a job.
TEST(NsWorkerPool, AJobWaitingForALaterJobGetsAnotherWorker) {
    for (int round = 0; round < 50; ++round) {
        Lock lock;
        ConditionVariable changed;
        bool secondRan = false;
        bool firstDone = false;
        WorkerPool::submit(WorkerPool::Priority::Default, [&] {
            WorkerPool::submit(WorkerPool::Priority::Default, [&] {
                Locker locker(lock);
                secondRan = true;
                changed.notify_all();
            });
            Locker locker(lock);
            while (!secondRan) changed.wait(locker);
            firstDone = true;
            changed.notify_all();
        });
        Locker locker(lock);
        while (!firstDone) changed.wait(locker);
    }
}

}  // namespace
}  // namespace ns
