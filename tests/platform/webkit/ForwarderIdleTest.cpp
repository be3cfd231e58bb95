// A page forwarder with nothing to do takes no processor time: its accepting thread sleeps until a
// connection or a wake-up comes (every web view's process has one, on the phone's battery).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/webkit/PageForwarder.h"
#include "testkit/MainLoop.h"

namespace {

// The ids of this process's threads named `name`.
std::set<std::string> threadsNamed(const std::string& name) {
    std::set<std::string> found;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == "..") continue;
        std::string comm;
        std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), comm);
        if (comm == name) found.insert(id);
    }
    ::closedir(tasks);
    return found;
}

// What a thread has done so far: its processor time, the times it gave the processor up to wait and
// the times it was taken off it while it could have run.
struct ThreadWork {
    double cpuSeconds = 0;
    long long waited = 0;     // voluntary context switches
    long long preempted = 0;  // involuntary ones
};

std::optional<ThreadWork> workOf(const std::string& thread) {
    const std::string task = "/proc/self/task/" + thread;
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    const std::size_t close = stat.rfind(')');  // the name in parentheses may hold spaces
    if (close == std::string::npos) return std::nullopt;
    // After the name: state, then ten fields up to utime and stime (in clock ticks).
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    ThreadWork work;
    work.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(task + "/status");
    bool waited = false, preempted = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream field(line);
        std::string name;
        field >> name;
        if (name == "voluntary_ctxt_switches:") waited = static_cast<bool>(field >> work.waited);
        if (name == "nonvoluntary_ctxt_switches:") preempted = static_cast<bool>(field >> work.preempted);
    }
    if (!waited || !preempted) return std::nullopt;
    return work;
}

TEST(PageForwarderIdle, ItsAcceptorSleepsWhileNoConnectionComes) {
    const std::set<std::string> before = threadsNamed(wk::detail::kAcceptorThreadName);
    wk::detail::PageForwarder forwarder(wk::detail::ForwarderLimits{});
    ASSERT_FALSE(forwarder.proxyURI().empty());
    std::string acceptor;
    ASSERT_TRUE(testkit::spinUntil([&] {
        for (const std::string& id : threadsNamed(wk::detail::kAcceptorThreadName))
            if (!before.contains(id)) acceptor = id;
        return !acceptor.empty();
    }));
    // Judged by what the thread did over a second, at any load: asleep, it takes almost no processor
    // time and is woken only now and then (a signal to the process); a thread that polls without
    // waiting either runs all the time or, on a crowded machine, is taken off the processor again and
    // again; one that waits a little at a time gives the processor up again and again. A few wake-ups
    // are forgiven, and the thread has several seconds to be seen asleep for one whole second.
    constexpr double kSpanSeconds = 1;
    std::optional<ThreadWork> start = workOf(acceptor);
    ASSERT_TRUE(start) << "the acceptor's work cannot be read";
    auto spanBegan = std::chrono::steady_clock::now();
    ThreadWork last;
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            if (std::chrono::steady_clock::now() - spanBegan < std::chrono::duration<double>(kSpanSeconds))
                return false;
            const std::optional<ThreadWork> now = workOf(acceptor);
            if (!now) return false;
            last = {now->cpuSeconds - start->cpuSeconds, now->waited - start->waited,
                    now->preempted - start->preempted};
            start = now;
            spanBegan = std::chrono::steady_clock::now();
            return last.cpuSeconds < kSpanSeconds / 10 && last.waited <= 5 && last.preempted <= 2;
        },
        testkit::kShortWait))
        << "over its last second the acceptor ran " << last.cpuSeconds << " s, gave the processor up "
        << last.waited << " times and was taken off it " << last.preempted << " times";
}

}  // namespace
