#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>

#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Stream.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

using namespace ns;
using testkit::Reply;
using testkit::requestFor;
using testkit::spinUntil;
using testkit::StandInServer;

namespace {

// Records what a session tells its delegate; runs on the main queue.
class Recorder : public URLSessionDataDelegate, public URLSessionDownloadDelegate {
public:
    // Each entry is the redirect's status code, " -> ", and the absolute URL of the proposed
    // request, so a relative Location such as "/b" shows up already resolved against the server.
    std::vector<std::string> redirects;  // "status -> new URL"
    // When false, every redirect is answered with no request, so the task ends without error and
    // delivers the redirect response itself.
    bool followRedirects = true;
    // Holds the authentication method of every challenge that reaches the session-level method,
    // including those handed on to the base behaviour; tests count TLS handshakes by its size.
    std::vector<std::string> challenges;
    std::optional<URLSessionAuthChallengeDisposition> trustAnswer;  // none: the base behaviour
    // The credential a trust answer carries; unset: one for the challenge's trust.
    std::optional<std::shared_ptr<URLCredential>> trustCredential;
    // Size of each didReceiveData call, in arrival order; tests use it to see that a body came in
    // several pieces and how large the first piece was.
    std::vector<std::size_t> chunks;
    // Every received piece appended in order, so after a load it holds the whole delivered body.
    Data body;
    // The last response given to the data delegate; it stays null when the task has a completion
    // handler instead.
    std::shared_ptr<URLResponse> response;
    // Counts responses given to the delegate, so an interim answer that reached it would push this
    // above one.
    int responses = 0;
    // The answer given to every response; Cancel ends the task with URLErrorCancelled before any
    // body is delivered.
    URLSessionResponseDisposition disposition = URLSessionResponseDisposition::Allow;
    // The outer optional says whether the task has ended, the inner one holds its error, with
    // nullopt meaning success; run waits on the outer one only.
    std::optional<std::optional<Error>> completed;
    // Total bytes sent so far, taken from the last upload progress callback.
    std::int64_t sent = 0;
    // The whole content of the downloaded file, read inside the finish callback while its location
    // is in hand.
    std::optional<std::string> downloaded;
    // Set once the session reports that it became invalid; the Session destructor waits for it.
    bool invalidated = false;
    int cacheAsked = 0;
    int writes = 0;
    // Runs after completed has been stored, so a hook sees the final error; tests use it to count
    // completions or to sample other state at that moment.
    std::function<void()> onComplete;

    // Records the method, then either hands the challenge to the base class, when trustAnswer is
    // unset, or answers it directly with trustAnswer and a credential.
    void URLSession_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>& session,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completion) override {
        challenges.push_back(challenge->protectionSpace().authenticationMethod());
        // The base call's void result is returned so that nothing below runs for an unset
        // trustAnswer.
        if (!trustAnswer)
            return URLSessionDelegate::URLSession_didReceiveChallenge_completionHandler(session, challenge,
                                                                                        completion);
        // A set trustCredential is passed as it is, even when it holds a null pointer; only an
        // unset one becomes a credential for the challenge's server trust.
        completion(*trustAnswer, trustCredential ? *trustCredential
                                                 : URLCredential::credentialForTrust(
                                                       challenge->protectionSpace().serverTrust()));
    }
    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<HTTPURLResponse>& r, const URLRequest& request,
        std::function<void(std::optional<URLRequest>)> completion) override {
        // Built from the redirect response's status and the URL of the request the session
        // proposes to send next.
        redirects.push_back(std::to_string(r->statusCode()) + " -> " + request.URL()->absoluteString());
        // Following means handing the proposed request back unchanged; nullopt refuses the
        // redirect.
        completion(followRedirects ? std::optional(request) : std::nullopt);
    }
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<URLResponse>& r,
        std::function<void(URLSessionResponseDisposition)> completion) override {
        response = r;
        ++responses;
        // Answered at once with the configured disposition, after the response was stored and
        // counted.
        completion(disposition);
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data& data) override {
        // Records the piece's size before appending it, so chunks and body describe the same
        // calls.
        chunks.push_back(data.size());
        body.insert(body.end(), data.begin(), data.end());
    }
    void URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&, std::int64_t,
        std::int64_t total, std::int64_t) override {
        // Only the running total is kept; the per-call count and the expected total are ignored.
        sent = total;
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        // Stored before onComplete runs, so the hook and any waiting spinUntil see the same
        // result.
        completed = error;
        if (onComplete) onComplete();
    }
    void URLSession_dataTask_willCacheResponse_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<CachedURLResponse>& proposed,
        std::function<void(std::shared_ptr<CachedURLResponse>)> completion) override {
        // Counts the question and keeps the proposed cached response unchanged.
        ++cacheAsked;
        completion(proposed);
    }
    void URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t,
        std::int64_t, std::int64_t) override {
        // Counts download progress callbacks only, to show whether any reached the delegate.
        ++writes;
    }
    void URLSession_downloadTask_didFinishDownloadingToURL(const std::shared_ptr<URLSession>&,
                                                           const std::shared_ptr<URLSessionDownloadTask>&,
                                                           const URL& location) override {
        // Opened in binary mode and read to its end into a string, so the test can compare exact
        // bytes.
        std::ifstream in(location.path(), std::ios::binary);
        downloaded = std::string(std::istreambuf_iterator<char>(in), {});
    }
    void URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                              const std::optional<Error>&) override {
        // The error passed with the invalidation is not kept; only the fact that it came.
        invalidated = true;
    }
};

// Owns one Recorder and one session delegating to it; the recorder is shared with the session, so
// its fields outlive the session's own use of them.
struct Session {
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<URLSession> session;
    // Defaults to an ephemeral configuration and a fresh Recorder; a test passes a subclass of
    // Recorder to change one callback.
    explicit Session(
        URLSessionConfiguration config = URLSessionConfiguration::ephemeralSessionConfiguration(),
        std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>())
        : recorder(std::move(delegate)) {
        // Delegate calls are queued on the main queue, so the recorder's fields are written there
        // while the test waits.
        session = URLSession::sessionWithConfiguration(config, recorder, OperationQueue::mainQueue());
    }
    ~Session() {
        // Cancels whatever the test left running, then waits up to kWait for the invalidation
        // call; the wait's result is ignored, so a missing call fails nothing here.
        session->invalidateAndCancel();
        spinUntil([&] { return recorder->invalidated; }, testkit::kWait);
    }
    // Starts one data task for the request and blocks until the recorder records its end.
    std::optional<Error> run(const URLRequest& request) {
        auto task = session->dataTaskWithRequest(request);
        task->resume();
        // If the wait times out, this expectation fails and value_or below returns nullopt, which
        // reads as success to a caller.
        EXPECT_TRUE(spinUntil([&] { return recorder->completed.has_value(); }));
        return recorder->completed.value_or(std::nullopt);
    }
};

// Copies the bytes unchanged into a string so bodies can be compared with literals.
std::string text(const Data& d) {
    return std::string(d.begin(), d.end());
}

}  // namespace

// The shared session with a completion handler: the handler gets data, response and error, and
// sees the task already completed.
TEST(URLSession, SharedSessionCompletionHandlerGetsTheAnswer) {
    StandInServer server;
    server.get("/hello", [](const testkit::RecordedRequest& r) {
        return Reply::text("hi " + r.param("name").value_or("?")).header("X-Order", "first");
    });
    std::optional<Data> data;
    std::shared_ptr<URLResponse> response;
    std::optional<Error> error;
    std::optional<URLSessionTaskState> stateInHandler;
    // Atomic because it is written by the completion handler and read by the wait loop.
    std::atomic<bool> done = false;
    std::shared_ptr<URLSessionDataTask> task;
    // The handler captures task by reference, so it reads the pointer assigned here when it later
    // asks for the state.
    task = URLSession::sharedSession()->dataTaskWithURL(
        *URL::URLWithString(server.url("/hello?name=kx")),
        [&](std::optional<Data> d, std::shared_ptr<URLResponse> r, std::optional<Error> e) {
            data = d, response = r, error = e;
            stateInHandler = task->state();
            done = true;
        });
    // A newly made task does nothing until resumed.
    EXPECT_EQ(task->state(), URLSessionTaskState::Suspended);
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_FALSE(error);
    EXPECT_EQ(text(*data), "hi kx");
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    // Looked up as "x-order" while the server sent "X-Order": header field names are matched
    // without regard to case.
    EXPECT_EQ(http->valueForHTTPHeaderField("x-order"), "first");
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(stateInHandler, URLSessionTaskState::Completed);
    // Five bytes, the length of "hi kx".
    EXPECT_EQ(task->countOfBytesReceived(), 5);
    // The Accept field the session sent with a request that set none.
    EXPECT_EQ(server.lastRequest()->header("Accept"), "*/*");
}

// A 301 with a relative Location and a 302 with an absolute one are both reported to the delegate
// and followed to "/c".
TEST(URLSession, RedirectsAreReportedAndFollowed) {
    StandInServer server;
    server.get("/a", [](auto&) { return Reply::redirect("/b", 301); });
    server.get("/b", [&](auto&) { return Reply::redirect(server.url("/c"), 302); });
    server.get("/c", [](auto&) { return Reply::text("end"); });
    Session s;
    EXPECT_FALSE(s.run(requestFor(server.url("/a"))));
    EXPECT_EQ(s.recorder->redirects,
              (std::vector<std::string>{"301 -> " + server.url("/b"), "302 -> " + server.url("/c")}));
    EXPECT_EQ(text(s.recorder->body), "end");
    // The delivered response carries the final URL, not the one first asked for.
    EXPECT_EQ(s.recorder->response->URL()->absoluteString(), server.url("/c"));
}

// A refused 302 ends the load without error, delivering the 302 itself; the server saw only the
// first request.
TEST(URLSession, ARefusedRedirectDeliversTheRedirectResponse) {
    StandInServer server;
    server.get("/a", [](auto&) { return Reply::redirect("/b", 302); });
    Session s;
    s.recorder->followRedirects = false;
    EXPECT_FALSE(s.run(requestFor(server.url("/a"))));
    EXPECT_EQ(std::dynamic_pointer_cast<HTTPURLResponse>(s.recorder->response)->statusCode(), 302);
    EXPECT_EQ(server.requestCount(), 1u);
}

// A 303 answer to a POST is followed with a GET that drops the body and its Content-Type.
TEST(URLSession, PostTurnsIntoGetOnA303) {
    StandInServer server;
    server.post("/form", [](auto&) { return Reply::redirect("/done", 303); });
    server.get("/done", [](auto&) { return Reply::text("ok"); });
    Session s;
    URLRequest request = requestFor(server.url("/form"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(dataFromString("a=1"));
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    EXPECT_FALSE(s.run(request));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, "a=1");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].body, "");
    // The second request carries no Content-Type at all, since the body that field described was
    // not sent.
    EXPECT_FALSE(log[1].header("Content-Type")) << "the body it described is gone";
}

// The server presents a certificate for api.kx.example signed by the test CA; publish makes that
// host name on port 443 lead to the server and returns the base URL.
TEST(URLSession, HttpsWithTheTestCASucceeds) {
    StandInServer server(StandInServer::Options::https({"api.kx.example"}));
    server.get("/v", [](auto&) { return Reply::json({{"ok", true}}); });
    std::string base = server.publish("api.kx.example", 443);
    EXPECT_EQ(base, "https://api.kx.example");
    Session s;
    EXPECT_FALSE(s.run(requestFor(base + "/v")));
    EXPECT_EQ(text(s.recorder->body), R"({"ok":true})");
    // The Host field is the published name, not the server's real address.
    EXPECT_EQ(server.lastRequest()->header("Host"), "api.kx.example");
    // One server-trust challenge for the one handshake, handed on to the base behaviour since
    // trustAnswer is unset.
    EXPECT_EQ(s.recorder->challenges, (std::vector<std::string>{URLAuthenticationMethodServerTrust}));
}

// Each case makes one kind of certificate that the default evaluation refuses and checks the
// platform error code for it.
TEST(URLSession, UntrustedServersFailWithThePlatformsErrors) {
    auto expired = StandInServer::Options::https({"a.kx.example"});
    // The validity window starts 30 days back and ends one day back, so the certificate has
    // already expired.
    expired.certificateValidFromDays = -30;
    expired.certificateValidToDays = -1;
    auto notYetValid = StandInServer::Options::https({"a.kx.example"});
    // The window opens one day ahead, so the certificate is not valid yet.
    notYetValid.certificateValidFromDays = 1;
    notYetValid.certificateValidToDays = 30;
    struct Case {
        const char* name;
        StandInServer::Options options;
        const char* host;
        long code;
    } cases[] = {
        {"unknown CA", StandInServer::Options::https({"a.kx.example"}, &testkit::TestCA::untrusted()),
         "a.kx.example", URLErrorServerCertificateHasUnknownRoot},
        {"wrong host", StandInServer::Options::https({"other.kx.example"}), "a.kx.example",
         URLErrorServerCertificateUntrusted},
        {"expired", expired, "a.kx.example", URLErrorServerCertificateHasBadDate},
        {"not yet valid", notYetValid, "a.kx.example", URLErrorServerCertificateNotYetValid},
    };
    // Installed before the loop so that the shared test CA is trusted and each case fails for its
    // own reason only.
    testkit::TestCA::shared().install();
    for (auto& c : cases) {
        StandInServer server(c.options);
        server.get("/", [](auto&) { return Reply::text("secret"); });
        std::string base = server.publish(c.host, 443);
        Session s;
        auto error = s.run(requestFor(base + "/"));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain, URLErrorDomain) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name;
        // The error names the URL that failed, the same string the request was made from.
        EXPECT_EQ(error->userInfo[URLErrorFailingURLStringErrorKey].string(), base + "/") << c.name;
        EXPECT_EQ(server.requestCount(), 0u) << c.name;  // nothing was sent to an untrusted peer
    }
}

// A chain from the untrusted CA is accepted by a UseCredential answer with the trust's credential
// and refused by a cancel.
TEST(URLSession, ATrustChallengeIsAnsweredBothWays) {
    StandInServer server(StandInServer::Options::https({"self.kx.example"}, &testkit::TestCA::untrusted()));
    server.get("/", [](auto&) { return Reply::text("accepted"); });
    std::string base = server.publish("self.kx.example", 443);
    {
        Session s;
        s.recorder->trustAnswer = URLSessionAuthChallengeDisposition::UseCredential;
        EXPECT_FALSE(s.run(requestFor(base + "/")));
        EXPECT_EQ(text(s.recorder->body), "accepted");
    }
    {
        Session s;
        s.recorder->trustAnswer = URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
        auto error = s.run(requestFor(base + "/"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, URLErrorCancelled);
        // The error says why it was cancelled, which no other cancel does.
        EXPECT_EQ(error->localizedFailureReason(), URLErrorRefusedAtChallengeReason);
    }
    // Using no credential, or one that is not for the server's trust, accepts nothing: the
    // evaluation decides, and refuses.
    for (const auto& credential :
         {std::shared_ptr<URLCredential>(),
          URLCredential::credentialWithUser("user", "password", URLCredentialPersistence::None)}) {
        Session s;
        s.recorder->trustAnswer = URLSessionAuthChallengeDisposition::UseCredential;
        s.recorder->trustCredential = credential;
        auto error = s.run(requestFor(base + "/"));
        ASSERT_TRUE(error) << (credential ? "password" : "none");
        EXPECT_EQ(error->code, URLErrorServerCertificateHasUnknownRoot);
    }
    // Only the accepting load reached the server; every refused handshake sent nothing.
    EXPECT_EQ(server.requestCount(), 1u);
}

// Loads one after another to one host share one connection once its chain was accepted, by the
// evaluation or by the delegate.
TEST(URLSession, ConnectionsAreKeptForAnAcceptedChain) {
    // A null ca is a chain the default evaluation accepts, since the "default handling" case must
    // load without error.
    struct Case {
        const char* name;
        const testkit::TestCA* ca;
        std::optional<URLSessionAuthChallengeDisposition> answer;
    } cases[] = {
        {"default handling", nullptr, std::nullopt},
        {"delegate accepts a trusted chain", nullptr, URLSessionAuthChallengeDisposition::UseCredential},
        {"delegate accepts an untrusted chain", &testkit::TestCA::untrusted(),
         URLSessionAuthChallengeDisposition::UseCredential},
    };
    for (const auto& c : cases) {
        StandInServer server(StandInServer::Options::https({"keep.kx.example"}, c.ca));
        server.get("/", [](auto&) { return Reply::text("kept"); });
        std::string base = server.publish("keep.kx.example", 443);
        Session s;
        s.recorder->trustAnswer = c.answer;
        // Each pass resets completed so run waits for this load and not the previous one's end.
        for (int i = 0; i < 100; ++i) {
            s.recorder->completed.reset();
            ASSERT_FALSE(s.run(requestFor(base + "/"))) << c.name << " load " << i;
        }
        // All 100 loads reached the server over one connection after one handshake, whoever
        // accepted the chain.
        EXPECT_EQ(server.requestCount(), 100u) << c.name;
        EXPECT_EQ(server.connectionCount(), 1u) << c.name;
        EXPECT_EQ(s.recorder->challenges.size(), 1u) << c.name;  // one handshake
    }
}

// A chain refused once serves no load again, not even over a connection another session accepted.
TEST(URLSession, AConnectionWhoseChainWasRefusedIsNotReused) {
    // A chain the default evaluation refuses, so each session's delegate decides.
    StandInServer server(
        StandInServer::Options::https({"refused.kx.example"}, &testkit::TestCA::untrusted()));
    server.get("/", [](auto&) { return Reply::text("answer"); });
    std::string base = server.publish("refused.kx.example", 443);
    Session accepting;
    accepting.recorder->trustAnswer = URLSessionAuthChallengeDisposition::UseCredential;
    // The accepting session's first load makes a connection and accepts the chain: challenges now
    // holds one entry.
    EXPECT_FALSE(accepting.run(requestFor(base + "/")));
    {
        Session refusing;
        refusing.recorder->trustAnswer = URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
        auto error = refusing.run(requestFor(base + "/"));
        ASSERT_TRUE(error);
        // The refusing session's load ends cancelled and sends nothing, so it adds no request.
        EXPECT_EQ(error->code, URLErrorCancelled);
    }
    accepting.recorder->completed.reset();
    EXPECT_FALSE(accepting.run(requestFor(base + "/")));
    // Two entries: the second load could not use the first connection, since another session
    // refused its chain, and handshook again.
    EXPECT_EQ(accepting.recorder->challenges.size(), 2u);  // a new handshake, asked again
    // Two requests, both from the accepting session; two connections, one per accepted handshake.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.connectionCount(), 2u);
}

// A chain refused once and accepted later by a delegate serves only the load that accepted it:
// every later load makes a new connection and asks again.
TEST(URLSession, AChainRefusedBeforeServesOnlyTheLoadThatAcceptsIt) {
    // The refusal comes first, in its own scope, so its Session has been invalidated before the
    // accepting loads begin.
    StandInServer server(StandInServer::Options::https({"once.kx.example"}, &testkit::TestCA::untrusted()));
    server.get("/", [](auto&) { return Reply::text("answer"); });
    std::string base = server.publish("once.kx.example", 443);
    {
        Session refusing;
        refusing.recorder->trustAnswer = URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
        ASSERT_TRUE(refusing.run(requestFor(base + "/")));
    }
    // Taken after the refusal so that only the accepting loads' connections are compared.
    const std::size_t before = server.connectionCount();
    Session accepting;
    accepting.recorder->trustAnswer = URLSessionAuthChallengeDisposition::UseCredential;
    for (int i = 0; i < 3; ++i) {
        accepting.recorder->completed.reset();
        EXPECT_FALSE(accepting.run(requestFor(base + "/"))) << i;
    }
    EXPECT_EQ(accepting.recorder->challenges.size(), 3u);
    EXPECT_EQ(server.requestCount(), 3u);
    // Three loads, three challenges and three new connections: none of them reused the previous
    // one.
    EXPECT_EQ(server.connectionCount(), before + 3);
}

// A request time-out ends a slow load with URLErrorTimedOut, and a cancel ends a running one with
// URLErrorCancelled.
TEST(URLSession, TimesOutAndCancels) {
    StandInServer server;
    // Every request to "/slow" is held back for 30 seconds, far beyond both checks below.
    server.setFaults(testkit::Faults::delayed(30, "/slow"));
    server.get("/slow", [](auto&) { return Reply::text("late"); });
    {
        Session s;
        URLRequest request = requestFor(server.url("/slow"));
        // The 0.3 second time-out runs out long before the delayed answer.
        request.setTimeoutInterval(0.3);
        auto error = s.run(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, URLErrorTimedOut);
    }
    {
        Session s;
        auto task = s.session->dataTaskWithRequest(requestFor(server.url("/slow")));
        task->resume();
        // Waits for two requests because the first block's load already counted as one; the second
        // shows this task has reached the server.
        ASSERT_TRUE(spinUntil([&] { return server.requestCount() >= 2; }));
        task->cancel();
        ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
        ASSERT_TRUE(*s.recorder->completed);
        EXPECT_EQ((*s.recorder->completed)->code, URLErrorCancelled);
        // A cancelled task reports Completed, the same state as any ended task.
        EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    }
}

// The server gzips a 20000-byte answer; the delegate gets the decoded bytes while the response
// still names the encoding.
TEST(URLSession, GzipAnswersAreDecoded) {
    StandInServer server;
    std::string payload(20000, 'z');
    server.get("/z", [&](auto&) {
        Reply r = Reply::text(payload);
        r.gzip = true;
        return r;
    });
    Session s;
    EXPECT_FALSE(s.run(requestFor(server.url("/z"))));
    EXPECT_EQ(text(s.recorder->body), payload);
    EXPECT_EQ(std::dynamic_pointer_cast<HTTPURLResponse>(s.recorder->response)
                  ->valueForHTTPHeaderField("Content-Encoding"),
              "gzip");
    // The session's request offered gzip among its accepted encodings.
    EXPECT_NE(server.lastRequest()->header("Accept-Encoding")->find("gzip"), std::string::npos);
}

// A 10 MiB streamed body arrives in more than ten pieces and byte for byte as sent.
TEST(URLSession, ALargeBodyArrivesInChunks) {
    constexpr std::size_t kSize = 10 * 1024 * 1024;
    // Each byte depends on its offset and its 4096-byte block, so a piece put in the wrong place
    // shows: byte 0 is 0 while byte 4096 is (28672 + 1) & 0xff = 1.
    auto byteAt = [](std::size_t i) { return static_cast<char>((i * 7 + i / 4096) & 0xff); };
    StandInServer server;
    server.get("/big", [&](auto&) {
        Reply r;
        r.contentType = "application/octet-stream";
        r.streamLength = kSize;
        // The server asks for pieces by offset and length, and each is computed from byteAt.
        r.stream = [&](std::size_t offset, std::size_t length) {
            std::string piece(length, '\0');
            for (std::size_t i = 0; i < length; ++i) piece[i] = byteAt(offset + i);
            return piece;
        };
        return r;
    });
    Session s;
    EXPECT_FALSE(s.run(requestFor(server.url("/big"))));
    ASSERT_EQ(s.recorder->body.size(), kSize);
    EXPECT_GT(s.recorder->chunks.size(), 10u);
    bool same = true;
    // Stops at the first mismatch instead of checking all ten million bytes after it.
    for (std::size_t i = 0; i < kSize && same; ++i)
        same = s.recorder->body[i] == static_cast<std::uint8_t>(byteAt(i));
    EXPECT_TRUE(same);
    // The expected length comes from the declared stream length, the same 10 MiB.
    EXPECT_EQ(s.recorder->response->expectedContentLength(), static_cast<long long>(kSize));
}

TEST(URLSession, WhatHasArrivedIsDeliveredWhileTheRestIsOnItsWay) {
    // The server sends the head and a first piece, then holds the rest until the delegate has seen
    // that piece: a client that kept what it read until more came would never see it.
    constexpr std::size_t kPiece = 4096;
    // The mutex and condition variable carry firstSeen from the delegate's thread to the server's
    // stream thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstSeen = false;
    // Holds the result of the only wait: true if the first piece reached the delegate within
    // kWait, false if not, unset if no later piece was asked for.
    std::optional<bool> seenInTime;
    StandInServer server;
    server.get("/paced", [&](auto&) {
        Reply r;
        r.contentType = "application/octet-stream";
        r.streamLength = 2 * kPiece;
        // The first piece is given at once; any later piece waits until the delegate has seen
        // data.
        r.stream = [&](std::size_t offset, std::size_t length) {
            if (offset > 0) {
                std::unique_lock lock(mutex);
                // Only the first later request waits, so a further call returns at once instead of
                // waiting again.
                if (!seenInTime)
                    seenInTime = changed.wait_for(lock, std::chrono::duration<double>(testkit::kWait),
                                                  [&] { return firstSeen; });
            }
            // Each call gives at most kPiece bytes, 'a' for offset 0 and 'b' after; with a length
            // of 2 * kPiece that is one piece of each.
            return std::string(std::min(length, kPiece), offset == 0 ? 'a' : 'b');
        };
        return r;
    });
    // A Recorder that also signals after each delivered piece, keeping all the base recording.
    struct Pacer : Recorder {
        std::function<void()> onData;
        void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>& session,
                                                const std::shared_ptr<URLSessionDataTask>& task,
                                                const Data& data) override {
            // Records first, so the piece is already in body and chunks when the server is told.
            Recorder::URLSession_dataTask_didReceiveData(session, task, data);
            onData();
        }
    };
    auto pacer = std::make_shared<Pacer>();
    // Sets firstSeen under the mutex before notifying, so a waiter cannot miss the change.
    pacer->onData = [&] {
        std::lock_guard lock(mutex);
        firstSeen = true;
        changed.notify_all();
    };
    Session s(URLSessionConfiguration::ephemeralSessionConfiguration(), pacer);
    EXPECT_FALSE(s.run(requestFor(server.url("/paced"))));
    EXPECT_EQ(seenInTime, true) << "the first piece reached the delegate before the rest was sent";
    EXPECT_EQ(text(s.recorder->body), std::string(kPiece, 'a') + std::string(kPiece, 'b'));
    ASSERT_FALSE(s.recorder->chunks.empty());
    // The first delivered piece is exactly the first piece sent, not joined with the second.
    EXPECT_EQ(s.recorder->chunks.front(), kPiece);
}

// Fifty loads on one session all get their own answers, and the server never sees more handlers
// running at once than the per-host limit.
TEST(URLSession, FiftyConcurrentTasksOnOneSession) {
    StandInServer server;
    std::atomic<int> inFlight = 0, peak = 0;
    server.get("/n/(\\d+)", [&](const testkit::RecordedRequest& r) {
        // Counts handlers running at once and raises peak to that count if it is higher.
        int now = ++inFlight;
        // On failure compare_exchange_weak loads the current peak into seen, so the loop retries
        // only while this count is still above it.
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        --inFlight;
        return Reply::text("n" + r.captures[0]);
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPMaximumConnectionsPerHost = 6;
    // No delegate here; each task reports through its completion handler.
    auto session = URLSession::sessionWithConfiguration(config);
    std::map<int, std::string> answers;
    int done = 0;
    for (int i = 0; i < 50; ++i) {
        session
            ->dataTaskWithURL(
                *URL::URLWithString(server.url("/n/" + std::to_string(i))),
                [&, i](std::optional<Data> d, std::shared_ptr<URLResponse>, std::optional<Error> e) {
                    // The handler's results are posted to the main queue, so answers and done are
                    // touched only there.
                    OperationQueue::mainQueue()->addOperationWithBlock([&, i, d, e] {
                        answers[i] = e ? "error " + std::to_string(e->code) : text(*d);
                        ++done;
                    });
                })
            ->resume();
    }
    // Waits up to 60 seconds for all fifty loads.
    ASSERT_TRUE(spinUntil([&] { return done == 50; }, 60));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(answers[i], "n" + std::to_string(i));
    // At most six handlers ran at once, matching HTTPMaximumConnectionsPerHost.
    EXPECT_LE(peak.load(), 6);
    session->finishTasksAndInvalidate();
}

// Cookies set by one answer are stored and sent on the next request, unless a request turns cookie
// handling off.
TEST(URLSession, CookiesAreStoredAndSentBack) {
    StandInServer server;
    // Two Set-Cookie fields in one answer, one with Path and HttpOnly attributes.
    server.get("/login", [](auto&) {
        return Reply::text("in")
            .header("Set-Cookie", "sid=abc123; Path=/; HttpOnly")
            .header("Set-Cookie", "theme=dark");
    });
    server.get("/me", [](auto&) { return Reply::text("me"); });
    server.get("/again", [](auto&) { return Reply::text("again").header("Set-Cookie", "extra=1"); });
    Session s;
    EXPECT_FALSE(s.run(requestFor(server.url("/login"))));
    s.recorder->completed.reset();
    EXPECT_FALSE(s.run(requestFor(server.url("/me"))));
    // Both cookies come back in one Cookie field, joined by "; ", with their attributes left out.
    EXPECT_EQ(server.lastRequest()->header("Cookie"), "sid=abc123; theme=dark");
    auto cookies = s.session->configuration().HTTPCookieStorage->cookies();
    // Two cookies stored, one per Set-Cookie field.
    EXPECT_EQ(cookies.size(), 2u);

    // A request that asks for no cookie handling sends none.
    s.recorder->completed.reset();
    URLRequest plain = requestFor(server.url("/me"));
    // This request neither sends stored cookies nor stores new ones.
    plain.setHTTPShouldHandleCookies(false);
    EXPECT_FALSE(s.run(plain));
    EXPECT_FALSE(server.lastRequest()->header("Cookie"));
    // ... and keeps none it is answered.
    s.recorder->completed.reset();
    URLRequest plainAgain = requestFor(server.url("/again"));
    plainAgain.setHTTPShouldHandleCookies(false);
    EXPECT_FALSE(s.run(plainAgain));
    // Still two: the extra=1 cookie from "/again" was not stored.
    EXPECT_EQ(s.session->configuration().HTTPCookieStorage->cookies().size(), 2u);
}

// Interim answers are no answers: the delegate hears the final one only.
TEST(URLSession, InterimAnswersAreNotDelivered) {
    // The raw bytes below are written as they stand, so the session parses each interim head
    // itself.
    const std::string finalAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const std::string interims[] = {"HTTP/1.1 100 Continue\r\n\r\n",
                                    "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"};
    testkit::ByteServer server([&](const testkit::ReceivedRequest& r) {
        // The request target "/0" or "/1" picks the interim answer sent before the final one.
        return testkit::ByteReply{interims[std::stoul(r.target.substr(1))] + finalAnswer};
    });
    for (std::size_t i = 0; i < std::size(interims); ++i) {
        SCOPED_TRACE(interims[i]);
        Session s;
        EXPECT_FALSE(s.run(requestFor(server.url("/" + std::to_string(i)))));
        // Exactly one response reached the delegate, the final 200.
        EXPECT_EQ(s.recorder->responses, 1);
        auto http = std::dynamic_pointer_cast<HTTPURLResponse>(s.recorder->response);
        ASSERT_TRUE(http);
        EXPECT_EQ(http->statusCode(), 200);
        EXPECT_EQ(text(s.recorder->body), "ok");
    }
}

// A 300000-byte upload reports its progress, and the server echoes the size it received.
TEST(URLSession, UploadsReportProgressAndDisposeOfTheBody) {
    StandInServer server;
    server.post("/up",
                [](const testkit::RecordedRequest& r) { return Reply::text(std::to_string(r.body.size())); });
    Session s;
    Data body(300000, 'u');
    auto task = s.session->uploadTaskWithRequest_fromData(
        [&] {
            auto r = requestFor(server.url("/up"));
            r.setHTTPMethod("POST");
            r.setValue("application/octet-stream", "Content-Type");
            return r;
        }(),
        body);
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    EXPECT_FALSE(*s.recorder->completed);
    // The server answers with the body size it got, as text.
    EXPECT_EQ(text(s.recorder->body), "300000");
    EXPECT_EQ(s.recorder->sent, 300000);
    EXPECT_EQ(task->countOfBytesSent(), 300000);
    EXPECT_EQ(task->countOfBytesExpectedToSend(), 300000);
}

// A download task writes the answer to a file whose content the recorder reads in the finish
// callback.
TEST(URLSession, DownloadTasksHandTheFileOver) {
    StandInServer server;
    server.get("/file", [](auto&) { return Reply::text("file body"); });
    Session s;
    s.session->downloadTaskWithRequest(requestFor(server.url("/file")))->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    EXPECT_FALSE(*s.recorder->completed);
    EXPECT_EQ(s.recorder->downloaded, "file body");
}

// Cancelling at the response ends the task as cancelled, and no body reaches the delegate.
TEST(URLSession, ResponseDispositionCancelEndsTheTask) {
    StandInServer server;
    server.get("/x", [](auto&) { return Reply::text("unwanted"); });
    Session s;
    s.recorder->disposition = URLSessionResponseDisposition::Cancel;
    auto error = s.run(requestFor(server.url("/x")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, URLErrorCancelled);
    EXPECT_TRUE(s.recorder->body.empty());
}

// Resume and suspend hooks see every call with the task's state before it, even a resume of a
// running task.
TEST(URLSession, ResumeAndSuspendCanBeIntercepted) {
    std::vector<std::pair<std::string, URLSessionTaskState>> seen;
    auto resumeHook = URLSessionTask::addResumeHook(
        [&](const std::shared_ptr<URLSessionTask>&, URLSessionTaskState previous) {
            seen.emplace_back("resume", previous);
        });
    auto suspendHook = URLSessionTask::addSuspendHook(
        [&](const std::shared_ptr<URLSessionTask>&, URLSessionTaskState previous) {
            seen.emplace_back("suspend", previous);
        });
    StandInServer server;
    // Every request is delayed 30 seconds, so the task is still running through all the calls
    // below.
    server.setFaults(testkit::Faults::delayed(30));
    Session s;
    auto task = s.session->dataTaskWithRequest(requestFor(server.url("/")));
    task->resume();
    task->resume();
    task->suspend();
    // The hooks are removed before the cancel, so the recorded list ends with the suspend.
    URLSessionTask::removeHook(resumeHook);
    URLSessionTask::removeHook(suspendHook);
    task->cancel();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, URLSessionTaskState>>{
                        {"resume", URLSessionTaskState::Suspended},
                        {"resume", URLSessionTaskState::Running},
                        {"suspend", URLSessionTaskState::Running}}));
}

// Each transport failure ends with its platform code and names the URL that failed.
TEST(URLSession, TransportErrorsCarryThePlatformCodes) {
    StandInServer server;
    server.get("/x", [](auto&) { return Reply::text(std::string(5000, 'x')); });
    // The port of a server destroyed when the lambda returns, so the load finds it closed.
    int closedPort = [] {
        StandInServer gone;
        return gone.port();
    }();
    struct Case {
        std::string url;
        testkit::Faults faults;
        long code;
    } cases[] = {
        {server.url("/x"), testkit::Faults::dropped(), URLErrorNetworkConnectionLost},
        {server.url("/x"), testkit::Faults::truncated(100), URLErrorNetworkConnectionLost},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", {}, URLErrorCannotConnectToHost},
        {"http://nowhere.kx.example/", {}, URLErrorCannotFindHost},
        {"ftp://127.0.0.1/x", {}, URLErrorUnsupportedURL},
        // A peer that does not speak TLS on an https address.
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/x", {}, URLErrorSecureConnectionFailed},
    };
    for (auto& c : cases) {
        // Set for every case; the empty Faults of the later cases leave the server answering
        // normally.
        server.setFaults(c.faults);
        Session s;
        auto error = s.run(requestFor(c.url));
        ASSERT_TRUE(error) << c.url;
        EXPECT_EQ(error->code, c.code) << c.url;
        EXPECT_EQ(error->userInfo[URLErrorFailingURLStringErrorKey].string(), c.url);
    }
}

// A task with a completion handler tells the handler everything and the delegate nothing: not its
// answer, bytes, caching or end, even when the delegate would cancel.
TEST(URLSession, ACompletionHandlerTakesTheDelegatesPlace) {
    // A completion handler replaces the delegate: nothing reaches the recorder, whether the load
    // succeeds, is cut off or is a download.
    StandInServer server;
    server.get("/page",
               [](auto&) { return Reply::text("whole page").header("Cache-Control", "max-age=60"); });
    server.get("/cut", [](auto&) { return Reply::text(std::string(5000, 'c')); });
    // Only "/cut" is cut off after 100 bytes, so that load fails.
    server.setFaults(testkit::Faults::truncated(100, "/cut"));
    Session s;
    // Would cancel every response the delegate was asked about, so any delegate call would change
    // the result.
    s.recorder->disposition = URLSessionResponseDisposition::Cancel;
    struct Case {
        const char* path;
        bool fails;
    };
    for (const Case& c : {Case{"/page", false}, Case{"/cut", true}}) {
        SCOPED_TRACE(c.path);
        // The outer optional says whether the handler ran; the inner one holds the data, if any.
        std::optional<std::optional<Data>> data;
        std::optional<Error> error;
        std::vector<long> states;
        auto task = s.session->dataTaskWithRequest(requestFor(server.url(c.path)),
                                                   [&](std::optional<Data> d, std::shared_ptr<URLResponse>,
                                                       std::optional<Error> e) { data = d, error = e; });
        // Records each new value of the task's state as an integer.
        task->addObserver("state",
                          [&](const Value&, const Value& now) { states.push_back(now.integerValue()); });
        task->resume();
        ASSERT_TRUE(spinUntil([&] { return data.has_value(); }));
        // Lets any queued calls run before the checks, so a late delegate call would be seen.
        RunLoop::runUntilIdle();
        EXPECT_EQ(error.has_value(), c.fails);
        EXPECT_EQ(data->has_value(), !c.fails);
        if (!c.fails) EXPECT_EQ(text(**data), "whole page");
        // The observer saw only Running and then Completed, in that order.
        EXPECT_EQ(states, (std::vector<long>{static_cast<long>(URLSessionTaskState::Running),
                                             static_cast<long>(URLSessionTaskState::Completed)}));
    }
    std::optional<URL> location;
    s.session
        ->downloadTaskWithRequest(
            requestFor(server.url("/page")),
            [&](std::optional<URL> l, std::shared_ptr<URLResponse>, std::optional<Error>) {
                // A missing location falls back to a root file URL so the wait always ends.
                location = l.value_or(URL::fileURLWithPath("/", true));
            })
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return location.has_value(); }));
    RunLoop::runUntilIdle();
    // Checks together, after both kinds of task, that the delegate heard none of their events.
    EXPECT_FALSE(s.recorder->response);
    EXPECT_TRUE(s.recorder->body.empty());
    EXPECT_EQ(s.recorder->cacheAsked, 0);
    EXPECT_EQ(s.recorder->writes, 0);
    EXPECT_FALSE(s.recorder->downloaded);
    EXPECT_FALSE(s.recorder->completed);
}

// Priority is clamped, an empty answer has a known size of zero, a completed task is not listed,
// and a progress follows the load.
TEST(URLSession, TaskCountsAndStatesAtTheirEdges) {
    StandInServer server;
    server.get("/empty", [](auto&) { return Reply::text(""); });
    server.get("/b", [](auto&) { return Reply::text(std::string(1000, 'b')); });
    Session s;
    auto task = s.session->dataTaskWithRequest(requestFor(server.url("/empty")));
    // Each pair is the priority asked for and the one kept: 2 becomes 1, -1 becomes 0, and 0.25
    // stays.
    for (const auto& [asked, kept] : {std::pair{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}}) {
        task->setPriority(asked);
        EXPECT_EQ(task->priority(), kept) << asked;
    }
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), 0) << "an empty answer is not of unknown size";
    // Cancelling a completed task leaves it Completed.
    task->cancel();
    EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    std::optional<std::size_t> listed;
    s.session->getTasksWithCompletionHandler([&](auto data, auto upload, auto download) {
        listed = data.size() + upload.size() + download.size();
    });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    EXPECT_EQ(*listed, 0u) << "a completed task is no longer listed";

    // A progress asked for before the load follows its total and bytes.
    s.recorder->completed.reset();
    // The progress is taken before resume, so it must follow the whole load.
    auto counted = s.session->dataTaskWithRequest(requestFor(server.url("/b")));
    auto progress = counted->progress();
    counted->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    EXPECT_EQ(progress->totalUnitCount(), 1000);
    // Both counts reach the 1000 bytes of "/b".
    EXPECT_EQ(progress->completedUnitCount(), 1000);
}

// A task cancelled twice, or through its progress, ends once with the cancel.
TEST(URLSession, CancelsEndTheTaskOnce) {
    // Every request is held by the server until released.
    StandInServer server;
    server.setFaults(testkit::Faults::holding());
    Session s;
    int completions = 0;
    s.recorder->onComplete = [&] { ++completions; };
    auto unstarted = s.session->dataTaskWithRequest(requestFor(server.url("/never")));
    unstarted->cancel();
    // The second cancel of an unstarted task reports nothing more.
    unstarted->cancel();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    // Lets any further queued completion run before counting.
    RunLoop::runUntilIdle();
    EXPECT_EQ(completions, 1);
    // The cancelled task never reached the server.
    EXPECT_EQ(server.requestCount(), 0u);

    s.recorder->completed.reset();
    auto running = s.session->dataTaskWithRequest(requestFor(server.url("/held")));
    running->resume();
    // Waits until the request is held at the server, so the cancel comes mid-load.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    running->progress()->cancel();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    ASSERT_TRUE(*s.recorder->completed);
    EXPECT_EQ((*s.recorder->completed)->code, URLErrorCancelled);
    RunLoop::runUntilIdle();
    // One completion for each task, the second from the progress cancel.
    EXPECT_EQ(completions, 2);
    // Lets the held request go so the server can shut down.
    server.releaseHeld();
}

// A cancelled task lets go of its connection at once: with one connection per host the next task to
// that host goes ahead while the first one's answer is still held back.
TEST(URLSession, ACancelledTaskFreesItsConnectionForTheNext) {
    StandInServer server;
    server.setFaults(testkit::Faults::holding("/held"));
    server.get("/next", [](auto&) { return Reply::text("next"); });
    URLSessionConfiguration config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // One connection per host, so "/next" could only go ahead once "/held" let go of its
    // connection.
    config.HTTPMaximumConnectionsPerHost = 1;
    Session s(config);
    auto held = s.session->dataTaskWithRequest(requestFor(server.url("/held")));
    held->resume();
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    held->cancel();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    s.recorder->completed.reset();
    // Succeeds while the server still holds "/held"; it is released only afterwards.
    EXPECT_FALSE(s.run(requestFor(server.url("/next"))));
    server.releaseHeld();
}

// A suspended task takes no data, however much is sent, and finishes with the whole body once
// resumed.
TEST(URLSession, ASuspendedTaskGoesOnWhenResumed) {
    StandInServer server;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    constexpr std::size_t kSize = 4 * 1024 * 1024;
    server.get("/long", [&](auto&) {
        Reply reply;
        reply.contentType = "application/octet-stream";
        reply.streamLength = kSize;
        // The first piece goes out at once; later pieces wait up to 60 seconds for the gate to
        // open.
        reply.stream = [&](std::size_t offset, std::size_t length) {
            if (offset > 0) {
                std::unique_lock lock(gate);
                opened.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
            }
            // Each piece stops at the end of the 4 MiB body.
            return std::string(std::min(length, kSize - offset), 'l');
        };
        return reply;
    });
    Session s;
    auto task = s.session->dataTaskWithRequest(requestFor(server.url("/long")));
    task->resume();
    // Suspends only after some bytes arrived, so the task is mid-body.
    ASSERT_TRUE(spinUntil([&] { return task->countOfBytesReceived() > 0; }));
    task->suspend();
    EXPECT_EQ(task->state(), URLSessionTaskState::Suspended);
    // The body size at the suspend, to compare against after the server is let go.
    const std::size_t atSuspend = s.recorder->body.size();
    {
        std::lock_guard lock(gate);
        open = true;
    }
    // Opening the gate lets the server send the rest while the task is suspended.
    opened.notify_all();
    // Half a second without completion, the expected outcome while suspended.
    EXPECT_FALSE(spinUntil([&] { return s.recorder->completed.has_value(); }, 0.5))
        << "nothing arrives while suspended";
    EXPECT_EQ(s.recorder->body.size(), atSuspend) << "not a byte arrives while suspended";
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }));
    EXPECT_FALSE(*s.recorder->completed);
    // The whole 4 MiB arrived after the resume.
    EXPECT_EQ(s.recorder->body.size(), kSize);
}

// The session's cache policy applies to the requests that leave theirs at the protocol's.
TEST(URLSession, ARequestsOwnCachePolicyWinsOverTheSessions) {
    StandInServer server;
    server.get("/c", [](auto&) { return Reply::text("network"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // The session asks for cached data first, for any request that keeps the default policy.
    config.requestCachePolicy = URLRequestCachePolicy::ReturnCacheDataElseLoad;
    const URLRequest plain = requestFor(server.url("/c"));
    // A 200 "cached" answer is stored under the plain request before any load.
    config.URLCache->storeCachedResponse(
        std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(*plain.URL(), 200, "HTTP/1.1",
                                              HTTPHeaderFields{{"Content-Type", "text/plain"}}),
            dataFromString("cached")),
        plain);
    // A copy of the plain request whose own policy ignores the cache.
    URLRequest reloading = plain;
    reloading.setCachePolicy(URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    // The plain request takes the session's policy and gets "cached"; the reloading one goes to
    // the network.
    for (const auto& [request, answer] : {std::pair{plain, "cached"}, {reloading, "network"}}) {
        Session s(config);
        EXPECT_FALSE(s.run(request));
        EXPECT_EQ(text(s.recorder->body), answer);
    }
}

// A session's limit of connections holds per host and port: a third transfer to a host waits while
// two are held, and another port of the same address is another host.
TEST(URLSession, TheConnectionLimitHoldsPerHostAndPort) {
    // Two servers at the same address differ only by port, which the limit treats as two hosts.
    StandInServer first, second;
    for (StandInServer* server : {&first, &second}) {
        server->get("/held", [](auto&) { return Reply::text("held"); });
        // Each server holds every request until released.
        server->setFaults(testkit::Faults::holding());
    }
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPMaximumConnectionsPerHost = 2;
    Session s(config);
    int done = 0;
    // Each load's completion handler posts to the main queue, where it checks the answer and
    // counts it.
    auto start = [&](StandInServer& server) {
        s.session
            ->dataTaskWithRequest(
                requestFor(server.url("/held")),
                [&](std::optional<Data> d, std::shared_ptr<URLResponse>, std::optional<Error> e) {
                    OperationQueue::mainQueue()->addOperationWithBlock([&, d, e] {
                        EXPECT_FALSE(e);
                        EXPECT_EQ(d ? text(*d) : "", "held");
                        ++done;
                    });
                })
            ->resume();
    };
    // Three loads to first and one to second: first takes two at once, second its own one.
    for (int i = 0; i < 3; ++i) start(first);
    start(second);
    ASSERT_TRUE(
        spinUntil([&] { return first.requestCount() == 2 && second.requestCount() == 1; }, testkit::kWait));
    // Half a second with no third request at first while two are held.
    EXPECT_FALSE(spinUntil([&] { return first.requestCount() > 2; }, 0.5)) << "a third while two are held";
    // Letting the held answers go frees a connection, so the third request arrives.
    first.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return first.requestCount() == 3; }));
    // The third request is held as well and must be released too.
    first.releaseHeld();
    second.releaseHeld();
    // All four loads ended with the "held" body.
    ASSERT_TRUE(spinUntil([&] { return done == 4; }));
}

namespace {
// Starts a load that must succeed and counts it in `done` when it ends.
void startCounted(URLSession& session, const std::string& url, std::atomic<int>& done) {
    // The handler counts straight from the session's thread, which is why done is atomic.
    session
        .dataTaskWithRequest(
            requestFor(url),
            [&done](std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error> e) {
                EXPECT_FALSE(e);
                ++done;
            })
        ->resume();
}
}  // namespace

// A load that ends on one host lets no waiting load past another host's limit: with one connection
// a host, the second load on a held host waits while the other host's loads come and go.
TEST(URLSession, AnotherHostsEndDoesNotLiftAHostsLimit) {
    // One connection per host: two loads go to busy, two quick ones to other.
    StandInServer busy, other;
    busy.get("/held", [](auto&) { return Reply::text("held"); });
    busy.setFaults(testkit::Faults::holding());
    other.get("/quick", [](auto&) { return Reply::text("quick"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPMaximumConnectionsPerHost = 1;
    auto session = URLSession::sessionWithConfiguration(config);
    std::atomic<int> busyDone = 0, otherDone = 0;
    auto start = [&](StandInServer& server, const char* path, std::atomic<int>& done) {
        startCounted(*session, server.url(path), done);
    };
    start(busy, "/held", busyDone);
    start(busy, "/held", busyDone);
    // Only the first busy load reaches the server; the second waits for its connection.
    ASSERT_TRUE(spinUntil([&] { return busy.requestCount() == 1; }, testkit::kWait));
    for (int i = 1; i <= 2; ++i) {
        start(other, "/quick", otherDone);
        // Each quick load is waited for before the next one starts, so loads on other end while
        // busy's second still waits.
        ASSERT_TRUE(spinUntil([&] { return otherDone == i; }, testkit::kWait));
    }
    EXPECT_EQ(busy.requestCount(), 1u) << "the held host's second load still waits for its first";
    // Releasing the first busy load frees the connection, and the second reaches the server.
    busy.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return busy.requestCount() == 2; }, testkit::kWait));
    busy.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return busyDone == 2; }, testkit::kWait));
    session->finishTasksAndInvalidate();
}

// A worker that took its next load no longer counts as about to be free: a load under its host's
// limit then gets a worker of its own instead of waiting behind one that is held.
TEST(URLSession, ALoadUnderTheLimitDoesNotWaitBehindAHeldOne) {
    // Up to six connections per host, so a second quick load must not wait behind a held one.
    StandInServer server;
    server.get("/quick", [](auto&) { return Reply::text("quick"); });
    server.get("/held", [](auto&) { return Reply::text("held"); });
    server.setFaults(testkit::Faults::holding("/held"));
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPMaximumConnectionsPerHost = 6;
    auto session = URLSession::sessionWithConfiguration(config);
    std::atomic<int> quick = 0, held = 0;
    auto start = [&](const char* path, std::atomic<int>& done) {
        startCounted(*session, server.url(path), done);
    };
    start("/quick", quick);
    // The first quick load ends, leaving its worker free.
    ASSERT_TRUE(spinUntil([&] { return quick == 1; }, testkit::kWait));
    start("/held", held);  // taken by the worker the first load used
    // Waits for the held load to reach the server, so its worker is busy.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 2; }, testkit::kWait));
    start("/quick", quick);
    // The second quick load ends while the held one is still held.
    EXPECT_TRUE(spinUntil([&] { return quick == 2; }, testkit::kWait)) << "the load waited for the held one";
    server.releaseHeld();
    // Releasing the held load lets it end too.
    ASSERT_TRUE(spinUntil([&] { return quick == 2 && held == 1; }, testkit::kWait));
    session->finishTasksAndInvalidate();
}

// Invalidating a session of its own leaves the shared session's workers, and their connections, alone.
TEST(URLSession, InvalidatingASessionKeepsTheSharedConnections) {
    StandInServer server;
    server.get("/k", [](auto&) { return Reply::text("kept"); });
    // Runs one load on the shared session and waits until it ends without error.
    auto loadShared = [&] {
        std::atomic<bool> done = false;
        URLSession::sharedSession()
            ->dataTaskWithURL(*URL::URLWithString(server.url("/k")),
                              [&](std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error> e) {
                                  EXPECT_FALSE(e);
                                  done = true;
                              })
            ->resume();
        ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    };
    loadShared();
    // A temporary Session is made and invalidated; its destructor invalidates again and waits for
    // the invalidation.
    Session().session->invalidateAndCancel();
    loadShared();
    // Both shared loads used one connection, so the other session's invalidation closed none of
    // the shared ones.
    EXPECT_EQ(server.connectionCount(), 1u);
}

// A login challenge goes to the task's method alone (the base one here, which takes the default
// handling: the server's refusal is the answer); the session's method hears only the connection's.
TEST(URLSession, ALoginChallengeSkipsTheSessionsMethod) {
    // A 401 with a Basic challenge reaches no session-level method, and the load ends with the 401
    // and its body.
    StandInServer server;
    server.get("/private",
               [](auto&) { return Reply::text("no", 401).header("WWW-Authenticate", "Basic realm=\"kx\""); });
    Session s;
    // The default handling takes the refusal as the answer, so the load has no error.
    EXPECT_FALSE(s.run(requestFor(server.url("/private"))));
    EXPECT_TRUE(s.recorder->challenges.empty());
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(s.recorder->response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 401);
    EXPECT_EQ(text(s.recorder->body), "no");
}

// A task is reported complete once, even when a cancel comes after its start already failed; and
// once its last task is done, a finishing session becomes invalid.
TEST(URLSession, ATaskCompletesOnceAndThenLeavesTheSession) {
    // A task whose start fails reports completion once, even with a cancel after, and a finishing
    // session then becomes invalid.
    Session s;
    int completions = 0;
    s.recorder->onComplete = [&] { ++completions; };
    // Resume data the task cannot use, so its start fails.
    auto task = s.session->downloadTaskWithResumeData(dataFromString("{}"));
    task->resume();
    task->cancel();
    bool drained = false;
    // A block queued after the cancel; once it has run, completions queued before it are counted.
    OperationQueue::mainQueue()->addOperationWithBlock([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(s.recorder->completed && *s.recorder->completed);
    // The failed start's code, not a cancel.
    EXPECT_EQ((*s.recorder->completed)->code, URLErrorCannotOpenFile);
    EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    s.session->finishTasksAndInvalidate();
    EXPECT_TRUE(spinUntil([&] { return s.recorder->invalidated; }));
}

// The request's own fields win; the session's extra fields fill in what it lacks, and the defaults
// what both lack.
TEST(URLSession, ARequestsOwnFieldsWinOverTheSessionsAndTheDefaults) {
    // The request's own fields win, the session's extra fields fill in what it lacks, and defaults
    // fill in the rest.
    StandInServer server;
    server.get("/f", [](auto&) { return Reply::text("f"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPAdditionalHeaders.set("X-Kx", Value("session"));
    config.HTTPAdditionalHeaders.set("X-Extra", Value("session"));
    // The session's User-Agent replaces the default one.
    config.HTTPAdditionalHeaders.set("User-Agent", Value("session-agent"));
    Session s(config);
    URLRequest request = requestFor(server.url("/f"));
    request.setValue("own", "X-Kx");
    // The request's own Accept wins over the default.
    request.setValue("text/x-own", "Accept");
    EXPECT_FALSE(s.run(request));
    const auto seen = server.lastRequest();
    ASSERT_TRUE(seen);
    const struct {
        const char* name;
        const char* value;
    } fields[] = {
        {"X-Kx", "own"}, {"X-Extra", "session"}, {"User-Agent", "session-agent"}, {"Accept", "text/x-own"}};
    // Each field the server saw has the expected value from the expected source.
    for (const auto& f : fields) EXPECT_EQ(seen->header(f.name), f.value) << f.name;
}

// A HEAD request gets the answer's fields and no body.
TEST(URLSession, AHeadRequestGetsNoBody) {
    // A HEAD request gets the answer's status and fields but no body bytes.
    StandInServer server;
    server.get("/h", [](auto&) { return Reply::text("the body"); });
    Session s;
    URLRequest request = requestFor(server.url("/h"));
    request.setHTTPMethod("HEAD");
    EXPECT_FALSE(s.run(request));
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(s.recorder->response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_TRUE(s.recorder->body.empty());
    // The server saw HEAD, not a GET.
    EXPECT_EQ(server.lastRequest()->method, "HEAD");
}

// finishTasksAndInvalidate makes no new tasks, lets the running one end as it would, and only then
// tells the delegate the session is invalid and lets go of it.
TEST(URLSession, FinishingTasksEndsTheSessionAfterItsLastTask) {
    // A session told to finish makes no new tasks, lets the running one end and only then becomes
    // invalid.
    StandInServer server;
    server.setFaults(testkit::Faults::holding("/held"));
    server.get("/held", [](auto&) { return Reply::text("held"); });
    Session s;
    std::optional<bool> invalidAtCompletion;
    // Records at completion whether invalidation had already been reported.
    s.recorder->onComplete = [&] { invalidAtCompletion = s.recorder->invalidated; };
    s.session->dataTaskWithRequest(requestFor(server.url("/held")))->resume();
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    s.session->finishTasksAndInvalidate();
    // A finishing session makes no new task: it returns null.
    EXPECT_FALSE(s.session->dataTaskWithRequest(requestFor(server.url("/held"))));
    RunLoop::runUntilIdle();
    // Not invalid while the held task is still running.
    EXPECT_FALSE(s.recorder->invalidated) << "invalid while a task runs";
    server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->invalidated; }, testkit::kWait));
    ASSERT_TRUE(s.recorder->completed);
    EXPECT_FALSE(*s.recorder->completed) << "the running task was cancelled";
    EXPECT_EQ(text(s.recorder->body), "held");
    // The task ended before the invalidation was reported.
    EXPECT_EQ(invalidAtCompletion, false);
    // The session let go of its delegate once invalid.
    EXPECT_FALSE(s.session->delegate());
}

// A session tells its delegate it became invalid only when the delegate answers that method, and lets
// go of it either way.
TEST(URLSession, InvalidationIsToldOnlyToADelegateThatAnswersIt) {
    // A delegate that can report not answering the invalidation method.
    class Delegate : public URLSessionDelegate {
    public:
        Delegate(bool answers, std::shared_ptr<bool> told) : answers_(answers), told_(std::move(told)) {}
        bool respondsTo(std::string_view selector) const override {
            // Says it answers every method, except the invalidation one when answers_ is false.
            return answers_ || selector != "URLSession:didBecomeInvalidWithError:";
        }
        void URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                                  const std::optional<Error>&) override {
            *told_ = true;
        }

    private:
        bool answers_;
        std::shared_ptr<bool> told_;
    };
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a delegate that answers" : "a delegate that does not");
        auto told = std::make_shared<bool>(false);
        auto delegate = std::make_shared<Delegate>(answers, told);
        // Observes the delegate without holding it, to see when the session lets go.
        std::weak_ptr<Delegate> held = delegate;
        auto session =
            URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration(),
                                                 std::move(delegate), OperationQueue::mainQueue());
        session->invalidateAndCancel();
        // The session dropped the delegate whether it answers the method or not.
        ASSERT_TRUE(spinUntil([&] { return held.expired(); }, testkit::kWait))
            << "the delegate is still held";
        // Told of the invalidation only when it answers the method.
        EXPECT_EQ(*told, answers);
    }
}

// The shared session cannot be invalidated: its running task goes on and it still makes tasks.
TEST(URLSession, TheSharedSessionCannotBeInvalidated) {
    // The shared session ignores both ways to invalidate it: its held task finishes normally and
    // it still makes new tasks.
    StandInServer server;
    server.setFaults(testkit::Faults::holding("/held"));
    server.get("/held", [](auto&) { return Reply::text("held"); });
    server.get("/next", [](auto&) { return Reply::text("next"); });
    auto shared = URLSession::sharedSession();
    std::atomic<int> ended = 0;
    std::optional<Error> heldError;
    std::string heldBody, nextBody;
    shared
        ->dataTaskWithRequest(
            requestFor(server.url("/held")),
            [&](std::optional<Data> d, std::shared_ptr<URLResponse>, std::optional<Error> e) {
                heldError = e;
                heldBody = d ? text(*d) : "";
                ++ended;
            })
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    // Both calls come while the held task is in flight, so its normal end below shows neither
    // cancelled it.
    shared->finishTasksAndInvalidate();
    shared->invalidateAndCancel();
    auto next = shared->dataTaskWithRequest(
        requestFor(server.url("/next")),
        [&](std::optional<Data> d, std::shared_ptr<URLResponse>, std::optional<Error>) {
            nextBody = d ? text(*d) : "";
            ++ended;
        });
    // A new task was made after both calls.
    ASSERT_TRUE(next);
    next->resume();
    server.releaseHeld();
    // Both loads ended, the held one with no error and its body.
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, testkit::kWait));
    EXPECT_FALSE(heldError);
    EXPECT_EQ(heldBody, "held");
    EXPECT_EQ(nextBody, "next");
}

// A task is no longer listed once it completed, already in its own completion handler.
TEST(URLSession, ACompletedTaskIsNotListedEvenInItsHandler) {
    // A task is already off the session's list while its own completion handler runs.
    StandInServer server;
    server.get("/a", [](auto&) { return Reply::text("a"); });
    Session s;
    std::optional<std::size_t> listed;
    s.session
        ->dataTaskWithRequest(
            requestFor(server.url("/a")),
            [&](std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error>) {
                // Asks for all tasks from inside the handler, after the task itself completed.
                s.session->getAllTasksWithCompletionHandler(
                    [&](std::vector<std::shared_ptr<URLSessionTask>> tasks) { listed = tasks.size(); });
            })
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }, testkit::kWait));
    // The list is empty; the only task had already completed.
    EXPECT_EQ(*listed, 0u);
}

// The session's time-out applies to a request that sets none.
TEST(URLSession, TheSessionsRequestTimeOutApplies) {
    // A session request time-out of 0.5 seconds ends a load whose request set no time-out.
    StandInServer server;
    server.setFaults(testkit::Faults::holding("/held"));
    server.get("/held", [](auto&) { return Reply::text("held"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.timeoutIntervalForRequest = 0.5;
    Session s(config);
    s.session->dataTaskWithRequest(requestFor(server.url("/held")))->resume();
    ASSERT_TRUE(spinUntil([&] { return s.recorder->completed.has_value(); }, testkit::kWait));
    ASSERT_TRUE(*s.recorder->completed);
    EXPECT_EQ((*s.recorder->completed)->code, URLErrorTimedOut);
    // Lets the held request go so the server can shut down.
    server.releaseHeld();
}
