// dispatch::TimerSource: a timer that runs its handler on a queue, on the one clock (ns::Clock).
#pragma once

#include <memory>

#include "platform/dispatch/Queue.h"
#include "platform/runloop/Lock.h"

namespace ns {
class Timer;
}

namespace dispatch {

// Made suspended: set the timer and the handler, then resume(). Each firing runs the handler on the
// queue; under the manual clock each elapsed interval fires once. Dropping the last reference
// stops it, as cancel() does (without the cancel handler).
class TimerSource : public std::enable_shared_from_this<TimerSource> {
public:
    static std::shared_ptr<TimerSource> create(std::shared_ptr<Queue> queue);
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // First firing `startSeconds` from now, then every `intervalSeconds` (0 or Forever: only once).
    // The leeway is kept for callers; firing ignores it.
    void setTimer(double startSeconds, double intervalSeconds, double leewaySeconds = 0);
    void setEventHandler(Block handler);
    void setCancelHandler(Block handler);
    void resume();
    void suspend();  // no firings until resumed; resuming goes on one interval later
    // No firing after this returns (a handler already queued does not run); the cancel handler runs
    // on the queue.
    void cancel();
    bool isCancelled() const;
    double leeway() const;

private:
    struct Private {};

public:
    TimerSource(Private, std::shared_ptr<Queue> queue);

private:
    void arm() KX_REQUIRES(mutex_);  // (re)makes the timer while resumed
    void fire();

    const std::shared_ptr<Queue> queue_;
    // Held while the timer is re-armed: taken before the timer's loop's and the timer's own locks.
    mutable ns::Lock mutex_;
    std::shared_ptr<ns::Timer> timer_ KX_GUARDED_BY(mutex_);
    Block handler_ KX_GUARDED_BY(mutex_);
    Block cancelHandler_ KX_GUARDED_BY(mutex_);
    double start_ KX_GUARDED_BY(mutex_) = 0;
    double interval_ KX_GUARDED_BY(mutex_) = 0;
    double leeway_ KX_GUARDED_BY(mutex_) = 0;
    bool configured_ KX_GUARDED_BY(mutex_) = false;
    int suspensions_ KX_GUARDED_BY(mutex_) = 1;
    bool cancelled_ KX_GUARDED_BY(mutex_) = false;
};

}  // namespace dispatch
