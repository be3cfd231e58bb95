#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Stream.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"
#include "testkit/Requests.h"
#include "testkit/ServerQuiet.h"
#include "testkit/StandInServer.h"
#include "tests/platform/network/ChallengeKeeper.h"
#include "tests/platform/network/Exchange.h"

using namespace ns;
using testkit::Reply;
using testkit::requestFor;
using testkit::spinUntil;
using testkit::StandInServer;

namespace {

using nettest::Exchange;
using nettest::fetch;

// A resumed load whose end the test waits for.
struct WatchedLoad {
    std::shared_ptr<URLSessionDataTask> task;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::optional<Error>> error = std::make_shared<std::optional<Error>>();
    bool waitForEnd() const {
        return spinUntil([this] { return done->load(); }, testkit::kWait);
    }
};

WatchedLoad startWatched(const std::shared_ptr<URLSession>& session, const URLRequest& request) {
    WatchedLoad started;
    started.task = session->dataTaskWithRequest(
        request, [done = started.done, error = started.error](
                     std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error> e) {
            *error = e;
            *done = true;
        });
    started.task->resume();
    return started;
}

std::shared_ptr<URLSession> sessionWithLimit(int connectionsPerHost = 6,
                                             std::shared_ptr<URLSessionDelegate> delegate = nullptr) {
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPMaximumConnectionsPerHost = connectionsPerHost;
    return URLSession::sessionWithConfiguration(config, std::move(delegate), OperationQueue::mainQueue());
}

// Answers "welcome" and what was sent to user:pass, and asks for a login in the realm "kx" otherwise.
void serveLoginEchoingTheBody(StandInServer& server) {
    server.route("*", "/private", [](const testkit::RecordedRequest& r) {
        if (r.header("Authorization") == "Basic dXNlcjpwYXNz") return Reply::text("welcome " + r.body);
        return Reply::text("no", 401).header("WWW-Authenticate", "Basic realm=\"kx\"");
    });
}

// Logs in as user:pass; asked for a new body stream, gives one when `givesStreams`.
class StreamingLogin : public URLSessionDataDelegate {
public:
    bool givesStreams = true;
    int streamsAsked = 0;
    Data body;
    std::optional<std::optional<Error>> completed;
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>&,
        URLSessionChallengeCompletionHandler completion) override {
        completion(URLSessionAuthChallengeDisposition::UseCredential,
                   URLCredential::credentialWithUser("user", "pass", URLCredentialPersistence::None));
    }
    void URLSession_task_needNewBodyStream(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        std::function<void(std::shared_ptr<InputStream>)> completion) override {
        ++streamsAsked;
        completion(givesStreams ? InputStream::inputStreamWithData(dataFromString("streamed")) : nullptr);
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data& data) override {
        body.insert(body.end(), data.begin(), data.end());
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        completed = error;
    }
};

using nettest::ChallengeKeeper;

std::size_t requestsTo(const StandInServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
}

}  // namespace

// A streamed upload that meets a login challenge is sent again with the credential and a new stream
// from the delegate; without a new stream it ends instead of going out without its body.
TEST(Transfer, ALoginRetryOfAStreamedUploadTakesANewStream) {
    for (bool givesStreams : {true, false}) {
        SCOPED_TRACE(givesStreams ? "a new stream" : "no new stream");
        StandInServer server;
        serveLoginEchoingTheBody(server);
        auto delegate = std::make_shared<StreamingLogin>();
        delegate->givesStreams = givesStreams;
        auto session = sessionWithLimit(6, delegate);
        URLRequest request = requestFor(server.url("/private"));
        request.setHTTPMethod("POST");
        request.setValue("application/octet-stream", "Content-Type");
        request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("streamed")));
        session->uploadTaskWithStreamedRequest(request)->resume();
        ASSERT_TRUE(spinUntil([&] { return delegate->completed.has_value(); }, testkit::kWait));
        EXPECT_EQ(delegate->streamsAsked, 1);
        const auto log = server.requests();
        if (givesStreams) {
            EXPECT_FALSE(*delegate->completed) << (*delegate->completed)->code;
            EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), "welcome streamed");
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1].body, "streamed");
        } else {
            ASSERT_TRUE(*delegate->completed);
            EXPECT_EQ((*delegate->completed)->code, URLErrorRequestBodyStreamExhausted);
            EXPECT_EQ(log.size(), 1u);
        }
        session->invalidateAndCancel();
    }
}

// A stream the request's body comes from is closed once its exchange is over.
TEST(Transfer, ABodyStreamIsClosedWhenItsExchangeEnds) {
    StandInServer server;
    server.post("/up", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    auto session = sessionWithLimit();
    auto stream = InputStream::inputStreamWithData(dataFromString("streamed"));
    URLRequest request = requestFor(server.url("/up"));
    request.setHTTPMethod("POST");
    request.setHTTPBodyStream(stream);
    EXPECT_EQ(fetch(session, request).text(), "got streamed");
    EXPECT_EQ(stream->streamStatus(), StreamStatusClosed);
    session->finishTasksAndInvalidate();
}

namespace {

// Gives its first bytes, then fails to read.
class FailingStream : public InputStream {
public:
    void open() override { markOpen(StreamStatusOpen); }
    void close() override { markClosed(); }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (served_) {
            failWith(EIO);
            return -1;
        }
        served_ = true;
        const std::size_t n = std::min<std::size_t>(maxLength, 3);
        std::memcpy(buffer, "abc", n);
        return static_cast<long>(n);
    }
    bool hasBytesAvailable() const override { return streamStatus() == StreamStatusOpen; }

private:
    bool served_ = false;
};

}  // namespace

// An upload whose body stream fails to read ends as a failure of its own (not as a stream that ran
// out), and the server never gets the whole request: whether the stream fails at once or after its
// first bytes, with or without a stated length.
TEST(Transfer, AnUploadWhoseStreamFailsToReadEndsUnanswered) {
    StandInServer server;
    server.post("/up", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    const struct {
        const char* what;
        std::function<std::shared_ptr<InputStream>()> stream;
        std::optional<std::string> length;
    } cases[] = {
        {"a missing file", [] { return InputStream::inputStreamWithFileAtPath("/nonexistent/kx-body"); },
         std::nullopt},
        {"a failure after three bytes", [] { return std::make_shared<FailingStream>(); }, std::nullopt},
        {"a failure after three of six stated bytes", [] { return std::make_shared<FailingStream>(); }, "6"},
    };
    auto session = sessionWithLimit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        URLRequest request = requestFor(server.url("/up"));
        request.setHTTPMethod("POST");
        request.setHTTPBodyStream(c.stream());
        if (c.length) request.setValue(*c.length, "Content-Length");
        Exchange outcome = fetch(session, request);
        ASSERT_TRUE(outcome.error) << outcome.text();
        EXPECT_EQ(outcome.error->code, URLErrorUnknown);
    }
    EXPECT_EQ(requestsTo(server, "/up"), 0u);
    session->finishTasksAndInvalidate();
}

// A request that carries its own validators sends them as they are, and the server's 304 to them is
// its answer; so is a 304 to a request that asked nothing conditional. Only a 304 to the validators
// taken from the cache is answered from the cache.
TEST(Transfer, A304IsTheCachesAnswerOnlyToTheCachesOwnValidators) {
    StandInServer server;
    const std::string modified = "Mon, 01 Jan 2035 00:00:00 GMT";
    int plainLoads = 0;
    server.get("/tagged", [&](const testkit::RecordedRequest& r) {
        if (r.header("If-None-Match") || r.header("If-Modified-Since")) return Reply::withStatus(304);
        return Reply::text("stored")
            .header("ETag", "\"v1\"")
            .header("Last-Modified", modified)
            .header("Cache-Control", "no-cache");
    });
    server.get("/plain", [&](auto&) {
        // A server that answers 304 to what it has answered before, asked or not.
        if (plainLoads++ > 0) return Reply::withStatus(304);
        return Reply::text("stored").header("Cache-Control", "no-cache");
    });
    const struct {
        const char* what;
        const char* path;
        const char* field;  // the request's own validator
        const char* value;
        long status;
        const char* sentTag;   // the If-None-Match the server saw
        const char* sentDate;  // the If-Modified-Since the server saw
    } cases[] = {
        {"own tag", "/tagged", "If-None-Match", "\"mine\"", 304, "\"mine\"", nullptr},
        {"own date", "/tagged", "If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT", 304, nullptr,
         "Sat, 01 Jan 2000 00:00:00 GMT"},
        {"the cache's validators", "/tagged", nullptr, nullptr, 200, "\"v1\"",
         "Mon, 01 Jan 2035 00:00:00 GMT"},
        {"no validators anywhere", "/plain", nullptr, nullptr, 304, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
        config.URLCache = std::make_shared<URLCache>(1024 * 1024, 0, std::nullopt);
        auto session = URLSession::sessionWithConfiguration(config);
        EXPECT_EQ(fetch(session, requestFor(server.url(c.path))).text(), "stored");
        URLRequest again = requestFor(server.url(c.path));
        if (c.field) again.setValue(c.value, c.field);
        Exchange outcome = fetch(session, again);
        ASSERT_FALSE(outcome.error) << outcome.error->code;
        EXPECT_EQ(outcome.status(), c.status);
        EXPECT_EQ(outcome.text(), c.status == 200 ? "stored" : "");
        auto sent = server.lastRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->header("If-None-Match"),
                  c.sentTag ? std::optional<std::string>(c.sentTag) : std::nullopt);
        EXPECT_EQ(sent->header("If-Modified-Since"),
                  c.sentDate ? std::optional<std::string>(c.sentDate) : std::nullopt);
        session->finishTasksAndInvalidate();
    }
}

// A 3xx without a Location is an answer like any other, its body whole; the body of a redirect that
// cannot be followed is delivered too, but only up to a bound, as it was kept while the redirect was
// looked at.
TEST(Transfer, AnUnfollowedRedirectsBodyIsKeptUpToABound) {
    const std::string body(2 * 1024 * 1024, 'r');
    const struct {
        const char* what;
        const char* location;
        bool whole;
    } cases[] = {
        {"no Location", nullptr, true},
        {"a Location no URL holds", "http://[", false},
    };
    testkit::ByteServer server([&](const testkit::ReceivedRequest& r) {
        const auto& c = cases[std::stoul(r.target.substr(1))];
        std::string head = "HTTP/1.1 302 Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (c.location) head += "Location: " + std::string(c.location) + "\r\n";
        return testkit::ByteReply{head + "\r\n" + body};
    });
    auto session = sessionWithLimit();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        Exchange outcome = fetch(session, requestFor(server.url("/" + std::to_string(i))));
        ASSERT_FALSE(outcome.error) << outcome.error->code;
        EXPECT_EQ(outcome.status(), 302);
        ASSERT_TRUE(outcome.data);
        if (c.whole) {
            EXPECT_EQ(outcome.data->size(), body.size());
        } else {
            EXPECT_GE(outcome.data->size(), 1024u * 1024u);
            EXPECT_LT(outcome.data->size(), body.size());
        }
    }
    session->finishTasksAndInvalidate();
}

// An answer to a login challenge given after its task ended goes nowhere: the task's exchange is gone
// and nothing more is sent for it.
TEST(Transfer, AnAnswerToAChallengeOfAnEndedTaskIsDropped) {
    StandInServer server;
    serveLoginEchoingTheBody(server);
    server.get("/open", [](auto&) { return Reply::text("open"); });
    auto delegate = std::make_shared<ChallengeKeeper>();
    auto session = sessionWithLimit(1, delegate);
    // The session's one worker comes with this load; the login below is a later load of the worker.
    EXPECT_EQ(fetch(session, requestFor(server.url("/open"))).text(), "open");
    WatchedLoad login = startWatched(session, requestFor(server.url("/private")));
    ASSERT_TRUE(spinUntil([&] { return !delegate->kept.empty(); }, testkit::kWait));
    login.task->cancel();
    ASSERT_TRUE(login.waitForEnd());
    // With one connection to the host, this load runs once the cancelled one has let go of it.
    EXPECT_EQ(fetch(session, requestFor(server.url("/open"))).text(), "open");
    delegate->kept.front()(URLSessionAuthChallengeDisposition::UseCredential,
                           URLCredential::credentialWithUser("user", "pass", URLCredentialPersistence::None));
    EXPECT_EQ(fetch(session, requestFor(server.url("/open"))).text(), "open");
    EXPECT_EQ(requestsTo(server, "/private"), 1u);
    session->finishTasksAndInvalidate();
}

// A load cancelled while it waits for its host's connection never goes out.
TEST(Transfer, ALoadCancelledWhileWaitingForItsHostSendsNothing) {
    StandInServer server;
    for (const char* path : {"/held", "/queued", "/after"})
        server.get(path, [](auto&) { return Reply::text("ok"); });
    server.setFaults(testkit::Faults::holding("/held"));
    auto session = sessionWithLimit(1);
    WatchedLoad held = startWatched(session, requestFor(server.url("/held")));
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }, testkit::kWait));
    WatchedLoad queued = startWatched(session, requestFor(server.url("/queued")));
    queued.task->cancel();
    ASSERT_TRUE(queued.waitForEnd());
    ASSERT_TRUE(*queued.error);
    EXPECT_EQ((*queued.error)->code, URLErrorCancelled);
    server.releaseHeld();
    ASSERT_TRUE(held.waitForEnd());
    // Behind the cancelled load for the one connection: once answered, the cancelled one is over.
    EXPECT_EQ(fetch(session, requestFor(server.url("/after"))).text(), "ok");
    EXPECT_EQ(requestsTo(server, "/queued"), 0u);
    session->finishTasksAndInvalidate();
}

// A worker whose load waits for the answer to a login challenge is not about to be free: a load that
// comes meanwhile gets a worker of its own instead of waiting behind the challenge.
TEST(Transfer, ALoadDoesNotWaitBehindAnUnansweredLoginChallenge) {
    StandInServer server;
    serveLoginEchoingTheBody(server);
    server.get("/quick", [](auto&) { return Reply::text("quick"); });
    auto delegate = std::make_shared<ChallengeKeeper>();
    auto session = sessionWithLimit(6, delegate);
    EXPECT_EQ(fetch(session, requestFor(server.url("/quick"))).text(), "quick");  // a worker, now idle
    WatchedLoad login = startWatched(session, requestFor(server.url("/private")));
    ASSERT_TRUE(spinUntil([&] { return !delegate->kept.empty(); }, testkit::kWait));
    EXPECT_EQ(fetch(session, requestFor(server.url("/quick"))).text(), "quick");
    delegate->kept.front()(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
    ASSERT_TRUE(login.waitForEnd());
    session->finishTasksAndInvalidate();
}

// How a load fails when its exchange meets these ends: a deadline that has passed wins over whatever
// else ended the exchange; a name that no resolver can look up (a label longer than names allow) is
// not found.
TEST(Transfer, FailuresAreNamedByWhatEndedTheExchange) {
    const int closedPort = [] {
        StandInServer gone;
        return gone.port();
    }();
    const struct {
        const char* what;
        std::string url;
        std::optional<double> deadline;
        long code;
    } cases[] = {
        {"a refused connection past the deadline", "http://127.0.0.1:" + std::to_string(closedPort) + "/",
         1e-6, URLErrorTimedOut},
        {"a refused connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/", std::nullopt,
         URLErrorCannotConnectToHost},
        {"a name no resolver looks up", "http://" + std::string(64, 'a') + ".kx/", std::nullopt,
         URLErrorCannotFindHost},
    };
    auto session = sessionWithLimit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        URLRequest request = requestFor(c.url);
        request.setResourceTimeoutInterval(c.deadline);
        Exchange outcome = fetch(session, request);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
    }
    session->finishTasksAndInvalidate();
}

// A host-map entry may lead to an IPv6 address as well as to an IPv4 one.
TEST(Transfer, AHostMapEntryLeadsToEitherKindOfAddress) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        StandInServer::Options options;
        options.address = address;
        std::unique_ptr<StandInServer> listening;
        try {
            listening = std::make_unique<StandInServer>(options);
        } catch (const std::runtime_error&) {
            // A machine without an IPv6 loopback cannot serve the second case.
            if (std::string_view(address) == "::1") GTEST_SKIP() << "no IPv6 loopback here";
            throw;
        }
        StandInServer& server = *listening;
        server.get("/where", [](auto&) { return Reply::text("here"); });
        const std::string base = server.publish("mapped.kx.example", 80);
        auto session = sessionWithLimit();
        Exchange outcome = fetch(session, requestFor(base + "/where"));
        ASSERT_FALSE(outcome.error) << outcome.error->code;
        EXPECT_EQ(outcome.text(), "here");
        session->finishTasksAndInvalidate();
    }
}

namespace {

// Records the bytes an upload expects to send, as its last report of progress gives them.
class ExpectedBytes : public URLSessionTaskDelegate {
public:
    std::atomic<std::int64_t> expected{-2};
    void URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&, std::int64_t,
        std::int64_t, std::int64_t total) override {
        expected = total;
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        completed = error;
    }
    std::optional<std::optional<Error>> completed;
};

}  // namespace

// An upload from a stream expects to send its stated length, or an unknown count (-1) when it states
// none or one that counts no bytes.
TEST(Transfer, AStreamedUploadExpectsItsStatedLengthOrAnUnknownCount) {
    // A server that reads a chunked body whatever length the request states besides.
    StandInServer server;
    server.post("/", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {"5", 5},
        {std::nullopt, -1},
        {"-5", -1},
    };
    for (const auto& [stated, expected] : cases) {
        SCOPED_TRACE(stated.value_or("none"));
        auto delegate = std::make_shared<ExpectedBytes>();
        auto session = sessionWithLimit(6, delegate);
        URLRequest request = requestFor(server.url("/"));
        request.setHTTPMethod("POST");
        request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("abcde")));
        if (stated) request.setValue(*stated, "Content-Length");
        session->uploadTaskWithStreamedRequest(request)->resume();
        ASSERT_TRUE(spinUntil([&] { return delegate->completed.has_value(); }, testkit::kWait));
        EXPECT_FALSE(*delegate->completed);
        ASSERT_TRUE(server.lastRequest());
        EXPECT_EQ(server.lastRequest()->body, "abcde");
        EXPECT_EQ(delegate->expected, expected);
        session->finishTasksAndInvalidate();
    }
}

// A load cancelled while its TLS handshake waits for the server lets go of its connection at once:
// with one connection a host, the next load on the host is answered.
TEST(Transfer, ALoadCancelledInItsHandshakeLetsGoOfItsConnection) {
    // A plain server waits for a request's head, which a TLS greeting never completes.
    testkit::ByteServer server([](const testkit::ReceivedRequest&) {
        return testkit::ByteReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"};
    });
    auto session = sessionWithLimit(1);
    std::string secure = server.url("/");
    secure.replace(0, 4, "https");
    WatchedLoad handshake = startWatched(session, requestFor(secure));
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1; }, testkit::kWait));
    handshake.task->cancel();
    ASSERT_TRUE(handshake.waitForEnd());
    ASSERT_TRUE(*handshake.error);
    EXPECT_EQ((*handshake.error)->code, URLErrorCancelled);
    EXPECT_EQ(fetch(session, requestFor(server.url("/"))).text(), "plain");
    session->finishTasksAndInvalidate();
}

namespace {

// The sockets a process holds open, as "socket:[inode]" (its descriptors' link texts).
std::set<std::string> socketsOf(const std::string& process) {
    std::set<std::string> sockets;
    const std::string folder = "/proc/" + process + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return sockets;
    while (dirent* entry = ::readdir(dir)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string_view(target).starts_with("socket:"))
            sockets.insert(target);
    }
    ::closedir(dir);
    return sockets;
}

// This process's client connections to `port`, as socketsOf names them.
std::set<std::string> connectionsTo(int port) {
    std::set<std::string> connections;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return connections;
    while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (fd > 2 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
            ::readlink(link.c_str(), target, sizeof target - 1) > 0)
            connections.insert(target);
    }
    ::closedir(dir);
    return connections;
}

}  // namespace

// A program started while a load is under way holds none of its connections, which close on exec: the
// load's end closes its connection, and its server stops sending.
TEST(Transfer, AProgramStartedDuringALoadHoldsNoneOfItsConnections) {
    StandInServer server;
    server.get("/endless", [](auto&) { return Reply::text("endless"); });
    server.setFaults(testkit::Faults::endlessBody("/endless"));
    auto session = sessionWithLimit();
    WatchedLoad load = startWatched(session, requestFor(server.url("/endless")));
    ASSERT_TRUE(spinUntil([&] { return server.bodyBytesSent() > 0; }, testkit::kWait));
    const std::set<std::string> connections = connectionsTo(server.port());
    ASSERT_FALSE(connections.empty());
    testkit::Child program = testkit::Child::spawn({"/bin/sleep", "600"}, {});
    ASSERT_TRUE(program.started());
    for (const std::string& held : socketsOf(std::to_string(program.pid())))
        EXPECT_FALSE(connections.contains(held)) << "the program holds the load's connection " << held;
    load.task->cancel();
    ASSERT_TRUE(load.waitForEnd());
    EXPECT_TRUE(testkit::serverFallsQuiet(server, testkit::kWait)) << "the server still sends";
    session->finishTasksAndInvalidate();
}
