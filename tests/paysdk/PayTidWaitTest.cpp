// The facade's waits against the gateway's stand-in: a background thread waiting for the terminal id
// (fetched 5 ms after the wait begins, given up after 15 s of the manual clock), and the throttled
// configuration fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

class PayTidWait : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useManualClock(1700000000); }
    void TearDown() override {
        // A waiter still waiting gives up once the clock passes its limit.
        if (waiter_.joinable() && !done_ && ns::Clock::isManual())
            ns::Clock::advance(ZovodiZAD::kTidWaitSeconds + 1);
        if (waiter_.joinable()) waiter_.join();
        ns::Clock::useRealClock();
    }

    void startWaiter() {
        waiter_ = std::thread([this] {
            value_ = ZovodiZAD::defaultService().queryTidFactor(2);
            done_ = true;
        });
    }
    // Spins the main loop, moving the clock on in 5 ms steps (10 s of it at most, well inside the
    // wait's 15 s), until the condition holds; moved_ says how far the clock went.
    bool spinWithClock(const std::function<bool()>& condition) {
        return ns::RunLoop::runUntil(
            [&] {
                if (condition()) return true;
                if (moved_ < 10) {
                    ns::Clock::advance(0.005);
                    moved_ += 0.005;
                }
                return false;
            },
            30);
    }

    // Moves the clock on 5 ms at a time, waiting up to a second after each step for the condition, so
    // that the clock goes little further than what fires the query (which the wait schedules 5 ms
    // ahead), however long the query takes to leave.
    bool nudgeClockUntil(const std::function<bool()>& condition) {
        while (moved_ < 0.3) {
            ns::Clock::advance(0.005);
            moved_ += 0.005;
            if (ns::RunLoop::runUntil(condition, 1)) return true;
        }
        return false;
    }

    testkit::PayGatewayServer gateway_;
    std::thread waiter_;
    std::string value_;
    std::atomic<bool> done_{false};
    double moved_ = 0;
};

TEST_F(PayTidWait, AWaitingThreadGetsTheTerminalIdTheGatewayIssues) {
    gateway_.setTerminal("tid0000000000000042", "ck00000042");
    startWaiter();
    ASSERT_TRUE(spinWithClock([&] { return done_.load(); }));
    waiter_.join();
    EXPECT_EQ(value_, "tid0000000000000042");
    ASSERT_EQ(gateway_.decodedCount(), 1u);
    EXPECT_EQ(gateway_.decodedRequests()[0].method(), "gentid");
    EXPECT_TRUE(ZovodiZAD::defaultService().isLogined());

    // Once kept, the terminal id is answered at once, without asking the gateway.
    done_ = false;
    startWaiter();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done_.load(); }, 30));
    EXPECT_EQ(value_, "tid0000000000000042");
    EXPECT_EQ(gateway_.decodedCount(), 1u);
}

TEST_F(PayTidWait, TheWaitGivesUpAfterFifteenSecondsOfTheClock) {
    gateway_.server().setFaults(testkit::Faults::delayed(60, "/mgw.htm"));
    startWaiter();
    ASSERT_TRUE(nudgeClockUntil([&] { return gateway_.server().requestCount() >= 1; }));
    EXPECT_FALSE(done_.load());
    // The wait began after the thread started and before its request left, so its limit lies between
    // 15 s after the start and 15 s after the clock's reading now.
    ns::Clock::advance(14.9 - moved_);
    EXPECT_FALSE(ns::RunLoop::runUntil([&] { return done_.load(); }, 0.2));
    ns::Clock::advance(moved_ + 0.2);
    // Well inside the gateway client's 30 s idle time-out, whose failure would end the wait too.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done_.load(); }, testkit::kShortWait));
    EXPECT_EQ(value_, "");
    gateway_.server().stop();
}

TEST_F(PayTidWait, TheMainThreadDoesNotWaitForTheTerminalId) {
    ns::Clock::useRealClock();  // a wait here would hold the only thread that moves a manual clock
    gateway_.setTerminal("tid0000000000000042", "ck00000042");
    EXPECT_EQ(ZovodiZAD::defaultService().queryTidFactor(2), "");
    EXPECT_EQ(gateway_.server().requestCount(), 0u) << "nothing was asked for";
}

// A terminal id kept while a thread waits ends the wait when the query runs again: at once, without
// moving the clock or asking the gateway.
TEST_F(PayTidWait, ATerminalIdKeptMeanwhileEndsTheWaitWithoutAsking) {
    gateway_.server().setFaults(testkit::Faults::delayed(60, "/mgw.htm"));
    startWaiter();
    ASSERT_TRUE(nudgeClockUntil([&] { return gateway_.server().requestCount() >= 1; }));
    UIDevice_APEX::saveTid("tid0000000000000042", "ck00000042");
    ZovodiZAD::defaultService().queryTid();
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done_.load(); }, 30));
    EXPECT_EQ(value_, "tid0000000000000042");
    EXPECT_EQ(gateway_.server().requestCount(), 1u);
    gateway_.server().stop();
}

// The query's answer may come when nobody waits any more: the terminal id is kept all the same.
TEST_F(PayTidWait, ATerminalIdThatNobodyWaitsForIsKept) {
    gateway_.setTerminal("tid0000000000000042", "ck00000042");
    auto& facade = ZovodiZAD::defaultService();
    facade.queryTid();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return facade.isLogined(); }, 30));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(facade.queryTidFactor(2), "tid0000000000000042");
}

TEST_F(PayTidWait, TheConfigurationFetchIsThrottled) {
    auto& facade = ZovodiZAD::defaultService();
    ns::UserDefaults::standardUserDefaults().setObject("3", "zor_stop_fetch_config_time");
    std::vector<bool> answers;
    auto fetch = [&] { facade.fetchSdkConfigWithBlock([&](bool ok) { answers.push_back(ok); }); };

    fetch();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answers.size() == 1; }, 30));
    EXPECT_TRUE(answers[0]);
    fetch();  // within the interval: nothing happens, and the closure is not called
    ns::Clock::advance(2.9);
    fetch();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(gateway_.decodedCount(), 1u);

    ns::Clock::advance(0.2);
    gateway_.server().setFaults(testkit::Faults::answering(500, "/mgw.htm"));
    fetch();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answers.size() == 2; }, 30));
    EXPECT_FALSE(answers[1]);
    EXPECT_EQ(gateway_.decodedCount(), 1u);
}

// A fetch without a closure still runs and holds off the next one for the default 10 s.
TEST_F(PayTidWait, AFetchWithoutAClosureStillRuns) {
    KX_TEST_IN_OWN_PROCESS();  // the facade's throttle is the process's
    auto& facade = ZovodiZAD::defaultService();
    facade.fetchSdkConfigWithBlock(nullptr);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return gateway_.decodedCount() == 1; }, 30));
    bool answeredEarly = false, answered = false;
    ns::Clock::advance(9.9);
    facade.fetchSdkConfigWithBlock([&](bool) { answeredEarly = true; });
    ns::Clock::advance(0.2);
    facade.fetchSdkConfigWithBlock([&](bool) { answered = true; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answered; }, 30));
    EXPECT_FALSE(answeredEarly) << "a fetch within the 10 s does nothing";
    EXPECT_EQ(gateway_.decodedCount(), 2u);
}

}  // namespace
