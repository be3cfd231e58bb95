#include "platform/runloop/Operation.h"

#include <algorithm>

#include "platform/foundation/Error.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace ns {

namespace {

// Long enough to mean "no limit" for the real-time waits below.
constexpr double kForever = 1e9;

thread_local OperationQueue* runningQueue = nullptr;

struct RunningQueueScope {
    OperationQueue* previous;
    explicit RunningQueueScope(OperationQueue* queue) : previous(std::exchange(runningQueue, queue)) {}
    ~RunningQueueScope() { runningQueue = previous; }
};

}  // namespace

// Operation

Operation::Operation() {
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
        willChangeValueForKey("isExecuting");
    }
    willChangeValueForKey("isFinished");
    bool wasExecuting;
    {
        std::lock_guard lock(mutex_);
        wasExecuting = std::exchange(executing_, false);
        finished_ = true;
    }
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
    if (!operation || operation.get() == this) return;
    willChangeValueForKey("isReady");
    {
        std::lock_guard lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end())
            dependencies_.push_back(operation);
    }
    {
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

void Operation::dependencyFinished() {
    willChangeValueForKey("isReady");
    didChangeValueForKey("isReady");
}

void Operation::finishedAnnounced() {
    std::function<void()> completion;
    std::vector<std::shared_ptr<Operation>> dependents;
    {
        std::lock_guard lock(mutex_);
        if (finishSeen_) return;
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
        for (const auto& weak : dependents_)
            if (auto d = weak.lock()) dependents.push_back(std::move(d));
        dependents_.clear();
    }
    for (const auto& d : dependents) d->dependencyFinished();
    if (completion) completion();
    {
        std::lock_guard lock(mutex_);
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
    if (Thread::isMainThread()) {
        RunLoop::runUntil(seen, kForever);
        return;
    }
    std::unique_lock lock(mutex_);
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
    if (!block) return;
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> BlockOperation::executionBlocks() const {
    std::lock_guard lock(blocksMutex_);
    return blocks_;
}

void BlockOperation::main() {
    for (const auto& block : executionBlocks()) block();
}

// OperationQueue

OperationQueue::OperationQueue(Private, bool main)
    : main_(main), maxConcurrent_(main ? 1 : DefaultMaxConcurrentOperationCount) {
    if (main) name_ = "NSOperationQueue Main Queue";
}

OperationQueue::~OperationQueue() {
    for (const auto& entry : entries_) {
        entry.operation->removeObserver(entry.readyToken);
        entry.operation->removeObserver(entry.finishedToken);
    }
}

std::shared_ptr<OperationQueue> OperationQueue::create() {
    return std::make_shared<OperationQueue>(Private{}, false);
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
    static const auto* queue =
        new std::shared_ptr<OperationQueue>(std::make_shared<OperationQueue>(Private{}, true));
    return *queue;
}

std::shared_ptr<OperationQueue> OperationQueue::currentQueue() {
    if (runningQueue) return runningQueue->shared_from_this();
    if (Thread::isMainThread()) return mainQueue();
    return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    const bool unusable = operation->isExecuting() || operation->isFinished();
    {
        std::lock_guard lock(operation->mutex_);
        if (unusable || operation->queued_)
            throw Exception(InvalidArgumentException,
                            "operation is already in a queue, executing or finished");
        operation->queued_ = true;
    }
    std::weak_ptr<OperationQueue> weak = weak_from_this();
    Entry entry{operation, {}, {}, false};
    entry.readyToken = operation->addObserver("isReady", [weak](const Value&, const Value&) {
        if (auto queue = weak.lock()) queue->schedule();
    });
    entry.finishedToken =
        operation->addObserver("isFinished", [weak, raw = operation.get()](const Value&, const Value& v) {
            if (!v.boolValue()) return;
            if (auto queue = weak.lock()) queue->operationFinished(raw);
        });
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    if (operation->isFinished()) operationFinished(operation.get());  // finished while joining
    schedule();
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (waitUntilFinished)
        for (const auto& operation : operations) operation->waitUntilFinished();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    // The block's operation is the queue's own: ready from the start and finished by the job that
    // runs it, so the queue needs no observation of its states (the bulk of a small block's cost).
    auto operation = BlockOperation::blockOperationWithBlock(std::move(block));
    {
        std::lock_guard lock(operation->mutex_);
        operation->queued_ = true;
    }
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{operation, {}, {}, false, false});
    }
    schedule();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto& entry : entries_) result.push_back(entry.operation);
    return result;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void OperationQueue::cancelAllOperations() {
    for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (Thread::isMainThread()) {
        RunLoop::runUntil([this] { return operationCount() == 0; }, kForever);
        return;
    }
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return entries_.empty(); });
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (main_) return;  // the main queue runs one operation at a time
    {
        std::lock_guard lock(mutex_);
        maxConcurrent_ = count < 0 ? DefaultMaxConcurrentOperationCount : count;
    }
    schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    schedule();
}

std::string OperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

WorkerPool::Priority OperationQueue::qualityOfService() const {
    std::lock_guard lock(mutex_);
    return qualityOfService_;
}

void OperationQueue::setQualityOfService(WorkerPool::Priority priority) {
    std::lock_guard lock(mutex_);
    qualityOfService_ = priority;
}

void OperationQueue::schedule() {
    for (;;) {
        // Readiness is asked outside the queue's lock: operations answer it under their own locks,
        // and announce changes of it while holding them. The queue's own block operations are
        // nearly always ready, so the first pass looks no further than the first of them.
        std::shared_ptr<Operation> chosen;
        for (bool whole : {false, true}) {
            std::vector<std::shared_ptr<Operation>> waiting;
            bool cut = false;
            {
                std::lock_guard lock(mutex_);
                if (suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_)) return;
                for (const auto& entry : entries_) {
                    if (entry.started) continue;
                    waiting.push_back(entry.operation);
                    if (!whole && !entry.observed) {
                        cut = true;
                        break;
                    }
                }
            }
            for (const auto& operation : waiting) {
                if (operation->isReady()) {
                    chosen = operation;
                    break;
                }
            }
            if (chosen || !cut) break;
        }
        if (!chosen) return;
        {
            std::lock_guard lock(mutex_);
            if (suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_)) return;
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.operation == chosen; });
            if (it == entries_.end() || it->started) continue;
            it->started = true;
            ++running_;
        }
        launch(chosen);
    }
}

void OperationQueue::launch(const std::shared_ptr<Operation>& operation) {
    auto job = [self = shared_from_this(), operation] {
        {
            RunningQueueScope scope(self.get());
            operation->start();
        }
        if (operation->isFinished()) self->operationFinished(operation.get());
    };
    if (main_) {
        RunLoop::performOnMain(std::move(job));
    } else {
        WorkerPool::submit(std::max(operation->qualityOfService(), qualityOfService()), std::move(job));
    }
}

void OperationQueue::operationFinished(const Operation* operation) {
    Entry removed;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.operation.get() == operation; });
        if (it == entries_.end()) return;
        if (it->started) --running_;
        removed = std::move(*it);
        entries_.erase(it);
    }
    if (removed.observed) {
        removed.operation->removeObserver(removed.readyToken);
        removed.operation->removeObserver(removed.finishedToken);
    }
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) drained_.notify_all();
    }
    schedule();
}

}  // namespace ns
