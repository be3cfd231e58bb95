#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "platform/network/LoadObserver.h"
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

// Delegate that records each callback. Several flags and the redirect hook let a test steer how it
// answers.
class ConnectionRecorder : public URLConnectionDataDelegate {
public:
    // Guards events, threads and body, which callbacks may write from a thread other than the
    // test's.
    std::mutex mutex;
    std::vector<std::string> events;
    // A set, so a single member means every callback came on one thread.
    std::set<std::thread::id> threads;
    std::string body;
    std::optional<Error> error;
    // Atomic because the test thread polls it while callbacks may run elsewhere; set last in both
    // end callbacks.
    std::atomic<bool> ended = false;
    // When true, a challenge is answered with a credential for the server's trust; otherwise the
    // default handling decides.
    bool trustAnything = false;
    bool refuseFirst = false;  // answers the first willSendRequest with none
    // Called in each redirect callback with the request to answer; may change it.
    std::function<void(URLRequest&)> onRedirect;

    // Takes the lock itself, so callers must not already hold `mutex`.
    void note(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        threads.insert(std::this_thread::get_id());
    }
    std::optional<URLRequest> connection_willSendRequest_redirectResponse(
        const std::shared_ptr<URLConnection>&, const URLRequest& request,
        const std::shared_ptr<URLResponse>& redirect) override {
        // `redirect` is empty for the first request, so the event tells the first send from a
        // redirected one.
        note("willSend " + request.URL()->path() + (redirect ? " after redirect" : ""));
        // Returning no request stops the connection before it sends anything; the refusal test
        // expects no Started load.
        if (!redirect && refuseFirst) return std::nullopt;
        // A copy, so onRedirect can change the request the connection goes on with.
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
            // Chunks are appended in arrival order, so `body` is the whole payload once `ended` is
            // set.
            body.append(data.begin(), data.end());
        }
        note("data");
    }
    std::shared_ptr<CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<URLConnection>&, const std::shared_ptr<CachedURLResponse>&) override {
        note("willCache");
        // Returning nullptr means nothing is cached; the event is still logged, so the tests can
        // check its place.
        return nullptr;
    }
    void connectionDidFinishLoading(const std::shared_ptr<URLConnection>&) override {
        note("finish");
        ended = true;
    }
    void connection_didFailWithError(const std::shared_ptr<URLConnection>&, const Error& e) override {
        note("fail");
        // The error is stored before `ended` is set, so a test that sees `ended` can read it.
        error = e;
        ended = true;
    }
};

}  // namespace

// The connection is created inside a block run on a separate Thread. Its callbacks must therefore
// all arrive on that thread's run loop, not the main one.
TEST(URLConnection, CallsItsDelegateOnTheStartingThreadsRunLoop) {
    StandInServer server;
    server.get("/start", [](auto&) { return Reply::redirect("/game", 302); });
    server.get("/game", [](auto&) { return Reply::text("page").header("Cache-Control", "max-age=60"); });
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto thread = Thread::create();
    thread->start();
    std::thread::id networkThread;
    thread->perform([&] {
        // Written inside the block and read only after runUntil returns, once all callbacks have
        // run.
        networkThread = std::this_thread::get_id();
        URLConnection::connectionWithRequest(requestFor(server.url("/start")), recorder);
    });
    // Spinning the main loop keeps the test thread alive while the other thread's run loop
    // delivers.
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->threads, std::set<std::thread::id>{networkThread});
    // Data may come in more than one chunk, so willCache and finish are checked from the end of
    // the log.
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
    // /game is put in the shared cache, so once the redirect asks for cached data, its response
    // needs no further network read.
    const URLRequest game = requestFor(server.url("/game"));
    auto cached = std::make_shared<HTTPURLResponse>(*game.URL(), 200, "HTTP/1.1",
                                                    HTTPHeaderFields{{"Content-Type", "text/plain"}});
    URLCache::sharedURLCache()->storeCachedResponse(
        std::make_shared<CachedURLResponse>(cached, dataFromString("page")), game);
    auto recorder = std::make_shared<ConnectionRecorder>();
    // The raw pointer stays valid because `recorder` lives until the test ends.
    recorder->onRedirect = [r = recorder.get()](URLRequest& next) {
        next.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataElseLoad);
        // Posted while willSend runs. Since the cached response is ready at once, the test shows
        // the posted block still runs before didReceiveResponse.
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
    // The certificate comes from a CA the client does not trust. publish makes the host name reach
    // the server on port 443.
    StandInServer server(StandInServer::Options::https({"self.kx.example"}, &testkit::TestCA::untrusted()));
    server.get("/", [](auto&) { return Reply::text("ok"); });
    std::string base = server.publish("self.kx.example", 443);
    // The same server is used with both answers: trusting yields the body, default handling fails
    // with an unknown-root error.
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
    // Delays the reply, so cancel lands while the request is in flight.
    server.setFaults(testkit::Faults::delayed(30));
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/")), recorder);
    // Waiting until the server has seen the request means the cancel stops a load that has really
    // started.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kLongWait));
    connection->cancel();
    RunLoop::runUntilIdle();
    std::lock_guard lock(recorder->mutex);
    // Only the first willSend may have been delivered; neither finish nor fail may come after
    // cancel.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"willSend /"});
    EXPECT_FALSE(recorder->ended);
}

TEST(URLConnection, SynchronousSendRefusesTheMainThread) {
    StandInServer server;
    server.get("/sync", [](auto&) { return Reply::text("done"); });
    std::shared_ptr<URLResponse> response;
    Error error;
    // On the main thread the send returns no data, sets an error in URLErrorDomain, and never
    // reaches the server.
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(server.url("/sync")), &response, &error));
    EXPECT_EQ(error.domain, URLErrorDomain);
    EXPECT_EQ(server.requestCount(), 0u);

    std::optional<Data> data;
    std::thread worker([&] {
        // Off the main thread the same call blocks until the reply arrives.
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
    // A 0.3-second timeout that the delayed reply is meant to exceed, so the send ends with
    // URLErrorTimedOut and no data.
    request.setTimeoutInterval(0.3);
    Error error;
    std::optional<Data> data;
    std::thread worker([&] { data = URLConnection::sendSynchronousRequest(request, nullptr, &error); });
    worker.join();
    EXPECT_FALSE(data);
    EXPECT_EQ(error.code, URLErrorTimedOut);
}

namespace {

// The loads started and ended while it lives. A connection starts its load on its run loop, so once
// that loop is idle, a load not started was never sent.
class LoadLog {
public:
    // Registers the observer at construction and removes it at destruction, so only loads within
    // the object's lifetime are logged.
    LoadLog()
        : token_(addLoadObserver([this](const LoadEvent& event) {
              std::lock_guard lock(mutex_);
              events_.push_back(event);
          })) {}
    ~LoadLog() { removeLoadObserver(token_); }
    // The observer's lambda captures `this`, so copies are deleted to keep it from outliving the
    // log it fills.
    LoadLog(const LoadLog&) = delete;
    LoadLog& operator=(const LoadLog&) = delete;

    std::size_t count(LoadEvent::Kind kind) {
        std::lock_guard lock(mutex_);
        return std::ranges::count_if(events_, [kind](const LoadEvent& e) { return e.kind == kind; });
    }
    // Returns the error of the first Ended event; it is empty when no load has ended yet.
    std::optional<Error> endError() {
        std::lock_guard lock(mutex_);
        for (const auto& e : events_)
            if (e.kind == LoadEvent::Kind::Ended) return e.error;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::vector<LoadEvent> events_;
    ObserverToken token_;
};

}  // namespace

TEST(URLConnection, CanHandleWhatAProtocolTakes) {
    // Scheme case does not matter ("HTTP" is handled); data and file URLs are handled, ftp is not,
    // and a request with no URL is not.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"https://gw.kx.example/", true}, {"HTTP://gw.kx.example/", true}, {"data:,x", true},
        {"file:///tmp/x", true},          {"ftp://gw.kx.example/", false}, {std::nullopt, false},
    };
    for (const auto& [url, handled] : cases) {
        URLRequest request(url ? URL::URLWithString(*url) : std::nullopt);
        EXPECT_EQ(URLConnection::canHandleRequest(request), handled) << url.value_or("(no URL)");
    }
}

TEST(URLConnection, LoadsOnceAndNeverAfterACancelOrARefusal) {
    StandInServer server;
    server.get("/x", [](auto&) { return Reply::text("x"); });
    {
        LoadLog log;
        auto recorder = std::make_shared<ConnectionRecorder>();
        // Passing false creates the connection without starting it, so an idle run loop must show
        // no Started load.
        auto connection = URLConnection::initWithRequest(requestFor(server.url("/x")), recorder, false);
        RunLoop::runUntilIdle();
        EXPECT_EQ(log.count(LoadEvent::Kind::Started), 0u) << "not started";
        connection->start();
        // A second start is a no-op: exactly one Started is expected.
        connection->start();
        ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
        RunLoop::runUntilIdle();
        EXPECT_EQ(log.count(LoadEvent::Kind::Started), 1u);
    }
    const std::pair<const char*, std::function<void(const std::shared_ptr<ConnectionRecorder>&)>> cases[] = {
        {"cancelled before start",
         [&](const auto& recorder) {
             auto connection = URLConnection::initWithRequest(requestFor(server.url("/x")), recorder, false);
             connection->cancel();
             connection->start();
         }},
        {"cancelled before its first delivery",
         [&](const auto& recorder) {
             // Cancelled before the run loop gets a turn, so the load must never begin.
             URLConnection::connectionWithRequest(requestFor(server.url("/x")), recorder)->cancel();
         }},
        {"first request refused",
         [&](const auto& recorder) {
             recorder->refuseFirst = true;
             URLConnection::connectionWithRequest(requestFor(server.url("/x")), recorder);
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        LoadLog log;
        auto recorder = std::make_shared<ConnectionRecorder>();
        act(recorder);
        // Running until idle lets any start the connection queued happen, so a count of zero
        // proves none was sent.
        RunLoop::runUntilIdle();
        EXPECT_EQ(log.count(LoadEvent::Kind::Started), 0u);
        EXPECT_FALSE(recorder->ended);
    }
}

TEST(URLConnection, CancelEndsTheLoad) {
    StandInServer server;
    // The server holds the request without answering, so only the cancel can end the load.
    server.setFaults(testkit::Faults::holding());
    LoadLog log;
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/held")), recorder);
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount() == 1; }, testkit::kLongWait));
    connection->cancel();
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return log.count(LoadEvent::Kind::Ended) == 1; }, testkit::kLongWait));
    // The load's end event carries URLErrorCancelled even though the delegate hears nothing.
    ASSERT_TRUE(log.endError());
    EXPECT_EQ(log.endError()->code, URLErrorCancelled);
    // Frees the held request so the server can shut down.
    server.releaseHeld();
}

TEST(URLConnection, ADelegateQueueTakesTheCalls) {
    StandInServer server;
    server.get("/q", [](auto&) { return Reply::text("queued"); });
    auto recorder = std::make_shared<ConnectionRecorder>();
    auto connection = URLConnection::initWithRequest(requestFor(server.url("/q")), recorder, false);
    auto queue = OperationQueue::create();
    // With one concurrent operation, delegate calls run one at a time, though on a queue thread.
    queue->setMaxConcurrentOperationCount(1);
    connection->setDelegateQueue(queue);
    connection->start();
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->body, "queued");
    // None of the callbacks may come on the test thread, whose run loop is the one spinning.
    EXPECT_FALSE(recorder->threads.contains(std::this_thread::get_id()));
}

// The out-parameters are optional, and a success leaves the error alone.
TEST(URLConnection, SendingWithoutOutParameters) {
    StandInServer server;
    server.get("/ok", [](auto&) { return Reply::text("ok"); });
    server.get("/gone", [](auto&) { return Reply::text("gone"); });
    server.setFaults(testkit::Faults::dropped("/gone"));
    // On the main thread, null out-parameters still give no data and no crash.
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(server.url("/ok")), nullptr, nullptr));
    std::optional<Data> ok, gone;
    // What the caller held before: a success keeps it.
    Error untouched(URLErrorDomain, URLErrorUnknown);
    std::thread worker([&] {
        ok = URLConnection::sendSynchronousRequest(requestFor(server.url("/ok")), nullptr, &untouched);
        // The dropped reply fails, and with a null error pointer the failure shows only as missing
        // data.
        gone = URLConnection::sendSynchronousRequest(requestFor(server.url("/gone")), nullptr, nullptr);
    });
    worker.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(ok->begin(), ok->end()), "ok");
    EXPECT_EQ(untouched.domain, URLErrorDomain);
    EXPECT_EQ(untouched.code, URLErrorUnknown);
    EXPECT_FALSE(gone);

    std::optional<std::thread::id> handledOn;
    // A null queue sends the completion to the main queue, so it runs on this thread while
    // runUntil spins.
    URLConnection::sendAsynchronousRequest(requestFor(server.url("/ok")), nullptr,
                                           [&](auto, auto, auto) { handledOn = std::this_thread::get_id(); });
    ASSERT_TRUE(RunLoop::runUntil([&] { return handledOn.has_value(); }, testkit::kLongWait));
    EXPECT_EQ(*handledOn, std::this_thread::get_id()) << "no queue is the main queue";
}

// A connection keeps itself and its delegate only while it loads: however it ends, it lets go of
// both, so a caller that keeps neither frees them.
TEST(URLConnection, LetsGoOfItselfAndItsDelegateAtTheEnd) {
    StandInServer server;
    server.get("/ok", [](auto&) { return Reply::text("ok"); });
    server.get("/gone", [](auto&) { return Reply::text("gone"); });
    server.setFaults(testkit::Faults::dropped("/gone"));
    // One load that succeeds and one that fails, to cover both ways a connection ends.
    const std::pair<const char*, bool> cases[] = {{"/ok", false}, {"/gone", true}};
    for (const auto& [path, fails] : cases) {
        SCOPED_TRACE(path);
        std::weak_ptr<URLConnection> connection;
        std::weak_ptr<ConnectionRecorder> delegate;
        {
            auto recorder = std::make_shared<ConnectionRecorder>();
            delegate = recorder;
            connection = URLConnection::connectionWithRequest(requestFor(server.url(path)), recorder);
            ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.load(); }, testkit::kLongWait));
            EXPECT_EQ(recorder->error.has_value(), fails);
        }
        // Polled, not checked once, because the connection may release itself on a later turn of
        // the run loop.
        EXPECT_TRUE(RunLoop::runUntil([&] { return connection.expired() && delegate.expired(); },
                                      testkit::kLongWait));
    }
}
