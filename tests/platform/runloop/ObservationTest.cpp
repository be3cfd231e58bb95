/*
 * Tests change observation in three forms. An object announces changes to a named key and answers
 * values by key, and observers receive the old and new values. A value holder notifies its
 * observers on every store. A progress object reports its completed fraction to observers and runs
 * pause, resume and cancel handlers. Observers can be removed by token, even from inside their own
 * call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/runloop/Observation.h"
#include "platform/runloop/Progress.h"

namespace ns {
namespace {

// A task-like object whose byte count is observed by key path, as a session's delegate does.
class Task : public ObservableObject {
public:
    // The will/did pair brackets the change so observers get the count before and after it:
    // receive(10) from zero reports 0 then 10.
    void receive(std::int64_t bytes) {
        willChangeValueForKey("countOfBytesReceived");
        received_ += bytes;
        didChangeValueForKey("countOfBytesReceived");
    }
    // Any key other than countOfBytesReceived answers an empty Value.
    Value valueForKey(std::string_view key) const override {
        if (key == "countOfBytesReceived") return Value(received_);
        return {};
    }

private:
    std::int64_t received_ = 0;
};

TEST(NsObservation, KeyPathObserversGetOldAndNewValues) {
    Task task;
    std::vector<std::pair<long long, long long>> changes;
    int otherKey = 0;
    ObserverToken token = task.addObserver("countOfBytesReceived", [&](const Value& old, const Value& now) {
        changes.emplace_back(old.longLongValue(), now.longLongValue());
    });
    task.addObserver("countOfBytesSent", [&](const Value&, const Value&) { ++otherKey; });
    task.receive(10);
    task.receive(5);
    // After removal the third receive goes unreported, so exactly two changes are recorded and the
    // other key's observer never fires.
    task.removeObserver(token);
    task.receive(1);
    EXPECT_EQ(changes, (std::vector<std::pair<long long, long long>>{{0, 10}, {10, 15}}));
    EXPECT_EQ(otherKey, 0);
}

// Assignment and set both notify, even when the stored value is unchanged, so storing {0, 40}
// twice reports 0 to 40, then 40 to 40.
TEST(NsObservation, ObservablePropertyReportsEveryStore) {
    struct Point {
        double x = 0, y = 0;
    };
    Observable<Point> contentOffset;
    std::vector<std::pair<double, double>> changes;  // old y, new y
    ObserverToken token = contentOffset.observe(
        [&](const Point& old, const Point& now) { changes.emplace_back(old.y, now.y); });
    contentOffset = Point{0, 40};
    contentOffset.set(Point{0, 40});
    EXPECT_EQ(contentOffset.get().y, 40);
    contentOffset.removeObserver(token);
    contentOffset = Point{0, 80};
    EXPECT_EQ(changes, (std::vector<std::pair<double, double>>{{0, 40}, {40, 40}}));
}

TEST(NsObservation, AnObserverMayRemoveItselfWhileBeingTold) {
    Observable<int> value{1};
    int calls = 0;
    ObserverToken token;
    // The observer removes itself with its own token during the first notification, so the second
    // store must not call it.
    token = value.observe([&](const int&, const int&) {
        ++calls;
        value.removeObserver(token);
    });
    value = 2;
    value = 3;
    EXPECT_EQ(calls, 1);
}

// A total of zero or below gives a fraction of 0, whatever the completed count.
TEST(NsProgress, FractionWithoutAKnownTotalIsZero) {
    for (const std::int64_t total : {std::int64_t{0}, std::int64_t{-1}}) {
        auto progress = Progress::progressWithTotalUnitCount(total);
        progress->setCompletedUnitCount(5);
        EXPECT_EQ(progress->fractionCompleted(), 0.0) << total;
    }
}

// Starts indeterminate with total -1. Each change to a count reports the fraction: total 200 with
// none done gives 0, then 50/200 = 0.25, then 200/200 = 1.0.
TEST(NsProgress, FractionFollowsTheUnitCountsAndIsObservable) {
    auto progress = Progress::progressWithTotalUnitCount(-1);
    std::vector<double> fractions;
    progress->addObserver("fractionCompleted",
                          [&](const Value&, const Value& now) { fractions.push_back(now.doubleValue()); });
    EXPECT_TRUE(progress->isIndeterminate());
    EXPECT_EQ(progress->fractionCompleted(), 0);
    progress->setTotalUnitCount(200);
    progress->setCompletedUnitCount(50);
    progress->setCompletedUnitCount(200);
    EXPECT_EQ(fractions, (std::vector<double>{0, 0.25, 1.0}));
    EXPECT_FALSE(progress->isIndeterminate());
}

// Handlers run only on a real change of state: resume while not paused, a second pause and a
// second cancel do nothing.
TEST(NsProgress, CancelPauseAndResumeRunTheirHandlers) {
    auto progress = Progress::progressWithTotalUnitCount(10);
    std::vector<std::string> calls;
    progress->setPausable(true);
    progress->setPausingHandler([&] { calls.push_back("pause"); });
    progress->setResumingHandler([&] { calls.push_back("resume"); });
    progress->setCancellationHandler([&] { calls.push_back("cancel"); });
    progress->resume();  // not paused: nothing
    progress->pause();
    progress->pause();
    EXPECT_TRUE(progress->isPaused());
    progress->resume();
    progress->cancel();
    progress->cancel();
    EXPECT_TRUE(progress->isCancelled());
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "cancel"}));

    bool late = false;
    progress->setCancellationHandler([&] { late = true; });
    EXPECT_TRUE(late) << "a handler set after the cancel runs at once";
}

}  // namespace
}  // namespace ns
