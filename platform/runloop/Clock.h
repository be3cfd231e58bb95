// ns::Clock: the one clock behind timers, delayed blocks, display links, animations and "now".
#pragma once

namespace ns {

// Real by default. Tests switch to the manual clock and advance it, so that a 120 s timer fires
// without waiting 120 s. Blocking waits (semaphores, conditions, run-until time-outs) stay in real
// time. The clock is the foundation's now source, so ns::Date::now() agrees with it.
class Clock {
public:
    Clock() = delete;

    static double now();  // seconds since 1970
    static bool isManual();

    // Freezes time at the given reading (default: the current real time, in whole seconds); from then
    // on only advance() moves it.
    static void useManualClock();
    static void useManualClock(double startSecondsSince1970);
    static void useRealClock();

    // Manual clock, on the main thread: moves time forward in steps, firing every main-loop timer and
    // delayed block that falls due, in order, each at its own time; then runs what is pending. Other
    // run loops are woken to fire theirs on their own threads. From another thread it only moves time.
    // Real clock: runs the main loop for that many seconds.
    static void advance(double seconds);
};

}  // namespace ns
