// ns::RunLoop: a thread's event loop: timers, posted blocks, display links and keep-alive ports,
// each attached to a mode; the loop serves what is attached to the mode it runs in.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/runloop/ConditionVariable.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/SpinWait.h"

namespace ns {

class Timer;

// Another library's event loop that the main loop also serves, in its common modes (GLib's main
// context, for the web engine), so that its callbacks arrive on the main thread.
class ForeignEventLoop {
public:
    virtual ~ForeignEventLoop() = default;
    // Runs what is ready, without waiting; true when something ran. Main thread only.
    virtual bool dispatchReady() = 0;
    // Waits for its own events, for wake() or until the time; true when something then ran.
    virtual bool waitAndDispatch(std::chrono::steady_clock::time_point until) = 0;
    // Ends a wait early; any thread.
    virtual void wake() = 0;
};

// Plain literals: threads that still run at exit may read them after static strings are destroyed.
inline constexpr const char* DefaultRunLoopMode = "kCFRunLoopDefaultMode";
// Not a mode of its own: what is attached to it is served in every mode of the loop's common set.
inline constexpr const char* RunLoopCommonModes = "kCFRunLoopCommonModes";

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    // The main thread's loop. The thread that calls this first becomes the main thread. The main loop
    // serves the main queue in its common modes and never runs dry.
    static RunLoop& main();
    // The calling thread's loop, made on first use (the main loop on the main thread).
    static RunLoop& current();
    // The main loop from any thread, without making the caller the main thread (for posting to it).
    static RunLoop& mainLoop();
    // Posts a block to the main loop (common modes) from any thread, without making the caller the
    // main thread. Blocks run in posting order. This is how the main queues reach the main thread.
    static void performOnMain(std::function<void()> block);

    // Makes the main loop serve `events` too, from now to the end of the process (it is never freed).
    static void attachForeignEventLoop(ForeignEventLoop* events);

    // Test and demo drivers, on the main thread. runUntil spins the main loop in the default mode until
    // the condition holds or the real-time time-out passes, and answers the condition; it does not move
    // the manual clock. runUntilIdle runs posted blocks and due timers until none is left.
    static bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    static void runUntilIdle();

    // Work the main loop does once per turn, after serving what was ready and just before it waits
    // (or, under runUntilIdle and the manual clock's advance, once what is due has run): the display
    // pass. Observers run on the main thread in the order added, for the rest of the process.
    static void addBeforeWaitingObserver(std::function<void()> observer);

    // Thread-safe. A timer belongs to one loop; it may be added in several modes.
    void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode);
    // Queues a block to run on this loop's thread when the loop runs in one of the modes; blocks run
    // in posting order. Thread-safe (the platform's perform-on-thread and perform-block).
    void performBlock(std::function<void()> block, const std::string& mode = RunLoopCommonModes);
    void performBlock(std::function<void()> block, std::vector<std::string> modes);
    // A keep-alive port: a mode with a port never runs dry, so run() goes on for ever.
    void addPort(const std::string& mode);
    void removePort(const std::string& mode);
    // Adds a mode to the set that the common modes stand for (the default mode is always in it).
    void addCommonMode(const std::string& mode);
    // The mode of the innermost run of this loop, if it is running.
    std::optional<std::string> currentMode() const;

    // Runs the loop once in the mode: serves due timers and posted blocks, or waits for them until the
    // limit date. Answers false at once when nothing is attached to the mode. Owner thread only.
    // Limit dates are read on the clock: under the manual clock only an advance reaches them.
    bool runMode(const std::string& mode, Date limitDate);
    // Runs in the default mode until the date (or until the mode runs dry).
    void runUntilDate(Date limitDate);
    // Runs in the default mode for as long as it has something attached (for ever with a port).
    void run();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    friend class Clock;
    friend class Timer;
    friend class Thread;
    friend class DisplayLink;

    // Fire dates within this much of now count as due: sums of intervals drift by a few units in the
    // last place at today's dates, and a timer must not miss its step over that.
    static constexpr double kDueSlack = 1e-6;

    enum class Outcome { Handled, TimedOut, Dry };
    using SteadyTime = std::chrono::steady_clock::time_point;

    struct Block {
        std::function<void()> body;
        std::vector<std::string> modes;
    };
    struct TimerEntry {
        std::shared_ptr<Timer> timer;
        std::string mode;
    };

    RunLoop();
    static std::shared_ptr<RunLoop> make();
    static const std::shared_ptr<RunLoop>& mainLoopPtr();
    static bool onMainThread();
    static bool hasMainThread();  // some thread has claimed the main loop
    static std::shared_ptr<RunLoop> currentLoop();
    static void adopt(std::shared_ptr<RunLoop> loop);  // makes `loop` the calling thread's loop
    static void wakeAll();                             // the clock moved

    // Every step below holds `mutex_` only while it looks at the lists, never while user code runs.
    Outcome runOnce(const std::string& mode, std::optional<Date> limit, std::optional<SteadyTime> deadline);
    bool processOnce(const std::string& mode);  // fires due timers, runs posted blocks; false if nothing
    void beforeWaiting();                       // the main loop's before-waiting observers
    void drain(const std::string& mode);        // processOnce until nothing is left, then beforeWaiting
    bool fireOneDueTimer(const std::string& mode, double now);
    std::optional<double> nextFireDate(const std::string& mode) const;
    void removeTimer(const Timer* timer, const std::string* mode);  // all of the timer's modes when null
    void signal();
    void notify();  // wakes the loop's waiter (the condition, or the foreign loop's wait)
    ForeignEventLoop* foreignFor(const std::string& mode) const;  // served in this mode, if any
    std::string effectiveMode() const;  // the current mode, or the default one when not running

    bool isActive(const std::string& attached, const std::string& mode) const KX_REQUIRES(mutex_);
    bool isActiveInAny(const std::vector<std::string>& attached, const std::string& mode) const
        KX_REQUIRES(mutex_);
    bool hasSourcesLocked(const std::string& mode) const KX_REQUIRES(mutex_);
    std::optional<double> nextFireDateLocked(const std::string& mode) const KX_REQUIRES(mutex_);

    // Taken before a timer's own lock where the two nest (the loop looks at its timers' dates).
    mutable Lock mutex_;
    ConditionVariable wake_;
    bool signaled_ KX_GUARDED_BY(mutex_) = false;
    // Set by each wake-up, read without the lock by a loop about to wait; signaled_ stays the truth.
    std::atomic<bool> arrived_{false};
    SpinWait spin_;  // the owner thread's, as are the waits
    std::deque<Block> blocks_ KX_GUARDED_BY(mutex_);
    std::vector<TimerEntry> timers_ KX_GUARDED_BY(mutex_);
    std::map<std::string, int> ports_ KX_GUARDED_BY(mutex_);
    std::set<std::string> commonModes_ KX_GUARDED_BY(mutex_){DefaultRunLoopMode};
    std::vector<std::string> modeStack_ KX_GUARDED_BY(mutex_);
};

}  // namespace ns
