// Waiting on a cache's background trim under the manual clock.
#pragma once

#include <chrono>
#include <functional>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"

namespace fixtures {

// A trim chain schedules its next pass from whenever the last one ran: on a busy machine that can be
// after the test's own advance, so the clock keeps moving (a few minutes at most) while we wait.
inline bool spinWithTheClockMoving(const std::function<bool()>& done) {
    auto lastStep = std::chrono::steady_clock::now();
    double moved = 0;
    return ns::RunLoop::runUntil(
        [&] {
            if (done()) return true;
            if (moved < 300 && std::chrono::steady_clock::now() - lastStep > std::chrono::milliseconds(500)) {
                ns::Clock::advance(5);
                moved += 5;
                lastStep = std::chrono::steady_clock::now();
            }
            return false;
        },
        testkit::kWait);
}

}  // namespace fixtures
