/*
 * Sleeps and wakes on a Linux futex keyed by the sequence_ counter. A waiter notes the counter in
 * enter(), and the kernel puts it to sleep only while the word still holds that value. So a notify
 * that bumps the counter between the unlock and park() makes the wait return at once instead of
 * being lost.
 */
#include "platform/runloop/ConditionVariable.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace ns {

namespace {

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout,
           std::uint32_t mask) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value,
                   timeout, nullptr, mask);
}

}  // namespace

bool ConditionVariable::park(std::uint32_t seen, const std::chrono::steady_clock::time_point* until) {
    using namespace std::chrono;
    if (!until) {
        futex(sequence_, FUTEX_WAIT, seen, nullptr, 0);
        return false;
    }
    // steady_clock is CLOCK_MONOTONIC, the clock an absolute FUTEX_WAIT_BITSET deadline is read on.
    const auto sinceBoot = until->time_since_epoch();
    // A deadline already past is a time-out, with no system call.
    if (sinceBoot <= steady_clock::now().time_since_epoch()) return true;
    const auto secs = duration_cast<seconds>(sinceBoot);
    const timespec deadline{static_cast<time_t>(secs.count()),
                            static_cast<long>(duration_cast<nanoseconds>(sinceBoot - secs).count())};
    // Only ETIMEDOUT is a time-out; a wake, a moved counter or a signal answer false, and the
    // caller rechecks its condition.
    return futex(sequence_, FUTEX_WAIT_BITSET, seen, &deadline, FUTEX_BITSET_MATCH_ANY) == -1 &&
           errno == ETIMEDOUT;
}

void ConditionVariable::wake(int count) {
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) == 0) return;  // nobody to wake: no system call
    futex(sequence_, FUTEX_WAKE, count < 0 ? INT_MAX : static_cast<std::uint32_t>(count), nullptr, 0);
}

}  // namespace ns
