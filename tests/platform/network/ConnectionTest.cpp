#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "platform/network/URLCache.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

using namespace ns;
using testkit::Reply;
using testkit::requestFor;
using testkit::StandInServer;

namespace {

class ConnectionRecorder : public URLConnectionDataDelegate {
public:
    std::mutex mutex;
    std::vector<std::string> events;
    std::set<std::thread::id> threads;
    std::string body;
    std::optional<Error> error;
    std::atomic<bool> ended = false;
    bool trustAnything = false;
    // Called in each redirect callback with the request to answer; may change it.
    std::function<void(URLRequest&)> onRedirect;

    void note(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        threads.insert(std::this_thread::get_id());
    }
    std::optional<URLRequest> connection_willSendRequest_redirectResponse(
        const std::shared_ptr<URLConnection>&, const URLRequest& request,
        const std::shared_ptr<URLResponse>& redirect) override {
        note("willSend " + request.URL()->path() + (redirect ? " after redirect" : ""));
        URLRequest answer = request;
        if (redirect && onRedirect) onRedirect(answer);
        return answer;
    }
    void connection_willSendRequestForAuthenticationChallenge(
        const std::shared_ptr<URLConnection>&,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) override {
        note("challenge");
        if (trustAnything) {
            challenge->sender()->useCredential(
                URLCredential::credentialForTrust(challenge->protectionSpace().serverTrust()), *challenge);
        } else {
            challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
        }
    }
    void connection_didReceiveResponse(const std::shared_ptr<URLConnection>&,
                                       const std::shared_ptr<URLResponse>& response) override {
        note("response " +
             std::to_string(std::dynamic_pointer_cast<HTTPURLResponse>(response)->statusCode()));
    }
    void connection_didReceiveData(const std::shared_ptr<URLConnection>&, const Data& data) override {
        {
            std::lock_guard lock(mutex);
            body.append(data.begin(), data.end());
        }
        note("data");
    }
    std::shared_ptr<CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<URLConnection>&, const std::shared_ptr<CachedURLResponse>&) override {
        note("willCache");
        return nullptr;
    }
    void connectionDidFinishLoading(const std::shared_ptr<URLConnection>&) override {
        note("finish");
        ended = true;
    }
    void connection_didFailWithError(const std::shared_ptr<URLConnection>&, const Error& e) override {
        note("fail");
        error = e;
        ended = true;
    }
};

}  // namespace

TEST(URLConnection, CallsItsDelegateOnTheStartingThreadsRunLoop) {
    StandInServer server;
    server.get("/start", [](auto&) { return Reply::redirect("/game", 302); });
    server.get("/game", [](auto&) { return Reply::text("page").header("Cache-Control", "max-age=60"); });
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto thread = Thread::create();
    thread->start();
    std::thread::id networkThread;
    thread->perform([&] {
        networkThread = std::this_thread::get_id();
        URLConnection::connectionWithRequest(requestFor(server.url("/start")), recorder);
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->threads, std::set<std::thread::id>{networkThread});
    ASSERT_GE(recorder->events.size(), 6u);
    EXPECT_EQ(recorder->events[0], "willSend /start");
    EXPECT_EQ(recorder->events[1], "willSend /game after redirect");
    EXPECT_EQ(recorder->events[2], "response 200");
    EXPECT_EQ(recorder->events[3], "data");
    EXPECT_EQ(recorder->events[recorder->events.size() - 2], "willCache");
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(recorder->body, "page");
}

// A callback's work posted to the run loop runs before the next callback, even when that next event
// is already there when the callback returns (here the redirect's target comes from the cache).
TEST(URLConnection, WorkPostedInACallbackRunsBeforeTheNextCallback) {
    StandInServer server;
    server.get("/start", [](auto&) { return Reply::redirect("/game", 302); });
    server.get("/game", [](auto&) { return Reply::text("page"); });
    const URLRequest game = requestFor(server.url("/game"));
    auto cached = std::make_shared<HTTPURLResponse>(*game.URL(), 200, "HTTP/1.1",
                                                    HTTPHeaderFields{{"Content-Type", "text/plain"}});
    URLCache::sharedURLCache()->storeCachedResponse(
        std::make_shared<CachedURLResponse>(cached, dataFromString("page")), game);
    auto recorder = std::make_shared<ConnectionRecorder>();
    recorder->onRedirect = [r = recorder.get()](URLRequest& next) {
        next.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataElseLoad);
        RunLoop::main().performBlock([r] { r->note("posted"); }, DefaultRunLoopMode);
    };
    URLConnection::connectionWithRequest(requestFor(server.url("/start")), recorder);
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
    std::lock_guard lock(recorder->mutex);
    ASSERT_GE(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[1], "willSend /game after redirect");
    EXPECT_EQ(recorder->events[2], "posted");
    EXPECT_EQ(recorder->events[3], "response 200");
}

TEST(URLConnection, AnswersTrustChallengesThroughTheSender) {
    StandInServer server(StandInServer::Options::https({"self.kx.example"}, &testkit::TestCA::untrusted()));
    server.get("/", [](auto&) { return Reply::text("ok"); });
    std::string base = server.publish("self.kx.example", 443);
    for (bool trust : {true, false}) {
        auto recorder = std::make_shared<ConnectionRecorder>();
        recorder->trustAnything = trust;
        URLConnection::connectionWithRequest(requestFor(base + "/"), recorder);
        ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
        if (trust) {
            EXPECT_EQ(recorder->body, "ok");
        } else {
            ASSERT_TRUE(recorder->error);
            EXPECT_EQ(recorder->error->code, URLErrorServerCertificateHasUnknownRoot);
        }
    }
}

TEST(URLConnection, CancelSilencesTheDelegate) {
    StandInServer server;
    server.setFaults(testkit::Faults::delayed(30));
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/")), recorder);
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kLongWait));
    connection->cancel();
    RunLoop::runUntilIdle();
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"willSend /"});
    EXPECT_FALSE(recorder->ended);
}

TEST(URLConnection, SynchronousSendRefusesTheMainThread) {
    StandInServer server;
    server.get("/sync", [](auto&) { return Reply::text("done"); });
    std::shared_ptr<URLResponse> response;
    Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(server.url("/sync")), &response, &error));
    EXPECT_EQ(error.domain, URLErrorDomain);
    EXPECT_EQ(server.requestCount(), 0u);

    std::optional<Data> data;
    std::thread worker([&] {
        data = URLConnection::sendSynchronousRequest(requestFor(server.url("/sync")), &response, &error);
    });
    worker.join();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "done");
    EXPECT_EQ(std::dynamic_pointer_cast<HTTPURLResponse>(response)->statusCode(), 200);
}

TEST(URLConnection, SynchronousSendReportsErrors) {
    StandInServer server;
    server.get("/slow", [](auto&) { return Reply::text("late"); });
    server.setFaults(testkit::Faults::delayed(30));
    URLRequest request = requestFor(server.url("/slow"));
    request.setTimeoutInterval(0.3);
    Error error;
    std::optional<Data> data;
    std::thread worker([&] { data = URLConnection::sendSynchronousRequest(request, nullptr, &error); });
    worker.join();
    EXPECT_FALSE(data);
    EXPECT_EQ(error.code, URLErrorTimedOut);
}
