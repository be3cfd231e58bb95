/*
 * Implements operations whose state flags sit under each operation's own mutex and are announced
 * through key-value observation, and the queues that start them. Finishing is driven by the
 * announcement: the "isFinished" observer each operation registers on itself calls
 * finishedAnnounced, which makes dependents re-announce "isReady", runs the completion block and
 * wakes waiters. A queue keeps an ordered list of entries and observes each operation's "isReady"
 * and "isFinished", so a readiness change reruns schedule and a finish frees the slot and drops
 * the entry. Blocks from addOperationWithBlock stay bare closures until operations() asks for
 * them, and run through launchBlock and blockFinished. schedule is always called without the
 * queue's lock held.
 */
#include "platform/runloop/Operation.h"

#include <algorithm>

#include "platform/foundation/Error.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace ns {

namespace {

// Long enough to mean "no limit" for the real-time waits below.
constexpr double kForever = 1e9;

// Set only while a queue job runs on this thread, so currentQueue can name the queue; each worker
// thread sees its own value.
thread_local OperationQueue* runningQueue = nullptr;

// Restores the previous value rather than null, so a job run while another is on the same thread's
// stack leaves the outer job's queue in place when it ends.
struct RunningQueueScope {
    OperationQueue* previous;
    explicit RunningQueueScope(OperationQueue* queue) : previous(std::exchange(runningQueue, queue)) {}
    ~RunningQueueScope() { runningQueue = previous; }
};

}  // namespace

// Operation

Operation::Operation() {
    // Whoever announces "isFinished" true (start, finishRunningBlock or an asynchronous subclass)
    // triggers the finish bookkeeping. Capturing this is fine because the handler lives in this
    // object's own observer list.
    addObserver("isFinished", [this](const Value&, const Value& finished) {
        if (finished.boolValue()) finishedAnnounced();
    });
}

Operation::~Operation() = default;

void Operation::start() {
    {
        std::lock_guard lock(mutex_);
        if (executing_ || finished_) return;
    }
    if (!isCancelled()) {
        willChangeValueForKey("isExecuting");
        {
            std::lock_guard lock(mutex_);
            executing_ = true;
        }
        didChangeValueForKey("isExecuting");
        main();
        // This will… stays open across the "isFinished" pair: pairs nest per thread, and its did…
        // comes after the store below.
        willChangeValueForKey("isExecuting");
    }
    willChangeValueForKey("isFinished");
    bool wasExecuting;
    {
        std::lock_guard lock(mutex_);
        wasExecuting = std::exchange(executing_, false);
        finished_ = true;
    }
    // For a cancelled operation the will… for "isExecuting" was never issued and executing_ was
    // false, so no did… is sent either, keeping the pairs matched.
    if (wasExecuting) didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

void Operation::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_) return;
    }
    willChangeValueForKey("isCancelled");
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    didChangeValueForKey("isCancelled");
    // A waiting operation re-announces "isReady": isReady now answers true, so its queue's
    // observer reschedules it and start finishes it without running main().
    if (!isExecuting() && !isFinished()) {
        willChangeValueForKey("isReady");
        didChangeValueForKey("isReady");
    }
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// A cancelled operation is ready whatever its dependencies; with no dependencies all_of answers
// true. The dependencies are copied so that each one's isFinished takes its own lock after this
// one's is released.
bool Operation::isReady() const {
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return true;
        dependencies = dependencies_;
    }
    return std::all_of(dependencies.begin(), dependencies.end(),
                       [](const std::shared_ptr<Operation>& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    // A null operation or the operation itself is ignored, so nothing can depend directly on
    // itself.
    if (!operation || operation.get() == this) return;
    willChangeValueForKey("isReady");
    {
        std::lock_guard lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end())
            dependencies_.push_back(operation);
    }
    {
        // Taken only after this operation's lock is released, so the two operations' locks are
        // never held together.
        std::lock_guard lock(operation->mutex_);
        operation->dependents_.push_back(weak_from_this());
    }
    didChangeValueForKey("isReady");
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    willChangeValueForKey("isReady");
    {
        std::lock_guard lock(mutex_);
        std::erase(dependencies_, operation);
    }
    didChangeValueForKey("isReady");
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

// No state changes here: the pair makes valueForKey recompute readiness, so old and new may be
// equal; the queue's observer reschedules regardless of the values.
void Operation::dependencyFinished() {
    willChangeValueForKey("isReady");
    didChangeValueForKey("isReady");
}

// Sets the state without announcing it, and queued_ keeps the operation out of addOperation. Such
// an operation gets no queue observers, so only blockFinished frees its slot.
void Operation::markRunningBlock() {
    std::lock_guard lock(mutex_);
    executing_ = true;
    queued_ = true;
}

void Operation::finishRunningBlock() {
    willChangeValueForKey("isExecuting");
    // Both pairs nest, so observers see "isExecuting" false and "isFinished" true, and the latter
    // runs finishedAnnounced.
    willChangeValueForKey("isFinished");
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
    }
    didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

void Operation::finishedAnnounced() {
    std::function<void()> completion;
    std::vector<std::shared_ptr<Operation>> dependents;
    {
        std::lock_guard lock(mutex_);
        // The guard makes the completion block and dependent notices run at most once per
        // operation.
        if (finishSeen_) return;
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
        for (const auto& weak : dependents_)
            if (auto d = weak.lock()) dependents.push_back(std::move(d));
        dependents_.clear();
    }
    // Example: if A depends on B, B's finish calls A->dependencyFinished, A announces "isReady",
    // and A's queue starts it.
    for (const auto& d : dependents) d->dependencyFinished();
    if (completion) completion();
    {
        std::lock_guard lock(mutex_);
        // Set only after the completion block has run, so waitUntilFinished returns after the
        // completion block too.
        finishSeen_ = true;
    }
    finishedCondition_.notify_all();
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

std::function<void()> Operation::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void Operation::waitUntilFinished() {
    auto seen = [this] {
        std::lock_guard lock(mutex_);
        return finishSeen_;
    };
    // On the main thread the loop keeps running, so jobs posted to the main queue can still finish
    // the operation.
    if (Thread::isMainThread()) {
        RunLoop::runUntil(seen, kForever);
        return;
    }
    std::unique_lock lock(mutex_);
    // finishSeen_ is set under this mutex, so the predicate sees it and no wakeup is lost; it also
    // returns at once when the operation already finished.
    finishedCondition_.wait(lock, [&] { return finishSeen_; });
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

WorkerPool::Priority Operation::qualityOfService() const {
    std::lock_guard lock(mutex_);
    return qualityOfService_;
}

void Operation::setQualityOfService(WorkerPool::Priority priority) {
    std::lock_guard lock(mutex_);
    qualityOfService_ = priority;
}

Value Operation::valueForKey(std::string_view keyPath) const {
    // Goes through the virtual accessors, so an asynchronous subclass's own states are what
    // observers see; an unknown key answers an empty Value.
    if (keyPath == "isReady") return isReady();
    if (keyPath == "isExecuting") return isExecuting();
    if (keyPath == "isFinished") return isFinished();
    if (keyPath == "isCancelled") return isCancelled();
    if (keyPath == "isAsynchronous" || keyPath == "isConcurrent") return isAsynchronous();
    if (keyPath == "name") return name();
    return {};
}

// BlockOperation

std::shared_ptr<BlockOperation> BlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void BlockOperation::addExecutionBlock(std::function<void()> block) {
    // Empty functions are dropped, so main never calls an empty std::function.
    if (!block) return;
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> BlockOperation::executionBlocks() const {
    std::lock_guard lock(blocksMutex_);
    return blocks_;
}

void BlockOperation::main() {
    // Runs a copy, so the lock is not held while blocks run and a block that adds blocks affects
    // only later runs.
    for (const auto& block : executionBlocks()) block();
}

// OperationQueue

OperationQueue::OperationQueue(Private, bool main)
    : main_(main), maxConcurrent_(main ? 1 : DefaultMaxConcurrentOperationCount) {
    if (main) name_ = "NSOperationQueue Main Queue";
}

OperationQueue::~OperationQueue() {
    // Pending blocks keep their queue alive, so only operations added as such can be left here.
    Locker lock(mutex_);
    // Handlers capture only a weak_ptr to the queue and do nothing once it is gone; this takes the
    // registrations off the operations.
    for (const auto& entry : entries_) {
        if (entry.readyToken) entry.operation->removeObserver(entry.readyToken);
        if (entry.finishedToken) entry.operation->removeObserver(entry.finishedToken);
    }
}

std::shared_ptr<OperationQueue> OperationQueue::create() {
    return std::make_shared<OperationQueue>(Private{}, false);
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
    // Allocated and never destroyed, so the main queue stays usable from other static destructors
    // at exit.
    static const auto* queue =
        new std::shared_ptr<OperationQueue>(std::make_shared<OperationQueue>(Private{}, true));
    return *queue;
}

std::shared_ptr<OperationQueue> OperationQueue::currentQueue() {
    // runningQueue is set only inside jobs that hold a shared_ptr to their queue, so the queue is
    // alive here.
    if (runningQueue) return runningQueue->shared_from_this();
    if (Thread::isMainThread()) return mainQueue();
    return nullptr;
}

void OperationQueue::observe(Entry& entry, const std::weak_ptr<OperationQueue>& queue) {
    const auto& operation = entry.operation;
    // Weak captures keep an operation from keeping its queue alive; the raw pointer is only
    // compared against entries, never dereferenced.
    entry.readyToken = operation->addObserver("isReady", [queue](const Value&, const Value&) {
        if (auto q = queue.lock()) q->schedule();
    });
    entry.finishedToken =
        operation->addObserver("isFinished", [queue, raw = operation.get()](const Value&, const Value& v) {
            if (!v.boolValue()) return;
            if (auto q = queue.lock()) q->operationFinished(raw);
        });
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    // Asked before taking the operation's lock, since these virtual accessors may lock the same
    // non-recursive mutex.
    const bool unusable = operation->isExecuting() || operation->isFinished();
    {
        std::lock_guard lock(operation->mutex_);
        if (unusable || operation->queued_)
            throw Exception(InvalidArgumentException,
                            "operation is already in a queue, executing or finished");
        // Set under the operation's lock with the check, so an operation joins at most one queue.
        operation->queued_ = true;
    }
    Entry entry{operation, {}, {}, {}, false};
    observe(entry, weak_from_this());
    {
        Locker lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // An operation that finished before its observer was registered missed the announcement;
    // operationFinished ignores an operation no longer listed, so a second call does nothing.
    if (operation->isFinished()) operationFinished(operation.get());  // finished while joining
    schedule();
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
    // All are added before any wait, so they may run concurrently; if one throws, those added
    // before it stay queued.
    for (const auto& operation : operations) addOperation(operation);
    if (waitUntilFinished)
        for (const auto& operation : operations) operation->waitUntilFinished();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    {
        Locker lock(mutex_);
        entries_.push_back(Entry{nullptr, std::move(block), {}, {}, false});
    }
    schedule();
}

void OperationQueue::materializeLocked(Entry& entry, const std::weak_ptr<OperationQueue>& queue) {
    if (entry.operation) return;
    auto operation = std::make_shared<BlockOperation>();
    // The block already belongs to the running job, so the operation is only marked executing and
    // gets no observers.
    if (entry.started) {
        // The job that runs the block finishes the operation; the block stays with the job.
        entry.operation = operation;
        operation->markRunningBlock();
        return;
    }
    // A waiting block becomes an ordinary observed operation entry, so schedule asks its readiness
    // and launch runs it through start.
    operation->addExecutionBlock(std::move(entry.block));
    entry.block = nullptr;
    {
        std::lock_guard lock(operation->mutex_);
        operation->queued_ = true;
    }
    entry.operation = operation;
    observe(entry, queue);
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    // A weak pointer to a non-const queue is needed for the observers; entries_ is mutable so this
    // const method can install operations.
    auto self = std::const_pointer_cast<OperationQueue>(shared_from_this());
    Locker lock(mutex_);
    std::vector<std::shared_ptr<Operation>> result;
    for (auto& entry : entries_) {
        materializeLocked(entry, self);
        result.push_back(entry.operation);
    }
    return result;
}

std::size_t OperationQueue::operationCount() const {
    Locker lock(mutex_);
    return entries_.size();
}

void OperationQueue::cancelAllOperations() {
    // operations() first turns every block entry into an operation, so waiting blocks become
    // cancellable; cancel runs outside the queue's lock.
    for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (Thread::isMainThread()) {
        RunLoop::runUntil([this] { return operationCount() == 0; }, kForever);
        return;
    }
    // drained_ is a condition_variable_any so it can wait on the queue's own Lock; the loop
    // rechecks after spurious wakeups.
    Locker lock(mutex_);
    while (!entries_.empty()) drained_.wait(lock);
}

int OperationQueue::maxConcurrentOperationCount() const {
    Locker lock(mutex_);
    return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (main_) return;  // the main queue runs one operation at a time
    {
        Locker lock(mutex_);
        // Any negative count becomes no limit; 0 lets hasRoomLocked refuse everything, so nothing
        // new starts.
        maxConcurrent_ = count < 0 ? DefaultMaxConcurrentOperationCount : count;
    }
    schedule();
}

bool OperationQueue::isSuspended() const {
    Locker lock(mutex_);
    return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        Locker lock(mutex_);
        suspended_ = suspended;
    }
    schedule();
}

std::string OperationQueue::name() const {
    Locker lock(mutex_);
    return name_;
}

void OperationQueue::setName(std::string name) {
    Locker lock(mutex_);
    name_ = std::move(name);
}

WorkerPool::Priority OperationQueue::qualityOfService() const {
    Locker lock(mutex_);
    return qualityOfService_;
}

void OperationQueue::setQualityOfService(WorkerPool::Priority priority) {
    Locker lock(mutex_);
    qualityOfService_ = priority;
}

bool OperationQueue::hasRoomLocked() const {
    // Example: with maxConcurrent_ 2 and running_ 2 there is no room; with -1 there is always room
    // unless suspended.
    return !suspended_ && (maxConcurrent_ < 0 || running_ < maxConcurrent_);
}

void OperationQueue::schedule(std::optional<EntryList::iterator>* next) {
    // The first block started goes to `next` when the caller runs it on its own thread.
    auto start = [&](EntryList::iterator entry) {
        if (next && !*next)
            *next = entry;
        else
            launchBlock(entry);
    };
    // Each round starts at most one entry and loops; it stops when there is no room or nothing to
    // start.
    for (;;) {
        // Readiness is asked outside the queue's lock: operations answer it under their own locks,
        // and announce changes of it while holding them. A block added as such is always ready, so
        // only the operations ahead of the first waiting block need asking.
        std::vector<std::shared_ptr<Operation>> waiting;
        bool blockWaits = false;
        EntryList::iterator it;
        {
            Locker lock(mutex_);
            if (!hasRoomLocked()) return;
            for (it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->started) continue;
                if (!it->operation) {
                    blockWaits = true;
                    break;
                }
                waiting.push_back(it->operation);
            }
            // No unstarted operation precedes the first bare block, so the block is claimed within
            // the same lock.
            if (blockWaits && waiting.empty()) {
                it->started = true;
                ++running_;
            }
        }
        if (blockWaits && waiting.empty()) {
            start(it);
            continue;
        }
        std::shared_ptr<Operation> chosen;
        for (const auto& operation : waiting) {
            if (operation->isReady()) {
                chosen = operation;
                break;
            }
        }
        // Example: entries [A started, B waiting on a dependency, C block] give waiting = [B] and
        // blockWaits; B is not ready, so C is found below and started.
        if (!chosen && !blockWaits) return;
        {
            Locker lock(mutex_);
            if (!hasRoomLocked()) return;
            // None of the operations ahead is ready: the first waiting block goes.
            it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return chosen ? e.operation == chosen : !e.started && !e.operation;
            });
            // Between the two locks another thread's schedule may have started the entry, or it
            // may have been removed.
            if (it == entries_.end() || it->started) continue;
            it->started = true;
            ++running_;
        }
        if (chosen)
            launch(chosen);
        else
            start(it);
    }
}

void OperationQueue::launch(const std::shared_ptr<Operation>& operation) {
    // The job holds the queue alive while it runs.
    auto job = [self = shared_from_this(), operation] {
        {
            RunningQueueScope scope(self.get());
            operation->start();
        }
        // Frees the slot of a synchronous operation directly; an asynchronous one returns from
        // start unfinished and is freed later by its "isFinished" observer.
        if (operation->isFinished()) self->operationFinished(operation.get());
    };
    if (main_) {
        RunLoop::performOnMain(std::move(job));
    } else {
        // The higher of the operation's and the queue's priority is used.
        WorkerPool::submit(std::max(operation->qualityOfService(), qualityOfService()), std::move(job));
    }
}

void OperationQueue::launchBlock(EntryList::iterator entry) {
    // The entry stays put until blockFinished erases it, and its block is not touched meanwhile.
    if (main_) {
        RunLoop::performOnMain([self = shared_from_this(), entry] {
            {
                RunningQueueScope scope(self.get());
                if (entry->block) entry->block();
            }
            // runNextHere is false on the main loop, so each further block is posted as a job of
            // its own.
            self->blockFinished(entry, false);
        });
        return;
    }
    // A worker whose block ended runs the block the queue starts next itself: handing it to the
    // pool would wake another thread only for this one to go idle.
    WorkerPool::submit(qualityOfService(), [self = shared_from_this(), entry] {
        // Example: with width 1 and blocks X and Y, this worker runs X, blockFinished hands back
        // Y, it runs Y, then next is empty and the job ends.
        std::optional<EntryList::iterator> next = entry;
        while (next) {
            {
                RunningQueueScope scope(self.get());
                if ((*next)->block) (*next)->block();
            }
            next = self->blockFinished(*next, true);
        }
    });
}

void OperationQueue::operationFinished(const Operation* operation) {
    Entry removed;
    {
        Locker lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.operation.get() == operation; });
        if (it == entries_.end()) return;
        // An entry never started held no slot, so running_ drops only for started ones.
        if (it->started) --running_;
        // Moved out so the tokens and the operation outlive erase and are released after the lock
        // is.
        removed = std::move(*it);
        entries_.erase(it);
        if (entries_.empty()) drained_.notify_all();
    }
    // Removing these from inside the operation's own "isFinished" handler is allowed by the
    // observation rules.
    if (removed.readyToken) removed.operation->removeObserver(removed.readyToken);
    if (removed.finishedToken) removed.operation->removeObserver(removed.finishedToken);
    schedule();
}

std::optional<OperationQueue::EntryList::iterator> OperationQueue::blockFinished(EntryList::iterator entry,
                                                                                 bool runNextHere) {
    // The block's captures go before its entry does, outside the lock: whoever waits for the queue
    // to drain then finds what the block held let go. Nobody else touches a started entry's block.
    entry->block = nullptr;
    std::shared_ptr<Operation> operation;
    {
        Locker lock(mutex_);
        operation = std::move(entry->operation);
        --running_;
        // The iterator is still valid: list iterators last until erase, and only this call erases
        // a started block entry.
        entries_.erase(entry);
        if (entries_.empty()) drained_.notify_all();
    }
    // The operation exists only if operations() asked while the block ran; its announcements now
    // run its completion block, with no queue observers involved.
    if (operation) operation->finishRunningBlock();  // someone asked for it while it ran
    std::optional<EntryList::iterator> next;
    // Without runNextHere, next stays empty and every block started is launched on its own.
    schedule(runNextHere ? &next : nullptr);
    return next;
}

}  // namespace ns
