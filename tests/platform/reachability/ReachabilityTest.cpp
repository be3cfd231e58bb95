#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <vector>

#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

using namespace sc;

namespace {

sockaddr_in zeroIPv4() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    return a;
}

std::shared_ptr<NetworkReachability> internet() {
    sockaddr_in a = zeroIPv4();
    return NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&a));
}

class FakeNetworkTest : public ::testing::Test {
protected:
    void TearDown() override { FakeNetwork::reset(); }
};

}  // namespace

TEST_F(FakeNetworkTest, TargetsForNamesAndAddresses) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    sockaddr_in linkLocal = zeroIPv4();
    inet_pton(AF_INET, "169.254.0.0", &linkLocal.sin_addr);
    sockaddr bad{};
    bad.sa_family = AF_UNIX;
    EXPECT_TRUE(internet());
    EXPECT_TRUE(NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&v6)));
    EXPECT_TRUE(NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&linkLocal)));
    EXPECT_FALSE(NetworkReachability::createWithAddress(&bad));
    EXPECT_FALSE(NetworkReachability::createWithName(""));
    EXPECT_TRUE(NetworkReachability::createWithName("api.kx.example"));
    FakeNetwork::refuseCreation("blocked.kx.example");
    EXPECT_FALSE(NetworkReachability::createWithName("blocked.kx.example"));

    // Loopback targets are local and direct, whatever the network does.
    sockaddr_in loopback = zeroIPv4();
    inet_pton(AF_INET, "127.0.0.1", &loopback.sin_addr);
    NetworkReachabilityFlags flags = 0;
    ASSERT_TRUE(
        NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&loopback))->getFlags(flags));
    EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
                         kSCNetworkReachabilityFlagsIsDirect);
    // Real interfaces answer something readable.
    EXPECT_TRUE(internet()->getFlags(flags));
}

TEST_F(FakeNetworkTest, ForcedStatesReadBack) {
    auto target = internet();
    auto host = NetworkReachability::createWithName("api.kx.example");
    NetworkReachabilityFlags flags = 0;
    struct Case {
        void (*apply)();
        NetworkReachabilityFlags expected;
    } cases[] = {
        {FakeNetwork::down, 0},
        {FakeNetwork::upOverWiFi, kSCNetworkReachabilityFlagsReachable},
        {FakeNetwork::upOverMobile, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN |
                                        kSCNetworkReachabilityFlagsTransientConnection},
    };
    for (const auto& c : cases) {
        c.apply();
        ASSERT_TRUE(target->getFlags(flags));
        EXPECT_EQ(flags, c.expected);
        ASSERT_TRUE(host->getFlags(flags));
        EXPECT_EQ(flags, c.expected);
    }
    FakeNetwork::setFlagsForHost("API.kx.example", kSCNetworkReachabilityFlagsReachable |
                                                       kSCNetworkReachabilityFlagsConnectionRequired);
    ASSERT_TRUE(host->getFlags(flags));
    EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired);
    FakeNetwork::setFlagsUnreadable(true);
    EXPECT_FALSE(target->getFlags(flags));
}

TEST_F(FakeNetworkTest, DownThenUpCallsBackOnTheRunLoop) {
    FakeNetwork::down();
    auto target = internet();
    std::vector<NetworkReachabilityFlags> seen;
    target->setCallback([&](NetworkReachability& t, NetworkReachabilityFlags flags) {
        EXPECT_EQ(&t, target.get());
        seen.push_back(flags);
    });
    ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
    FakeNetwork::down();  // no change, no call
    FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return seen.size() == 1; }, testkit::kWait));
    EXPECT_EQ(seen[0], kSCNetworkReachabilityFlagsReachable);
    FakeNetwork::upOverMobile();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return seen.size() == 2; }, testkit::kWait));
    EXPECT_TRUE(seen[1] & kSCNetworkReachabilityFlagsIsWWAN);
    target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    FakeNetwork::down();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FakeNetworkTest, CallsBackOnADispatchQueue) {
    FakeNetwork::upOverWiFi();
    auto target = NetworkReachability::createWithName("api.kx.example");
    std::atomic<NetworkReachabilityFlags> flags = 99;
    std::atomic<bool> onQueue = false;
    auto queue = dispatch::Queue::create("com.kx.reachability.test");
    target->setCallback([&](NetworkReachability&, NetworkReachabilityFlags f) {
        onQueue = dispatch::Queue::current() == queue;
        flags = f;
    });
    target->setDispatchQueue(queue);
    FakeNetwork::down();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return flags != 99u; }, testkit::kWait));
    EXPECT_EQ(flags.load(), 0u);
    EXPECT_TRUE(onQueue);
    target->setDispatchQueue(nullptr);
}

TEST_F(FakeNetworkTest, ANetworkForcedDownFailsLoads) {
    testkit::StandInServer server;
    server.get("/", [](auto&) { return testkit::Reply::text("up"); });
    auto load = [&] {
        std::atomic<bool> done = false;
        std::optional<ns::Error> error;
        ns::URLSession::sharedSession()
            ->dataTaskWithURL(
                *ns::URL::URLWithString(server.url("/")),
                [&](std::optional<ns::Data>, std::shared_ptr<ns::URLResponse>, std::optional<ns::Error> e) {
                    error = e;
                    done = true;
                })
            ->resume();
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done.load(); }, testkit::kLongWait));
        return error;
    };
    FakeNetwork::down();
    auto error = load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ns::URLErrorNotConnectedToInternet);
    FakeNetwork::upOverMobile();
    EXPECT_FALSE(load());
    EXPECT_EQ(server.requestCount(), 1u);
}
