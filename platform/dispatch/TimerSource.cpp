/*
 * Drives a TimerSource from a run-loop timer. setTimer and resume arm an ns::Timer on the main
 * loop or the timer thread. Each firing posts a job to the source's queue, and that job runs the
 * event handler only while the source is live, resumed and not cancelled. All state is under
 * mutex_, and the timer holds only a weak reference, so dropping the source ends firings.
 */
#include "platform/dispatch/TimerSource.h"

#include <cmath>

#include "platform/dispatch/TimerLoop.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/Timer.h"

namespace dispatch {

TimerSource::TimerSource(Private, std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<Queue> queue) {
    return std::make_shared<TimerSource>(Private{}, queue ? std::move(queue) : Queue::global());
}

TimerSource::~TimerSource() {
    if (timer_) timer_->invalidate();
}

void TimerSource::setTimer(double startSeconds, double intervalSeconds, double leewaySeconds) {
    ns::Locker lock(mutex_);
    start_ = std::max(startSeconds, 0.0);
    // Zero, negative, NaN or infinite intervals become 0, which makes the timer fire once; Forever
    // gives 0.
    interval_ = std::isfinite(intervalSeconds) && intervalSeconds > 0 ? intervalSeconds : 0;
    leeway_ = std::max(leewaySeconds, 0.0);
    configured_ = true;
    // A source starts with one suspension, so setTimer alone arms nothing until resume() brings
    // the count to zero.
    if (suspensions_ == 0 && !cancelled_) arm();
}

void TimerSource::setEventHandler(Block handler) {
    ns::Locker lock(mutex_);
    handler_ = std::move(handler);
}

void TimerSource::setCancelHandler(Block handler) {
    ns::Locker lock(mutex_);
    cancelHandler_ = std::move(handler);
}

void TimerSource::resume() {
    ns::Locker lock(mutex_);
    if (cancelled_ || suspensions_ == 0) return;
    // Suspensions nest: two suspends need two resumes. Resumes beyond zero are ignored, and
    // nothing is armed before setTimer.
    if (--suspensions_ > 0 || !configured_) return;
    if (timer_) {
        // A parked timer is moved, not remade: with start 5 and interval 2, the next firing is 2
        // seconds from now; a one-shot timer fires start_ from now.
        timer_->setFireDate(ns::Date{ns::Clock::now() + (interval_ > 0 ? interval_ : start_)});
    } else {
        arm();
    }
}

void TimerSource::suspend() {
    ns::Locker lock(mutex_);
    if (cancelled_ || suspensions_++ > 0) return;
    // Only the first suspension parks the timer far in the future; the check in fire() drops any
    // job already posted.
    if (timer_) timer_->setFireDate(ns::Date::distantFuture());
}

void TimerSource::arm() {
    if (timer_) timer_->invalidate();
    // Weak, so the run loop's timer does not keep the source alive.
    std::weak_ptr<TimerSource> weak = weak_from_this();
    timer_ = ns::Timer::timerWithFireDate(ns::Date{ns::Clock::now() + start_}, interval_, interval_ > 0,
                                          [weak](ns::Timer&) {
                                              if (auto source = weak.lock()) source->fire();
                                          });
    timerLoop(queue_->rootIsMain()).addTimer(timer_, ns::RunLoopCommonModes);
}

void TimerSource::fire() {
    queue_->async([weak = weak_from_this()] {
        auto source = weak.lock();
        if (!source) return;
        Block handler;
        {
            ns::Locker lock(source->mutex_);
            // Checked again on the queue, since cancel or suspend may come after the job was
            // posted. The handler is copied and called outside the lock, so it may call back into
            // the source.
            if (source->cancelled_ || source->suspensions_ > 0) return;
            handler = source->handler_;
        }
        if (handler) handler();
    });
}

void TimerSource::cancel() {
    std::shared_ptr<ns::Timer> timer;
    Block cancelHandler;
    {
        ns::Locker lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Taken out under the lock. The timer is invalidated and the cancel handler posted after
        // the lock is released.
        timer = std::move(timer_);
        cancelHandler = std::move(cancelHandler_);
        handler_ = nullptr;
    }
    if (timer) timer->invalidate();
    if (cancelHandler) queue_->async(std::move(cancelHandler));
}

bool TimerSource::isCancelled() const {
    ns::Locker lock(mutex_);
    return cancelled_;
}

double TimerSource::leeway() const {
    ns::Locker lock(mutex_);
    return leeway_;
}

}  // namespace dispatch
