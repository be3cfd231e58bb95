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

#include "platform/runloop/RunLoop.h"

namespace {

class FreshHome : public ::testing::Environment {
public:
    void SetUp() override {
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
        std::error_code ignored;
        std::filesystem::remove_all(device_, ignored);
    }

private:
    std::filesystem::path device_;
};

}  // namespace

int main(int argc, char** argv) {
    ns::RunLoop::main();  // the first caller becomes the main thread
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FreshHome);
    return RUN_ALL_TESTS();
}
