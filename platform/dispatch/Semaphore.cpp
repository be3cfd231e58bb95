/*
 * Counting semaphore on one lock and condition variable: wait sleeps until a unit is free or the
 * deadline passes; signal adds a unit and wakes one sleeper.
 */
#include "platform/dispatch/Semaphore.h"

#include "platform/dispatch/Wait.h"

namespace dispatch {

bool Semaphore::wait(double timeoutSeconds) {
    ns::Locker lock(mutex_);
    ++waiters_;
    const WaitDeadline deadline = deadlineAfter(timeoutSeconds);
    while (value_ <= 0)
        if (!waitOnce(available_, lock, deadline)) break;
    // Checked again after the loop, so a unit that arrives exactly as the time-out hits is still
    // taken.
    const bool taken = value_ > 0;
    --waiters_;
    if (taken) --value_;
    return taken;
}

bool Semaphore::signal() {
    bool woke;
    {
        ns::Locker lock(mutex_);
        ++value_;
        woke = waiters_ > 0;
    }
    available_.notify_one();
    return woke;
}

}  // namespace dispatch
