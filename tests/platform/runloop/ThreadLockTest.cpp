/*
 * Checks which thread counts as main, threads that run their own loops, per-thread storage and the
 * lock primitives: a recursive lock, a condition with a timed wait, and synchronized sections
 * keyed by object pointer or by name. Thread tests drive the main loop with RunLoop::runUntil
 * bounded by testkit::kWait, so a worker that never reports back fails the test instead of hanging
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/runloop/Lock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"

namespace ns {
namespace {

TEST(NsThread, TheFirstCallerOfMainIsTheMainThread) {
    // The test main claimed the main loop before any test ran, on this thread.
    ASSERT_NE(Thread::mainThread(), nullptr);
    RunLoop& main = RunLoop::main();
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(&RunLoop::current(), &main);
    EXPECT_EQ(Thread::current(), Thread::mainThread());
    EXPECT_TRUE(Thread::current()->isMain());
    std::thread other([&] {
        EXPECT_FALSE(Thread::isMainThread());
        EXPECT_NE(&RunLoop::current(), &main);
        // From another thread, main() returns the loop that already exists and leaves that thread
        // non-main.
        EXPECT_EQ(&RunLoop::main(), &main) << "a later caller does not become the main thread";
        EXPECT_FALSE(Thread::isMainThread());
    });
    other.join();
}

TEST(NsThread, RunsItsLoopForEverAndPerformsInOrderOnItself) {
    RunLoop::main();
    auto thread = Thread::create();
    thread->setName("com.example.worker");
    std::vector<int> order;  // written on the worker only until the last block has run
    std::atomic<bool> done{false};
    std::atomic<bool> onThread{true};
    // A block performed before start is kept and runs first, ahead of blocks 2 to 5.
    thread->perform([&] { order.push_back(1); });  // queued before the thread starts
    thread->start();
    for (int i = 2; i <= 5; ++i) {
        thread->perform([&, i] {
            // Each block checks that it runs on the worker itself and not on the main thread.
            if (Thread::current() != thread || Thread::isMainThread()) onThread = false;
            order.push_back(i);
            if (i == 5) done = true;
        });
    }
    EXPECT_TRUE(RunLoop::runUntil([&] { return done.load(); }, testkit::kWait));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(onThread.load());
    EXPECT_TRUE(thread->isExecuting());
    EXPECT_EQ(thread->name(), "com.example.worker");

    std::string seenName;
    // With wait set, perform returns only after the block has run, so seenName can be read here
    // without further synchronisation.
    thread->perform([&] { seenName = Thread::current()->name(); }, true);
    EXPECT_EQ(seenName, "com.example.worker");
}

TEST(NsThread, PerformWithWaitOnTheThreadItselfRunsAtOnce) {
    RunLoop::main();
    bool ran = false;
    // A waiting perform aimed at the calling thread runs the block at once; ran is true as soon as
    // the call returns.
    Thread::current()->perform([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
}

TEST(NsThread, DetachedBodyRunsAndFinishes) {
    RunLoop::main();
    std::atomic<bool> ran{false};
    auto thread = Thread::detachNewThread([&] {
        // The slot is set on the detached thread; the main thread's dictionary reads it back as
        // nil.
        Thread::current()->threadDictionary().set("slot", 7);
        ran = Thread::current()->threadDictionary()["slot"].intValue() == 7;
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return thread->isFinished(); }, testkit::kWait));
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(Thread::current()->threadDictionary()["slot"].isNil()) << "slots are per thread";
}

TEST(NsLock, RecursiveLockReentersOnItsThreadAndExcludesOthers) {
    RecursiveLock lock;
    lock.lock();
    // The owner takes the lock twice (lock, then tryLock), so two unlocks are needed before
    // another thread can take it.
    ASSERT_TRUE(lock.tryLock());
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = lock.tryLock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    lock.unlock();
    lock.unlock();
    std::thread again([&] {
        // Once both unlocks are done, another thread's tryLock succeeds; it unlocks again so the
        // lock is not left held.
        otherGotIt = lock.tryLock();
        if (otherGotIt) lock.unlock();
    });
    again.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(NsLock, ConditionTimedWaitTimesOutAndSignalWakes) {
    Condition condition;
    condition.lock();
    // wait with 0.01 seconds and no signal returns false; the lock must be held around the wait.
    EXPECT_FALSE(condition.wait(0.01));
    condition.unlock();

    bool ready = false;
    std::thread signaller([&] {
        // lock_guard works on Condition because it provides lock and unlock. ready is set under
        // the lock, so the waiter cannot check it and then miss the signal.
        std::lock_guard guard(condition);
        ready = true;
        condition.signal();
    });
    condition.lock();
    while (!ready) ASSERT_TRUE(condition.wait(10.0));
    condition.unlock();
    signaller.join();
}

// 8 threads × 1000 iterations gives 8000 on each counter only if both sections exclude; the nested
// call on the same object must re-enter without deadlock.
TEST(NsLock, SynchronizedSectionsExcludeByObjectAndByName) {
    struct Shared {
        int byObject = 0;
        int byName = 0;
    } shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                synchronized(&shared, [&] {
                    synchronized(&shared, [&] { ++shared.byObject; });  // recursive on one thread
                });
                synchronizedNamed("S_READ_WRITE_LOCK", [&] { ++shared.byName; });
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.byObject, 8000);
    EXPECT_EQ(shared.byName, 8000);
    // synchronized hands back the block's result: 8000 + 1.
    EXPECT_EQ(synchronized(&shared, [&] { return shared.byObject + 1; }), 8001);
}

}  // namespace
}  // namespace ns
