/*
 * Keeps a timer's schedule and block under its own lock, for a run loop to fire. A loop attaches
 * the timer, then calls takeForFiring when it is due. That call advances a repeating timer's fire
 * date, or marks a one-shot as firing, and returns the block to run outside the lock. invalidate
 * clears the block and asks the loop to remove the timer; fire runs the block directly and
 * invalidates a one-shot afterwards.
 */
#include "platform/runloop/Timer.h"

#include <cmath>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace ns {

namespace {

// The platform's floor for a repeating interval (0.1 ms): a zero interval would never let go.
constexpr double kShortestInterval = 0.0001;

}  // namespace

Timer::Timer(Private, Date fireDate, double interval, bool repeats, Block block, Value userInfo)
    : fireDate_(fireDate.secondsSince1970),
      anchor_(fireDate.secondsSince1970),
      interval_(repeats ? std::max(interval, kShortestInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::move(block)),
      userInfo_(std::move(userInfo)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timerWithFireDate(Date fireDate, double interval, bool repeats, Block block,
                                                Value userInfo) {
    return std::make_shared<Timer>(Private{}, fireDate, interval, repeats, std::move(block),
                                   std::move(userInfo));
}

std::shared_ptr<Timer> Timer::timerWithTimeInterval(double interval, bool repeats, Block block,
                                                    Value userInfo) {
    // Clamped here too so that the first fire date, now plus the interval, agrees with the
    // interval the constructor keeps.
    if (repeats) interval = std::max(interval, kShortestInterval);
    return timerWithFireDate(Date{Clock::now() + std::max(interval, 0.0)}, interval, repeats,
                             std::move(block), std::move(userInfo));
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block,
                                                             Value userInfo) {
    auto timer = timerWithTimeInterval(interval, repeats, std::move(block), std::move(userInfo));
    RunLoop::current().addTimer(timer, DefaultRunLoopMode);
    return timer;
}

void Timer::fire() {
    Block block;
    {
        Locker lock(mutex_);
        if (!valid_) return;
        // The block is copied out and run without the lock, so calls from the block back into the
        // timer, which take the same lock, do not block.
        block = block_;
    }
    if (block) block(*this);
    // repeats_ never changes after construction, so it is read without the lock.
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    Block released;  // destroyed after the loop let go, outside every lock
    std::shared_ptr<RunLoop> loop;
    {
        Locker lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        firing_ = false;
        released = std::move(block_);
        block_ = nullptr;
        loop = loop_.lock();
    }
    // Told outside the timer's lock, because where the two nest the loop's lock is taken before
    // the timer's.
    if (loop) loop->removeTimer(this, nullptr);
}

bool Timer::isValid() const {
    Locker lock(mutex_);
    return valid_;
}

Date Timer::fireDate() const {
    Locker lock(mutex_);
    return Date{fireDate_};
}

void Timer::setFireDate(Date date) {
    std::shared_ptr<RunLoop> loop;
    {
        Locker lock(mutex_);
        if (!valid_) return;
        setFireDateLocked(date.secondsSince1970);
        loop = loop_.lock();
    }
    // Wakes the loop so its next wait accounts for the new date.
    if (loop) loop->signal();
}

void Timer::setFireDateLocked(double date) {
    fireDate_ = date;
    anchor_ = date;
    // With the count reset, a repeating timer's next firing after this date is the date plus one
    // interval.
    firings_ = 0;
}

double Timer::timeInterval() const {
    return repeats_ ? interval_ : 0;
}

double Timer::tolerance() const {
    Locker lock(mutex_);
    return tolerance_;
}

void Timer::setTolerance(double tolerance) {
    Locker lock(mutex_);
    tolerance_ = std::max(tolerance, 0.0);
}

bool Timer::attach(const std::shared_ptr<RunLoop>& loop) {
    Locker lock(mutex_);
    if (!valid_) return false;
    auto current = loop_.lock();
    // Attaching again to the same loop succeeds; once that loop is gone the weak pointer is empty
    // and another loop may take the timer.
    if (current && current != loop) return false;
    loop_ = loop;
    return true;
}

Timer::Block Timer::takeForFiring(double now, bool manualClock) {
    Locker lock(mutex_);
    // Empty for an invalid timer or a one-shot whose block is already running, so a loop cannot
    // start it twice.
    if (!valid_ || firing_) return nullptr;
    if (repeats_) {
        ++firings_;
        double next = anchor_ + static_cast<double>(firings_) * interval_;
        if (!manualClock && next <= now) {
            // Under the real clock this jumps to the first multiple after now: anchor 0, interval
            // 1, now 3.5 gives floor(3.5) + 1 = 4, so the next firing is at 4. Under the manual
            // clock the date moves one interval at a time, so each elapsed interval fires.
            firings_ = static_cast<long long>(std::floor((now - anchor_) / interval_)) + 1;
            next = anchor_ + static_cast<double>(firings_) * interval_;
        }
        fireDate_ = next;
    } else {
        firing_ = true;
    }
    return block_;
}

}  // namespace ns
