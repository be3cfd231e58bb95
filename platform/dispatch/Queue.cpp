/*
 * Routes every block to a root: the main queue hands jobs to the main run loop, the global queues
 * hand them to the worker pool by priority, and created serial and concurrent queues forward jobs
 * to their target. Two thread-local stacks record which queues have a block running and which
 * serial queues are draining on the current thread; current(), sync() and occupiesThisThread()
 * read them. async wraps each block so that its queue is pushed as current while it runs. sync
 * either runs the block inline or posts it and waits. after arms a one-shot timer that later calls
 * async.
 */
#include "platform/dispatch/Queue.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/TimerLoop.h"
#include "platform/runloop/PostAndWait.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/runloop/Timer.h"
#include "platform/runloop/WorkerPool.h"

namespace dispatch {

namespace {

// Queues whose blocks run on this thread, innermost last; and serial queues draining on it.
thread_local std::vector<Queue*> runningQueues;
// Needed beside runningQueues because the drain job of a serial queue is itself a job on its
// target and pushes no running entry for the serial queue.
thread_local std::vector<const Queue*> drainingQueues;

// Pushes on construction and pops on destruction, so the stack stays balanced when the block
// returns or throws.
template <class Stack, class Item>
struct Push {
    Stack& stack;
    Push(Stack& s, Item item) : stack(s) { stack.push_back(item); }
    ~Push() { stack.pop_back(); }
};

// A root queue with no target; the main run loop runs one job at a time, so it reports itself as
// serial.
class MainQueue final : public Queue {
public:
    MainQueue() : Queue("com.apple.main-thread", nullptr) {}

protected:
    void enqueue(Block job) override { ns::RunLoop::performOnMain(std::move(job)); }
    bool runsOneAtATime() const override { return true; }
};

// A root queue with no target; jobs go straight to the worker pool at this queue's priority, so
// they may overlap.
class GlobalQueue final : public Queue {
public:
    GlobalQueue(std::string label, ns::WorkerPool::Priority priority)
        : Queue(std::move(label), nullptr), priority_(priority) {}

protected:
    void enqueue(Block job) override { ns::WorkerPool::submit(priority_, std::move(job)); }
    bool runsOneAtATime() const override { return false; }

private:
    const ns::WorkerPool::Priority priority_;
};

class SerialQueue final : public Queue {
public:
    SerialQueue(std::string label, std::shared_ptr<Queue> target)
        : Queue(std::move(label), std::move(target)) {}

protected:
    // Only the enqueue that turns draining_ from false to true forwards a drain job; later calls
    // only append. At most one drain job per queue is therefore in flight, which keeps blocks one
    // at a time and in order even on a concurrent target. Three quick asyncs give one drain job
    // that runs all three.
    void enqueue(Block job) override {
        {
            ns::Locker lock(mutex_);
            jobs_.push_back(std::move(job));
            if (draining_) return;
            draining_ = true;
        }
        // Forwarded after the lock is released; capturing self keeps the queue alive until the
        // drain job runs.
        forward(*target(), [self = shared_from_this(), this] { drain(); });
    }
    bool runsOneAtATime() const override { return true; }

private:
    // Each job is popped under the lock and run outside it, so a job may enqueue onto this same
    // queue; that job is appended and picked up by this loop. draining_ is cleared under the same
    // lock that sees the deque empty, so a racing enqueue is either drained here or starts a new
    // drain.
    void drain() {
        Push<std::vector<const Queue*>, const Queue*> draining(drainingQueues, this);
        for (;;) {
            Block job;
            {
                ns::Locker lock(mutex_);
                if (jobs_.empty()) {
                    draining_ = false;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    ns::Lock mutex_;
    std::deque<Block> jobs_ KX_GUARDED_BY(mutex_);
    bool draining_ KX_GUARDED_BY(mutex_) = false;
};

class ConcurrentQueue final : public Queue {
public:
    ConcurrentQueue(std::string label, std::shared_ptr<Queue> target)
        : Queue(std::move(label), std::move(target)) {}

protected:
    // Adds no ordering of its own: whether jobs overlap depends on the target chain.
    void enqueue(Block job) override { forward(*target(), std::move(job)); }
    bool runsOneAtATime() const override { return false; }
};

}  // namespace

Queue::Queue(std::string label, std::shared_ptr<Queue> target)
    : label_(std::move(label)), target_(std::move(target)) {}

std::shared_ptr<Queue> Queue::main() {
    // Function-local static: made once, on the first call, even when threads race.
    static const kx::NoDestructor<std::shared_ptr<Queue>> queue(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<Queue> Queue::global(Priority priority) {
    static const kx::NoDestructor<std::array<std::shared_ptr<Queue>, 4>> queues(
        std::array<std::shared_ptr<Queue>, 4>{
            std::make_shared<GlobalQueue>("com.apple.root.high-priority", ns::WorkerPool::Priority::High),
            std::make_shared<GlobalQueue>("com.apple.root.default-priority",
                                          ns::WorkerPool::Priority::Default),
            std::make_shared<GlobalQueue>("com.apple.root.low-priority", ns::WorkerPool::Priority::Low),
            std::make_shared<GlobalQueue>("com.apple.root.background-priority",
                                          ns::WorkerPool::Priority::Background),
        });
    // The array order must match the Priority enum: Priority::Low casts to 2 and picks the
    // low-priority queue.
    return (*queues)[static_cast<std::size_t>(priority)];
}

std::shared_ptr<Queue> Queue::create(std::string label, Attribute attribute, std::shared_ptr<Queue> target) {
    // A null target becomes the default global queue, so every created queue ends in a root.
    if (!target) target = global();
    if (attribute == Attribute::Serial)
        return std::make_shared<SerialQueue>(std::move(label), std::move(target));
    return std::make_shared<ConcurrentQueue>(std::move(label), std::move(target));
}

std::shared_ptr<Queue> Queue::current() {
    // The innermost running block's queue. shared_from_this works because every queue here is made
    // with make_shared.
    if (!runningQueues.empty()) return runningQueues.back()->shared_from_this();
    if (ns::Thread::isMainThread()) return main();
    return global();
}

bool Queue::isMain() const {
    return this == main().get();
}

bool Queue::isSerial() const {
    // Serial when any link of the target chain runs one job at a time. A concurrent queue on a
    // serial queue is serial; one on a global queue is not.
    for (const Queue* q = this; q; q = q->target_.get())
        if (q->runsOneAtATime()) return true;
    return false;
}

bool Queue::rootIsMain() const {
    // Follows targets to the root, so after() and timer sources can pick the main loop for
    // main-rooted queues.
    const Queue* q = this;
    while (q->target_) q = q->target_.get();
    return q->isMain();
}

bool Queue::occupiesThisThread() const {
    // The main queue counts as occupied whenever this is the main thread, even between blocks,
    // since only the main loop runs it.
    if (isMain()) return ns::Thread::isMainThread();
    return std::find(drainingQueues.begin(), drainingQueues.end(), this) != drainingQueues.end() ||
           std::find(runningQueues.begin(), runningQueues.end(), this) != runningQueues.end();
}

void Queue::async(Block block) {
    if (!block) return;
    // The wrapper keeps the queue alive until the job runs and makes it current() for the block's
    // duration.
    enqueue([self = shared_from_this(), block = std::move(block)] {
        Push<std::vector<Queue*>, Queue*> running(runningQueues, self.get());
        block();
    });
}

void Queue::sync(Block block) {
    if (!block) return;
    // Runs inline when this thread already holds the queue, because waiting for itself would never
    // end. It also runs inline when nothing orders the queue's blocks. Pushing this queue keeps
    // current() right inside the block.
    if (occupiesThisThread() || !isSerial()) {
        Push<std::vector<Queue*>, Queue*> running(runningQueues, this);
        block();
        return;
    }
    // Otherwise the block goes through async, with its current-queue wrapper, and the caller
    // blocks until it has run.
    ns::postAndWait(block, [this](Block wrapped) { async(std::move(wrapped)); });
}

void Queue::after(double seconds, Block block) {
    if (!block) return;
    auto timer = ns::Timer::timerWithTimeInterval(
        std::max(seconds, 0.0), false,
        [self = shared_from_this(), block = std::move(block)](ns::Timer&) { self->async(block); });
    // Main-rooted work waits on the main loop so its firings interleave with that loop's own work;
    // the rest waits on the shared timer thread.
    timerLoop(rootIsMain()).addTimer(timer, ns::RunLoopCommonModes);
}

}  // namespace dispatch
