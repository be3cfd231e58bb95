// dispatch::Semaphore: a counting semaphore; waits are real time, with or without a time-out.
#pragma once

#include <condition_variable>
#include <memory>

#include "platform/dispatch/Queue.h"
#include "platform/runloop/Lock.h"

namespace dispatch {

class Semaphore {
public:
    explicit Semaphore(long value = 0) : value_(value) {}
    static std::shared_ptr<Semaphore> create(long value = 0) { return std::make_shared<Semaphore>(value); }

    // Takes one unit, waiting for it up to the time-out; false when the time-out passed first. The
    // calling thread blocks, the main thread too (its loop does not run meanwhile).
    bool wait(double timeoutSeconds = Forever);
    // Gives one unit back; true when it woke a waiter.
    bool signal();

private:
    ns::Lock mutex_;
    std::condition_variable_any available_;
    long value_ KX_GUARDED_BY(mutex_);
    long waiters_ KX_GUARDED_BY(mutex_) = 0;
};

}  // namespace dispatch
