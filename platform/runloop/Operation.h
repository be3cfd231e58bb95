// ns::Operation, ns::BlockOperation and ns::OperationQueue: units of work with observable states,
// dependencies and completion blocks, run by queues of a chosen width.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/Lock.h"
#include "platform/runloop/Observation.h"
#include "platform/runloop/WorkerPool.h"

namespace ns {

class OperationQueue;

// States are observable under "isReady", "isExecuting", "isFinished" and "isCancelled". A synchronous
// operation overrides main(). An asynchronous one overrides start(), isAsynchronous(), isExecuting()
// and isFinished(), and announces its own changes with will/didChangeValueForKey; its queue slot is
// free once it announces "isFinished".
class Operation : public ObservableObject, public std::enable_shared_from_this<Operation> {
public:
    Operation();
    ~Operation() override;

    // Runs the operation on the calling thread: a cancelled one finishes at once without main().
    virtual void start();
    virtual void main() {}
    // Marks the operation cancelled; a waiting one becomes ready, so that its queue lets it finish.
    virtual void cancel();

    virtual bool isCancelled() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isReady() const;  // every dependency finished, or cancelled
    virtual bool isAsynchronous() const { return false; }
    bool isConcurrent() const { return isAsynchronous(); }

    // The operation does not become ready before `operation` has finished.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Runs once, on the thread that finishes the operation, after "isFinished" was announced.
    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // Blocks until finished (real time). On the main thread the main loop keeps running meanwhile, so
    // that waiting for work on the main queue does not deadlock.
    void waitUntilFinished();

    std::string name() const;
    void setName(std::string name);
    WorkerPool::Priority qualityOfService() const;
    void setQualityOfService(WorkerPool::Priority priority);

    Value valueForKey(std::string_view keyPath) const override;

protected:
    std::shared_ptr<const void> keepAliveWhileNotifying() const override { return weak_from_this().lock(); }

private:
    friend class OperationQueue;

    void finishedAnnounced();
    void dependencyFinished();
    // For a block its queue runs without an operation, asked for while it runs: executing until
    // finishRunningBlock() announces its end.
    void markRunningBlock();
    void finishRunningBlock();

    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    bool finishSeen_ = false;  // "isFinished" was announced true and handled
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependents_;
    std::function<void()> completionBlock_;
    std::string name_;
    WorkerPool::Priority qualityOfService_ = WorkerPool::Priority::Default;
    bool queued_ = false;  // in a queue (an operation joins one queue once)
};

// Runs its blocks in order on one thread.
class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> blockOperationWithBlock(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);
    std::vector<std::function<void()>> executionBlocks() const;
    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};

// Starts ready operations in the order they were added, at most `maxConcurrentOperationCount` at a
// time (-1: no limit), on worker threads; the main queue runs them one at a time on the main loop.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    static std::shared_ptr<OperationQueue> create();
    static std::shared_ptr<OperationQueue> mainQueue();
    // The queue running the calling operation; the main queue on the main thread; else null.
    static std::shared_ptr<OperationQueue> currentQueue();

    ~OperationQueue();

    // Raises ns::Exception (InvalidArgumentException) for an operation that is already in a queue,
    // executing or finished.
    void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);
    // The block runs as a block operation of its own. The operation is made only when someone asks
    // for the queue's operations: a block nobody asks about costs no operation object.
    void addOperationWithBlock(std::function<void()> block);

    // Not finished yet, in order; a block added with addOperationWithBlock shows as its operation
    // (one that has started lists no execution blocks).
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;
    void cancelAllOperations();
    // Blocks until every operation has finished (the main loop keeps running on the main thread).
    void waitUntilAllOperationsAreFinished();

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    void setSuspended(bool suspended);  // a suspended queue starts nothing new
    std::string name() const;
    void setName(std::string name);
    WorkerPool::Priority qualityOfService() const;
    void setQualityOfService(WorkerPool::Priority priority);

    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

private:
    struct Private {};

public:
    OperationQueue(Private, bool main);

private:
    struct Entry {
        std::shared_ptr<Operation> operation;  // null for a block nobody asked about
        std::function<void()> block;           // such a block's work
        ObserverToken readyToken;
        ObserverToken finishedToken;
        bool started = false;
    };
    using EntryList = std::list<Entry>;

    bool hasRoomLocked() const KX_REQUIRES(mutex_);
    // Gives a block entry its operation: an observed one when it waits, a running one when it runs.
    static void materializeLocked(Entry& entry, const std::weak_ptr<OperationQueue>& queue);
    // Registers the queue's observers of the entry's operation.
    static void observe(Entry& entry, const std::weak_ptr<OperationQueue>& queue);
    // Starts what there is room for; with `next`, the first block started is left there for the
    // caller to run.
    void schedule(std::optional<EntryList::iterator>* next = nullptr) KX_EXCLUDES(mutex_);
    void launch(const std::shared_ptr<Operation>& operation) KX_EXCLUDES(mutex_);
    void launchBlock(EntryList::iterator entry) KX_EXCLUDES(mutex_);
    void operationFinished(const Operation* operation) KX_EXCLUDES(mutex_);
    // Answers the block to run next on the same thread, when `runNextHere` and the queue starts one.
    std::optional<EntryList::iterator> blockFinished(EntryList::iterator entry, bool runNextHere)
        KX_EXCLUDES(mutex_);

    const bool main_;
    mutable Lock mutex_;
    std::condition_variable_any drained_;
    // Mutable: asking for the operations gives blocks their operation objects.
    mutable EntryList entries_ KX_GUARDED_BY(mutex_);
    int running_ KX_GUARDED_BY(mutex_) = 0;
    int maxConcurrent_ KX_GUARDED_BY(mutex_);
    bool suspended_ KX_GUARDED_BY(mutex_) = false;
    std::string name_ KX_GUARDED_BY(mutex_);
    WorkerPool::Priority qualityOfService_ KX_GUARDED_BY(mutex_) = WorkerPool::Priority::Default;
};

}  // namespace ns
