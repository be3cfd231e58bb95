/*
 * Exercises QVMemoryCache's least-recently-used eviction by count, cost and age, its handling of
 * empty keys and values, its periodic self-trim, its reaction to application notifications, the
 * thread on which removed values are destroyed, its description text and its totals under
 * concurrent use. The fixture switches to the manual clock before creating each test's cache, so
 * entry ages and the timed trim pass move only when a test calls Clock::advance. TearDown restores
 * the real clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "imaging/cache/QVMemoryCache.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"

namespace {

using ns::RunLoop;

class MemoryCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is switched before the cache is created, so the timed trim pass that
        // TrimsItselfEveryFiveSecondsOnTheClock waits for runs on the manual clock.
        ns::Clock::useManualClock();
        cache = QVMemoryCache::init();
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    // Answers the given keys that the cache holds, in argument order. It asks with
    // containsObjectForKey, which ContainsDoesNotRefreshTheEntry shows leaves the recency order
    // alone, so checking does not change what a later trim removes.
    std::vector<std::string> keysPresent(std::initializer_list<const char*> keys) {
        std::vector<std::string> present;
        for (const char* key : keys) {
            if (cache->containsObjectForKey(key)) present.push_back(key);
        }
        return present;
    }

    std::shared_ptr<QVMemoryCache> cache;
};

// Records on which thread a value died.
struct DeathWitness {
    explicit DeathWitness(std::shared_ptr<std::atomic<int>> diedOnMain) : diedOnMain(std::move(diedOnMain)) {}
    // Writes 1 if the value is destroyed on the main thread and 0 otherwise. The tests start the
    // shared flag at -1, which means the value has not been destroyed yet.
    ~DeathWitness() { diedOnMain->store(ns::Thread::isMainThread() ? 1 : 0); }
    std::shared_ptr<std::atomic<int>> diedOnMain;
};

// Trace: with a limit of 2, "a" then "b" are stored, and the lookup makes "b" the tail. Storing
// "c" removes "b" within the call itself, so no run-loop spin is needed, unlike the cost limit
// below.
TEST_F(MemoryCache, CountLimitDropsTheLeastRecentlyUsedEntryAtOnce) {
    cache->setCountLimit(2);
    cache->setObject(std::string("A"), "a");
    cache->setObject(std::string("B"), "b");
    EXPECT_EQ(std::any_cast<std::string>(cache->objectForKey("a")), "A");  // a becomes the most recent
    cache->setObject(std::string("C"), "c");
    EXPECT_EQ(cache->totalCount(), 2u);
    EXPECT_EQ(keysPresent({"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
}

// The containsObjectForKey call leaves "a" as the tail, so storing "c" evicts "a" rather than "b".
TEST_F(MemoryCache, ContainsDoesNotRefreshTheEntry) {
    cache->setCountLimit(2);
    cache->setObject(1, "a");
    cache->setObject(2, "b");
    EXPECT_TRUE(cache->containsObjectForKey("a"));
    cache->setObject(3, "c");
    EXPECT_EQ(keysPresent({"a", "b", "c"}), (std::vector<std::string>{"b", "c"}));
}

// Trace: costs 10 + 20 = 30, and replacing "a" at cost 15 gives 30 - 10 + 15 = 35. The replaced
// "a" also becomes the head, so trimToCount(1) removes "b".
TEST_F(MemoryCache, StoringAnExistingKeyChangesTheCostByTheDifferenceAndMovesItToTheHead) {
    cache->setObject(1, "a", 10);
    cache->setObject(2, "b", 20);
    cache->setObject(3, "a", 15);
    EXPECT_EQ(cache->totalCount(), 2u);
    EXPECT_EQ(cache->totalCost(), 35u);
    EXPECT_EQ(std::any_cast<int>(cache->objectForKey("a")), 3);
    cache->trimToCount(1);
    EXPECT_EQ(keysPresent({"a", "b"}), (std::vector<std::string>{"a"}));
}

// An empty key is ignored when storing and finds nothing on lookup. Storing an empty std::any
// under an existing key removes the entry and its cost of 5.
TEST_F(MemoryCache, NilKeysAndNilObjects) {
    cache->setObject(1, "");
    EXPECT_EQ(cache->totalCount(), 0u);
    EXPECT_FALSE(cache->objectForKey("").has_value());
    EXPECT_FALSE(cache->containsObjectForKey(""));
    cache->setObject(1, "a", 5);
    cache->setObject(std::any(), "a");  // storing nil removes
    EXPECT_FALSE(cache->containsObjectForKey("a"));
    EXPECT_EQ(cache->totalCost(), 0u);
    EXPECT_FALSE(cache->objectForKey("missing").has_value());
}

// Trace: 40 + 40 + 21 = 101, which is over the limit of 100. Spinning the main loop lets the
// deferred trim remove the tail "b", leaving 61.
TEST_F(MemoryCache, GoingOverTheCostLimitTrimsSoonAfterFromTheTail) {
    cache->setCostLimit(100);
    cache->setObject(1, "a", 40);
    cache->setObject(2, "b", 40);
    cache->objectForKey("a");      // a is now the most recent; b is the tail
    cache->setObject(3, "c", 21);  // 101, one over: the store leaves the trim to the cache's queue
    EXPECT_TRUE(RunLoop::runUntil([&] { return cache->totalCost() <= 100; }, testkit::kWait));
    EXPECT_EQ(keysPresent({"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
}

// The same two keys are stored again in each round because the previous trim emptied the cache.
TEST_F(MemoryCache, ZeroLimitsAndNonPositiveAgesEmptyTheCache) {
    const std::function<void(QVMemoryCache&)> trims[] = {
        [](QVMemoryCache& c) { c.trimToCount(0); },
        [](QVMemoryCache& c) { c.trimToCost(0); },
        [](QVMemoryCache& c) { c.trimToAge(0); },
        [](QVMemoryCache& c) { c.trimToAge(-1); },
    };
    for (const auto& trim : trims) {
        cache->setObject(1, "a", 1);
        cache->setObject(2, "b", 0);  // of no cost: a cost limit of 0 takes it too
        trim(*cache);
        EXPECT_EQ(cache->totalCount(), 0u);
        EXPECT_EQ(cache->totalCost(), 0u);
    }
}

// Limits are inclusive: a total cost of 20 under a limit of 20 stays. A limit of 19 removes only
// the tail "a", leaving "b" at cost 10.
TEST_F(MemoryCache, TrimsAtTheLimitKeepEverythingAndOneBelowRemoveTheTail) {
    cache->setObject(1, "a", 10);
    cache->setObject(2, "b", 10);
    cache->trimToCost(20);
    cache->trimToCount(2);
    EXPECT_EQ(cache->totalCount(), 2u);
    cache->trimToCost(19);
    EXPECT_EQ(keysPresent({"a", "b"}), (std::vector<std::string>{"b"}));
}

// Trace: "a" is refreshed at t = 20 and "b" is stored at t = 10, so at t = 25 their ages are 5 s
// and 15 s. An age limit of 15 keeps "b", which is exactly at the limit; 14 removes it.
TEST_F(MemoryCache, AgeCountsFromTheLastStoreOrLookup) {
    cache->setObject(1, "a");
    ns::Clock::advance(10);
    cache->setObject(2, "b");
    ns::Clock::advance(10);
    cache->objectForKey("a");  // a is 0 s old, b 10 s
    ns::Clock::advance(5);
    cache->trimToAge(15);
    EXPECT_EQ(keysPresent({"a", "b"}), (std::vector<std::string>{"a", "b"}));
    cache->trimToAge(14);
    EXPECT_EQ(keysPresent({"a", "b"}), (std::vector<std::string>{"a"}));
}

// "a" at 20 s is the tail and is removed. The trim stops at "b", whose 10 s equals the limit.
TEST_F(MemoryCache, AnEntryExactlyAtTheAgeLimitStaysBehindAnOlderOne) {
    cache->setObject(1, "a");
    ns::Clock::advance(10);
    cache->setObject(2, "b");
    ns::Clock::advance(10);  // a is 20 s old, b 10 s
    cache->trimToAge(10);
    EXPECT_EQ(keysPresent({"a", "b"}), (std::vector<std::string>{"b"}));
}

// A cost of half the 64-bit maximum and an age of a million seconds still fit under the cache's
// default limits, so trimming to those limits keeps the single entry.
TEST_F(MemoryCache, DefaultLimitsRemoveNothing) {
    cache->setObject(1, "a", std::numeric_limits<std::uint64_t>::max() / 2);
    ns::Clock::advance(1e6);
    cache->trimToCost(cache->costLimit());
    cache->trimToCount(cache->countLimit());
    cache->trimToAge(cache->ageLimit());
    EXPECT_EQ(cache->totalCount(), 1u);
}

// Trace: with an age limit of 3, the entry is already too old at t = 4, but no pass runs then. The
// next advance reaches t = 5, and the timed pass removes the entry.
TEST_F(MemoryCache, TrimsItselfEveryFiveSecondsOnTheClock) {
    cache->setAgeLimit(3);
    cache->setObject(1, "a");
    ns::Clock::advance(4);
    RunLoop::runUntilIdle();
    EXPECT_EQ(cache->totalCount(), 1u);  // too old, but the pass has not come yet
    ns::Clock::advance(1);
    EXPECT_TRUE(RunLoop::runUntil([&] { return cache->totalCount() == 0; }, testkit::kWait));
}

// Each case makes its own cache and checks only that cache, because the notification goes to the
// default center. The blocks receive the cache itself and have already run when
// postNotificationName returns, since the results are checked without spinning the loop. Each
// notification fires only its own block.
TEST_F(MemoryCache, MemoryWarningAndBackgroundPurgeWhenAskedAndCallTheirBlocks) {
    struct Case {
        const char* notification;
        bool purge;
    };
    const Case cases[] = {
        {ui::ApplicationDidReceiveMemoryWarningNotification, true},
        {ui::ApplicationDidReceiveMemoryWarningNotification, false},
        {ui::ApplicationDidEnterBackgroundNotification, true},
        {ui::ApplicationDidEnterBackgroundNotification, false},
    };
    for (const auto& c : cases) {
        auto fresh = QVMemoryCache::init();
        fresh->setShouldRemoveAllObjectsOnMemoryWarning(c.purge);
        fresh->setShouldRemoveAllObjectsWhenEnteringBackground(c.purge);
        QVMemoryCache* warned = nullptr;
        QVMemoryCache* backgrounded = nullptr;
        fresh->setDidReceiveMemoryWarningBlock([&](QVMemoryCache& cache) { warned = &cache; });
        fresh->setDidEnterBackgroundBlock([&](QVMemoryCache& cache) { backgrounded = &cache; });
        fresh->setObject(1, "a", 7);
        ns::NotificationCenter::defaultCenter().postNotificationName(c.notification);
        const bool memory = std::string(c.notification) == ui::ApplicationDidReceiveMemoryWarningNotification;
        EXPECT_EQ(warned, memory ? fresh.get() : nullptr) << c.notification;
        EXPECT_EQ(backgrounded, memory ? nullptr : fresh.get()) << c.notification;
        EXPECT_EQ(fresh->totalCount(), c.purge ? 0u : 1u) << c.notification;
        EXPECT_EQ(fresh->totalCost(), c.purge ? 0u : 7u) << c.notification;
        // After an optional purge the cache still accepts and finds new entries.
        fresh->setObject(2, "b");  // still usable
        EXPECT_TRUE(fresh->containsObjectForKey("b"));
    }
}

// The removal runs on a worker thread, but the value's destruction waits for the main queue, so
// the flag stays -1 until the run loop spins.
TEST_F(MemoryCache, RemovedValuesDieOnTheMainThreadWhenAsked) {
    cache->setReleaseOnMainThread(true);
    auto diedOnMain = std::make_shared<std::atomic<int>>(-1);
    cache->setObject(std::make_shared<DeathWitness>(diedOnMain), "a");
    std::thread([&] { cache->removeObjectForKey("a"); }).join();
    EXPECT_EQ(diedOnMain->load(), -1);  // not yet: the main queue has not run
    EXPECT_TRUE(RunLoop::runUntil([&] { return diedOnMain->load() != -1; }, testkit::kWait));
    EXPECT_EQ(diedOnMain->load(), 1);
}

// With asynchronous release turned off, the value is destroyed inside removeObjectForKey on the
// worker thread, so the flag reads 0 as soon as that thread is joined.
TEST_F(MemoryCache, SynchronousReleaseKillsTheValueOnTheCallersThread) {
    cache->setReleaseAsynchronously(false);
    auto diedOnMain = std::make_shared<std::atomic<int>>(-1);
    cache->setObject(std::make_shared<DeathWitness>(diedOnMain), "a");
    std::thread([&] { cache->removeObjectForKey("a"); }).join();
    EXPECT_EQ(diedOnMain->load(), 0);
}

// Expected text: "<QVMemoryCache: " with the object's %p address and ">", followed by " (name)"
// once a name is set.
TEST_F(MemoryCache, Description) {
    const std::string address = ns::format("%p", static_cast<const void*>(cache.get()));
    EXPECT_EQ(cache->description(), "<QVMemoryCache: " + address + ">");
    cache->setName("icons");
    EXPECT_EQ(cache->description(), "<QVMemoryCache: " + address + "> (icons)");
}

// Stores, lookups and removals on several threads while trims run: the try-lock trims make room for
// the others and the totals stay exact.
TEST_F(MemoryCache, ConcurrentUseWhileTrimming) {
    // Four workers each perform 3000 random operations on 64 keys: half stores with costs 0 to 49,
    // a quarter removals and a quarter lookups. Each seed is fixed per thread, but the
    // interleaving still varies from run to run.
    constexpr int kThreads = 4, kOps = 3000, kKeys = 64;
    std::atomic<bool> stop{false};
    std::thread trimmer([&] {
        while (!stop) {
            cache->trimToCost(500);
            cache->trimToCount(20);
            cache->trimToAge(1e9);
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < kOps; ++i) {
                std::string key = std::to_string(random() % kKeys);
                switch (random() % 4) {
                    case 0:
                        cache->removeObjectForKey(key);
                        break;
                    case 1:
                        cache->objectForKey(key);
                        break;
                    default:
                        cache->setObject(i, key, random() % 50);
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    stop = true;
    trimmer.join();
    // Stores that land after the trimmer's last pass can leave the totals over the limits, so one
    // more trim runs with no other thread active before the bounds are checked.
    cache->trimToCost(500);
    cache->trimToCount(20);
    EXPECT_LE(cache->totalCost(), 500u);
    EXPECT_LE(cache->totalCount(), 20u);
    std::uint64_t present = 0;
    // The number of keys actually found must equal totalCount, which shows the count bookkeeping
    // matches the stored entries.
    for (int k = 0; k < kKeys; ++k) present += cache->containsObjectForKey(std::to_string(k));
    EXPECT_EQ(present, cache->totalCount());
}

}  // namespace
