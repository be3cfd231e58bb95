// Test support for stores shared between processes: a temporary device whose app homes share the
// device folder, and re-running the current test as another app in a child process.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
        setenv("KX_HOME", home(app).c_str(), 1);
        unsetenv("KX_DEVICE");
    }

private:
    std::string root_;
};

// True in a child started by runCurrentTestAs with this role; the child then takes the home it was
// given (the test main had made it a fresh one).
inline bool isChild(const char* role) {
    const char* current = std::getenv("KX_TEST_ROLE");
    if (!current || std::string(current) != role) return false;
    if (const char* home = std::getenv("KX_TEST_HOME")) setenv("KX_HOME", home, 1);
    unsetenv("KX_DEVICE");
    return true;
}

inline bool isAnyChild() {
    return std::getenv("KX_TEST_ROLE") != nullptr;
}

// Starts the current test again in a new process of this executable, as `role` with `home`;
// answers its process id (-1 when it could not start).
inline pid_t startCurrentTestAs(const std::string& role, const std::string& home) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("KX_TEST_ROLE=", 0) == 0 || entry.rfind("KX_TEST_HOME=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("KX_TEST_ROLE=" + role);
    env.push_back("KX_TEST_HOME=" + home);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// The child's exit status (0 when its test passed; 128 + signal when it was killed).
inline int waitForChild(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int runCurrentTestAs(const std::string& role, const std::string& home) {
    return waitForChild(startCurrentTestAs(role, home));
}

}  // namespace kxtest
