// Calls against the channel stand-in over loopback: the server, counters of started and finished
// client tasks (so a test knows a reply was handled even when no closure runs, and when the client
// has nothing in flight) and a table runner that plays one reply variant after another against one
// call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/NetWorkManager.h"
#include "http/SDPURLSessionManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/channel/ChannelServer.h"
#include "tests/channel/FreshSession.h"
#include "tests/channel/ValuePrinter.h"

// What reached the caller.
struct Outcome {
    std::string kind = "none";  // "success", "failure" or "none"
    ns::Value message;
    ns::Value code;
    ns::Value payload;  // a field of the success's model
    int calls = 0;

    void succeed(ns::Value p = {}) {
        kind = "success";
        payload = std::move(p);
        ++calls;
    }
    void fail(ns::Value m, ns::Value c = {}) {
        kind = "failure";
        message = std::move(m);
        code = std::move(c);
        ++calls;
    }
};

enum class Variant { Reply, Garbage, EmptyBody, ServerError, ServerErrorWithReply, Timeout };

struct VariantCase {
    const char* name;
    Variant variant;
    nlohmann::json reply;  // the server's reply for Variant::Reply and ServerErrorWithReply
    std::string kind;      // expected outcome
    ns::Value message;
    ns::Value code;
    ns::Value payload;
    std::function<void()> check = nullptr;  // session side effects
};

inline VariantCase reply(const char* name, nlohmann::json json, std::string kind, ns::Value message = {},
                         ns::Value code = {}, ns::Value payload = {}, std::function<void()> check = nullptr) {
    return {name, Variant::Reply, std::move(json), std::move(kind), message, code, payload, std::move(check)};
}
inline VariantCase variant(const char* name, Variant v, std::string kind, ns::Value message = {},
                           ns::Value code = {}, nlohmann::json json = nullptr) {
    return {name, v, std::move(json), std::move(kind), message, code, {}, nullptr};
}

// How an encoded-body call hears of replies without a body: the call's message, and "501" where its
// failure takes a code.
inline std::vector<VariantCase> withoutBody(const char* message, ns::Value code = {}) {
    return {variant("empty body", Variant::EmptyBody, "failure", message, code),
            variant("HTTP 500 without a body", Variant::ServerError, "failure", message, code),
            variant("time-out", Variant::Timeout, "failure", message, code)};
}

inline std::vector<VariantCase> join(std::vector<VariantCase> a, const std::vector<VariantCase>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ChannelServerFixture : public ::testing::Test {
protected:
    static constexpr double kClientTimeout = 0.4;

    void SetUp() override {
        // Only this test's tasks count: a notice of a task an earlier test started (a completion
        // posted after its closure ran) would otherwise pass for the end of this test's request.
        token_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            SDPNetworkingTaskDidCompleteNotification, {}, [this](const ns::Notification& n) {
                if (startedTasks_.erase(n.object.weakObject().lock()) > 0) ++finished_;
            });
        startToken_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            SDPNetworkingTaskDidResumeNotification, {}, [this](const ns::Notification& n) {
                if (startedTasks_.insert(n.object.weakObject().lock()).second) ++started_;
            });
        NetWorkManager::sharedInstance()->setRequestTimeout(10);
        formTimeout_ = CXRSdpNetTool::sharedTool()->requestSerializer()->timeoutInterval();
        // The client meets replies as the real server varies them.
        server.setReplyVariation(true);
        sv = ShareVale::sharedInstance();
        sv->setUserName(testkit::ChannelServer::kSeedUser);
        sv->setSubUserName(std::string(testkit::ChannelServer::kSeedUser) + "_1");
    }
    void TearDown() override {
        // No request outlives its test: a late reply would count as the next test's, and its closure
        // would run on what this test left.
        EXPECT_TRUE(ns::RunLoop::runUntil([this] { return started_ == finished_; }, testkit::kLongWait))
            << "a request never finished";
        ns::NotificationCenter::defaultCenter().removeObserver(token_);
        ns::NotificationCenter::defaultCenter().removeObserver(startToken_);
        // The form transport's shared tool keeps a short time-out a variant set.
        CXRSdpNetTool::sharedTool()->requestSerializer()->setTimeoutInterval(formTimeout_);
    }

    // Runs the call once and waits until its task has finished and been handled.
    Outcome call(const std::function<void(Outcome&)>& start) {
        Outcome out;
        int before = finished_;
        start(out);
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return finished_ > before; }, testkit::kLongWait))
            << "the request never finished";
        return out;
    }

    // Posts on the encoded transport and answers the decoded reply.
    ns::Value postA(const std::string& path, ns::Dictionary params) {
        ns::Value reply;
        call([&](Outcome&) {
            NetWorkManager::sharedInstance()->PostCouponURL(
                path, ns::Value(std::move(params)), [&](const ns::Value& r) { reply = r; }, nullptr);
        });
        return reply;
    }

    // Plays every variant against the call on `path` and checks what reached the caller.
    void playVariants(const std::string& path, const std::vector<VariantCase>& cases,
                      const std::function<void(Outcome&)>& start) {
        ns::LogCapture quiet(true);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            server.clearOverrides();
            NetWorkManager::sharedInstance()->setRequestTimeout(10);
            CXRSdpNetTool::sharedTool()->requestSerializer()->setTimeoutInterval(10);
            switch (c.variant) {
                case Variant::Reply:
                    server.setReply(path, c.reply);
                    break;
                case Variant::Garbage:
                    server.setFault(path, testkit::ChannelFault::Garbage);
                    break;
                case Variant::EmptyBody:
                    server.setFault(path, testkit::ChannelFault::EmptyBody);
                    break;
                case Variant::ServerError:
                    server.setFault(path, testkit::ChannelFault::ServerError);
                    break;
                case Variant::ServerErrorWithReply:
                    server.setReply(path, c.reply);
                    server.setFault(path, testkit::ChannelFault::ServerErrorWithReply);
                    break;
                case Variant::Timeout:
                    NetWorkManager::sharedInstance()->setRequestTimeout(kClientTimeout);
                    CXRSdpNetTool::sharedTool()->requestSerializer()->setTimeoutInterval(kClientTimeout);
                    server.setFault(path, testkit::ChannelFault::Delay, 5);
                    break;
            }
            Outcome out = call(start);
            EXPECT_EQ(out.kind, c.kind);
            EXPECT_LE(out.calls, 1) << "a closure ran more than once";
            if (c.kind == "failure") {
                EXPECT_EQ(out.message, c.message);
                EXPECT_EQ(out.code, c.code);
            }
            if (c.kind == "success" && !c.payload.isNil()) {
                EXPECT_EQ(out.payload, c.payload);
            }
            if (c.check) c.check();
        }
        server.clearOverrides();
    }

    // The request keys the stand-in decoded on its last request of the path, sorted.
    std::vector<std::string> lastKeys(const std::string& path) {
        auto last = server.lastRequest(path);
        EXPECT_TRUE(last) << path;
        if (!last) return {};
        EXPECT_TRUE(last->decoded) << path;
        return last->keys();
    }

    testkit::ChannelServer server;
    std::shared_ptr<ShareVale> sv;
    int finished_ = 0;
    int started_ = 0;         // both counted on the main thread, where the client posts them
    double formTimeout_ = 0;  // the shared form tool's time-out when the test began
    // The tasks this test started that have not finished yet.
    std::set<std::shared_ptr<void>> startedTasks_;
    ns::ObserverToken token_, startToken_;
};
