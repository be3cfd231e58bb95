// Real-time waits with a time-out in seconds (dispatch::Forever: no limit).
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace dispatch {

template <class Predicate>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double timeoutSeconds,
             Predicate done) {
    if (std::isinf(timeoutSeconds) && timeoutSeconds > 0) {
        cv.wait(lock, done);
        return true;
    }
    const auto limit = std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0.0);
    return cv.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(limit), done);
}

}  // namespace dispatch
