// The main of every test executable: each test gets a fresh, empty home (KX_HOME) on a device of its
// own, all removed when the process ends, so no test sees another's preferences, keychain, pasteboards
// or caches, even when a whole suite runs in one process; each test starts on the real clock; and the
// test thread is the main thread. A process that runs the test again in another role makes its home
// inside its parent's folder, so that one killed on purpose leaves nothing behind once the parent ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

class FreshHome : public ::testing::Environment {
public:
    // A death test's process (see main) keeps the home of the test it runs for, as a fork would: what
    // its statement leaves there (a crash record) is what the test then checks.
    explicit FreshHome(bool deathTest) : deathTest_(deathTest) {}

    void SetUp() override {
        if (deathTest_) return;
        // The home gets a private parent, because the device-wide stores (shared keychain
        // services, pasteboards, device identifiers) live beside the homes of one device.
        const char* parent = std::getenv("KX_TEST_CHILDREN");
        const std::filesystem::path base =
            parent && *parent ? std::filesystem::path(parent) : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kx-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            // Say why before giving up: a full disk or a missing temp folder otherwise shows only as
            // an abort with no message.
            std::fprintf(stderr, "test: cannot make the test's home %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            std::fflush(stderr);
            std::abort();
        }
        root_ = pattern;
    }
    void TearDown() override {
        if (deathTest_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Called as each test starts (before its fixture is made). Apps whose homes share a parent are
    // apps on one device, so each test's home gets a parent of its own. The earlier tests' folders stay
    // until the process ends: what they started may still hold files there.
    void startTest() {
        if (deathTest_) return;
        const std::filesystem::path device = root_ / std::to_string(++tests_);
        std::filesystem::create_directories(device / "home");
        std::filesystem::create_directory(device / "children");
        setenv("KX_HOME", (device / "home").c_str(), 1);
        setenv("KX_TEST_CHILDREN", (device / "children").c_str(), 1);
        unsetenv("KX_DEVICE");
        // A test that left the manual clock on does not stop the next one's timers.
        ns::Clock::useRealClock();
    }

private:
    bool deathTest_;
    std::filesystem::path root_;
    int tests_ = 0;
};

class FreshTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshTest(FreshHome* home) : home_(home) {}
    void OnTestStart(const ::testing::TestInfo&) override { home_->startTest(); }

private:
    FreshHome* home_;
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
    auto* home = new FreshHome(deathTest);
    ::testing::AddGlobalTestEnvironment(home);  // gtest owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshTest(home));
    return RUN_ALL_TESTS();
}
