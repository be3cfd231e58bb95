// testkit::processTreeRSS: the resident memory of this process and of every process it started, the
// web engine's web and network processes among them, read from /proc: what a page that loads without
// end costs the whole app, not only its own process.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testkit {

namespace detail {

// The parent of a process, from /proc/<pid>/stat (after the name, which may hold spaces and parens).
inline pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream rest(text.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// VmRSS of a process in bytes (0 when it is gone).
inline std::int64_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

}  // namespace detail

inline std::int64_t processTreeRSS() {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0) children[detail::parentOf(pid)].push_back(pid);
        }
        ::closedir(proc);
    }
    std::int64_t total = 0;
    std::vector<pid_t> pending = {::getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        total += detail::residentBytes(pid);
        for (pid_t child : children[pid]) pending.push_back(child);
    }
    return total;
}

}  // namespace testkit
