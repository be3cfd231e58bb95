/*
 * Frames come from a repeating Timer of kFrameDuration, made on the first addToRunLoop. Its block
 * holds the link only weakly, so dropping the last reference ends the frames, and the destructor
 * invalidates the timer. Pausing moves the timer's fire date to the distant future instead of
 * removing it. State is read or swapped under mutex_, and the Timer, the RunLoop and the callback
 * are called only after the lock is let go.
 */
#include "platform/runloop/DisplayLink.h"

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"

namespace ns {

DisplayLink::DisplayLink(Private, Callback callback) : callback_(std::move(callback)) {}

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithCallback(Callback callback) {
    return std::make_shared<DisplayLink>(Private{}, std::move(callback));
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::addToRunLoop(RunLoop& loop, const std::string& mode) {
    std::shared_ptr<Timer> timer;
    {
        ns::Locker lock(mutex_);
        // An invalidated link never makes a timer again.
        if (invalidated_) return;
        if (!timer_) {
            std::weak_ptr<DisplayLink> weak = weak_from_this();
            timer_ = Timer::timerWithTimeInterval(kFrameDuration, true, [weak](Timer&) {
                if (auto link = weak.lock()) link->frame();
            });
            // A link paused before it was first added starts with its new timer parked.
            if (paused_) timer_->setFireDate(Date::distantFuture());
        }
        timer = timer_;
    }
    loop.addTimer(timer, mode);
}

void DisplayLink::removeFromRunLoop(RunLoop& loop, const std::string& mode) {
    std::shared_ptr<Timer> timer;
    {
        ns::Locker lock(mutex_);
        timer = timer_;
    }
    if (timer) loop.removeTimer(timer.get(), &mode);
}

void DisplayLink::invalidate() {
    std::shared_ptr<Timer> timer;
    {
        ns::Locker lock(mutex_);
        invalidated_ = true;
        callback_ = nullptr;
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
}

bool DisplayLink::isPaused() const {
    ns::Locker lock(mutex_);
    return paused_;
}

void DisplayLink::setPaused(bool paused) {
    std::shared_ptr<Timer> timer;
    {
        ns::Locker lock(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
        timer = timer_;
    }
    // Resuming sets the next frame one frame from now; e.g. now 100.0 gives about 100.0167.
    if (timer) timer->setFireDate(paused ? Date::distantFuture() : Date{Clock::now() + kFrameDuration});
}

double DisplayLink::timestamp() const {
    ns::Locker lock(mutex_);
    return timestamp_;
}

double DisplayLink::targetTimestamp() const {
    ns::Locker lock(mutex_);
    return timer_ ? timer_->fireDate().secondsSince1970 : Clock::now() + kFrameDuration;
}

void DisplayLink::frame() {
    Callback callback;
    {
        ns::Locker lock(mutex_);
        // A frame that fires after a pause or an invalidate is dropped here.
        if (paused_ || invalidated_) return;
        timestamp_ = Clock::now();
        callback = callback_;
    }
    if (callback) callback(*this);
}

}  // namespace ns
