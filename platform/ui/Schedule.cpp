/*
 * Runs blocks later on the main run loop in its common modes: a one-shot timer for a positive
 * delay, a queued block for the next turn otherwise.
 */
#include "platform/ui/Schedule.h"

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"

namespace ui::schedule {

void after(double seconds, std::function<void()> block) {
    // A zero or negative delay makes no timer.
    if (seconds <= 0) {
        soon(std::move(block));
        return;
    }
    auto timer =
        ns::Timer::timerWithTimeInterval(seconds, false, [block = std::move(block)](ns::Timer&) { block(); });
    ns::RunLoop::main().addTimer(timer, ns::RunLoopCommonModes);
}

void soon(std::function<void()> block) {
    ns::RunLoop::main().performBlock(std::move(block), ns::RunLoopCommonModes);
}

}  // namespace ui::schedule
