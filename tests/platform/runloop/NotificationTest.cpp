/*
 * Tests a notification centre's observers, which are registered by name and optional sender. It
 * covers removal by token, by observer, or by observer and name, as well as removal during a post
 * and observers and senders that are held weakly. It also checks delivery on the posting thread,
 * on a given queue, or later on the main thread. Each test posts through the fixture's own centre,
 * and SetUp calls RunLoop::main() on the test thread before every test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"

namespace ns {
namespace {

struct Sender {
    int id = 0;
};

class NsNotifications : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main(); }
    // A centre of the test's own: observers capture the test's locals, so none may outlive it.
    NotificationCenter center;
};

// A null sender hears every sender of its name, and a given sender hears only that sender. An
// empty name with a sender hears all of that sender's names. Delivery follows registration order,
// and a name nobody observes is dropped.
TEST_F(NsNotifications, ReachObserversByNameAndBySender) {
    auto a = std::make_shared<Sender>(Sender{1});
    auto b = std::make_shared<Sender>(Sender{2});
    std::vector<std::string> seen;
    center.addObserverForName("changed", nullptr, [&](const Notification& n) {
        seen.push_back("any:" + std::to_string(n.object.as<Sender>()->id));
    });
    center.addObserverForName(
        "changed", a, [&](const Notification& n) { seen.push_back("a:" + n.userInfo["k"].string()); });
    center.addObserverForName("", b, [&](const Notification& n) { seen.push_back("b-all:" + n.name); });

    center.postNotificationName("changed", a, Dictionary{{"k", "v"}});
    center.postNotificationName("changed", b);
    center.postNotificationName("other", b);
    center.postNotificationName("unobserved");
    EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "a:v", "any:2", "b-all:changed", "b-all:other"}));
}

TEST_F(NsNotifications, RemovedObserversAreNotCalled) {
    int byToken = 0, byObserver = 0, byName = 0;
    // Only its address is used, as the identity under which two observers are registered.
    const int tag = 0;  // a class-level observer's identity
    ObserverToken token = center.addObserverForName("n", nullptr, [&](const Notification&) { ++byToken; });
    center.addObserver(
        &tag, [&](const Notification&) { ++byObserver; }, "n");
    center.addObserver(
        &tag, [&](const Notification&) { ++byName; }, "m");
    center.postNotificationName("n");
    center.postNotificationName("m");

    center.removeObserver(token);
    // Removing by observer and name keeps that observer's other names, so byName keeps counting.
    center.removeObserver(&tag, "n");
    center.postNotificationName("n");
    center.postNotificationName("m");
    EXPECT_EQ(byToken, 1);
    EXPECT_EQ(byObserver, 1);
    EXPECT_EQ(byName, 2);

    // Removing by observer alone drops all its remaining registrations.
    center.removeObserver(&tag);
    center.postNotificationName("m");
    EXPECT_EQ(byName, 2);
}

// The first observer removes itself and the second during the post. The second must not run even
// in that post, while the third still does, and the next post reaches only the third.
TEST_F(NsNotifications, RemovalDuringAPostIsSafe) {
    std::vector<std::string> calls;
    // Declared before first so the first observer's lambda can capture it by reference and see the
    // token assigned after.
    ObserverToken second;
    ObserverToken first = center.addObserverForName("n", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(first);
        center.removeObserver(second);
    });
    second = center.addObserverForName("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.addObserverForName("n", nullptr, [&](const Notification&) { calls.push_back("third"); });
    center.postNotificationName("n");
    center.postNotificationName("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "third"}));
}

TEST_F(NsNotifications, MemberFunctionObserversLapseWhenTheObserverIsGone) {
    struct Observer {
        int count = 0;
        void changed(const Notification&) { ++count; }
    };
    auto observer = std::make_shared<Observer>();
    center.addObserver(observer, &Observer::changed, "n");
    center.postNotificationName("n");
    EXPECT_EQ(observer->count, 1);
    // A use count of one shows the centre keeps no strong reference, so after reset the next post
    // must skip this observer.
    EXPECT_EQ(observer.use_count(), 1) << "the centre holds observers weakly";
    observer.reset();
    center.postNotificationName("n");  // must not touch the dead observer
}

// A sender registered as a shared_ptr is tracked weakly; once it is gone, posting with its old raw
// address must match nothing.
TEST_F(NsNotifications, ASenderThatIsGoneMatchesNothing) {
    int count = 0;
    auto sender = std::make_shared<Sender>();
    const void* address = sender.get();
    center.addObserverForName("n", sender, [&](const Notification&) { ++count; });
    sender.reset();
    center.postNotificationName("n", address);
    EXPECT_EQ(count, 0);
}

// An observer without a queue runs on the posting thread during the post. One given the main queue
// runs later on the main thread, once the main run loop runs.
TEST_F(NsNotifications, PostsAreSynchronousOnThePostingThreadUnlessAQueueIsGiven) {
    std::thread::id postedOn, deliveredOn, queuedOn;
    bool queued = false;
    center.addObserverForName("n", nullptr,
                              [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    center.addObserverForName("n", nullptr, OperationQueue::mainQueue(), [&](const Notification& n) {
        queuedOn = std::this_thread::get_id();
        queued = n.userInfo["x"].intValue() == 1;
    });
    std::thread poster([&] {
        postedOn = std::this_thread::get_id();
        center.postNotificationName("n", nullptr, Dictionary{{"x", 1}});
    });
    poster.join();
    EXPECT_EQ(deliveredOn, postedOn);
    EXPECT_TRUE(RunLoop::runUntil([&] { return queued; }, testkit::kWait));
    EXPECT_EQ(queuedOn, std::this_thread::get_id()) << "the main queue delivers on the main thread";
}

TEST_F(NsNotifications, PostOnMainThreadDeliversThereLater) {
    bool onMain = false, delivered = false;
    center.addObserverForName("n", nullptr, [&](const Notification&) {
        onMain = Thread::isMainThread();
        delivered = true;
    });
    // Posting to the main thread from another thread only queues the notification, so nothing is
    // delivered before the main run loop runs.
    std::thread poster([&] { center.postNotificationOnMainThread({"n", nullptr, {}}); });
    poster.join();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(RunLoop::runUntil([&] { return delivered; }, testkit::kWait));
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace ns
