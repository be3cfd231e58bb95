// What suites use to wait on the main loop: named real-time limits instead of bare numbers, and
// spinUntil, which spins the main loop until a condition holds. A limit is only an upper bound: a
// passing test returns as soon as its condition holds, so the limits are sized for a small machine that
// runs several sanitizer-built suites beside a full build of the tree (seen: a 0.35 s alert taking over
// 10 s to show at a load of five runnable threads per core).
#pragma once

#include <functional>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace testkit {

inline constexpr double kShortWait = 15;  // work on this machine only (the main queue, a worker)
inline constexpr double kWait = 30;       // one exchange with a loopback stand-in server
inline constexpr double kLongWait = 60;   // several exchanges, or a browser-engine page load
inline constexpr double kSlowWait = 90;   // whole flows: sign-in, payment, start-up with its servers

// Spins the main loop (main thread only) until the condition holds or the limit passes; answers the
// condition.
inline bool spinUntil(const std::function<bool()>& condition, double seconds = kLongWait) {
    return ns::RunLoop::runUntil(condition, seconds);
}

// Ends a test's use of the manual clock: lets what falls due within `drain` seconds of clock time
// happen while the test's objects still live (animations end, delayed blocks and timers run), then
// goes back to the real clock, so that nothing the test left on the main loop fires into the next
// test. A fixture that switches to the manual clock calls it from TearDown.
inline void endManualClock(double drain = 120) {
    if (ns::Clock::isManual()) ns::Clock::advance(drain);
    ns::Clock::useRealClock();
}

// The manual clock for a scope: the real clock comes back when it ends, also when a failed
// assertion ends the test early.
class ManualClockScope {
public:
    ManualClockScope() { ns::Clock::useManualClock(); }
    ~ManualClockScope() { ns::Clock::useRealClock(); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
};

}  // namespace testkit
