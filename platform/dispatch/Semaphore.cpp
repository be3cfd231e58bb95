#include "platform/dispatch/Semaphore.h"

#include "platform/dispatch/Wait.h"

namespace dispatch {

bool Semaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    const bool taken = waitFor(available_, lock, timeoutSeconds, [&] { return value_ > 0; });
    --waiters_;
    if (taken) --value_;
    return taken;
}

bool Semaphore::signal() {
    bool woke;
    {
        std::lock_guard lock(mutex_);
        ++value_;
        woke = waiters_ > 0;
    }
    available_.notify_one();
    return woke;
}

}  // namespace dispatch
