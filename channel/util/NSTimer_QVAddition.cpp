/*
 * Block timers: the block is boxed in a holder object kept in the timer's user information, and
 * timeFired unboxes it and runs it on each firing. pause and resume work by moving the fire date,
 * not by invalidating the timer, so a paused timer can be resumed later.
 */
#include "channel/util/NSTimer_QVAddition.h"

namespace NSTimer_QVAddition {
namespace {

// The user information that carries a timer's block.
class TimerBlockHolder : public ns::Object {
public:
    explicit TimerBlockHolder(TimerBlock block) : block(std::move(block)) {}
    TimerBlock block;
};

}  // namespace

std::shared_ptr<ns::Timer> wy_scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                             TimerBlock block) {
    auto holder = std::make_shared<TimerBlockHolder>(std::move(block));
    return ns::Timer::scheduledTimerWithTimeInterval(interval, repeats, timeFired,
                                                     ns::Value(std::shared_ptr<ns::Object>(holder)));
}

void timeFired(ns::Timer& timer) {
    // User information that is not a holder, or a holder whose block is empty, makes the firing do
    // nothing.
    if (auto holder = timer.userInfo().objectAs<TimerBlockHolder>()) {
        if (holder->block) holder->block(timer);
    }
}

void pause(ns::Timer& self) {
    if (self.isValid()) self.setFireDate(ns::Date::distantFuture());
}

void resume(ns::Timer& self) {
    if (self.isValid()) self.setFireDate(ns::Date::now());
}

void resumeWithTimeInterval(ns::Timer& self, double interval) {
    if (self.isValid()) self.setFireDate(ns::Date::now().addingSeconds(interval));
}

}  // namespace NSTimer_QVAddition
