// A page forwarder with nothing to do takes no processor time: its accepting thread sleeps until a
// connection or a wake-up comes (every web view's process has one, on the phone's battery).
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>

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

// The thread's scheduling state letter ('R' running, 'S' asleep, ...), '?' when it is gone.
char stateOf(const std::string& thread) {
    std::string stat;
    std::getline(std::ifstream("/proc/self/task/" + thread + "/stat"), stat);
    const std::size_t close = stat.rfind(')');  // the name in parentheses may hold spaces
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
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
    // Asleep in every one of many readings in a row: a thread that polls without waiting is seen
    // running (or runnable) in nearly all of them.
    int asleepInARow = 0;
    EXPECT_TRUE(testkit::spinUntil(
        [&] {
            asleepInARow = stateOf(acceptor) == 'S' ? asleepInARow + 1 : 0;
            std::this_thread::yield();
            return asleepInARow >= 200;
        },
        testkit::kShortWait))
        << "the acceptor was seen asleep " << asleepInARow << " times in a row";
}

}  // namespace
