#include "platform/webkit/SessionMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "platform/foundation/Log.h"

namespace wk::detail {

namespace {

// How often the engine reads a bounded process's memory: a decoder that inflates a few hundred MB a
// second passes the bound by a few tens of MB before the engine sees it.
constexpr double kMemoryPollSeconds = 0.05;

// The file by which a session's network process is known: the engine's store of the hosts that asked for
// HTTPS only, which the process opens in the session's cache folder as it starts, and keeps open.
std::filesystem::path hstsStoreOf(WebKitWebsiteDataManager* data) {
    const char* folder = webkit_website_data_manager_get_base_cache_directory(data);
    return folder ? std::filesystem::weakly_canonical(std::filesystem::path(folder) / "hsts-storage.sqlite")
                  : std::filesystem::path();
}

// The text of a process's file under /proc; what was read when the process ends meanwhile (the file then
// fails to read), which the C++ streams would report by throwing.
std::string processFile(pid_t pid, const char* name) {
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(fd);
    return text;
}

// The network process that holds `file` open; 0 when none does.
pid_t processHolding(const std::filesystem::path& file) {
    if (file.empty()) return 0;
    for (const pid_t pid : networkProcesses()) {
        std::error_code error;
        // Without exceptions: the process may end while its descriptors are read.
        for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
             !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd->path(), unreadable) == file) return pid;
        }
    }
    return 0;
}

// How often a bounded network process's memory is read: to end it past its bound when the engine's own
// reading comes late, and to tell an end at its bound from another (the engine ends a network process
// it takes for hung, and starts another).
constexpr guint kSampleMilliseconds = 50;

// The memory a process holds now of its own (its allocations and the shared buffers it fills, not the
// files it maps), in bytes; 0 when gone.
std::int64_t ownBytes(pid_t pid) {
    std::istringstream status(processFile(pid, "status"));
    std::int64_t bytes = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssShmem:", 0) == 0)
            bytes += std::atoll(line.c_str() + line.find(':') + 1) * 1024;
    return bytes;
}

// The sessions' bounds alive (the engine keeps its sessions for the process's life).
std::vector<NetworkProcessBound*>& bounds() {
    static auto* all = new std::vector<NetworkProcessBound*>;
    return *all;
}

}  // namespace

// Known by their names as the kernel cuts them; their parent is this process, whichever of its threads
// started them.
std::vector<pid_t> networkProcesses() {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = processFile(pid, "stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self && stat.compare(open + 1, close - open - 1, "WebKitNetworkPr") == 0)
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

void askNetworkProcess(WebKitWebsiteDataManager* data, std::function<void()> answered) {
    webkit_website_data_manager_fetch(
        data, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer pending) {
            GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                                    result, nullptr);
            g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(pending));
            (*call)();
        },
        new std::function<void()>(std::move(answered)));
}

MemoryPressureSettings memoryBoundSettings(unsigned megabytes) {
    MemoryPressureSettings settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), megabytes);
    // Memory is released from a third of the bound on, and the process ends at the bound itself.
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), kMemoryPollSeconds);
    return settings;
}

NetworkProcessBound::NetworkProcessBound(WebKitWebsiteDataManager* data, unsigned megabytes)
    : data_(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(data))),
      megabytes_(megabytes),
      hstsStore_(hstsStoreOf(data)),
      alive_(std::make_shared<NetworkProcessBound*>(this)) {
    bounds().push_back(this);
}

NetworkProcessBound::~NetworkProcessBound() {
    *alive_ = nullptr;
    std::erase(bounds(), this);
    if (starter_) g_source_remove(starter_);
    endWatch();
    g_object_unref(data_);
    restoreStandingSetting();
}

void NetworkProcessBound::restoreStandingSetting() {
    unsigned smallest = 0;
    for (const NetworkProcessBound* bound : bounds())
        if (bound->megabytes_ && (!smallest || bound->megabytes_ < smallest)) smallest = bound->megabytes_;
    webkit_website_data_manager_set_memory_pressure_settings(smallest ? memoryBoundSettings(smallest).get()
                                                                      : nullptr);
}

void NetworkProcessBound::launchWithin(const std::function<void()>& step) {
    if (pidfd_ >= 0) return step();
    webkit_website_data_manager_set_memory_pressure_settings(
        megabytes_ ? memoryBoundSettings(megabytes_).get() : nullptr);
    step();
    // Asks the session's network process for something, so that it starts now if the step did not; by
    // its answer it keeps the session's data, and is known by it.
    askNetworkProcess(data_, [alive = std::weak_ptr<NetworkProcessBound*>(alive_)] {
        auto bound = alive.lock();
        if (bound && *bound) (*bound)->findProcess();
    });
    restoreStandingSetting();
}

void NetworkProcessBound::findProcess() {
    if (pidfd_ >= 0) return;
    if (const pid_t pid = processHolding(hstsStore_)) return watch(pid);
    // Asked again while another is being started.
    if (!starter_) ns::Log("wk: a session's network process was not found; its end is not watched");
}

void NetworkProcessBound::whenEnded(std::function<bool()> ended) {
    listeners_.push_back(std::move(ended));
}

void NetworkProcessBound::whenStartedAgain(std::function<void()> restore) {
    restore_ = std::move(restore);
}

void NetworkProcessBound::whenReplaced(std::function<bool()> replaced) {
    replacedListeners_.push_back(std::move(replaced));
}

bool NetworkProcessBound::replacing() const {
    if (restoring_) return true;
    if (pidfd_ < 0) return starter_ != 0;
    pollfd end{pidfd_, POLLIN, 0};
    return ::poll(&end, 1, 0) > 0;
}

void NetworkProcessBound::replaced() {
    if (restore_) restore_();
    restoring_ = true;
    // Answered once the process took what it was given before.
    askNetworkProcess(data_, [alive = std::weak_ptr<NetworkProcessBound*>(alive_), process = watched_] {
        auto bound = alive.lock();
        // Not when the process ended before it answered: the next one watched is given it all again.
        if (!bound || !*bound || (*bound)->watched_ != process || !(*bound)->pid_) return;
        NetworkProcessBound& self = **bound;
        self.restoring_ = false;
        ++self.replacements_;
        // A listener may add another (a page made in answer).
        std::vector<std::function<bool()>> listeners = std::exchange(self.replacedListeners_, {});
        std::erase_if(listeners, [](const std::function<bool()>& replaced) { return !replaced(); });
        self.replacedListeners_.insert(self.replacedListeners_.begin(), listeners.begin(), listeners.end());
    });
}

void NetworkProcessBound::watch(pid_t pid) {
    pid_ = pid;
    if (watched_++ > 0) replaced();
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // the C library declares it for C only
    if (pidfd_ < 0) {
        ns::Log("wk: a session's network process cannot be watched: " + std::to_string(errno));
        return;
    }
    // Before the engine's own news of the end, which may have it start the process anew.
    source_ =
        g_unix_fd_add_full(G_PRIORITY_HIGH, pidfd_, G_IO_IN, &NetworkProcessBound::onEnded, this, nullptr);
    // Read beside the engine's own flow of messages, which may keep the main loop busy.
    if (megabytes_)
        sampler_ = g_timeout_add_full(G_PRIORITY_HIGH, kSampleMilliseconds, &NetworkProcessBound::sample,
                                      this, nullptr);
}

gboolean NetworkProcessBound::sample(gpointer data) {
    auto* self = static_cast<NetworkProcessBound*>(data);
    // A process that ended (and is not yet reaped) reads as holding nothing: its last reading stands.
    if (const std::int64_t held = ownBytes(self->pid_)) self->lastBytes_ = held;
    // The engine reads it on the process's own main thread, which a flood of data can keep busy for
    // seconds on a loaded machine: past the bound by this reading, it ends here.
    if (self->lastBytes_ > std::int64_t(self->megabytes_) << 20 &&
        ::syscall(SYS_pidfd_send_signal, self->pidfd_, SIGKILL, nullptr, 0) == 0) {
        ns::Log("wk: the bounded session's network process held " + std::to_string(self->lastBytes_ >> 20) +
                " MB, past its memory bound of " + std::to_string(self->megabytes_) + " MB; it is ended");
        self->sampler_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void NetworkProcessBound::endWatch() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (sampler_) g_source_remove(sampler_);
    sampler_ = 0;
    lastBytes_ = 0;
    restoring_ = false;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = 0;
}

void NetworkProcessBound::startAgainSoon() {
    // The engine may not know of the end yet, and start none at the first asking.
    startTries_ = 0;
    if (!starter_) starter_ = g_timeout_add(kSampleMilliseconds, &NetworkProcessBound::startAgain, this);
}

gboolean NetworkProcessBound::startAgain(gpointer data) {
    constexpr unsigned kTries = 40;
    auto* self = static_cast<NetworkProcessBound*>(data);
    // Until one answered and was found.
    if (self->pidfd_ < 0 && self->startTries_++ < kTries) {
        self->launchWithin([] {});
        return G_SOURCE_CONTINUE;
    }
    self->starter_ = 0;
    if (self->pidfd_ < 0) ns::Log("wk: a session's network process was not found; its end is not watched");
    return G_SOURCE_REMOVE;
}

gboolean NetworkProcessBound::onEnded(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<NetworkProcessBound*>(data);
    self->source_ = 0;  // ended by the answer below
    // Near its bound at the last reading (the engine reads more often, and ends it past the bound).
    const std::int64_t held = self->lastBytes_;
    const bool atBound = self->megabytes_ && held * 2 >= std::int64_t(self->megabytes_) << 20;
    self->endWatch();
    if (!self->megabytes_) {
        // The shared session's: started again now, without a bound, before a page asks for it.
        ns::Log("wk: the shared session's network process ended; it is started again");
        self->startAgainSoon();
        return G_SOURCE_REMOVE;
    }
    if (!atBound) {
        // Its pages go on, with another started now (with the bound, and watched) before they ask.
        ns::Log("wk: the bounded session's network process ended short of its memory bound (" +
                std::to_string(held >> 20) + " MB held at the last reading); another is started");
        self->startAgainSoon();
        return G_SOURCE_REMOVE;
    }
    ns::Log("wk: the bounded session's network process passed its memory bound of " +
            std::to_string(self->megabytes_) + " MB; its pages are ended with it");
    // A listener may add another (a page made in answer).
    std::vector<std::function<bool()>> listeners = std::exchange(self->listeners_, {});
    std::erase_if(listeners, [](const std::function<bool()>& ended) { return !ended(); });
    self->listeners_.insert(self->listeners_.begin(), listeners.begin(), listeners.end());
    return G_SOURCE_REMOVE;
}

}  // namespace wk::detail
