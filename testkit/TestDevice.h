// Test support for stores shared between processes: a temporary device whose app homes share the
// device folder, and re-running the current test as another app in a child process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Environment.h"
#include "testkit/Process.h"

extern char** environ;

namespace kxtest {

// A folder standing for one device: each sub-folder is an app's home, and the device folder is the
// homes' sibling ".kx-device". Removed with the object.
class TestDevice {
public:
    TestDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-device-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
    }
    ~TestDevice() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    std::string home(const std::string& app) const { return root_ + "/" + app; }
    std::string deviceFolder() const { return root_ + "/.kx-device"; }
    // This process becomes `app` on this device.
    void becomeApp(const std::string& app) const {
        ns::setEnvironmentValue("KX_HOME", home(app));
        ns::unsetEnvironmentValue("KX_DEVICE");
    }

private:
    std::string root_;
};

// True in a child started by runCurrentTestAs with this role; the child then takes the home it was
// given (the test main had made it a fresh one).
inline bool isChild(const char* role) {
    const char* current = std::getenv("KX_TEST_ROLE");
    if (!current || std::string(current) != role) return false;
    if (const char* home = std::getenv("KX_TEST_HOME")) ns::setEnvironmentValue("KX_HOME", home);
    ns::unsetEnvironmentValue("KX_DEVICE");
    return true;
}

inline bool isAnyChild() {
    return std::getenv("KX_TEST_ROLE") != nullptr;
}

// The descriptor on which a child started with a pipe (spawnCurrentTestAs) reports to its parent.
inline constexpr int kChildChannel = 3;

// How long a child that runs one test may take; it is killed after that and the test fails.
inline constexpr std::chrono::seconds kChildDeadline{120};

// The environment of a process that runs the current test again: this one's, without the role of a
// child and without gtest's sharding, which would leave the one test out of the child's shard.
inline std::vector<std::string> childTestEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with("KX_TEST_ROLE=") || entry.starts_with("KX_TEST_HOME=") ||
            entry.starts_with("GTEST_SHARD_INDEX=") || entry.starts_with("GTEST_TOTAL_SHARDS=") ||
            entry.starts_with("GTEST_SHARD_STATUS_FILE="))
            continue;
        env.push_back(entry);
    }
    return env;
}

// Runs the current test, and only it, in a new process of this executable (posix_spawn: a fresh
// program, not a copy of this process and its threads) with `env`; brief: the child's output shows only
// its failures.
inline testkit::Child spawnCurrentTest(const std::vector<std::string>& env, int childFd = -1) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return testkit::Child::spawn({self, filter, "--gtest_brief=1"}, env, childFd);
}

// Starts the current test again in a new process of this executable as `role` with `home`. With
// `channel`, the child's descriptor kChildChannel is the write end of a pipe the parent reads through
// the answer.
inline testkit::Child spawnCurrentTestAs(const std::string& role, const std::string& home,
                                         bool channel = false) {
    std::vector<std::string> env = childTestEnvironment();
    env.push_back("KX_TEST_ROLE=" + role);
    env.push_back("KX_TEST_HOME=" + home);
    return spawnCurrentTest(env, channel ? kChildChannel : -1);
}

// Answers the process id of the started child (-1 when it could not start); waitForChild reaps it.
inline pid_t startCurrentTestAs(const std::string& role, const std::string& home) {
    return spawnCurrentTestAs(role, home).release();
}

// The child's exit status (0 when its test passed; 128 + signal when it was killed); -1 when it did
// not end within kChildDeadline (it is killed then) or could not be waited for.
inline int waitForChild(pid_t pid) {
    if (pid < 0) return -1;
    testkit::Child child(pid, -1);
    int status = -1;
    const auto ended = child.wait(testkit::deadlineIn(kChildDeadline), &status);
    if (!ended) {
        ADD_FAILURE() << ended.message();
        return -1;
    }
    return status;
}

inline int runCurrentTestAs(const std::string& role, const std::string& home) {
    return waitForChild(startCurrentTestAs(role, home));
}

}  // namespace kxtest
