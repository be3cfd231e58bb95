// Where dispatch's clock-driven work waits: the main loop for work bound for the main thread, and
// one timer thread's loop for the rest.
#pragma once

#include "platform/runloop/RunLoop.h"

namespace dispatch {

ns::RunLoop& timerLoop(bool forMainThread);

}  // namespace dispatch
