// Other processes in tests: a child started with posix_spawn (a new program image, never a fork of the
// test process, whose other threads a fork would leave behind holding their locks), an optional pipe
// on which the child reports, and waits on it that end at a deadline with a message instead of a hang.
// The child is killed and reaped with the object, so a failed assertion leaves no process behind.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineIn(std::chrono::milliseconds length) {
    return std::chrono::steady_clock::now() + length;
}

inline bool passed(Deadline deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

// What poll waits before the deadline, in milliseconds (at least 0).
inline int millisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// A status as the tests read it: the exit code, or 128 + the signal that ended the process.
inline int statusCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Child {
public:
    Child() = default;
    // Takes over a process this test started (and the read end of its pipe, or -1).
    Child(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), channel_(std::exchange(other.channel_, -1)) {}
    Child& operator=(Child&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            channel_ = std::exchange(other.channel_, -1);
        }
        return *this;
    }
    ~Child() { stop(); }

    // Starts `argv[0]` with `argv` and `env`. With a `childFd`, that descriptor of the child is the write
    // end of a pipe whose read end read() and readAll() use; everything else the test process holds open
    // stays closed in the child only when it was opened close-on-exec. With `ownGroup` the child leads a
    // process group of its own, as a shell's job does, so that a signal can reach all it starts at once.
    static Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       int childFd = -1, bool ownGroup = false) {
        int fds[2] = {-1, -1};
        if (childFd >= 0 && ::pipe2(fds, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (childFd >= 0) posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
        std::vector<std::string> args = argv, vars = env;
        std::vector<char*> argp, envp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : vars) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        pid_t pid = -1;
        if (posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) ::close(fds[1]);
        if (pid < 0 && fds[0] >= 0) {
            ::close(fds[0]);
            fds[0] = -1;
        }
        return Child(pid, fds[0]);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int channel() const { return channel_; }

    // Gives the process up to the caller, who then reaps it.
    pid_t release() {
        if (channel_ >= 0) ::close(std::exchange(channel_, -1));
        return std::exchange(pid_, -1);
    }

    // Reads exactly `size` bytes from the child's pipe before the deadline.
    ::testing::AssertionResult read(void* buffer, std::size_t size, Deadline deadline) {
        std::size_t got = 0;
        while (got < size) {
            pollfd ready{channel_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0)
                return ::testing::AssertionFailure() << "child " << pid_ << " sent " << got << " of " << size
                                                     << " bytes before the deadline";
            const ssize_t n =
                polled < 0 ? -1 : ::read(channel_, static_cast<char*>(buffer) + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                return ::testing::AssertionFailure()
                       << "child " << pid_ << " closed its pipe after " << got << " of " << size << " bytes ("
                       << (n < 0 ? std::strerror(errno) : "end of output") << ")";
            got += static_cast<std::size_t>(n);
        }
        return ::testing::AssertionSuccess();
    }

    // Reads what the child writes until it closes its pipe (it ended) or the deadline passes; answers
    // the bytes read, and false in `ended` at the deadline.
    std::string readAll(Deadline deadline, bool* ended = nullptr) {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd ready{channel_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                if (ended) *ended = false;
                return out;
            }
            const ssize_t n = polled < 0 ? -1 : ::read(channel_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (ended) *ended = true;
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits until the child ends, at most until the deadline; a child still running then is killed and
    // the wait fails. `status` gets the child's status code (statusCode).
    ::testing::AssertionResult wait(Deadline deadline, int* status = nullptr) {
        if (pid_ <= 0) return ::testing::AssertionFailure() << "no child process was started";
        const pid_t pid = pid_;
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        for (;;) {
            int raw = 0;
            const pid_t reaped = ::waitpid(pid, &raw, WNOHANG);
            if (reaped < 0 && errno == EINTR) continue;
            if (reaped != 0) {
                if (handle >= 0) ::close(handle);
                pid_ = -1;
                if (reaped < 0)
                    return ::testing::AssertionFailure()
                           << "cannot wait for child " << pid << ": " << std::strerror(errno);
                if (status) *status = statusCode(raw);
                return ::testing::AssertionSuccess();
            }
            if (passed(deadline)) break;
            // The process descriptor becomes readable when the child ends; without one (an old kernel),
            // look again shortly.
            pollfd ended{handle, POLLIN, 0};
            ::poll(&ended, 1,
                   handle >= 0 ? millisecondsUntil(deadline) : std::min(10, millisecondsUntil(deadline)));
        }
        if (handle >= 0) ::close(handle);
        const int code = kill();
        if (status) *status = code;
        return ::testing::AssertionFailure() << "child " << pid << " did not end before its deadline; killed";
    }

    // Kills the child (SIGKILL), reaps it and answers its status code (-1 when there was none).
    int kill() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGKILL);
        int raw = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(pid_, &raw, 0);
        } while (reaped < 0 && errno == EINTR);
        pid_ = -1;
        return reaped > 0 ? statusCode(raw) : -1;
    }

private:
    void stop() {
        if (channel_ >= 0) ::close(std::exchange(channel_, -1));
        kill();
    }

    pid_t pid_ = -1;
    int channel_ = -1;
};

}  // namespace testkit
