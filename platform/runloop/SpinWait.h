// ns::SpinWait: a short, bounded poll before a thread parks, so that work arriving within microseconds
// finds the thread still running instead of waking an idle CPU (on a virtual machine that wake-up
// costs far more than the poll). Adaptive: a thread whose polls keep finding nothing parks at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace ns {

// One waiting thread's state (not shared between threads).
class SpinWait {
public:
    // Long enough to cover a hand-off between two running threads, short enough that an idle process
    // stops using the CPU at once.
    static constexpr std::chrono::microseconds kBound{50};

    // Whether this wait polls before parking: not with a single core (spinning would only delay the
    // thread that brings the work), nor while the thread is skipping polls after misses. After a poll
    // that found nothing, the next waits skip it, twice as many after each further miss (at most 63),
    // so a thread that waits long each time polls at most once in 64 waits.
    bool due() {
        static const bool multiCore = std::thread::hardware_concurrency() > 1;
        if (!multiCore) return false;
        if (skip_ == 0) return true;
        --skip_;
        return false;
    }

    // Polls `arrived` until it holds, kBound passes or `until` comes, giving the CPU to other threads
    // between polls; answers whether it held. `arrived` must read only atomics: the caller holds no
    // lock meanwhile.
    template <class Arrived>
    bool poll(Arrived&& arrived,
              std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) {
        const auto now = std::chrono::steady_clock::now();
        const auto end = until - now < kBound ? until : now + kBound;
        for (;;) {
            if (arrived()) {
                misses_ = 0;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::yield();
        }
        misses_ = std::min(misses_ + 1, kMostMisses);
        skip_ = (1 << misses_) - 1;
        return false;
    }

private:
    static constexpr int kMostMisses = 6;
    int misses_ = 0;  // polls in a row that found nothing
    int skip_ = 0;    // waits left that park without polling
};

}  // namespace ns
