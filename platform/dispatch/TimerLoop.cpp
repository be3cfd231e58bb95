/*
 * The run loop that timers wait on: the main loop, or one timer thread shared by every other
 * queue, started on first use and never freed.
 */
#include "platform/dispatch/TimerLoop.h"

#include "platform/runloop/Thread.h"

namespace dispatch {

ns::RunLoop& timerLoop(bool forMainThread) {
    if (forMainThread) return ns::RunLoop::mainLoop();
    static const auto* thread = [] {
        auto* made = new std::shared_ptr<ns::Thread>(ns::Thread::create());
        (*made)->setName("dispatch.timers");
        (*made)->start();
        return made;
    }();
    return (*thread)->runLoop();
}

}  // namespace dispatch
