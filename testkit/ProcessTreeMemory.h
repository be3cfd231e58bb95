// testkit::processTreeRSS: the resident memory of this process and of every process it started, the
// web engine's web and network processes among them, read from /proc: what a page that loads without
// end costs the whole app, not only its own process. Also the engine's web processes, to end them.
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

// This process and every process it started, read from /proc now.
inline std::vector<pid_t> processTree() {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0) children[detail::parentOf(pid)].push_back(pid);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree;
    std::vector<pid_t> pending = {::getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree.push_back(pid);
        for (pid_t child : children[pid]) pending.push_back(child);
    }
    return tree;
}

inline std::int64_t processTreeRSS() {
    std::int64_t total = 0;
    for (pid_t pid : processTree()) total += detail::residentBytes(pid);
    return total;
}

// The web engine's web processes this process started (the ones that hold the pages).
inline std::vector<pid_t> webProcesses() {
    std::vector<pid_t> found;
    for (pid_t pid : processTree()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);  // the name as cut to 15
    }
    return found;
}

}  // namespace testkit
