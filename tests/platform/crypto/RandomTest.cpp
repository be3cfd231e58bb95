#include "platform/crypto/Random.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "testkit/Process.h"
#include "testkit/TestDevice.h"

namespace cc {
namespace {

TEST(Random, BytesDifferEveryCall) {
    std::set<ns::Data> seen;
    for (int i = 0; i < 64; ++i) seen.insert(randomBytes(16));
    EXPECT_EQ(seen.size(), 64u);
    unsigned char buffer[8] = {};
    EXPECT_EQ(CCRandomGenerateBytes(buffer, sizeof buffer), kCCSuccess);
    EXPECT_EQ(CCRandomGenerateBytes(nullptr, 4), kCCParamError);
}

TEST(Random, UniformStaysInRangeAndCoversIt) {
    EXPECT_EQ(arc4random_uniform(0), 0u);
    EXPECT_EQ(arc4random_uniform(1), 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        std::uint32_t v = arc4random_uniform(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
    // The smallest bound that has a choice gives both values.
    std::set<std::uint32_t> coin;
    for (int i = 0; i < 64; ++i) coin.insert(arc4random_uniform(2));
    EXPECT_EQ(coin, (std::set<std::uint32_t>{0, 1}));
}

TEST(Random, DrbgServesThreadsAndLargeRequests) {
    std::vector<std::thread> threads;
    std::vector<ns::Data> outputs(4, ns::Data(3000));
    for (auto& out : outputs)
        threads.emplace_back([&out] { EXPECT_EQ(drbgRandom(nullptr, out.data(), out.size()), 0); });
    for (auto& t : threads) t.join();
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0], ns::Data(3000, 0));
}

// The threads of this process (/proc/self/task lists one entry per thread).
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A child forked after the generator was seeded draws other bytes than its parent: the generator
// notices the fork instead of repeating the parent's stream. The fork is what is tested, so it happens
// in a new process of this test (started with posix_spawn) that has no other thread: a fork of a
// process whose other threads hold locks could hang the child. Every wait has a deadline.
TEST(Random, ForkedChildDrawsItsOwnDrbgStream) {
    if (!kxtest::isChild("forking")) {
        EXPECT_EQ(kxtest::runCurrentTestAs("forking", std::getenv("KX_HOME")), 0);
        return;
    }
    unsigned char warm[16];
    ASSERT_EQ(drbgRandom(nullptr, warm, sizeof warm), 0);
    ASSERT_EQ(threadCount(), 1u) << "the process that forks must have no other thread";
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char child[16];
        drbgRandom(nullptr, child, sizeof child);
        ssize_t n = write(fds[1], child, sizeof child);
        _exit(n == sizeof child ? 0 : 1);
    }
    close(fds[1]);
    testkit::Child child(pid, fds[0]);
    unsigned char parentBytes[16], childBytes[16];
    ASSERT_EQ(drbgRandom(nullptr, parentBytes, sizeof parentBytes), 0);
    const auto deadline = testkit::deadlineIn(kxtest::kChildDeadline);
    ASSERT_TRUE(child.read(childBytes, sizeof childBytes, deadline));
    int status = -1;
    ASSERT_TRUE(child.wait(deadline, &status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(ns::Data(parentBytes, parentBytes + 16), ns::Data(childBytes, childBytes + 16));
}

}  // namespace
}  // namespace cc
