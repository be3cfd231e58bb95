/*
 * Exercises the operation queue: how many blocks run at once, the order they start in,
 * cancellation, dependencies across queues, observable state changes, asynchronous operations, the
 * main queue, suspension and the release of captured values. Gate parks running blocks on one
 * condition variable so a test can wait until a known number are inside, read the peak, and then
 * let them all go together. Each test makes its own queue and waits on
 * waitUntilAllOperationsAreFinished or waitUntilFinished before it reads results its blocks
 * captured by reference. LaterOperation is an Operation whose end comes on a worker thread after
 * start has returned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace ns {
namespace {

// Holds operations until opened; counts who is inside, and the most at once.
class Gate {
public:
    // Counts the caller in and raises the peak before blocking, then notifies so waitForInside
    // sees the new count. Once open_ is set, callers already waiting and any later ones pass
    // straight through. With width 10 and 12 blocks, ten wait here and most_ settles at 10.
    void pass() {
        std::unique_lock lock(mutex_);
        inside_++;
        most_ = std::max(most_, inside_);
        changed_.notify_all();
        // The predicate form absorbs spurious wakeups; one condition variable serves both arrivals
        // and the opening, which is why notify_all is used.
        changed_.wait(lock, [&] { return open_; });
        inside_--;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Gives up after 30 seconds and returns false, so a queue that never reaches the count fails
    // the test instead of hanging it.
    bool waitForInside(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ >= count; });
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Nothing resets open_, so a Gate can be opened only once.
    bool open_ = false;
    int inside_ = 0;
    int most_ = 0;
};

class NsOperations : public ::testing::Test {
protected:
    // Claims the main run loop on the test thread before any queue exists; the main-queue and
    // currentQueue tests expect that thread to be the main thread.
    void SetUp() override { RunLoop::main(); }
};

TEST_F(NsOperations, ANegativeWidthMeansTheDefault) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(-5);
    // A negative width such as -5 reads back as the default constant, not as the value that was
    // set.
    EXPECT_EQ(queue->maxConcurrentOperationCount(), OperationQueue::DefaultMaxConcurrentOperationCount);
}

TEST_F(NsOperations, WidthLimitsHowManyRunAtOnce) {
    struct Case {
        int width;
        int operations;
        int expectedMost;
    };
    // Width 1 with 4 blocks peaks at 1. Width 10 with 12 blocks peaks at 10, leaving 2 queued
    // until the gate opens. Width -1 (the default) with 16 blocks expects all 16 inside at once.
    // Waiting for the expected count before opening stops the peak from falling short because of
    // timing.
    for (const Case c : {Case{1, 4, 1}, Case{10, 12, 10}, Case{-1, 16, 16}}) {
        auto queue = OperationQueue::create();
        queue->setMaxConcurrentOperationCount(c.width);
        Gate gate;
        // The blocks capture the gate by reference; it stays in scope because the wait below
        // returns only after every block has finished.
        for (int i = 0; i < c.operations; ++i) queue->addOperationWithBlock([&] { gate.pass(); });
        EXPECT_TRUE(gate.waitForInside(c.expectedMost)) << c.width;
        gate.open();
        queue->waitUntilAllOperationsAreFinished();
        // The gate opens only after the expected count is inside, so this check fails if more
        // blocks than the width were let in.
        EXPECT_EQ(gate.most(), c.expectedMost) << c.width;
        EXPECT_EQ(queue->operationCount(), 0u);
    }
}

TEST_F(NsOperations, WidthOneRunsInOrder) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    // order has no lock; width one lets only one block push at a time.
    for (int i = 0; i < 20; ++i) queue->addOperationWithBlock([&, i] { order.push_back(i); });
    queue->waitUntilAllOperationsAreFinished();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// A block that ends hands the queue's next block to its own worker; each block still sees its queue,
// runs alone on a width-one queue and in the order added, including blocks added by running ones.
TEST_F(NsOperations, BlocksQueuedBehindARunningOneRunAloneInOrderOnTheirQueue) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<bool> alwaysOnQueue{true};
    // add is a std::function so the blocks it queues can call it again to queue more.
    std::function<void(int)> add = [&](int i) {
        queue->addOperationWithBlock([&, i] {
            const int now = inside.fetch_add(1) + 1;
            most.store(std::max(most.load(), now));
            if (OperationQueue::currentQueue() != queue) alwaysOnQueue = false;
            order.push_back(i);
            // Blocks 0, 10, 20, 30 and 40 each add i + 100; these go in behind the 50 already
            // waiting, so the expected order is 0…49 and then 100, 110, 120, 130, 140. The i < 100
            // guard stops 100 itself, which is divisible by 10, from adding again.
            if (i % 10 == 0 && i < 100) add(i + 100);  // behind the blocks already waiting
            inside.fetch_sub(1);
        });
    };
    queue->setSuspended(true);  // every first block waits before any adds more
    for (int i = 0; i < 50; ++i) add(i);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    for (int i = 0; i < 50; i += 10) expected.push_back(i + 100);
    EXPECT_EQ(order, expected);
    // A peak of 1 shows that handing the next block to the worker that just finished never let two
    // blocks overlap.
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(alwaysOnQueue);
}

// On a wider queue a block started by one that ended does not wait for the others running.
TEST_F(NsOperations, AWiderQueueStillRunsALaterBlockBesideARunningOne) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(2);
    Gate gate;
    std::atomic<bool> lastRan{false};
    queue->addOperationWithBlock([&] { gate.pass(); });  // holds one slot until opened
    queue->addOperationWithBlock([] {});                 // ends and starts the next on its worker
    queue->addOperationWithBlock([&] {
        lastRan = true;
        gate.open();
    });
    // Only the third block opens the gate, so this wait returns only if that block ran while the
    // first still held its slot.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(lastRan);
}

// With width one, first holds the slot. The three others, each with a completion block, are added
// once first is inside, so the count is 4 when cancelAllOperations marks every operation.
TEST_F(NsOperations, CancelAllCancelsWhatHasNotStarted) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> ran{0};
    auto first = BlockOperation::blockOperationWithBlock([&] {
        gate.pass();
        ++ran;
    });
    std::vector<std::shared_ptr<BlockOperation>> waiting;
    std::atomic<int> completions{0};
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(BlockOperation::blockOperationWithBlock([&] { ++ran; }));
        waiting.back()->setCompletionBlock([&] { ++completions; });
    }
    queue->addOperation(first);
    // Asserting here makes sure first has started before the others are added and cancelled, so
    // the cancel cannot reach it before it runs.
    ASSERT_TRUE(gate.waitForInside(1));
    for (const auto& op : waiting) queue->addOperation(op);
    EXPECT_EQ(queue->operationCount(), 4u);

    queue->cancelAllOperations();
    gate.open();
    queue->waitUntilAllOperationsAreFinished();
    // first is marked cancelled as well, yet its body finishes; none of the three waiting bodies
    // ran.
    EXPECT_EQ(ran.load(), 1) << "only the operation that had started ran";
    EXPECT_TRUE(first->isCancelled());
    for (const auto& op : waiting) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
    }
    EXPECT_EQ(completions.load(), 3) << "cancelled operations still complete";
}

// load runs on b, parse on a, show on b; show is added first, but dependencies that cross queues
// still force load, parse, show. order is locked because the two queues run on different threads.
TEST_F(NsOperations, DependenciesOrderOperationsAcrossQueues) {
    auto a = OperationQueue::create();
    auto b = OperationQueue::create();
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
    };
    auto load = BlockOperation::blockOperationWithBlock([&] { record("load"); });
    auto parse = BlockOperation::blockOperationWithBlock([&] { record("parse"); });
    auto show = BlockOperation::blockOperationWithBlock([&] { record("show"); });
    parse->addDependency(load);
    show->addDependency(parse);
    // show is not ready while its dependency parse has not finished.
    EXPECT_FALSE(show->isReady());
    b->addOperation(show);
    a->addOperation(parse);
    b->addOperation(load);
    show->waitUntilFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"load", "parse", "show"}));
}

TEST_F(NsOperations, ASecondCancelChangesNothing) {
    auto op = BlockOperation::blockOperationWithBlock([] {});
    int changes = 0;
    // The observer counts isCancelled notifications; the second cancel on an operation that is
    // already cancelled must send none.
    op->addObserver("isCancelled", [&](const Value&, const Value&) { ++changes; });
    op->cancel();
    op->cancel();
    EXPECT_EQ(changes, 1);
}

// start is called directly, so the operation runs on the test thread. The expected list shows
// isExecuting going 0→1→0 before isFinished goes 0→1, and the completion block has run by the time
// start returns.
TEST_F(NsOperations, StatesAreObservableInOrder) {
    auto op = BlockOperation::blockOperationWithBlock([] {});
    std::vector<std::string> changes;
    for (const char* key : {"isExecuting", "isFinished"}) {
        op->addObserver(key, [&changes, key = std::string(key)](const Value& old, const Value& now) {
            changes.push_back(key + ":" + old.description() + "->" + now.description());
        });
    }
    bool completed = false;
    op->setCompletionBlock([&] { completed = true; });
    EXPECT_TRUE(op->isReady());
    op->start();
    EXPECT_EQ(changes, (std::vector<std::string>{"isExecuting:0->1", "isExecuting:1->0", "isFinished:0->1"}));
    EXPECT_TRUE(completed);
    // Once finished, the operation is refused by a new queue with an Exception.
    EXPECT_THROW(OperationQueue::create()->addOperation(op), Exception)
        << "a finished operation cannot be queued";
}

// Starts, then finishes later from another thread, as a network operation does.
class LaterOperation : public Operation {
public:
    // log and mutex are held by reference; the test keeps both alive until after
    // waitUntilFinished, and the worker's block writes to them until then.
    explicit LaterOperation(std::shared_ptr<Thread> worker, std::vector<std::string>& log, std::mutex& mutex)
        : worker_(std::move(worker)), log_(log), mutex_(mutex) {}
    // executing and finished come from this class's own atomic fields, so whatever reads these
    // states sees the values that start and the worker set.
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    void start() override {
        // Each change is wrapped in will/did calls so observers receive the old and new values.
        willChangeValueForKey("isExecuting");
        executing_ = true;
        didChangeValueForKey("isExecuting");
        note("start");
        // self keeps the operation alive until the worker has run the block. shared_from_this
        // requires the operation to be owned by a shared_ptr, as the make_shared calls in the test
        // ensure; the cast reaches this class's members.
        worker_->perform([self = std::static_pointer_cast<LaterOperation>(shared_from_this())] {
            self->note("finish");
            // Both will calls come before both changes and both did calls after, so neither key is
            // announced while the other is still half changed.
            self->willChangeValueForKey("isExecuting");
            self->willChangeValueForKey("isFinished");
            self->executing_ = false;
            self->finished_ = true;
            self->didChangeValueForKey("isExecuting");
            self->didChangeValueForKey("isFinished");
        });
    }

private:
    void note(const char* what) {
        std::lock_guard lock(mutex_);
        log_.push_back(what);
    }
    std::shared_ptr<Thread> worker_;
    std::vector<std::string>& log_;
    std::mutex& mutex_;
    // Atomic because start writes these on one thread, the worker writes them on another, and the
    // queue reads them.
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

TEST_F(NsOperations, AnAsynchronousOperationHoldsItsSlotUntilItFinishes) {
    auto worker = Thread::detachNewThread({});
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<std::string> log;
    auto first = std::make_shared<LaterOperation>(worker, log, mutex);
    auto second = std::make_shared<LaterOperation>(worker, log, mutex);
    queue->addOperation(first);
    queue->addOperation(second);
    // Width one plus the log start, finish, start, finish shows that second did not start until
    // first had finished on the worker, even though first's start returned at once.
    second->waitUntilFinished();
    EXPECT_TRUE(first->isFinished());
    // The worker wrote the log, so it is read under the same mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "finish", "start", "finish"}));
}

TEST_F(NsOperations, MainQueueRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool allOnMain = true;
    // Blocks are added from a plain std::thread, but they may run only on the main thread. The
    // main thread itself waits below, so that wait has to let the main loop run them.
    std::thread adder([&] {
        for (int i = 0; i < 5; ++i) {
            OperationQueue::mainQueue()->addOperationWithBlock([&, i] {
                // allOnMain and order need no lock: only the main thread writes them.
                allOnMain = allOnMain && Thread::isMainThread();
                EXPECT_EQ(OperationQueue::currentQueue(), OperationQueue::mainQueue());
                order.push_back(i);
            });
        }
    });
    adder.join();
    OperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(NsOperations, CurrentQueueIsTheRunningQueue) {
    auto queue = OperationQueue::create();
    std::shared_ptr<OperationQueue> seen;
    auto op = BlockOperation::blockOperationWithBlock([&] { seen = OperationQueue::currentQueue(); });
    queue->addOperation(op);
    op->waitUntilFinished();
    EXPECT_EQ(seen, queue);
    // On the test thread, which is the main thread, the current queue is the main queue.
    EXPECT_EQ(OperationQueue::currentQueue(), OperationQueue::mainQueue());
    // elsewhere starts as queue, so a null value afterwards shows that a plain std::thread
    // reported no current queue.
    std::shared_ptr<OperationQueue> elsewhere = queue;
    std::thread other([&] { elsewhere = OperationQueue::currentQueue(); });
    other.join();
    EXPECT_EQ(elsewhere, nullptr);
}

TEST_F(NsOperations, SuspendedQueueStartsNothingUntilResumed) {
    auto queue = OperationQueue::create();
    queue->setSuspended(true);
    std::atomic<bool> ran{false};
    auto op = BlockOperation::blockOperationWithBlock([&] { ran = true; });
    queue->addOperation(op);
    EXPECT_FALSE(op->isExecuting() || op->isFinished());
    // runUntil returns false after 0.1 seconds because ran never becomes true while the queue is
    // suspended.
    EXPECT_FALSE(RunLoop::runUntil([&] { return ran.load(); }, 0.1)) << "nothing starts while suspended";
    queue->setSuspended(false);
    op->waitUntilFinished();
    EXPECT_TRUE(ran.load());
}

TEST_F(NsOperations, BlocksAndOperationsStartInTheOrderAddedUnlessAnOperationIsNotReady) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Suspending first lets all six entries be queued before any of them starts.
    queue->setSuspended(true);
    std::vector<std::string> order;
    auto gate = BlockOperation::blockOperationWithBlock([&] { order.push_back("gate"); });
    auto op = [&](const char* name) {
        return BlockOperation::blockOperationWithBlock([&, name] { order.push_back(name); });
    };
    auto waits = op("waits-for-gate");
    waits->addDependency(gate);
    queue->addOperationWithBlock([&] { order.push_back("block1"); });
    queue->addOperation(op("op1"));
    queue->addOperation(waits);
    queue->addOperationWithBlock([&] { order.push_back("block2"); });
    queue->addOperation(op("op2"));
    queue->addOperationWithBlock([&] {
        OperationQueue::currentQueue() == queue ? order.push_back("block3-here")
                                                : order.push_back("block3-elsewhere");
    });
    queue->setSuspended(false);
    // gate is added after the queue resumes and after everything else. waits depends on it, so
    // waits is passed over while the later entries run in the order added, block3 sees its own
    // queue, and waits runs last, after gate.
    queue->addOperation(gate);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"block1", "op1", "block2", "op2", "block3-here", "gate",
                                               "waits-for-gate"}));
}

TEST_F(NsOperations, BlocksShowAsOperationsThatCanBeCancelledBeforeTheyStart) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> ran{0};
    queue->addOperationWithBlock([&] {
        gate.pass();
        ++ran;
    });
    // The first block holds the single slot while the next three are added, so the list has four
    // entries in the order added, with added at index 2.
    ASSERT_TRUE(gate.waitForInside(1));
    auto added = BlockOperation::blockOperationWithBlock([&] { ++ran; });
    queue->addOperationWithBlock([&] { ++ran; });
    queue->addOperation(added);
    queue->addOperationWithBlock([&] { ++ran; });

    auto listed = queue->operations();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_TRUE(listed[0]->isExecuting()) << "the running block shows as executing";
    EXPECT_FALSE(listed[1]->isExecuting() || listed[1]->isFinished());
    EXPECT_EQ(listed[2], added);
    EXPECT_EQ(queue->operations(), listed) << "asking again answers the same objects";
    // A waiting block is listed as a BlockOperation holding exactly one execution block.
    auto waiting = std::dynamic_pointer_cast<BlockOperation>(listed[1]);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->executionBlocks().size(), 1u);

    std::vector<std::string> changes;
    listed[0]->addObserver("isFinished", [&](const Value& old, const Value& now) {
        changes.push_back(old.description() + "->" + now.description());
    });
    queue->cancelAllOperations();
    gate.open();
    // Waits on the listed object itself before waiting on the queue, which shows that the wrapper
    // for a running block finishes too.
    listed[0]->waitUntilFinished();
    queue->waitUntilAllOperationsAreFinished();
    // After the cancel, the started block still ends and announces isFinished once; the three that
    // had not started finish without running.
    EXPECT_EQ(ran.load(), 1) << "only the block that had started ran";
    EXPECT_EQ(changes, (std::vector<std::string>{"0->1"})) << "the running block announces its end";
    for (const auto& operation : listed) {
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(NsOperations, AnEmptyBlockStillPassesThroughTheQueue) {
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    bool after = false;
    // A null block is still queued; with width one, the next block runs only after it, so after
    // being true shows the null entry did not stall the queue.
    queue->addOperationWithBlock(nullptr);
    queue->addOperationWithBlock([&] { after = true; });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(after);
}

// Whoever waits for a queue to drain finds what its blocks captured already let go: a test that drops
// its last hold of an object after the wait sees it gone.
TEST_F(NsOperations, ABlocksCapturesAreReleasedBeforeTheQueueCountsItFinished) {
    struct SlowToLetGo {
        // The destructor sleeps 50 ms before setting the flag, so a waiter woken before the
        // capture is destroyed would read false.
        explicit SlowToLetGo(std::atomic<bool>* flag) : released(flag) {}
        std::atomic<bool>* released;
        ~SlowToLetGo() {
            // Widens the window in which a waiter woken before the release would see it held.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            released->store(true);
        }
    };
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "waiting on the main thread" : "waiting on another thread");
        auto queue = OperationQueue::create();
        std::atomic<bool> released = false;
        auto held = std::make_shared<SlowToLetGo>(&released);
        queue->addOperationWithBlock([held] {});
        // After the reset, the block's copy is the last owner, so released becomes true only when
        // the queue destroys that capture.
        held.reset();
        if (onMainThread) {
            queue->waitUntilAllOperationsAreFinished();
        } else {
            // The same check is made when the wait happens on a thread that is not main.
            std::thread waiter([&] { queue->waitUntilAllOperationsAreFinished(); });
            waiter.join();
        }
        EXPECT_TRUE(released.load());
    }
}

}  // namespace
}  // namespace ns
