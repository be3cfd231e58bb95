// NSTimer(QVAddition): block timers on the current run loop and pausing or resuming a timer by
// moving its fire date. The instance operations do nothing on a timer that is no longer valid.
#pragma once

#include <functional>
#include <memory>

#include "platform/runloop/Timer.h"

namespace NSTimer_QVAddition {

using TimerBlock = std::function<void(ns::Timer&)>;

// Schedules a timer on the current run loop in the default mode; each firing runs a copy of the
// block (kept in the timer's user information) with the timer. The run loop owns the timer.
std::shared_ptr<ns::Timer> wy_scheduledTimerWithTimeInterval(double interval, bool repeats, TimerBlock block);
// Runs the block held in the timer's user information, when there is one.
void timeFired(ns::Timer& timer);

void pause(ns::Timer& self);                                    // next fire date: the distant future
void resume(ns::Timer& self);                                   // next fire date: now
void resumeWithTimeInterval(ns::Timer& self, double interval);  // next fire date: now + interval

}  // namespace NSTimer_QVAddition
