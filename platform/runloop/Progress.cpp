/*
 * Keeps a unit count pair and cancel/pause flags under one mutex, read and written by the
 * accessors below. Each change takes the lock only to swap values, then reports the change through
 * didChangeValue and runs any handler after unlocking. Both count setters funnel into setCounts,
 * which also reports the derived fraction. Cancel, pause and resume flip their flag once and run
 * the handler copied under the lock.
 */
#include "platform/runloop/Progress.h"

namespace ns {

std::shared_ptr<Progress> Progress::progressWithTotalUnitCount(std::int64_t total) {
    auto progress = std::make_shared<Progress>();
    // Holding the lock lets the guarded-by analysis accept the writes.
    ns::Locker lock(progress->mutex_);  // not shared yet, but the analysis cannot know
    progress->total_ = total;
    return progress;
}

std::int64_t Progress::totalUnitCount() const {
    ns::Locker lock(mutex_);
    return total_;
}

std::int64_t Progress::completedUnitCount() const {
    ns::Locker lock(mutex_);
    return completed_;
}

void Progress::setTotalUnitCount(std::int64_t total) {
    // The other count is read under its own lock before setCounts takes the lock again to replace
    // both.
    setCounts(total, completedUnitCount());
}

void Progress::setCompletedUnitCount(std::int64_t completed) {
    setCounts(totalUnitCount(), completed);
}

// Old values and both fractions are read under the same lock as the write, so each reported pair
// matches one state; notifications run unlocked so observers may call the locking getters.
void Progress::setCounts(std::int64_t total, std::int64_t completed) {
    std::int64_t oldTotal, oldCompleted;
    double oldFraction, newFraction;
    {
        ns::Locker lock(mutex_);
        oldTotal = total_;
        oldCompleted = completed_;
        oldFraction = fractionLocked();
        total_ = total;
        completed_ = completed;
        newFraction = fractionLocked();
    }
    if (oldTotal != total) didChangeValue("totalUnitCount", Value(oldTotal), Value(total));
    if (oldCompleted != completed)
        didChangeValue("completedUnitCount", Value(oldCompleted), Value(completed));
    // Reported on every call, even when the fraction is unchanged (for example both counts
    // doubled).
    didChangeValue("fractionCompleted", Value(oldFraction), Value(newFraction));
}

double Progress::fractionLocked() const {
    // Total 4 and completed 1 give 0.25; a total of 0 or -1, or a completed count of -1, gives 0.
    if (total_ <= 0 || completed_ < 0) return 0;
    return static_cast<double>(completed_) / static_cast<double>(total_);
}

double Progress::fractionCompleted() const {
    ns::Locker lock(mutex_);
    return fractionLocked();
}

bool Progress::isIndeterminate() const {
    ns::Locker lock(mutex_);
    return total_ < 0 || completed_ < 0;
}

bool Progress::isCancellable() const {
    ns::Locker lock(mutex_);
    return cancellable_;
}

void Progress::setCancellable(bool cancellable) {
    ns::Locker lock(mutex_);
    cancellable_ = cancellable;
}

bool Progress::isPausable() const {
    ns::Locker lock(mutex_);
    return pausable_;
}

void Progress::setPausable(bool pausable) {
    ns::Locker lock(mutex_);
    pausable_ = pausable;
}

bool Progress::isCancelled() const {
    ns::Locker lock(mutex_);
    return cancelled_;
}

bool Progress::isPaused() const {
    ns::Locker lock(mutex_);
    return paused_;
}

void Progress::cancel() {
    std::function<void()> handler;
    {
        ns::Locker lock(mutex_);
        // A repeated cancel returns here, so the notification and handler run only once.
        if (cancelled_) return;
        cancelled_ = true;
        // Copied so the handler runs after unlocking and may call back into this object.
        handler = cancellationHandler_;
    }
    didChangeValue("cancelled", false, true);
    if (handler) handler();
}

void Progress::pause() {
    std::function<void()> handler;
    {
        ns::Locker lock(mutex_);
        if (paused_) return;
        paused_ = true;
        handler = pausingHandler_;
    }
    didChangeValue("paused", false, true);
    if (handler) handler();
}

void Progress::resume() {
    std::function<void()> handler;
    {
        ns::Locker lock(mutex_);
        if (!paused_) return;
        paused_ = false;
        handler = resumingHandler_;
    }
    didChangeValue("paused", true, false);
    if (handler) handler();
}

void Progress::setCancellationHandler(std::function<void()> handler) {
    bool runNow;
    {
        ns::Locker lock(mutex_);
        cancellationHandler_ = handler;
        runNow = cancelled_;
    }
    // A handler set after the cancel runs at once, on the setting thread.
    if (runNow && handler) handler();
}

void Progress::setPausingHandler(std::function<void()> handler) {
    ns::Locker lock(mutex_);
    pausingHandler_ = std::move(handler);
}

void Progress::setResumingHandler(std::function<void()> handler) {
    ns::Locker lock(mutex_);
    resumingHandler_ = std::move(handler);
}

Value Progress::valueForKey(std::string_view keyPath) const {
    if (keyPath == "totalUnitCount") return Value(totalUnitCount());
    if (keyPath == "completedUnitCount") return Value(completedUnitCount());
    if (keyPath == "fractionCompleted") return fractionCompleted();
    if (keyPath == "cancelled") return isCancelled();
    if (keyPath == "paused") return isPaused();
    // Keys other than the five above answer an empty Value.
    return {};
}

}  // namespace ns
