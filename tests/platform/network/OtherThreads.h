// Whether the process's other threads have run out of work: how a test knows that what it handed to
// them (a write, a wait) went as far as it can, instead of waiting for a fixed time.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testkit/MainLoop.h"

namespace nettest {

// Whether every thread of the process but the calling one sleeps (none runs, is runnable or is in an
// uninterruptible wait such as a disk write). /proc lists one entry per thread; a thread that ends
// meanwhile is skipped.
inline bool otherThreadsSleep() {
    const std::string self = std::to_string(gettid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (entry.path().filename() == self) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The state follows the name, which is in parentheses and may hold blanks.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state == 'R' || state == 'D') return false;
    }
    return true;
}

// Spins the main loop until the condition holds or every other thread sleeps; answers whether either
// came within the limit.
inline bool spinUntilOrOthersSleep(const std::function<bool()>& condition, double seconds = testkit::kWait) {
    return testkit::spinUntil([&] { return condition() || otherThreadsSleep(); }, seconds);
}

}  // namespace nettest
