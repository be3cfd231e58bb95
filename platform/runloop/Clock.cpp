/*
 * A process-wide clock that reads the wall clock or, once switched to manual, a stored time that
 * moves only through advance(). The atomics let any thread read it without a lock. Every switch or
 * move wakes all run loops so their waits re-check due dates. On the main thread in manual mode,
 * advance steps time from timer to timer, running each one at its own fire date.
 */
#include "platform/runloop/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/foundation/Date.h"
#include "platform/runloop/RunLoop.h"

namespace ns {

namespace {

std::atomic<bool> manual{false};
std::atomic<double> manualNow{0};

double realNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Every reading of now (ns::Date::now() included) goes through the clock.
const bool installed = (setNowSource(&Clock::now), true);

}  // namespace

double Clock::now() {
    return manual.load(std::memory_order_acquire) ? manualNow.load(std::memory_order_acquire) : realNow();
}

bool Clock::isManual() {
    return manual.load(std::memory_order_acquire);
}

void Clock::useManualClock() {
    // Floored to whole seconds.
    useManualClock(std::floor(realNow()));
}

void Clock::useManualClock(double startSecondsSince1970) {
    (void)installed;
    // The time is stored before the flag, so a reader that sees manual true also sees the start
    // time.
    manualNow.store(startSecondsSince1970, std::memory_order_release);
    manual.store(true, std::memory_order_release);
    RunLoop::wakeAll();
}

void Clock::useRealClock() {
    manual.store(false, std::memory_order_release);
    RunLoop::wakeAll();
}

void Clock::advance(double seconds) {
    // Negative and NaN spans become 0.
    if (!(seconds > 0)) seconds = 0;
    // The real clock cannot be moved, so the call waits out the span by running the run loop until
    // the steady clock reaches it.
    if (!isManual()) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            std::chrono::duration<double>(seconds));
        RunLoop::runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
        return;
    }
    const double target = now() + seconds;
    auto moveTo = [](double t) {
        // Never moves the time backwards.
        if (t > manualNow.load(std::memory_order_acquire)) manualNow.store(t, std::memory_order_release);
        RunLoop::wakeAll();
    };
    // Off the main thread, time jumps straight to the target and nothing is run here.
    if (!RunLoop::onMainThread()) {
        moveTo(target);
        return;
    }
    RunLoop& loop = RunLoop::main();
    const std::string mode = loop.effectiveMode();
    // What is due already happens before time moves.
    while (loop.processOnce(mode)) {
    }
    // Moves to each fire date in turn and runs what is due there. For example, advance(5) with a
    // timer at +2 lets that timer see now as +2, not +5. The loop stops when nothing ran.
    for (;;) {
        std::optional<double> next = loop.nextFireDate(mode);
        if (!next || *next > target + RunLoop::kDueSlack) break;
        moveTo(*next);
        if (!loop.processOnce(mode)) break;
    }
    moveTo(target);
    loop.drain(mode);
}

}  // namespace ns
