/*
 * Tests the reachability manager in four areas: how reachability flags map to a status, how a
 * status maps to text, what a fresh manager reports, and how monitoring follows a fake network
 * through changes. The monitoring tests flip the process-wide sc::FakeNetwork state. They then
 * spin or drain the main run loop until the manager's status, change block, key-value observers
 * and posted notifications catch up. The fake network outlives each test, so every test that
 * changes it resets it at the end. Two do so through a local guard whose destructor also runs when
 * an ASSERT returns early.
 */
#include <gtest/gtest.h>

#include "http/SDPNetworkReachabilityManager.h"
#include "platform/dispatch/Queue.h"
#include "tests/http/HttpTestSupport.h"

using httptest::NotificationRecorder;
using httptest::spinUntil;

namespace {

using Status = SDPNetworkReachabilityStatus;

// Pulls the status out of a change notification's user info as a plain integer, so checks compare
// it with a cast Status or with a literal.
long statusIn(const ns::Notification& notification) {
    return notification.userInfo[SDPNetworkingReachabilityNotificationStatusItem].integerValue();
}

}  // namespace

// Each row pins one rule of the mapping. The Reachable bit is required, so IsWWAN alone is
// NotReachable. IsWWAN then picks WWAN over WiFi. ConnectionRequired makes it NotReachable unless
// the connection comes up on traffic or on demand. On-demand plus InterventionRequired is
// NotReachable again, while InterventionRequired without ConnectionRequired changes nothing.
TEST(SDPNetworkReachabilityManager, StatusFromTheFlags) {
    const sc::NetworkReachabilityFlags reachable = sc::kSCNetworkReachabilityFlagsReachable;
    const sc::NetworkReachabilityFlags required = sc::kSCNetworkReachabilityFlagsConnectionRequired;
    const std::pair<sc::NetworkReachabilityFlags, Status> cases[] = {
        {0, Status::NotReachable},
        {reachable, Status::ReachableViaWiFi},
        {reachable | sc::kSCNetworkReachabilityFlagsIsWWAN, Status::ReachableViaWWAN},
        {sc::kSCNetworkReachabilityFlagsIsWWAN, Status::NotReachable},
        {reachable | required, Status::NotReachable},
        {reachable | required | sc::kSCNetworkReachabilityFlagsConnectionOnTraffic, Status::ReachableViaWiFi},
        {reachable | required | sc::kSCNetworkReachabilityFlagsConnectionOnDemand, Status::ReachableViaWiFi},
        {reachable | required | sc::kSCNetworkReachabilityFlagsConnectionOnDemand |
             sc::kSCNetworkReachabilityFlagsInterventionRequired,
         Status::NotReachable},
        {reachable | sc::kSCNetworkReachabilityFlagsInterventionRequired, Status::ReachableViaWiFi},
    };
    // The flags are streamed into the failure message so a failing row can be told apart.
    for (const auto& [flags, status] : cases)
        EXPECT_EQ(SDPNetworkReachabilityStatusForFlags(flags), status) << flags;
}

TEST(SDPNetworkReachabilityManager, StatusTexts) {
    // The last row casts a raw value outside the four named statuses, which must fall back to the
    // same text as Unknown.
    const std::pair<Status, std::string> cases[] = {
        {Status::Unknown, "Unknown"},
        {Status::NotReachable, "Not Reachable"},
        {Status::ReachableViaWWAN, "Reachable via WWAN"},
        {Status::ReachableViaWiFi, "Reachable via WiFi"},
        {static_cast<Status>(7), "Unknown"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(SDPStringFromNetworkReachabilityStatus(status), text);
}

// managerForDomain only builds the manager. Nothing has been read before startMonitoring, so the
// status is Unknown and isReachable is false.
TEST(SDPNetworkReachabilityManager, ANewManagerKnowsNothing) {
    auto manager = SDPNetworkReachabilityManager::managerForDomain("api.kx.example");
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::Unknown);
    EXPECT_FALSE(manager->isReachable());
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Unknown");
    // The shared manager is never started by the session managers.
    EXPECT_EQ(SDPNetworkReachabilityManager::sharedManager(), SDPNetworkReachabilityManager::sharedManager());
    EXPECT_EQ(SDPNetworkReachabilityManager::sharedManager()->networkReachabilityStatus(), Status::Unknown);
}

TEST(SDPNetworkReachabilityManager, MonitoringReportsEachChangeOnTheMainQueue) {
    sc::FakeNetwork::upOverWiFi();
    NotificationRecorder changes(SDPNetworkingReachabilityDidChangeNotification);
    auto manager = SDPNetworkReachabilityManager::managerForDomain("api.kx.example");
    std::vector<Status> seen;
    // Starts true and stays true only while every call of the change block runs on the main
    // thread.
    bool blockOnMain = true;
    manager->setReachabilityStatusChangeBlock([&](Status status) {
        blockOnMain = blockOnMain && ns::Thread::isMainThread();
        seen.push_back(status);
    });
    std::vector<bool> reachableChanges;
    // The observer's second argument is the new value of the reachable key, recorded on each
    // change.
    manager->addObserver("reachable", [&](const ns::Value&, const ns::Value& v) {
        reachableChanges.push_back(v.boolValue());
    });

    manager->startMonitoring();
    manager->startMonitoring();  // the second start replaces the first scheduling
    // The first status arrives asynchronously, so the test spins until the change block has
    // recorded something before reading the status.
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::ReachableViaWiFi);
    EXPECT_TRUE(manager->isReachableViaWiFi());
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Reachable via WiFi");

    // Each flip of the fake network must reach the manager as a new status; spinning waits for it
    // instead of assuming timing.
    sc::FakeNetwork::down();
    ASSERT_TRUE(spinUntil([&] { return manager->networkReachabilityStatus() == Status::NotReachable; }));
    sc::FakeNetwork::upOverMobile();
    ASSERT_TRUE(spinUntil([&] { return manager->networkReachabilityStatus() == Status::ReachableViaWWAN; }));
    // Drains pending main-queue work so every callback for the last change has run before anything
    // is counted.
    ns::RunLoop::runUntilIdle();

    // The first read may come once per start; every change after it comes once.
    ASSERT_GE(seen.size(), 3u);
    // Only the last two entries are fixed. The entries before them are the first read, delivered
    // once or twice depending on the two starts.
    EXPECT_EQ(std::vector<Status>(seen.end() - 2, seen.end()),
              (std::vector<Status>{Status::NotReachable, Status::ReachableViaWWAN}));
    // At most two first reads plus the two later changes, so four entries.
    EXPECT_LE(seen.size(), 4u);
    EXPECT_TRUE(blockOnMain);
    auto notifications = changes.notifications();
    // One notification is posted for each change reported to the block, so the counts must match.
    ASSERT_EQ(notifications.size(), seen.size());
    // The last change was to ReachableViaWWAN, so the notification is expected to carry its raw
    // value, 1.
    EXPECT_EQ(statusIn(notifications.back()), 1);
    // Notifications are posted with no sender object.
    EXPECT_FALSE(notifications.back().object);
    EXPECT_TRUE(changes.allOnMain());
    EXPECT_EQ(reachableChanges.back(), true);

    // After stopMonitoring, the fake going down is not seen, so the status stays at the last
    // reported ReachableViaWWAN.
    manager->stopMonitoring();
    sc::FakeNetwork::down();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::ReachableViaWWAN);
    sc::FakeNetwork::reset();
}

// A manager over a target the platform would not make (an empty or refused name) watches nothing: it
// starts, stops and goes away quietly and knows nothing.
TEST(SDPNetworkReachabilityManager, AManagerWithoutATargetWatchesNothing) {
    sc::FakeNetwork::upOverWiFi();
    // The fake declines to create a target for this name; the empty name below is the other case
    // that yields no target.
    sc::FakeNetwork::refuseCreation("refused.kx.example");
    for (const char* name : {"", "refused.kx.example"}) {
        SCOPED_TRACE(name);
        bool called = false;
        {
            auto manager = SDPNetworkReachabilityManager::managerForDomain(name);
            manager->setReachabilityStatusChangeBlock([&](Status) { called = true; });
            manager->startMonitoring();
            ns::RunLoop::runUntilIdle();
            EXPECT_EQ(manager->networkReachabilityStatus(), Status::Unknown);
            manager->stopMonitoring();
        }
        // The block was never called, neither on start nor on teardown.
        EXPECT_FALSE(called);
    }
    sc::FakeNetwork::reset();
}

// Flags that cannot be read make no first report: the status stays unknown and nobody is told.
TEST(SDPNetworkReachabilityManager, UnreadableFlagsMakeNoFirstReport) {
    // Resets the fake network in its destructor so the unreadable-flags setting cannot leak into
    // later tests when an ASSERT leaves early.
    struct FakeNetworkReset {
        ~FakeNetworkReset() { sc::FakeNetwork::reset(); }
    } reset;
    sc::FakeNetwork::upOverWiFi();
    sc::FakeNetwork::setFlagsUnreadable(true);
    NotificationRecorder changes(SDPNetworkingReachabilityDidChangeNotification);
    auto manager = SDPNetworkReachabilityManager::managerForDomain("api.kx.example");
    bool called = false;
    manager->setReachabilityStatusChangeBlock([&](Status) { called = true; });
    manager->startMonitoring();
    // The first read runs on the background queue: let a block queued behind it run, then the main queue.
    std::atomic<bool> behind{false};
    // The flag is atomic because the block runs on a background thread while spinUntil reads it on
    // this one.
    dispatch::Queue::global(dispatch::Priority::Background)->async([&] { behind = true; });
    ASSERT_TRUE(spinUntil([&] { return behind.load(); }));
    // Any report the first read might have queued for the main queue is delivered before the
    // checks.
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(changes.notifications().empty());
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::Unknown);
    manager->stopMonitoring();
}

// The status and what follows from it are readable by key, and a manager without a change block
// still reports each change.
TEST(SDPNetworkReachabilityManager, TheStatusIsReadableByKeyWithoutAChangeBlock) {
    struct FakeNetworkReset {
        ~FakeNetworkReset() { sc::FakeNetwork::reset(); }
    } reset;
    NotificationRecorder changes(SDPNetworkingReachabilityDidChangeNotification);
    auto manager = SDPNetworkReachabilityManager::managerForDomain("api.kx.example");
    // The fake is brought up after the manager exists but before monitoring starts.
    sc::FakeNetwork::upOverWiFi();
    manager->startMonitoring();
    // Each case sets the fake network and names the expected status with its WiFi and WWAN flags;
    // reachable is expected exactly when either flag is true.
    const struct {
        void (*network)();
        Status status;
        bool wifi;
        bool wwan;
    } cases[] = {
        {sc::FakeNetwork::upOverWiFi, Status::ReachableViaWiFi, true, false},
        {sc::FakeNetwork::upOverMobile, Status::ReachableViaWWAN, false, true},
        {sc::FakeNetwork::down, Status::NotReachable, false, false},
    };
    for (const auto& c : cases) {
        // Traces the expected status as an integer so a failing case is identifiable.
        SCOPED_TRACE(static_cast<long>(c.status));
        c.network();
        ASSERT_TRUE(spinUntil([&] { return manager->networkReachabilityStatus() == c.status; }));
        // valueForKey reads the same state by key name, giving the status as its integer value.
        EXPECT_EQ(manager->valueForKey("networkReachabilityStatus").integerValue(),
                  static_cast<long>(c.status));
        EXPECT_EQ(manager->valueForKey("reachable").boolValue(), c.wifi || c.wwan);
        EXPECT_EQ(manager->valueForKey("reachableViaWiFi").boolValue(), c.wifi);
        EXPECT_EQ(manager->valueForKey("reachableViaWWAN").boolValue(), c.wwan);
    }
    // No change block was ever set, yet change notifications must still have been posted.
    ASSERT_TRUE(spinUntil([&] { return !changes.notifications().empty(); }));
    EXPECT_EQ(statusIn(changes.notifications().back()), static_cast<long>(Status::NotReachable));
    manager->stopMonitoring();
    // Lets main-queue work started before the stop finish before the guard resets the fake.
    ns::RunLoop::runUntilIdle();
}
