// dispatch::Queue: the main queue, the global queues by priority, and labelled serial and concurrent
// queues with target queues.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace dispatch {

using Block = std::function<void()>;

// Real-time waits: "for ever".
inline constexpr double Forever = std::numeric_limits<double>::infinity();

enum class Priority { High, Default, Low, Background };

class Queue : public std::enable_shared_from_this<Queue> {
public:
    enum class Attribute { Serial, Concurrent };

    // Serial, drained by the main run loop in its common modes, in posting order.
    static std::shared_ptr<Queue> main();
    // Concurrent, on real worker threads.
    static std::shared_ptr<Queue> global(Priority priority = Priority::Default);
    // A new queue whose work runs on `target` (default: the default-priority global queue); a serial
    // queue runs one block at a time, in order.
    static std::shared_ptr<Queue> create(std::string label, Attribute attribute = Attribute::Serial,
                                         std::shared_ptr<Queue> target = nullptr);
    // The queue whose block is running on this thread; else the main queue on the main thread, else
    // the default global queue. Parts that answer "on the caller's queue" capture this.
    static std::shared_ptr<Queue> current();

    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }
    bool isMain() const;
    bool isSerial() const;  // this queue, or one it targets, runs one block at a time
    std::shared_ptr<Queue> target() const { return target_; }

    void async(Block block);
    // Runs the block and waits for it (real time). A block on a queue that this thread is already
    // running (the main queue on the main thread included) runs at once instead of deadlocking;
    // on a concurrent queue it runs on the calling thread.
    void sync(Block block);
    // Runs the block asynchronously once `seconds` of the clock have passed (ns::Clock: manual
    // clocks move it by advance(); on the main queue it fires in order within the advance).
    void after(double seconds, Block block);

protected:
    Queue(std::string label, std::shared_ptr<Queue> target);
    // Hands a job to the queue; the job itself sets no current queue.
    virtual void enqueue(Block job) = 0;
    virtual bool runsOneAtATime() const = 0;
    static void forward(Queue& target, Block job) { target.enqueue(std::move(job)); }

private:
    friend class TimerSource;
    bool occupiesThisThread() const;
    bool rootIsMain() const;

    const std::string label_;
    const std::shared_ptr<Queue> target_;
};

}  // namespace dispatch
