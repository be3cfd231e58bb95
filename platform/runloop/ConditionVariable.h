// ns::ConditionVariable: a condition variable for the platform's locks whose notify takes no lock, so
// that a woken thread does not wake only to wait again for a lock its waker still holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "platform/base/ThreadAnnotations.h"

namespace ns {

// Used like std::condition_variable_any with ns::Locker (or any lock with lock()/unlock()): wait with
// the lock held; notify with or without it. Waits may end spuriously, so callers loop on their
// condition. Built on the kernel's wait queue keyed by a counter that every notify moves.
class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // The lock is let go while waiting and held again on return; the lock analysis cannot follow
    // that inside, as it cannot inside the standard library's waits.
    template <class Lockable>
    void wait(Lockable& lock) KX_NO_THREAD_SAFETY_ANALYSIS {
        const std::uint32_t seen = enter();
        lock.unlock();
        park(seen, nullptr);
        leave();
        lock.lock();
    }

    template <class Lockable>
    std::cv_status wait_until(Lockable& lock,
                              std::chrono::steady_clock::time_point until) KX_NO_THREAD_SAFETY_ANALYSIS {
        const std::uint32_t seen = enter();
        lock.unlock();
        const bool timedOut = park(seen, &until);
        leave();
        lock.lock();
        return timedOut ? std::cv_status::timeout : std::cv_status::no_timeout;
    }

    void notify_one() { wake(1); }
    void notify_all() { wake(-1); }

private:
    // Counted before the lock is let go, so that a notify that follows a change under the lock sees
    // the waiter; answers the counter the wait is keyed on.
    std::uint32_t enter() {
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        return sequence_.load(std::memory_order_seq_cst);
    }
    void leave() { waiters_.fetch_sub(1, std::memory_order_relaxed); }
    // Sleeps unless the counter moved since `seen`; true when `until` passed.
    bool park(std::uint32_t seen, const std::chrono::steady_clock::time_point* until);
    void wake(int count);

    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<int> waiters_{0};
};

}  // namespace ns
