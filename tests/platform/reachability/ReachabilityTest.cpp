/*
 * Tests reachability targets against a fake network that can be forced down, up over Wi-Fi or up
 * over mobile. The tests check the flags each target reads back and the callbacks it sends on a
 * run loop or a dispatch queue when the forced state changes. Small helpers build IPv4 socket
 * addresses and read a target's flags, recording a test failure if the target is null or
 * unreadable. Forced states, refused names and per-host flags set by one test would carry into the
 * next, so the fixture resets FakeNetwork in TearDown. Two tests read the machine's real
 * interfaces through getifaddrs and skip or adapt when none fits.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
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

// Value-initialising zeroes the port and address as well, so only the family is set; internet()
// uses this address as is.
sockaddr_in zeroIPv4() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    return a;
}

// inet_pton's result is not checked, so text it cannot parse leaves the zero address from
// zeroIPv4.
sockaddr_in ipv4(const char* text) {
    sockaddr_in a = zeroIPv4();
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

NetworkReachabilityFlags flagsOf(const std::shared_ptr<NetworkReachability>& target) {
    // Starts with every bit set, a value no expectation in these tests uses, so a read that
    // succeeds without writing shows as a mismatch. A null target or failed read is recorded as a
    // failure but does not stop the caller.
    NetworkReachabilityFlags flags = 0xFFFFFFFF;
    EXPECT_TRUE(target && target->getFlags(flags));
    return flags;
}

NetworkReachabilityFlags flagsOfAddress(const char* text) {
    sockaddr_in a = ipv4(text);
    return flagsOf(NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&a)));
}

// What a loopback name or address, or the machine's own address, reports: reachable, local and
// direct.
constexpr NetworkReachabilityFlags kLocal = kSCNetworkReachabilityFlagsReachable |
                                            kSCNetworkReachabilityFlagsIsLocalAddress |
                                            kSCNetworkReachabilityFlagsIsDirect;

// The tests read this target's flags as the state of the network as a whole, so they follow each
// forced state.
std::shared_ptr<NetworkReachability> internet() {
    sockaddr_in a = zeroIPv4();
    return NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&a));
}

class FakeNetworkTest : public ::testing::Test {
protected:
    // Clears every forced state, refusal and per-host setting so tests stay independent of their
    // order.
    void TearDown() override { FakeNetwork::reset(); }
};

}  // namespace

// IPv4, IPv6 and link-local addresses and ordinary names yield targets; a Unix-domain address, an
// empty name and a refused name yield null.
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
    // From here on, creation for this name returns null until the fixture's reset.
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

// Both an address target and a name target must match each forced state exactly, so a name without
// host-specific flags takes the network's.
TEST_F(FakeNetworkTest, ForcedStatesReadBack) {
    auto target = internet();
    auto host = NetworkReachability::createWithName("api.kx.example");
    NetworkReachabilityFlags flags = 0;
    // Down gives no flags at all, Wi-Fi gives Reachable alone, and mobile adds IsWWAN and
    // TransientConnection to Reachable.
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
    // Per-host flags override the forced state for that host, and the host lookup ignores case:
    // flags set for API.kx.example show on the target made for api.kx.example.
    FakeNetwork::setFlagsForHost("API.kx.example", kSCNetworkReachabilityFlagsReachable |
                                                       kSCNetworkReachabilityFlagsConnectionRequired);
    ASSERT_TRUE(host->getFlags(flags));
    EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired);
    // With flags made unreadable, getFlags must report failure.
    FakeNetwork::setFlagsUnreadable(true);
    EXPECT_FALSE(target->getFlags(flags));
}

// Callbacks are delivered only while the target is scheduled, only when the flags change, and only
// as the main run loop runs.
TEST_F(FakeNetworkTest, DownThenUpCallsBackOnTheRunLoop) {
    FakeNetwork::down();
    auto target = internet();
    std::vector<NetworkReachabilityFlags> seen;
    // Captures target by reference to check that the callback is handed the very object it was set
    // on.
    target->setCallback([&](NetworkReachability& t, NetworkReachabilityFlags flags) {
        EXPECT_EQ(&t, target.get());
        seen.push_back(flags);
    });
    ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
    // Forcing the state the network already has must not call back, so the first call seen is the
    // move to Wi-Fi.
    FakeNetwork::down();  // no change, no call
    FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return seen.size() == 1; }, testkit::kWait));
    EXPECT_EQ(seen[0], kSCNetworkReachabilityFlagsReachable);
    FakeNetwork::upOverMobile();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return seen.size() == 2; }, testkit::kWait));
    EXPECT_TRUE(seen[1] & kSCNetworkReachabilityFlagsIsWWAN);
    // After unscheduling, a further change followed by draining the run loop must leave the count
    // at two.
    target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    FakeNetwork::down();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

// With a dispatch queue set, the callback runs on that queue. The values are atomics because the
// queue writes them while the main thread polls. Flags starts at 99, which no state here produces,
// so the wait ends as soon as the callback stores anything.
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
    // Clears the queue before the locals that the callback captures by reference go out of scope.
    target->setDispatchQueue(nullptr);
}

// While forced down, the shared session fails with URLErrorNotConnectedToInternet without reaching
// the server. Once up again the load succeeds, so the server counts exactly one request.
TEST_F(FakeNetworkTest, ANetworkForcedDownFailsLoads) {
    testkit::StandInServer server;
    server.get("/", [](auto&) { return testkit::Reply::text("up"); });
    // Starts a data task and runs the main loop until the completion handler sets done, then
    // returns the error it reported, if any.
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

// Names and addresses that are loopback by form keep kLocal while the network is down; every other
// target reads zero.
TEST_F(FakeNetworkTest, LocalNamesAndLoopbackStayLocalWhenTheNetworkIsDown) {
    FakeNetwork::down();
    // If these flags were applied to every target, the zero cases below would read Reachable
    // instead.
    FakeNetwork::setFlagsForHost("", kSCNetworkReachabilityFlagsReachable);  // names no target
    struct NameCase {
        const char* name;
        NetworkReachabilityFlags flags;
    } names[] = {{"localhost", kLocal}, {"LOCALHOST", kLocal},       {"api.localhost", kLocal},
                 {"notlocalhost", 0},   {"localhost.kx.example", 0}, {"127.0.0.1", kLocal},
                 {"api.kx.example", 0}};
    for (const auto& c : names)
        EXPECT_EQ(flagsOf(NetworkReachability::createWithName(c.name)), c.flags) << c.name;
    struct AddressCase {
        const char* address;
        NetworkReachabilityFlags flags;
    } addresses[] = {{"127.0.0.1", kLocal},
                     {"127.255.255.254", kLocal},
                     {"126.255.255.255", 0},
                     {"128.0.0.1", 0},
                     {"10.1.2.3", 0}};
    for (const auto& c : addresses) EXPECT_EQ(flagsOfAddress(c.address), c.flags) << c.address;

    EXPECT_FALSE(NetworkReachability::createWithAddress(nullptr));
    FakeNetwork::refuseCreation("blocked.kx.example");
    // Refusal matches names without regard to case, like per-host flags.
    EXPECT_FALSE(NetworkReachability::createWithName("BLOCKED.kx.example")) << "host names ignore case";
}

namespace {

// The first running IPv4 interface other than loopback, with its mask.
bool firstInterface(in_addr& address, in_addr& mask) {
    // Skips entries without an address or mask, non-IPv4 entries, and any that are down, not
    // running or loopback. The loop stops at the first match, and the list is freed whenever
    // getifaddrs succeeded.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

// Whether `address` lies in the network of any running interface.
bool onAnyInterfaceNetwork(in_addr address) {
    ifaddrs* list = nullptr;
    // If the interfaces cannot be read, answers true so the caller treats the address as nearby
    // and passes over it.
    if (getifaddrs(&list) != 0) return true;
    bool on = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        const auto m = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if ((reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr & m) == (address.s_addr & m))
            on = true;
    }
    freeifaddrs(list);
    return on;
}

}  // namespace

// Without the fake network: the machine's own address is local and direct, its network's other
// addresses direct, link-local addresses direct, and addresses elsewhere only reachable.
TEST_F(FakeNetworkTest, TheMachinesInterfacesTellLocalAndDirectAddresses) {
    // These run even where the test later skips, since local names need no interface.
    EXPECT_EQ(flagsOf(NetworkReachability::createWithName("localhost")), kLocal);
    EXPECT_EQ(flagsOf(NetworkReachability::createWithName("api.localhost")), kLocal);
    in_addr own{}, mask{};
    // The checks below need a real, reachable network, so the test skips without one.
    if (!firstInterface(own, mask) || !(flagsOf(internet()) & kSCNetworkReachabilityFlagsReachable))
        GTEST_SKIP() << "no running network interface here";

    auto flagsAt = [](in_addr address) {
        sockaddr_in a = zeroIPv4();
        a.sin_addr = address;
        return flagsOf(NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&a)));
    };
    constexpr auto reachable = kSCNetworkReachabilityFlagsReachable;
    constexpr auto direct = kSCNetworkReachabilityFlagsIsDirect;
    EXPECT_EQ(flagsAt(own), kLocal);
    EXPECT_EQ(flagsOfAddress("169.254.3.4"), reachable | direct);
    EXPECT_EQ(flagsOfAddress("169.253.255.255") & direct, 0u);
    EXPECT_EQ(flagsOfAddress("169.255.0.1") & direct, 0u);

    const std::uint32_t host = ntohl(own.s_addr), netmask = ntohl(mask.s_addr);
    const std::uint32_t span = ~netmask, part = host & span;
    // A span below 3, meaning a /31 or /32 mask, has no other usable host, so the neighbour check
    // is skipped.
    if (span >= 3) {  // room for another host on the interface's network
        const in_addr neighbour{htonl((host & netmask) | (part + 1 < span ? part + 1 : part - 1))};
        EXPECT_EQ(flagsAt(neighbour), reachable | direct);
    }
    // Checks only the first listed address that lies on none of the machine's networks; if every
    // one does, nothing is checked.
    for (const char* far : {"198.51.100.7", "203.0.113.9", "100.64.7.7"}) {
        in_addr address{};
        inet_pton(AF_INET, far, &address);
        if (onAnyInterfaceNetwork(address)) continue;
        EXPECT_EQ(flagsAt(address), reachable) << far;
        break;
    }
}

// A change the run loop has not delivered yet is dropped when the target stops being scheduled,
// loses its callback or goes away before its turn.
TEST_F(FakeNetworkTest, ChangesNotYetDeliveredAreDroppedWithTheirTarget) {
    // Each pass queues a change, then drops the target in one of three ways before the run loop
    // runs; draining it must neither throw nor deliver.
    enum class Then { Unschedule, RemoveCallback, Release };
    for (Then then : {Then::Unschedule, Then::RemoveCallback, Then::Release}) {
        FakeNetwork::upOverWiFi();
        auto target = internet();
        int calls = 0;
        target->setCallback([&](NetworkReachability&, NetworkReachabilityFlags) { ++calls; });
        ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
        FakeNetwork::down();  // queued on the main run loop, not delivered yet
        switch (then) {
            case Then::Unschedule:
                EXPECT_TRUE(target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
                break;
            case Then::RemoveCallback:
                target->setCallback({});
                break;
            case Then::Release:
                target.reset();
                break;
        }
        EXPECT_NO_THROW(ns::RunLoop::runUntilIdle());
        // Streaming the case's number identifies which pass failed.
        EXPECT_EQ(calls, 0) << static_cast<int>(then);
        // Unschedules any target still alive so nothing from this pass remains on the main run
        // loop for the next.
        if (target) target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    }
}

// Returns true only for a run loop and mode the target is scheduled in: false before scheduling,
// false for another mode, true once, then false again.
TEST_F(FakeNetworkTest, UnschedulingAnswersWhetherTheTargetWasScheduled) {
    auto target = internet();
    EXPECT_FALSE(target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
    ASSERT_TRUE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
    EXPECT_FALSE(target->unscheduleFromRunLoop(ns::RunLoop::main(), "other mode"));
    EXPECT_TRUE(target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
    EXPECT_FALSE(target->unscheduleFromRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode));
}
