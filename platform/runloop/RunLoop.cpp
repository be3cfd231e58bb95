#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/base/NoDestructor.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/Timer.h"

namespace ns {

namespace {

std::once_flag mainClaim;
std::atomic<bool> mainClaimed{false};
std::thread::id mainThreadId;  // written once, before mainClaimed is set

thread_local std::shared_ptr<RunLoop> threadLoop;

std::atomic<ForeignEventLoop*> foreignLoop{nullptr};  // served by the main loop

// Every loop, so that a move of the clock wakes them all to look at their timers.
struct Registry {
    Lock mutex;
    std::vector<std::weak_ptr<RunLoop>> loops KX_GUARDED_BY(mutex);
};
Registry& registry() {
    static kx::NoDestructor<Registry> r;  // outlives threads that are still running at exit
    return *r;
}

// How long one wait may last before the loop looks again (keeps far dates from overflowing).
constexpr std::chrono::hours kLongestWait{1};
// runUntil also looks at its condition this often, for conditions that other threads change
// without waking the main loop.
constexpr std::chrono::milliseconds kConditionPoll{5};

std::vector<std::function<void()>>& beforeWaitingObservers() {
    static kx::NoDestructor<std::vector<std::function<void()>>> observers;  // main thread only
    return *observers;
}

}  // namespace

RunLoop::RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::make() {
    std::shared_ptr<RunLoop> loop(new RunLoop);
    Registry& r = registry();
    Locker lock(r.mutex);
    std::erase_if(r.loops, [](const std::weak_ptr<RunLoop>& w) { return w.expired(); });
    r.loops.push_back(loop);
    return loop;
}

const std::shared_ptr<RunLoop>& RunLoop::mainLoopPtr() {
    static const kx::NoDestructor<std::shared_ptr<RunLoop>> loop([] {
        auto made = make();
        made->addPort(RunLoopCommonModes);  // the main queue's source: the main loop never runs dry
        return made;
    }());
    return *loop;
}

RunLoop& RunLoop::mainLoop() {
    return *mainLoopPtr();
}

bool RunLoop::onMainThread() {
    return mainClaimed.load(std::memory_order_acquire) && mainThreadId == std::this_thread::get_id();
}

bool RunLoop::hasMainThread() {
    return mainClaimed.load(std::memory_order_acquire);
}

RunLoop& RunLoop::main() {
    std::call_once(mainClaim, [] {
        mainThreadId = std::this_thread::get_id();
        mainClaimed.store(true, std::memory_order_release);
    });
    return *mainLoopPtr();
}

std::shared_ptr<RunLoop> RunLoop::currentLoop() {
    if (onMainThread()) return mainLoopPtr();
    if (!threadLoop) threadLoop = make();
    return threadLoop;
}

RunLoop& RunLoop::current() {
    return *currentLoop();
}

void RunLoop::adopt(std::shared_ptr<RunLoop> loop) {
    threadLoop = std::move(loop);
}

void RunLoop::performOnMain(std::function<void()> block) {
    mainLoopPtr()->performBlock(std::move(block), RunLoopCommonModes);
}

void RunLoop::attachForeignEventLoop(ForeignEventLoop* events) {
    foreignLoop.store(events, std::memory_order_release);
    mainLoopPtr()->signal();
}

ForeignEventLoop* RunLoop::foreignFor(const std::string& mode) const {
    if (this != mainLoopPtr().get()) return nullptr;
    ForeignEventLoop* events = foreignLoop.load(std::memory_order_acquire);
    if (!events) return nullptr;
    Locker lock(mutex_);
    return isActive(RunLoopCommonModes, mode) ? events : nullptr;
}

void RunLoop::notify() {
    arrived_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
    ForeignEventLoop* events = foreignLoop.load(std::memory_order_acquire);
    if (events && this == mainLoopPtr().get()) events->wake();
}

void RunLoop::wakeAll() {
    std::vector<std::shared_ptr<RunLoop>> loops;
    {
        Registry& r = registry();
        Locker lock(r.mutex);
        for (const auto& w : r.loops)
            if (auto loop = w.lock()) loops.push_back(std::move(loop));
    }
    for (const auto& loop : loops) loop->signal();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    using namespace std::chrono;
    const auto deadline =
        steady_clock::now() + duration_cast<nanoseconds>(duration<double>(std::max(0.0, timeoutSeconds)));
    if (!onMainThread() && mainClaimed.load(std::memory_order_acquire)) {
        // Another thread cannot spin the main loop; it waits for the condition in real time.
        while (!condition()) {
            if (steady_clock::now() >= deadline) return condition();
            std::this_thread::sleep_for(kConditionPoll);
        }
        return true;
    }
    RunLoop& loop = main();
    while (!condition()) {
        const auto now = steady_clock::now();
        if (now >= deadline) return condition();
        loop.runOnce(DefaultRunLoopMode, std::nullopt, std::min(deadline, now + kConditionPoll));
    }
    return true;
}

void RunLoop::runUntilIdle() {
    RunLoop& loop = main();
    loop.drain(loop.effectiveMode());
}

void RunLoop::addBeforeWaitingObserver(std::function<void()> observer) {
    main();
    if (observer) beforeWaitingObservers().push_back(std::move(observer));
}

void RunLoop::beforeWaiting() {
    if (this != mainLoopPtr().get()) return;
    // By index: an observer may add another.
    auto& observers = beforeWaitingObservers();
    for (std::size_t i = 0; i < observers.size(); ++i) observers[i]();
}

void RunLoop::drain(const std::string& mode) {
    while (processOnce(mode)) {
    }
    beforeWaiting();
    // What the observers started (a refresh that begins once drawn) runs in the same drain.
    while (processOnce(mode)) {
    }
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    if (!timer || !timer->attach(shared_from_this())) return;
    {
        Locker lock(mutex_);
        for (const auto& entry : timers_)
            if (entry.timer == timer && entry.mode == mode) return;
        timers_.push_back({timer, mode});
        signaled_ = true;
    }
    notify();
}

void RunLoop::performBlock(std::function<void()> block, const std::string& mode) {
    performBlock(std::move(block), std::vector<std::string>{mode});
}

void RunLoop::performBlock(std::function<void()> block, std::vector<std::string> modes) {
    if (!block) return;
    {
        Locker lock(mutex_);
        blocks_.push_back({std::move(block), std::move(modes)});
        signaled_ = true;
    }
    notify();
}

void RunLoop::addPort(const std::string& mode) {
    {
        Locker lock(mutex_);
        ++ports_[mode];
        signaled_ = true;
    }
    notify();
}

void RunLoop::removePort(const std::string& mode) {
    Locker lock(mutex_);
    auto it = ports_.find(mode);
    if (it != ports_.end() && --it->second <= 0) ports_.erase(it);
}

void RunLoop::addCommonMode(const std::string& mode) {
    if (mode == RunLoopCommonModes) return;
    {
        Locker lock(mutex_);
        commonModes_.insert(mode);
        signaled_ = true;
    }
    notify();
}

std::optional<std::string> RunLoop::currentMode() const {
    Locker lock(mutex_);
    if (modeStack_.empty()) return std::nullopt;
    return modeStack_.back();
}

std::string RunLoop::effectiveMode() const {
    return currentMode().value_or(DefaultRunLoopMode);
}

bool RunLoop::runMode(const std::string& mode, Date limitDate) {
    return runOnce(mode, limitDate, std::nullopt) != Outcome::Dry;
}

void RunLoop::runUntilDate(Date limitDate) {
    while (Clock::now() < limitDate.secondsSince1970) {
        if (runOnce(DefaultRunLoopMode, limitDate, std::nullopt) == Outcome::Dry) return;
    }
}

void RunLoop::run() {
    while (runOnce(DefaultRunLoopMode, std::nullopt, std::nullopt) != Outcome::Dry) {
    }
}

void RunLoop::signal() {
    {
        Locker lock(mutex_);
        signaled_ = true;
    }
    notify();
}

bool RunLoop::isActive(const std::string& attached, const std::string& mode) const {
    return attached == mode || (attached == RunLoopCommonModes && commonModes_.count(mode) > 0);
}

bool RunLoop::hasSourcesLocked(const std::string& mode) const {
    for (const auto& [portMode, count] : ports_)
        if (count > 0 && isActive(portMode, mode)) return true;
    for (const auto& entry : timers_)
        if (isActive(entry.mode, mode) && entry.timer->isValid()) return true;
    for (const auto& block : blocks_)
        if (isActiveInAny(block.modes, mode)) return true;
    return false;
}

bool RunLoop::isActiveInAny(const std::vector<std::string>& attached, const std::string& mode) const {
    for (const auto& m : attached)
        if (isActive(m, mode)) return true;
    return false;
}

std::optional<double> RunLoop::nextFireDateLocked(const std::string& mode) const {
    std::optional<double> next;
    for (const auto& entry : timers_) {
        if (!isActive(entry.mode, mode)) continue;
        const Timer& t = *entry.timer;
        Locker timerLock(t.mutex_);
        if (!t.valid_ || t.firing_) continue;
        if (!next || t.fireDate_ < *next) next = t.fireDate_;
    }
    return next;
}

std::optional<double> RunLoop::nextFireDate(const std::string& mode) const {
    Locker lock(mutex_);
    return nextFireDateLocked(mode);
}

void RunLoop::removeTimer(const Timer* timer, const std::string* mode) {
    std::vector<TimerEntry> removed;  // released outside the lock: a timer's block may own anything
    {
        Locker lock(mutex_);
        auto keep = std::stable_partition(timers_.begin(), timers_.end(), [&](const TimerEntry& e) {
            return !(e.timer.get() == timer && (!mode || e.mode == *mode));
        });
        std::move(keep, timers_.end(), std::back_inserter(removed));
        timers_.erase(keep, timers_.end());
    }
}

bool RunLoop::fireOneDueTimer(const std::string& mode, double now) {
    std::shared_ptr<Timer> chosen;
    {
        Locker lock(mutex_);
        // A clock set back since the pass read it (the system's, or a test's manual clock put in the
        // past) makes nothing due that is not due by it now; read under the lock that adding a timer
        // takes, so that a timer added after the clock was set back is judged by the clock set back.
        now = std::min(now, Clock::now());
        double best = 0;
        for (const auto& entry : timers_) {
            if (!isActive(entry.mode, mode)) continue;
            const Timer& t = *entry.timer;
            Locker timerLock(t.mutex_);
            if (!t.valid_ || t.firing_ || t.fireDate_ > now + kDueSlack) continue;
            if (!chosen || t.fireDate_ < best) {
                chosen = entry.timer;
                best = t.fireDate_;
            }
        }
    }
    if (!chosen) return false;
    Timer::Block block = chosen->takeForFiring(now, Clock::isManual());
    if (block) block(*chosen);
    if (!chosen->repeats_) chosen->invalidate();
    return true;
}

bool RunLoop::processOnce(const std::string& mode) {
    bool handled = false;
    // Timers due by the reading at the start of the pass. Under the real clock a repeating timer then
    // fires at most once per pass; under the manual clock one fires for each interval that passed.
    const double now = Clock::now();
    while (fireOneDueTimer(mode, now)) handled = true;

    // The blocks posted so far, one at a time from the front, so that a nested run keeps their order.
    std::size_t count = 0;
    {
        Locker lock(mutex_);
        for (const auto& block : blocks_)
            if (isActiveInAny(block.modes, mode)) ++count;
    }
    for (; count > 0; --count) {
        std::function<void()> body;
        {
            Locker lock(mutex_);
            auto it = blocks_.begin();
            while (it != blocks_.end() && !isActiveInAny(it->modes, mode)) ++it;
            if (it == blocks_.end()) break;
            body = std::move(it->body);
            blocks_.erase(it);
        }
        body();
        handled = true;
    }
    return handled;
}

RunLoop::Outcome RunLoop::runOnce(const std::string& requested, std::optional<Date> limit,
                                  std::optional<SteadyTime> deadline) {
    using namespace std::chrono;
    const std::string mode = requested == RunLoopCommonModes ? DefaultRunLoopMode : requested;
    {
        Locker lock(mutex_);
        modeStack_.push_back(mode);
    }
    struct PopMode {
        RunLoop& loop;
        ~PopMode() {
            Locker lock(loop.mutex_);
            loop.modeStack_.pop_back();
        }
    } popMode{*this};

    for (;;) {
        {
            Locker lock(mutex_);
            signaled_ = false;
            arrived_.store(false, std::memory_order_relaxed);
        }
        // Both sources get a turn, so that neither starves the other.
        ForeignEventLoop* foreign = foreignFor(mode);
        bool handled = foreign && foreign->dispatchReady();
        handled = processOnce(mode) || handled;
        if (handled) return Outcome::Handled;
        beforeWaiting();  // posts that it makes set signaled_, so the loop turns again

        Locker lock(mutex_);
        if (!hasSourcesLocked(mode)) return Outcome::Dry;
        if (signaled_) continue;  // something arrived while the pass ran
        const double now = Clock::now();
        if (limit && now >= limit->secondsSince1970) return Outcome::TimedOut;
        const auto steadyNow = steady_clock::now();
        if (deadline && steadyNow >= *deadline) return Outcome::TimedOut;

        SteadyTime until = steadyNow + kLongestWait;
        if (deadline) until = std::min(until, *deadline);
        // Under the manual clock, time moves only when the clock is advanced, which wakes every loop.
        if (!Clock::isManual()) {
            std::optional<double> target = nextFireDateLocked(mode);
            if (limit && (!target || limit->secondsSince1970 < *target)) target = limit->secondsSince1970;
            if (target) {
                const double wait = std::clamp(*target - now, 0.0, 3600.0);
                until = std::min(until, steadyNow + duration_cast<nanoseconds>(duration<double>(wait)));
            }
        }
        if (foreign) {
            // A post after this point wakes the foreign wait (notify), so none is missed.
            lock.unlock();
            if (foreign->waitAndDispatch(until)) return Outcome::Handled;
            continue;
        }
        if (!signaled_ && spin_.due()) {
            // A block posted within microseconds finds this thread still running.
            lock.unlock();
            spin_.poll([this] { return arrived_.load(std::memory_order_relaxed); }, until);
            lock.lock();
        }
        // Waits written out rather than with a predicate, so that the lock analysis sees signaled_ read
        // under the lock.
        while (!signaled_)
            if (wake_.wait_until(lock, until) == std::cv_status::timeout) break;
    }
}

}  // namespace ns
