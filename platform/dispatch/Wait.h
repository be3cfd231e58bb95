// Real-time waits with a time-out in seconds (dispatch::Forever: no limit), written as a loop by the
// caller so that the lock analysis sees the waited-for state read under its lock:
//     const auto deadline = deadlineAfter(timeout);
//     while (!done) if (!waitOnce(cv, locker, deadline)) break;
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>

namespace dispatch {

using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// When a wait of `timeoutSeconds` from now ends; none for a wait without limit.
inline WaitDeadline deadlineAfter(double timeoutSeconds) {
    if (std::isinf(timeoutSeconds) && timeoutSeconds > 0) return std::nullopt;
    const auto limit = std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0.0);
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
}

// One wait on the condition (it may wake spuriously); false once the deadline has passed.
template <class Locker>
bool waitOnce(std::condition_variable_any& cv, Locker& lock, const WaitDeadline& deadline) {
    if (!deadline) {
        cv.wait(lock);
        return true;
    }
    return cv.wait_until(lock, *deadline) == std::cv_status::no_timeout;
}

}  // namespace dispatch
