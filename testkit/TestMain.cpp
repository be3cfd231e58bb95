// The main of every test executable: each test gets a fresh, empty home (KX_HOME) and device folder,
// also when one process runs the whole suite, so no test sees another's preferences, keychain, caches
// or device-wide stores; all are removed when the process ends. Each test starts on the real clock.
// The test thread is the main thread. A process that runs the test again in another role makes its
// home inside its parent's folder, so that one killed on purpose leaves nothing behind once the parent
// ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Environment.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

namespace fs = std::filesystem;

// Makes `folder` (its parent exists) or stops the program saying why: a full disk or a missing temp
// folder otherwise shows only as an abort with no message.
void makeFolderOrAbort(const fs::path& folder) {
    std::error_code error;
    if (fs::create_directory(folder, error) && !error) return;
    std::fprintf(stderr, "test: cannot make the test folder %s: %s\n", folder.c_str(),
                 error ? error.message().c_str() : "it exists");
    std::fflush(stderr);
    std::abort();
}

// The process's folder, and in it one device per test: <device>/home is the test's home, the device
// folder is its sibling .kx-device (the platform's default), and <device>/children holds the homes of
// the processes the test starts.
class TestDevices {
public:
    // Makes the process's folder, with a first device for what runs before any test (suite set-ups).
    void start() {
        // A private parent, because the device-wide stores (shared keychain services, pasteboards,
        // device identifiers) live beside the homes of one device.
        const char* parent = std::getenv("KX_TEST_CHILDREN");
        const fs::path base = parent && *parent ? fs::path(parent) : fs::temp_directory_path();
        std::string pattern = (base / "kx-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "test: cannot make the test's home %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            std::fflush(stderr);
            std::abort();
        }
        root_ = pattern;
        enterNewDevice();
    }
    bool started() const { return !root_.empty(); }
    // The homes of the tests before stay until the process ends: a process-wide store may still hold
    // its path.
    void enterNewDevice() {
        const fs::path device = root_ / ("device-" + std::to_string(devices_++));
        makeFolderOrAbort(device);
        makeFolderOrAbort(device / "home");
        makeFolderOrAbort(device / "children");
        ns::setEnvironmentValue("KX_HOME", (device / "home").string());
        ns::setEnvironmentValue("KX_TEST_CHILDREN", (device / "children").string());
        ns::unsetEnvironmentValue("KX_DEVICE");
    }
    void remove() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    fs::path root_;
    int devices_ = 0;
};

// The process's folder is made first and removed last.
class FreshDevices : public ::testing::Environment {
public:
    explicit FreshDevices(TestDevices& devices) : devices_(devices) {}
    void SetUp() override { devices_.start(); }
    void TearDown() override { devices_.remove(); }

private:
    TestDevices& devices_;
};

// Every test starts on a new device, whatever the one before pointed the variables at.
class NewDevicePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit NewDevicePerTest(TestDevices& devices) : devices_(devices) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        if (devices_.started()) devices_.enterNewDevice();
        // A test that left the manual clock on does not stop the next one's timers.
        ns::Clock::useRealClock();
    }

private:
    TestDevices& devices_;
};

}  // namespace

int main(int argc, char** argv) {
    ns::RunLoop::main();  // the first caller becomes the main thread
    // A death test runs its statement in a new process of this executable started from the beginning
    // (exec), not in a fork of this one: the test process has threads (queues, servers, engines), and a
    // fork keeps only the calling one, with whatever locks the others held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool deathTest = false;
    for (int i = 1; i < argc; ++i)
        deathTest |= std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's process keeps the home of the test it runs for, as a fork would: what its
    // statement leaves there (a crash record) is what the test then checks.
    if (!deathTest) {
        static TestDevices devices;
        ::testing::AddGlobalTestEnvironment(new FreshDevices(devices));
        ::testing::UnitTest::GetInstance()->listeners().Append(new NewDevicePerTest(devices));
    }
    return RUN_ALL_TESTS();
}
