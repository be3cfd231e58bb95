// ns::Timer: a one-shot or repeating timer on a run loop, read on the one clock (ns::Clock).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Lock.h"

namespace ns {

class RunLoop;

// The run loop owns a scheduled timer until it is invalidated; invalidating also releases the block
// (and the target it holds). A repeating timer fires again one interval after its fire date; under the
// real clock missed firings are skipped, under the manual clock each elapsed interval fires.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // A timer not yet on a loop, first firing one interval from now (or at `fireDate`).
    static std::shared_ptr<Timer> timerWithTimeInterval(double interval, bool repeats, Block block,
                                                        Value userInfo = {});
    static std::shared_ptr<Timer> timerWithFireDate(Date fireDate, double interval, bool repeats, Block block,
                                                    Value userInfo = {});
    // Made and added to the current thread's loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block,
                                                                 Value userInfo = {});

    // Target-action forms: the timer holds the target until it is invalidated; the action is a member
    // function taking the timer, or nothing.
    template <class T, class Action>
    static std::shared_ptr<Timer> timerWithTimeInterval(double interval, std::shared_ptr<T> target,
                                                        Action action, Value userInfo, bool repeats) {
        return timerWithTimeInterval(interval, repeats, bind(std::move(target), action), std::move(userInfo));
    }
    template <class T, class Action>
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double interval, std::shared_ptr<T> target,
                                                                 Action action, Value userInfo,
                                                                 bool repeats) {
        return scheduledTimerWithTimeInterval(interval, repeats, bind(std::move(target), action),
                                              std::move(userInfo));
    }

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the action now on the calling thread; a one-shot timer is then invalidated.
    void fire();
    void invalidate();  // any thread
    bool isValid() const;

    Date fireDate() const;
    // Moves the next firing (the distant future pauses the timer); a repeating timer goes on at its
    // own interval from this date.
    void setFireDate(Date date);
    double timeInterval() const;  // 0 for a one-shot timer
    double tolerance() const;     // kept for callers; firing ignores it
    void setTolerance(double tolerance);
    const Value& userInfo() const { return userInfo_; }

private:
    friend class RunLoop;
    struct Private {};

public:
    Timer(Private, Date fireDate, double interval, bool repeats, Block block, Value userInfo);

private:
    template <class T, class Action>
    static Block bind(std::shared_ptr<T> target, Action action) {
        return [target = std::move(target), action](Timer& timer) {
            if constexpr (std::is_invocable_v<Action, T*, Timer&>) {
                std::invoke(action, target.get(), timer);
            } else {
                std::invoke(action, target.get());
            }
        };
    }

    // Called by the loop that fires it: moves the fire date on (or marks a one-shot timer as firing)
    // and answers the block to run, empty when the timer is no longer due.
    Block takeForFiring(double now, bool manualClock);
    bool attach(const std::shared_ptr<RunLoop>& loop);  // false when invalid or on another loop
    void setFireDateLocked(double date) KX_REQUIRES(mutex_);

    // Taken after the loop's lock where the two nest.
    mutable Lock mutex_;
    double fireDate_ KX_GUARDED_BY(mutex_);
    double anchor_ KX_GUARDED_BY(mutex_);  // a repeating timer fires at anchor_ + n * interval_
    long long firings_ KX_GUARDED_BY(mutex_) = 0;
    double interval_;
    bool repeats_;
    bool valid_ KX_GUARDED_BY(mutex_) = true;
    bool firing_ KX_GUARDED_BY(mutex_) = false;  // a one-shot timer whose block is running
    double tolerance_ KX_GUARDED_BY(mutex_) = 0;
    Block block_ KX_GUARDED_BY(mutex_);
    const Value userInfo_;
    std::weak_ptr<RunLoop> loop_ KX_GUARDED_BY(mutex_);
};

}  // namespace ns
