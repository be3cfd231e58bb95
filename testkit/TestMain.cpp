// The main of every test executable: each test process gets a fresh, empty home (KX_HOME) that is
// removed when the process ends, so no test sees another's preferences, keychain or caches, and the
// test thread is the main thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/runloop/RunLoop.h"

namespace {

class FreshHome : public ::testing::Environment {
public:
    // A death test's child (run again by the "threadsafe" style) keeps its parent's home, so that
    // what it leaves there is what the parent reads afterwards; the parent removes it.
    explicit FreshHome(bool inherited) : inherited_(inherited && std::getenv("KX_HOME")) {}

    void SetUp() override {
        if (inherited_) return;
        // The home gets a private parent, because the device-wide stores (shared keychain
        // services, pasteboards, device identifiers) live beside the homes of one device.
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            // Say why before giving up: a full disk or a missing temp folder otherwise shows only as
            // an abort with no message.
            std::fprintf(stderr, "test: cannot make the test's home %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            std::fflush(stderr);
            std::abort();
        }
        device_ = pattern;
        std::filesystem::create_directory(device_ / "home");
        setenv("KX_HOME", (device_ / "home").c_str(), 1);
        unsetenv("KX_DEVICE");
    }
    void TearDown() override {
        if (inherited_) return;
        std::error_code ignored;
        std::filesystem::remove_all(device_, ignored);
    }

private:
    bool inherited_;
    std::filesystem::path device_;
};

}  // namespace

int main(int argc, char** argv) {
    ns::RunLoop::main();  // the first caller becomes the main thread
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild =
            deathTestChild || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FreshHome(deathTestChild));
    return RUN_ALL_TESTS();
}
