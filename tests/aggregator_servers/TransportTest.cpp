#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "aggregator/net/NetworkInterface.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/Restore.h"
#include "testkit/StandInServer.h"

namespace {

using testkit::Reply;
using testkit::StandInServer;

// Starts a synchronous call on a global queue, as the fail-over does; its result arrives on the main
// queue.
template <class F>
auto startOffMain(F call) {
    using Result = decltype(call());
    auto result = std::make_shared<std::optional<Result>>();
    dispatch::Queue::global()->async([call, result] {
        Result value = call();
        dispatch::Queue::main()->async([result, value] { *result = value; });
    });
    return result;
}

// Runs a synchronous call off the main thread and spins the main loop until it is back.
template <class F>
auto offMain(F call) {
    auto result = startOffMain(call);
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return result->has_value(); }, testkit::kLongWait));
    return result->value_or(typename decltype(result)::element_type::value_type());
}

class KxAggregatorTransport : public ::testing::Test {
protected:
    void SetUp() override {
        server.post("/form", [](const testkit::RecordedRequest& r) {
            return Reply::json({{"length", r.header("Content-Length").value_or("none")}, {"body", r.body}});
        });
        server.get("/query", [](const testkit::RecordedRequest& r) {
            return Reply::json({{"target", r.target}});
        });
        server.get("/html",
                   [](const testkit::RecordedRequest&) { return Reply::text("<html>oops</html>", 500); });
        server.get("/empty", [](const testkit::RecordedRequest&) { return Reply::text(""); });
        server.get("/page",
                   [](const testkit::RecordedRequest&) { return Reply::text("<html>portal</html>"); });
        server.get("/list", [](const testkit::RecordedRequest&) {
            return Reply::json(nlohmann::json::array({"https://a.example", "https://b.example"}));
        });
        server.get("/object", [](const testkit::RecordedRequest&) { return Reply::json({{"a", 1}}); });
        server.get("/number", [](const testkit::RecordedRequest&) { return Reply::json(42); });
        server.get("/string", [](const testkit::RecordedRequest&) { return Reply::json("ok"); });
        server.get("/empty500", [](const testkit::RecordedRequest&) { return Reply::text("", 500); });
        server.get("/padded", [](const testkit::RecordedRequest&) {
            return Reply::text("{\"a\":1}" + std::string(100, ' '));
        });
        server.get("/choices",
                   [](const testkit::RecordedRequest&) { return Reply::text("<html>choose</html>", 300); });
        server.get("/targets", [](const testkit::RecordedRequest& r) {
            return Reply::json(nlohmann::json::array({r.target}));
        });
        base = server.publish("transport.rarar.example", 80);
    }

    NetworkInterface& net = NetworkInterface::sharedInstance();
    StandInServer server;
    std::string base;
};

TEST_F(KxAggregatorTransport, PostsTheFormWithItsLengthEvenWhenEmpty) {
    ns::Value answer = offMain([&] { return net.addSyncHttpRequest(base + "/form", "", "POST"); });
    EXPECT_EQ(answer["length"].description(), "0");
    EXPECT_EQ(answer["body"].description(), "");

    answer = offMain([&] { return net.addSyncHttpRequest(base + "/form", "a=1&b=%2B", "POST"); });
    EXPECT_EQ(answer["length"].description(), "9");
    EXPECT_EQ(answer["body"].description(), "a=1&b=%2B");
}

// An answer past the bound (counted after any gzip decoding) is no answer; one exactly at it is read.
TEST_F(KxAggregatorTransport, AnswersPastTheBoundAreNil) {
    for (const auto& c : testkit::boundCases(NetworkInterface::kMaxAnswerLength, "/object")) {
        SCOPED_TRACE(c.name);
        server.setFaults(c.faults);
        const ns::Value answer =
            offMain([&] { return net.addSyncHttpRequest(base + "/object", std::nullopt, "GET", 60); });
        server.clearFaults();
        if (c.read)
            EXPECT_EQ(answer["a"].description(), "1");
        else
            EXPECT_TRUE(answer.isNil());
    }
}

// An answer that comes a byte at a time, each within the idle time-out, ends at the request's
// deadline: no answer (nil), where the whole answer would have come later.
TEST_F(KxAggregatorTransport, ADribbledAnswerEndsAtTheDeadline) {
    testkit::RestoreSetting lowered(NetworkInterface::requestDeadline, 2.0);
    server.setFaults(testkit::Faults::dribbled(1, "/object"));
    std::optional<ns::Value> answer;
    net.addHttpRequest(base + "/object", std::nullopt, "GET", [&](const ns::Value& a) { answer = a; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answer.has_value(); }, testkit::kLongWait));
    EXPECT_TRUE(answer->isNil());
}

TEST_F(KxAggregatorTransport, EscapesTheQueryButKeepsItsSeparatorsAndEscapes) {
    ns::Value answer =
        offMain([&] { return net.addSyncHttpRequest(base + "/query", "a=1&b=x y&c=%26&d=玩", "GET"); });
    EXPECT_EQ(answer["target"].description(), "/query?a=1&b=x%20y&c=%26&d=%E7%8E%A9");
    answer = offMain([&] { return net.addSyncHttpRequest(base + "/query", std::nullopt, "GET"); });
    EXPECT_EQ(answer["target"].description(), "/query");
}

// A success status whose body is empty or no JSON object is no answer (nil), so that an empty file
// or a portal's page never replaces stored rules; another status with such a body answers an empty
// dictionary; a failed transfer answers nil.
TEST_F(KxAggregatorTransport, OnlyAJsonObjectAnswersASuccessStatus) {
    const std::pair<const char*, ns::Value> cases[] = {
        {"/html", ns::Value(ns::Dictionary())},     // 500
        {"/choices", ns::Value(ns::Dictionary())},  // 300
        {"/page", ns::Value()},                     // 200, not JSON
        {"/empty", ns::Value()},                    // 200, empty
        {"/list", ns::Value()},                     // 200, JSON but no object
        {"/number", ns::Value()},                   // 200, a bare JSON number
        {"/string", ns::Value()},                   // 200, a bare JSON string
        {"/object", ns::Value(ns::Dictionary{{"a", 1}})},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(offMain([&] { return net.addSyncHttpRequest(base + path, std::nullopt, "GET"); }), expected)
            << path;
        ns::Value answer = ns::Value("pending");
        net.addHttpRequest(base + path, std::nullopt, "GET", [&](const ns::Value& a) { answer = a; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !(answer == ns::Value("pending")); }, testkit::kWait))
            << path;
        EXPECT_EQ(answer, expected) << path;
    }
    server.setFaults(testkit::Faults::dropped());
    EXPECT_TRUE(offMain([&] { return net.addSyncHttpRequest(base + "/form", "", "POST"); }).isNil());
}

TEST_F(KxAggregatorTransport, TheArrayCallAnswersTheArrayOrNothing) {
    ns::Array list = offMain([&] { return net.addSyncHttpRequest2(base + "/list", std::nullopt, "GET"); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].description(), "https://b.example");
    EXPECT_TRUE(
        offMain([&] { return net.addSyncHttpRequest2(base + "/object", std::nullopt, "GET"); }).empty());

    // A stalled server: nothing, once the call's 3 s and the margin have passed on the clock.
    ns::Clock::useManualClock();
    server.setFaults(testkit::Faults::delayed(10));
    const std::size_t before = server.requestCount();
    auto stalled = startOffMain([&] { return net.addSyncHttpRequest2(base + "/list", std::nullopt, "GET"); });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server.requestCount() == before + 1; }, testkit::kWait));
    ns::Clock::advance(5.1);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return stalled->has_value(); }, testkit::kWait));
    EXPECT_TRUE(stalled->value().empty());
    ns::Clock::useRealClock();
}

// A synchronous call to a server that does not answer gives up once its time-out, plus the margin
// it leaves the transfer to report (2 s), has passed on the platform's clock.
TEST_F(KxAggregatorTransport, TheSynchronousCallGivesUpAfterItsTimeOutOnTheClock) {
    const std::pair<double, bool> steps[] = {{61.9, false}, {0.2, true}};  // 61.9 s, then 62.1 s in all
    ns::Clock::useManualClock();
    server.setFaults(testkit::Faults::delayed(30));
    auto result =
        startOffMain([&] { return net.addSyncHttpRequest(base + "/object", std::nullopt, "GET", 60); });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kWait));
    for (const auto& [seconds, over] : steps) {
        ns::Clock::advance(seconds);
        if (over) {
            EXPECT_TRUE(ns::RunLoop::runUntil([&] { return result->has_value(); }, testkit::kWait));
        } else {
            ns::RunLoop::runUntilIdle();
        }
        EXPECT_EQ(result->has_value(), over) << seconds;
    }
    EXPECT_TRUE(result->value_or(ns::Value(1)).isNil());
    ns::Clock::useRealClock();
}

// A POST carries its parameters in the body only; the array call puts a query text as it is, and adds
// no "?" for an empty one.
TEST_F(KxAggregatorTransport, TheQueryGoesOnlyWhereTheMethodPutsIt) {
    ns::Value answer = offMain([&] { return net.addSyncHttpRequest(base + "/form", "a=1", "POST"); });
    EXPECT_EQ(answer["body"].description(), "a=1");
    ASSERT_TRUE(server.lastRequest());
    EXPECT_EQ(server.lastRequest()->target, "/form");

    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "/targets"}, {"", "/targets"}, {"a=1&b=x%20y", "/targets?a=1&b=x%20y"}};
    for (const auto& [param, target] : cases) {
        ns::Array list = offMain([&] { return net.addSyncHttpRequest2(base + "/targets", param, "GET"); });
        ASSERT_EQ(list.size(), 1u) << target;
        EXPECT_EQ(list[0].description(), target);
    }
}

// An address that is no URL starts no transfer: nil at once, and the log names the address.
TEST_F(KxAggregatorTransport, AnAddressThatIsNoUrlIsAnsweredNilWithoutARequest) {
    auto started = std::make_shared<std::atomic<int>>(0);
    ns::ObserverToken hook = ns::URLSessionTask::addResumeHook(
        [started](const std::shared_ptr<ns::URLSessionTask>&, ns::URLSessionTaskState) { ++*started; });
    ns::LogCapture log(true);
    EXPECT_TRUE(offMain([&] {
                    return net.addSyncHttpRequest("http://[bad address/object", std::nullopt, "GET");
                }).isNil());
    EXPECT_TRUE(log.contains("QKLog:请求地址无效:http://[bad address/object"));
    std::optional<ns::Value> answer;
    net.addHttpRequest("http://[bad address/object", std::nullopt, "GET",
                       [&](const ns::Value& a) { answer = a; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answer.has_value(); }, testkit::kWait));
    EXPECT_TRUE(answer->isNil());
    ns::URLSessionTask::removeHook(hook);
    EXPECT_EQ(*started, 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

// An asynchronous call without a completion is made and its answer dropped; an empty body answers
// nil whatever the status, and so does a transfer cut short after part of its body.
TEST_F(KxAggregatorTransport, TheAsynchronousCallDropsWhatIsNoAnswer) {
    net.addHttpRequest(base + "/object", std::nullopt, "GET", {});
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kWait));

    const std::pair<const char*, std::optional<testkit::Faults>> cases[] = {
        {"/empty500", std::nullopt}, {"/padded", testkit::Faults::truncated(7)}, {"/object", std::nullopt}};
    for (const auto& [path, faults] : cases) {
        if (faults) server.setFaults(*faults);
        ns::Value answer = ns::Value("pending");
        net.addHttpRequest(base + path, std::nullopt, "GET", [&](const ns::Value& a) { answer = a; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !(answer == ns::Value("pending")); }, testkit::kWait))
            << path;
        server.clearFaults();
        if (std::string(path) == "/object")
            EXPECT_EQ(answer["a"].intValue(), 1);
        else
            EXPECT_TRUE(answer.isNil()) << path << ": " << answer.description();
    }
}

// A list call whose transfer failed answers an empty list.
TEST_F(KxAggregatorTransport, AListCallWhoseTransferFailedAnswersNothing) {
    server.setFaults(testkit::Faults::dropped());
    EXPECT_TRUE(
        offMain([&] { return net.addSyncHttpRequest2(base + "/list", std::nullopt, "GET"); }).empty());
    server.setFaults(testkit::Faults::truncated(10));
    EXPECT_TRUE(
        offMain([&] { return net.addSyncHttpRequest2(base + "/list", std::nullopt, "GET"); }).empty());
}

// The list call always asks the server: an earlier list, even one the server let be cached, never
// stands in for today's.
TEST_F(KxAggregatorTransport, TheArrayCallNeverAnswersFromTheCache) {
    auto generation = std::make_shared<std::atomic<int>>(1);
    server.get("/cached", [generation](const testkit::RecordedRequest&) {
        char date[64];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        Reply reply = Reply::json(
            nlohmann::json::array({"https://h" + std::to_string(generation->load()) + ".example"}));
        reply.header("Cache-Control", "max-age=600").header("Date", date);
        return reply;
    });
    for (int g : {1, 2}) {
        *generation = g;
        ns::Array list =
            offMain([&] { return net.addSyncHttpRequest2(base + "/cached", std::nullopt, "GET"); });
        ASSERT_EQ(list.size(), 1u) << g;
        EXPECT_EQ(list[0].description(), "https://h" + std::to_string(g) + ".example");
    }
    EXPECT_EQ(server.requestCount(), 2u);
    ns::URLCache::sharedURLCache()->removeCachedResponseForRequest(
        ns::URLRequest(ns::URL::URLWithString(base + "/cached")));
}

// A synchronous call that gave up on the clock cancels its transfer rather than leave it running.
TEST_F(KxAggregatorTransport, ACallThatGaveUpCancelsItsTransfer) {
    struct Seen {
        std::mutex mutex;
        std::shared_ptr<ns::URLSessionTask> task;
    };
    auto seen = std::make_shared<Seen>();
    ns::ObserverToken hook = ns::URLSessionTask::addResumeHook(
        [seen](const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState) {
            std::lock_guard lock(seen->mutex);
            if (!seen->task) seen->task = task;
        });
    ns::Clock::useManualClock();
    server.setFaults(testkit::Faults::holding());
    auto result =
        startOffMain([&] { return net.addSyncHttpRequest(base + "/object", std::nullopt, "GET", 60); });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kWait));
    ns::Clock::advance(62.1);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return result->has_value(); }, testkit::kWait));
    EXPECT_TRUE(result->value().isNil());
    std::shared_ptr<ns::URLSessionTask> task;
    {
        std::lock_guard lock(seen->mutex);
        task = seen->task;
    }
    ASSERT_TRUE(task);
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return task->state() == ns::URLSessionTaskState::Completed; },
                                      testkit::kWait));
    ns::URLSessionTask::removeHook(hook);
    ns::Clock::useRealClock();
}

TEST_F(KxAggregatorTransport, TheSynchronousCallsRefuseTheMainThread) {
    EXPECT_TRUE(net.addSyncHttpRequest(base + "/form", "", "POST").isNil());
    EXPECT_TRUE(net.addSyncHttpRequest2(base + "/list", std::nullopt, "GET").empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KxAggregatorTransport, TheAsynchronousCallAnswersOnTheMainQueue) {
    ns::Value answer;
    bool onMain = false;
    net.addHttpRequest(base + "/object", std::nullopt, "GET", [&](const ns::Value& a) {
        answer = a;
        onMain = dispatch::Queue::current()->isMain();
    });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !answer.isNil(); }, testkit::kWait));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(answer["a"].intValue(), 1);
}

TEST(KxAggregatorTransportTrust, AServerThatTheSystemDoesNotTrustIsNotAnswered) {
    StandInServer rogue(
        StandInServer::Options::https({"rogue.rarar.example"}, &testkit::TestCA::untrusted()));
    rogue.get("/x", [](const testkit::RecordedRequest&) { return Reply::json({{"a", 1}}); });
    const std::string base = rogue.publish("rogue.rarar.example", 443);
    EXPECT_TRUE(offMain([&] {
                    return NetworkInterface::sharedInstance().addSyncHttpRequest(base + "/x", std::nullopt,
                                                                                 "GET");
                }).isNil());

    StandInServer trusted(StandInServer::Options::https({"good.rarar.example"}));
    trusted.get("/x", [](const testkit::RecordedRequest&) { return Reply::json({{"a", 1}}); });
    const std::string good = trusted.publish("good.rarar.example", 443);
    EXPECT_EQ(offMain([&] {
                  return NetworkInterface::sharedInstance().addSyncHttpRequest(good + "/x", std::nullopt,
                                                                               "GET");
              })["a"]
                  .intValue(),
              1);
}

}  // namespace
