// When UI work completes: on the main run loop, in its common modes, read on the one clock, so
// that tests advancing a manual clock see animations and transitions end.
#pragma once

#include <functional>

namespace ui::schedule {

// Runs the block on the main loop once `seconds` have passed on the clock (0: the next turn).
void after(double seconds, std::function<void()> block);
// Runs the block on the next turn of the main loop.
void soon(std::function<void()> block);

}  // namespace ui::schedule
