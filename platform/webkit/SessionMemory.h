// wk::detail session memory: the engine's memory-pressure settings that end a bounded session's
// processes past their bounds (PageLimits.h), and the watch on each session's network process. The
// engine takes a network process's settings from one process-wide setting, read whenever it starts one,
// also anew and unasked after one ended: once a bounded session exists, that setting stands at its
// bound, so that the engine starts the session's network process within it however it comes to; the
// shared session's network process is started before, without it, and again without it as soon as it
// ends (the engine may start it first, and then with the bound: a gap left). The app also reads a bounded
// network process's memory and ends it past the bound. One that ends at its bound loses the session's pages,
// so that the bound is named; one the engine ends for another reason (taken for hung) is started again at
// once, given what the last had (the session's accepted certificates), and its pages go on: a load the
// last was sent is sent again. A session's network process is known by the file only it holds open, so
// that two sessions started again at once do not take each other's. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace wk::detail {

struct MemoryPressureSettingsFree {
    void operator()(WebKitMemoryPressureSettings* settings) const {
        webkit_memory_pressure_settings_free(settings);
    }
};
using MemoryPressureSettings = std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>;

// The engine's network processes this process started, of every session.
std::vector<pid_t> networkProcesses();

// Asks the network process of the session whose data `data` holds for something it answers (starting
// one when none runs), and calls `answered` with its answer: the engine handles a session's requests in
// order, so what it was told before has been taken by then.
void askNetworkProcess(WebKitWebsiteDataManager* data, std::function<void()> answered);

// Settings under which the engine ends a process past `megabytes`, read often enough that a fast
// decoder passes the bound by little.
MemoryPressureSettings memoryBoundSettings(unsigned megabytes);

// The memory bound on one session's network process (none for the shared session), and the watch on
// its end.
class NetworkProcessBound {
public:
    // For the session whose data `data` holds (kept); `megabytes` 0: the engine's own settings.
    NetworkProcessBound(WebKitWebsiteDataManager* data, unsigned megabytes);
    ~NetworkProcessBound();
    NetworkProcessBound(const NetworkProcessBound&) = delete;
    NetworkProcessBound& operator=(const NetworkProcessBound&) = delete;

    unsigned megabytes() const { return megabytes_; }
    // Runs `step` (a step that may start the session's network process: making its context, a view, a
    // load); when the session has no network process watched, its bound is given while the step and a
    // request to the process start one, and the one that answers the request is watched.
    void launchWithin(const std::function<void()>& step);
    // `ended` is called when the watched network process ends at its bound (as its memory read often
    // shows), for as long as it answers true.
    void whenEnded(std::function<bool()> ended);
    // `restore` gives a network process started after the last ended what the last was given (the
    // session's accepted certificates), before the session's pages hear of it.
    void whenStartedAgain(std::function<void()> restore);
    // `replaced` is called once the process started after the last ended has taken what `restore` gave
    // it, for as long as it answers true: a load the last was sent may have been lost with it.
    void whenReplaced(std::function<bool()> replaced);
    // How many processes replaced an ended one so far, each counted once it took what it was given.
    std::uint64_t replacements() const { return replacements_; }
    // Whether the watched process ended and the one that replaces it is not ready yet: not started, or
    // not yet holding what the last was given.
    bool replacing() const;

private:
    static gboolean onEnded(gint fd, GIOCondition, gpointer self);
    static gboolean sample(gpointer self);
    static gboolean startAgain(gpointer self);
    // Starts the session's network process again (and watches it) once the engine knows the last ended.
    void startAgainSoon();
    // A process watched in place of one that ended: given what the last had, then its pages are told.
    void replaced();
    // Watches the session's network process once it answered: the one that keeps the session's data.
    void findProcess();
    void watch(pid_t pid);
    void endWatch();
    // The setting that stands between starts: the smallest bound of the bounded sessions, if any.
    static void restoreStandingSetting();

    WebKitWebsiteDataManager* data_;
    unsigned megabytes_;
    std::filesystem::path hstsStore_;  // open in the session's network process, and no other
    pid_t pid_ = 0;
    int pidfd_ = -1;
    guint source_ = 0;
    guint sampler_ = 0;
    guint starter_ = 0;
    unsigned startTries_ = 0;
    std::int64_t lastBytes_ = 0;  // its own memory at the last reading
    std::vector<std::function<bool()>> listeners_;
    std::function<void()> restore_;
    std::vector<std::function<bool()>> replacedListeners_;
    std::uint64_t watched_ = 0;  // processes watched so far
    std::uint64_t replacements_ = 0;
    bool restoring_ = false;                       // the process watched now is given what the last had
    std::shared_ptr<NetworkProcessBound*> alive_;  // answers find the bound through it, or nothing
};

}  // namespace wk::detail
