// testkit::processTreeRSS: the resident memory of this process and of every process it started, the
// web engine's web and network processes among them, read from /proc: what a page that loads without
// end costs the whole app, not only its own process. Also the engine's web and network processes, to
// end them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testkit {

namespace detail {

// What is left to read of an open /proc file, or nothing when its process has ended: /proc answers
// "No such process" to a read of a process that ended after the file was opened.
inline std::optional<std::string> readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return text;
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

// The text of /proc/<pid>/<name>, or nothing when the process is gone (also when it ends while the
// file is read): the tree changes while it is walked, and a process that ends is no longer part of it.
inline std::optional<std::string> procFile(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text = readToEnd(fd);
    ::close(fd);
    return text;
}

// The parent of a process, from /proc/<pid>/stat (after the name, which may hold spaces and parens);
// 0 when it is gone.
inline pid_t parentOf(pid_t pid) {
    const std::optional<std::string> text = procFile(pid, "stat");
    const std::size_t end = text ? text->rfind(')') : std::string::npos;
    if (end == std::string::npos) return 0;
    std::istringstream rest(text->substr(end + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// VmRSS of a process in bytes (0 when it is gone).
inline std::int64_t residentBytes(pid_t pid) {
    const std::optional<std::string> text = procFile(pid, "status");
    if (!text) return 0;
    std::istringstream status(*text);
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

namespace detail {

// The web engine's processes whose names (as cut to 15) start with `kind`.
inline std::vector<pid_t> engineProcesses(const std::string& kind) {
    std::vector<pid_t> found;
    for (pid_t pid : processTree()) {
        const std::string name = procFile(pid, "comm").value_or("");
        if (name.rfind(kind, 0) == 0) found.push_back(pid);
    }
    return found;
}

}  // namespace detail

// The web engine's web processes this process started (the ones that hold the pages).
inline std::vector<pid_t> webProcesses() {
    return detail::engineProcesses("WebKitWebProces");
}

// The web engine's network processes this process started (one for each session).
inline std::vector<pid_t> networkProcesses() {
    return detail::engineProcesses("WebKitNetworkPr");
}

}  // namespace testkit
