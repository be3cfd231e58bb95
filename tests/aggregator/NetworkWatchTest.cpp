// The network watch: it resumes the aggregator's start-up once when the device is online at launch,
// or on the first change that brings the network up; and the reachability's flag readings.
#include <gtest/gtest.h>

#include "aggregator/net/QMNetWorkUtil.h"
#include "aggregator/net/RararSDKReachability.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"

namespace {

// The reachability flags by letter, as the tables below write them.
namespace letters {
using sc::NetworkReachabilityFlags;
constexpr NetworkReachabilityFlags R = sc::kSCNetworkReachabilityFlagsReachable;
constexpr NetworkReachabilityFlags W = sc::kSCNetworkReachabilityFlagsIsWWAN;
constexpr NetworkReachabilityFlags c = sc::kSCNetworkReachabilityFlagsConnectionRequired;
constexpr NetworkReachabilityFlags t = sc::kSCNetworkReachabilityFlagsTransientConnection;
constexpr NetworkReachabilityFlags C = sc::kSCNetworkReachabilityFlagsConnectionOnTraffic;
}  // namespace letters

class AggregatorNetworkWatch : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer is registered with a null sender, so it counts posts from every
        // reachability in the process; change() relies on this count to know a change has been
        // dispatched.
        token = ns::NotificationCenter::defaultCenter().addObserverForName(
            kRararSDKReachabilityChangedNotification, nullptr, [this](const ns::Notification&) { ++posts; });
    }
    void TearDown() override {
        // The observer's closure captures this, so it has to be removed before the fixture is
        // destroyed.
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        // Resetting the fake network here means each test starts from a known network state and
        // doesn't inherit the flags or refused hosts of the one before.
        sc::FakeNetwork::reset();
    }

    // Builds a watch whose start-up closure only counts calls in startUps, then starts its
    // notifier. When the network is already up, the count is 1 by the time this returns, with no
    // run of the loop.
    std::shared_ptr<QMNetWorkUtil> startWatch() {
        auto watch = QMNetWorkUtil::create([this] { ++startUps; });
        watch->startNetworkNotifier();
        return watch;
    }
    // Changes the network and waits until the change has been posted (the watch's host target keeps
    // notifying), so that the watch has seen it.
    void change(void (*how)()) {
        // The count is taken before how() runs, so only a post that follows this change ends the
        // wait.
        int before = posts;
        how();
        // If no post arrives within kShortWait, the ASSERT ends change() with a failure. Because
        // gtest's ASSERT returns only from the helper, the calling test itself carries on.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return posts > before; }, testkit::kShortWait));
    }

    int startUps = 0;
    int posts = 0;
    ns::ObserverToken token;
};

}  // namespace

// Online at launch, the start-up runs during startWatch itself and logs nethaswork. A later full
// cycle of down and then up over mobile leaves the count at 1, so the start-up is one-shot.
TEST_F(AggregatorNetworkWatch, OnlineAtLaunchStartsOnceAndNeverAgain) {
    // Captures the log lines written during the test, so log.contains can find the watch's
    // messages.
    ns::LogCapture log(true);
    sc::FakeNetwork::upOverWiFi();
    auto watch = startWatch();
    EXPECT_EQ(startUps, 1);
    EXPECT_TRUE(watch->networkAvialable());
    EXPECT_TRUE(log.contains("QKLog:nethaswork"));
    change(sc::FakeNetwork::down);
    change(sc::FakeNetwork::upOverMobile);
    EXPECT_EQ(startUps, 1);
}

// Offline at launch, nothing starts: networkAvialable is false, getNetworkType gives its
// no-connection text, and the log shows nethasnotwork.
TEST_F(AggregatorNetworkWatch, OfflineAtLaunchStartsOnTheFirstChangeToOnline) {
    ns::LogCapture log(true);
    sc::FakeNetwork::down();
    auto watch = startWatch();
    EXPECT_EQ(startUps, 0);
    EXPECT_FALSE(watch->networkAvialable());
    EXPECT_EQ(watch->getNetworkType(), "当前无网络连接");
    EXPECT_TRUE(log.contains("QKLog:nethasnotwork"));

    // A change that leaves the network down (a link that needs a connection made for it) starts nothing.
    change(+[] {
        // Reachable together with connection-required and transient is the same set that
        // FlagsStatusAndTexts maps to NotReachable, so the watch must still count as offline. The
        // unary plus turns the captureless lambda into the plain function pointer that change()
        // takes.
        sc::FakeNetwork::setFlags(sc::kSCNetworkReachabilityFlagsReachable |
                                  sc::kSCNetworkReachabilityFlagsConnectionRequired |
                                  sc::kSCNetworkReachabilityFlagsTransientConnection);
    });
    EXPECT_EQ(startUps, 0);
    EXPECT_FALSE(watch->networkAvialable());

    change(sc::FakeNetwork::upOverMobile);
    // change() only waits for the post, and the start-up may run after it, so a second wait on
    // startUps is needed instead of a direct check.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return startUps == 1; }, testkit::kShortWait));
    EXPECT_TRUE(watch->networkAvialable());
    // nethasworkformnotify is the log line for a start that came from a notification, as opposed
    // to nethaswork at launch.
    EXPECT_TRUE(log.contains("QKLog:nethasworkformnotify"));
    // Coming up over mobile makes networkType report ReachableViaWWAN.
    EXPECT_EQ(watch->networkType(), RararSDKReachability::ReachableViaWWAN);

    // A second down-up cycle after the start-up proves it does not run again.
    change(sc::FakeNetwork::down);
    change(sc::FakeNetwork::upOverWiFi);
    EXPECT_EQ(startUps, 1);
}

// Offline at launch, the watch keeps an eye on the internet connection itself: it starts once that
// comes up, even with no host target of its own, and stops watching it then.
TEST_F(AggregatorNetworkWatch, OfflineAtLaunchTheInternetWatchAloneStartsOnTheNetworkThenStops) {
    KX_TEST_IN_OWN_PROCESS();  // no other target of the process may report the change
    sc::FakeNetwork::down();
    // Refusing creation for the watch's host name leaves hostReachability null, so only wanReach
    // is left to see the network come up.
    sc::FakeNetwork::refuseCreation("dev-api.rarar.example");
    auto watch = startWatch();
    ASSERT_FALSE(watch->hostReachability);
    EXPECT_EQ(startUps, 0);
    // There is no host target whose post could be awaited, so the test waits on startUps directly.
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return startUps == 1; }, testkit::kShortWait));
    EXPECT_TRUE(watch->networkAvialable());

    // Online, it no longer reports the internet's changes; a sentinel shows when each has been seen.
    int fromWatch = 0, fromSentinel = 0;
    // The sentinel is a separate reachability on another name. Its posts prove each later change
    // has been dispatched, so a fromWatch of 0 means the watch stayed silent, not that it was
    // slow.
    auto sentinel = RararSDKReachability::reachabilityWithHostName("sentinel.example");
    // This observer is filtered to wanReach as the sender, so it counts only the watch's internet
    // posts.
    auto watched = ns::NotificationCenter::defaultCenter().addObserverForName(
        kRararSDKReachabilityChangedNotification, watch->wanReach,
        [&](const ns::Notification&) { ++fromWatch; });
    auto seen = ns::NotificationCenter::defaultCenter().addObserverForName(
        kRararSDKReachabilityChangedNotification, sentinel, [&](const ns::Notification&) { ++fromSentinel; });
    // Only the sentinel is started here; it supplies the signal that each change below has been
    // seen.
    ASSERT_TRUE(sentinel->startNotifier());
    // Both directions are tried after the start-up: going down, then coming back over mobile.
    for (void (*how)() : {sc::FakeNetwork::down, sc::FakeNetwork::upOverMobile}) {
        const int before = fromSentinel;
        how();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return fromSentinel > before; }, testkit::kShortWait));
    }
    // Drains any remaining work, so a late post from wanReach would be counted before the check.
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(fromWatch, 0);
    EXPECT_EQ(startUps, 1);
    // The observers' closures capture local counters by reference, so they are removed before
    // those counters go out of scope.
    sentinel->stopNotifier();
    ns::NotificationCenter::defaultCenter().removeObserver(watched);
    ns::NotificationCenter::defaultCenter().removeObserver(seen);
}

// Only a reachability's own change is read: a notification without one starts nothing.
TEST_F(AggregatorNetworkWatch, AChangeNotificationWithoutAReachabilityStartsNothing) {
    // The network stays down, so any start-up here could only come from misreading the posts
    // below.
    sc::FakeNetwork::down();
    auto watch = startWatch();
    int other = 0;
    // Posts the change notification once with a null sender and once with a sender that is not a
    // reachability at all (the address of an int). The watch must ignore both.
    for (ns::ObjectRef sender : {ns::ObjectRef(nullptr), ns::ObjectRef(&other)})
        ns::NotificationCenter::defaultCenter().postNotificationName(kRararSDKReachabilityChangedNotification,
                                                                     sender);
    EXPECT_EQ(startUps, 0);
    EXPECT_FALSE(watch->networkAvialable());
}

// A URL whose host is an IPv4 address is watched as that address, any other host by its name.
TEST_F(AggregatorNetworkWatch, AnAddressUrlIsWatchedAsItsAddress) {
    using namespace letters;
    sc::FakeNetwork::down();
    sc::FakeNetwork::setFlagsForHost("10.0.0.1", R | W);
    sc::FakeNetwork::setFlagsForHost("api.rarar.example", R | W);
    const std::pair<const char*, RararSDKReachability::Status> cases[] = {
        {"https://127.0.0.1/api", RararSDKReachability::ReachableViaWiFi},          // a loopback address
        {"http://10.0.0.1:8080/api", RararSDKReachability::NotReachable},           // the network's flags
        {"https://api.rarar.example/api", RararSDKReachability::ReachableViaWWAN},  // the name's own
    };
    for (const auto& [url, status] : cases) {
        // Every string in the table is a well-formed URL, so dereferencing the parsed result is
        // expected to succeed.
        auto reach = RararSDKReachability::reachabilityWithURL(*ns::URL::URLWithString(url));
        ASSERT_TRUE(reach) << url;
        EXPECT_EQ(reach->currentReachabilityStatus(), status) << url;
    }
}

// Each row pairs a flag set with the status, the flag text and the on-demand reading it must
// produce, all from one reachability read again after each setFlags.
TEST_F(AggregatorNetworkWatch, FlagsStatusAndTexts) {
    using namespace sc;
    using namespace letters;
    // In the text, W comes first, then R, then after the space the lower-order letters in fixed
    // positions (c, then t, with C further along), and a dash marks each flag that is clear.
    struct Case {
        NetworkReachabilityFlags flags;
        RararSDKReachability::Status status;
        const char* text;
        bool onDemand;
    } cases[] = {
        {R, RararSDKReachability::ReachableViaWiFi, "-R -------", false},
        {R | W, RararSDKReachability::ReachableViaWWAN, "WR -------", false},
        {R | c | t, RararSDKReachability::NotReachable, "-R ct-----", false},
        {R | c | C, RararSDKReachability::ReachableViaWiFi, "-R c--C---", true},
        {0, RararSDKReachability::NotReachable, "-- -------", false},
    };
    // Once created for the name, the reachability reads the network-wide flags that setFlags
    // changes.
    auto reach = RararSDKReachability::reachabilityWithHostName("api.rarar.example");
    ASSERT_TRUE(reach);
    for (const Case& k : cases) {
        FakeNetwork::setFlags(k.flags);
        EXPECT_EQ(reach->currentReachabilityStatus(), k.status) << k.text;
        EXPECT_EQ(reach->currentReachabilityFlags(), k.text);
        // R | c | C still counts as ReachableViaWiFi and on demand. R | c | t, where the
        // connection is transient rather than on traffic, is NotReachable.
        EXPECT_EQ(reach->isConnectionOnDemand(), k.onDemand) << k.text;
    }
    FakeNetwork::setFlags(R | W);
    // With reachableOnWWAN turned off, R | W counts as not reachable for isReachable, while
    // isReachableViaWWAN still answers true.
    reach->reachableOnWWAN = false;
    EXPECT_FALSE(reach->isReachable());
    EXPECT_TRUE(reach->isReachableViaWWAN());
    FakeNetwork::setFlags(R);
    EXPECT_EQ(reach->currentReachabilityString(), "WiFi");
    // When the flags cannot be read, reachabilityFlags gives 0 and isReachable is false.
    FakeNetwork::setFlagsUnreadable(true);
    EXPECT_EQ(reach->reachabilityFlags(), 0u);
    EXPECT_FALSE(reach->isReachable());

    EXPECT_TRUE(RararSDKReachability::isIpAddress("10.0.0.1"));
    EXPECT_FALSE(RararSDKReachability::isIpAddress("api.rarar.example"));
    // A URL whose host is an address still yields a reachability.
    EXPECT_TRUE(RararSDKReachability::reachabilityWithURL(*ns::URL::URLWithString("https://10.0.0.1/api")));
    FakeNetwork::refuseCreation("refused.example");
    // A refused host name makes reachabilityWithHostName return null rather than an object.
    EXPECT_FALSE(RararSDKReachability::reachabilityWithHostName("refused.example"));
}

// Each reading of the flags needs its own flags: one flag alone never answers another's question.
TEST_F(AggregatorNetworkWatch, EachReadingNeedsItsOwnFlags) {
    using namespace sc;
    using namespace letters;
    // i is intervention required, which the letters namespace does not spell.
    const NetworkReachabilityFlags i = kSCNetworkReachabilityFlagsInterventionRequired;
    struct Case {
        const char* name;
        NetworkReachabilityFlags flags;
        // Each row expects every reading at once, so a flag that wrongly turned on a neighbouring
        // reading fails its row.
        bool wwan, wifi, required, onDemand, intervention;
        const char* text;
    } cases[] = {
        {"none", 0, false, false, false, false, false, "No Connection"},
        {"W", W, false, false, false, false, false, "No Connection"},
        {"R", R, false, true, false, false, false, "WiFi"},
        {"RW", R | W, true, false, false, false, false, "Cellular"},
        {"c", c, false, false, true, false, false, "No Connection"},
        {"t", t, false, false, false, false, false, "No Connection"},
        {"C", C, false, false, false, false, false, "No Connection"},
        {"cC", c | C, false, false, true, true, false, "No Connection"},
        {"i", i, false, false, false, false, false, "No Connection"},
        {"ci", c | i, false, false, true, false, true, "No Connection"},
    };
    auto reach = RararSDKReachability::reachabilityWithHostName("api.rarar.example");
    ASSERT_TRUE(reach);
    for (const Case& k : cases) {
        // Names the row in any failure inside the loop, so one table run reports which flag set
        // broke.
        SCOPED_TRACE(k.name);
        FakeNetwork::setFlags(k.flags);
        EXPECT_EQ(reach->isReachableViaWWAN(), k.wwan);
        EXPECT_EQ(reach->isReachableViaWiFi(), k.wifi);
        EXPECT_EQ(reach->isConnectionRequired(), k.required);
        EXPECT_EQ(reach->isConnectionOnDemand(), k.onDemand);
        EXPECT_EQ(reach->isInterventionRequired(), k.intervention);
        EXPECT_EQ(reach->currentReachabilityString(), k.text);
    }
}

// The watch's own host counts as available only while it is reachable, and never without a watch.
TEST_F(AggregatorNetworkWatch, TheHostIsAvailableOnlyWhileReachable) {
    sc::FakeNetwork::upOverWiFi();
    // The watch's notifier is never started, so corvexnetHostAvailable reads the host's current
    // flags at each call and follows the change to down at once.
    auto watch = QMNetWorkUtil::create([] {});
    EXPECT_TRUE(watch->corvexnetHostAvailable());
    sc::FakeNetwork::down();
    EXPECT_FALSE(watch->corvexnetHostAvailable());

    sc::FakeNetwork::upOverWiFi();
    // With creation refused, the watch has no host reachability, so the host is unavailable even
    // though the network is up.
    sc::FakeNetwork::refuseCreation("dev-api.rarar.example");
    EXPECT_FALSE(QMNetWorkUtil::create([] {})->corvexnetHostAvailable());
}

TEST_F(AggregatorNetworkWatch, ChangesReachTheClosuresAndTheNotification) {
    sc::FakeNetwork::down();
    // The internet reachability gets three closures and a notification observer; every change must
    // reach all of them.
    auto reach = RararSDKReachability::reachabilityForInternetConnection();
    std::atomic<int> reachable{0}, unreachable{0}, any{0};
    // reachableBlock fires only on a change to reachable, unreachableBlock only on a change to
    // unreachable, and reachabilityBlock on every change, as the counts 1, 1 and 2 show.
    reach->reachableBlock = [&](RararSDKReachability&) { ++reachable; };
    reach->unreachableBlock = [&](RararSDKReachability&) { ++unreachable; };
    reach->reachabilityBlock = [&](RararSDKReachability&, RararSDKReachability::Flags) { ++any; };
    int posted = 0;
    auto own = ns::NotificationCenter::defaultCenter().addObserverForName(
        kRararSDKReachabilityChangedNotification, reach, [&](const ns::Notification&) { ++posted; });
    // The sentinel keeps notifying after reach stops, so change() at the end still has a post to
    // wait for.
    auto sentinel = RararSDKReachability::reachabilityWithHostName("sentinel.example");
    ASSERT_TRUE(sentinel->startNotifier());
    ASSERT_TRUE(reach->startNotifier());
    // Starting an already started notifier again still returns true, and the posts that follow
    // come one per change.
    EXPECT_TRUE(reach->startNotifier());
    sc::FakeNetwork::upOverWiFi();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return posted == 1; }, testkit::kShortWait));
    EXPECT_EQ(reachable, 1) << "the network came up";
    EXPECT_EQ(unreachable, 0) << "the network came up";
    sc::FakeNetwork::down();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return posted == 2; }, testkit::kShortWait));
    EXPECT_EQ(reachable, 1);
    EXPECT_EQ(unreachable, 1);
    EXPECT_EQ(any, 2);
    // After stopNotifier, the upOverWiFi change reaches only the sentinel, so posted stays at 2.
    reach->stopNotifier();
    change(sc::FakeNetwork::upOverWiFi);  // the sentinel still notifies
    EXPECT_EQ(posted, 2);
    ns::NotificationCenter::defaultCenter().removeObserver(own);
}
