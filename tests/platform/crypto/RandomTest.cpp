#include "platform/crypto/Random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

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

TEST(Random, ForkedChildDrawsItsOwnDrbgStream) {
    unsigned char warm[16];
    ASSERT_EQ(drbgRandom(nullptr, warm, sizeof warm), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char child[16];
        drbgRandom(nullptr, child, sizeof child);
        ssize_t n = write(fds[1], child, sizeof child);
        _exit(n == sizeof child ? 0 : 1);
    }
    unsigned char parent[16], child[16];
    ASSERT_EQ(drbgRandom(nullptr, parent, sizeof parent), 0);
    ASSERT_EQ(read(fds[0], child, sizeof child), static_cast<ssize_t>(sizeof child));
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(ns::Data(parent, parent + 16), ns::Data(child, child + 16));
}

}  // namespace
}  // namespace cc
