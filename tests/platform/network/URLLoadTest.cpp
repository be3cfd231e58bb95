// One load's life as a session task sees it, with a protocol the test drives by hand: what it reports
// and when, questions asked and withdrawn, redirects followed or refused, answers that come late, and
// reports from a protocol that was already stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/LoadObserver.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/runloop/Operation.h"
#include "platform/storage/Stream.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "tests/platform/network/OtherThreads.h"

using namespace ns;
using testkit::requestFor;
using testkit::spinUntil;

namespace {

class DrivenProtocol;

// The protocols a session made for "driven:" URLs, in the order they started.
struct Stage {
    std::mutex mutex;
    std::vector<std::shared_ptr<DrivenProtocol>> started;
    std::atomic<int> created = 0;

    // The n-th protocol (from 0) once it started; null when it does not start in time.
    std::shared_ptr<DrivenProtocol> protocol(std::size_t n) {
        std::shared_ptr<DrivenProtocol> found;
        spinUntil(
            [&] {
                std::lock_guard lock(mutex);
                if (started.size() > n) found = started[n];
                return found != nullptr;
            },
            testkit::kWait);
        return found;
    }
    void forget() {
        std::lock_guard lock(mutex);
        started.clear();
    }
};

// Reports only what the test tells it, from the test's thread.
class DrivenProtocol : public URLProtocol {
public:
    DrivenProtocol(URLRequest request, std::shared_ptr<CachedURLResponse> cached,
                   std::shared_ptr<URLProtocolClient> client, std::weak_ptr<Stage> stage)
        : URLProtocol(std::move(request), std::move(cached), std::move(client)), stage_(std::move(stage)) {}

    void startLoading() override {
        if (auto stage = stage_.lock()) {
            std::lock_guard lock(stage->mutex);
            stage->started.push_back(std::static_pointer_cast<DrivenProtocol>(shared_from_this()));
        }
    }
    void stopLoading() override {}

    void respond(long status = 200, URLCacheStoragePolicy policy = URLCacheStoragePolicy::NotAllowed) {
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(
            *this,
            std::make_shared<HTTPURLResponse>(*request().URL(), status, "HTTP/1.1", HTTPHeaderFields{}),
            policy);
    }
    void send(const std::string& bytes) { client()->URLProtocol_didLoadData(*this, dataFromString(bytes)); }
    void send(const Data& bytes) { client()->URLProtocol_didLoadData(*this, bytes); }
    void finish() { client()->URLProtocolDidFinishLoading(*this); }
    void fail(long code) { client()->URLProtocol_didFailWithError(*this, URLError(code, &*request().URL())); }
    // Sends the same method and body stream on.
    void redirect(const std::string& url, long status) {
        URLRequest next(*URL::URLWithString(url));
        next.setHTTPMethod(request().HTTPMethod());
        if (request().HTTPBodyStream()) next.setHTTPBodyStream(request().HTTPBodyStream());
        client()->URLProtocol_wasRedirectedToRequest_redirectResponse(
            *this, next,
            std::make_shared<HTTPURLResponse>(*request().URL(), status, "HTTP/1.1",
                                              HTTPHeaderFields{{"Location", url}}));
    }
    std::shared_ptr<URLAuthenticationChallenge> ask(
        std::shared_ptr<URLAuthenticationChallengeSender> sender) {
        URL url = *request().URL();
        auto challenge = std::make_shared<URLAuthenticationChallenge>(
            URLProtectionSpace(url.host(), 80, "http", "driven", URLAuthenticationMethodHTTPBasic), nullptr,
            0, nullptr, std::nullopt, std::move(sender));
        client()->URLProtocol_didReceiveAuthenticationChallenge(*this, challenge);
        return challenge;
    }
    void withdraw(const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        client()->URLProtocol_didCancelAuthenticationChallenge(*this, challenge);
    }

private:
    std::weak_ptr<Stage> stage_;
};

// The class takes "driven:" URLs; it holds its stage weakly, as the stage holds what the class made.
URLProtocolClass drivenClass(const std::shared_ptr<Stage>& stage) {
    URLProtocolClass c;
    c.name = "DrivenProtocol";
    c.canInitWithRequest = [](const URLRequest& r) { return r.URL() && r.URL()->scheme() == "driven"; };
    c.create = [weak = std::weak_ptr<Stage>(stage)](const URLRequest& r,
                                                    std::shared_ptr<CachedURLResponse> cached,
                                                    std::shared_ptr<URLProtocolClient> client) {
        auto stage = weak.lock();
        if (stage) ++stage->created;
        return std::make_shared<DrivenProtocol>(r, std::move(cached), std::move(client), weak);
    };
    return c;
}

// A session whose "driven:" loads go to the stage, heard by the delegate on the queue.
std::shared_ptr<URLSession> drivenSession(const std::shared_ptr<Stage>& stage,
                                          std::shared_ptr<URLSessionDelegate> delegate,
                                          std::shared_ptr<OperationQueue> queue) {
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.protocolClasses = {drivenClass(stage)};
    return URLSession::sessionWithConfiguration(config, std::move(delegate), std::move(queue));
}

// Counts the answers a protocol's own sender gets; it may lack one selector.
class CountingSender : public URLAuthenticationChallengeSender {
public:
    explicit CountingSender(std::string lacks = {}) : lacks_(std::move(lacks)) {}
    std::atomic<int> answers = 0;
    bool respondsTo(std::string_view selector) const override { return selector != lacks_; }
    void useCredential(const std::shared_ptr<URLCredential>&, const URLAuthenticationChallenge&) override {
        ++answers;
    }
    void continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        ++answers;
    }
    void cancelAuthenticationChallenge(const URLAuthenticationChallenge&) override { ++answers; }
    void performDefaultHandlingForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        ++answers;
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const URLAuthenticationChallenge&) override {
        ++answers;
    }

private:
    std::string lacks_;
};

using RedirectHandler = std::function<void(std::optional<URLRequest>)>;
using StreamHandler = std::function<void(std::shared_ptr<InputStream>)>;
using ResponseHandler = std::function<void(URLSessionResponseDisposition)>;

// Hears a session on the main queue; keeps the handlers it is told to keep.
class Hearer : public URLSessionDataDelegate {
public:
    std::vector<std::string> redirects;  // "status URL"
    bool keepRedirects = false;
    std::function<std::optional<URLRequest>(const URLRequest&)> redirectAnswer;  // empty: follow
    std::vector<RedirectHandler> keptRedirects;
    int streamsAsked = 0;
    bool keepStreams = false;
    std::shared_ptr<InputStream> givenStream = InputStream::inputStreamWithData(dataFromString("again"));
    std::vector<StreamHandler> keptStreams;
    std::vector<std::shared_ptr<URLAuthenticationChallenge>> challenges;
    std::vector<URLSessionChallengeCompletionHandler> keptChallenges;
    std::function<void(const std::shared_ptr<URLAuthenticationChallenge>&)> onChallenge;  // empty: keep
    int responses = 0;
    bool keepResponses = false;
    std::vector<ResponseHandler> keptResponses;
    std::vector<std::size_t> chunks;
    std::string body;  // its first bytes
    std::size_t received = 0;
    int cacheAsked = 0;
    bool becameDownload = false;
    std::optional<std::optional<Error>> completed;
    bool invalidated = false;

    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<HTTPURLResponse>& response, const URLRequest& request,
        RedirectHandler completion) override {
        redirects.push_back(std::to_string(response->statusCode()) + " " + request.URL()->absoluteString());
        if (keepRedirects) return keptRedirects.push_back(std::move(completion));
        completion(redirectAnswer ? redirectAnswer(request) : std::optional(request));
    }
    void URLSession_task_needNewBodyStream(const std::shared_ptr<URLSession>&,
                                           const std::shared_ptr<URLSessionTask>&,
                                           StreamHandler completion) override {
        ++streamsAsked;
        if (keepStreams) return keptStreams.push_back(std::move(completion));
        completion(givenStream);
    }
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completion) override {
        challenges.push_back(challenge);
        if (onChallenge) return onChallenge(challenge);
        keptChallenges.push_back(std::move(completion));
    }
    void URLSession_dataTask_didReceiveResponse_completionHandler(const std::shared_ptr<URLSession>&,
                                                                  const std::shared_ptr<URLSessionDataTask>&,
                                                                  const std::shared_ptr<URLResponse>&,
                                                                  ResponseHandler completion) override {
        ++responses;
        if (keepResponses) return keptResponses.push_back(std::move(completion));
        completion(URLSessionResponseDisposition::Allow);
    }
    void URLSession_dataTask_didBecomeDownloadTask(const std::shared_ptr<URLSession>&,
                                                   const std::shared_ptr<URLSessionDataTask>&,
                                                   const std::shared_ptr<URLSessionDownloadTask>&) override {
        becameDownload = true;
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data& data) override {
        chunks.push_back(data.size());
        received += data.size();
        if (body.size() < 4096) body.append(data.begin(), data.end());
    }
    void URLSession_dataTask_willCacheResponse_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<CachedURLResponse>& proposed,
        std::function<void(std::shared_ptr<CachedURLResponse>)> completion) override {
        ++cacheAsked;
        completion(proposed);
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        completed = error;
    }
    void URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                              const std::optional<Error>&) override {
        invalidated = true;
    }

    // The code the task ended with: 0 for none, -1 while it has not ended.
    long endCode() const { return !completed ? -1 : *completed ? (*completed)->code : 0; }
};

std::shared_ptr<URLCredential> credential() {
    return URLCredential::credentialWithUser("player", "secret", URLCredentialPersistence::None);
}

// Runs what the main queue holds now, and what that posts to it meanwhile ahead of this.
void flushMainQueue() {
    auto ran = std::make_shared<bool>(false);
    OperationQueue::mainQueue()->addOperationWithBlock([ran] { *ran = true; });
    ASSERT_TRUE(spinUntil([ran] { return *ran; }, testkit::kShortWait));
}

// A session whose "driven:" loads go to the stage, heard on the main queue.
struct Driven {
    std::shared_ptr<Stage> stage = std::make_shared<Stage>();
    std::shared_ptr<Hearer> hearer = std::make_shared<Hearer>();
    std::shared_ptr<URLSession> session;

    explicit Driven(std::function<void(URLSessionConfiguration&)> configure = {}) {
        auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
        config.protocolClasses = {drivenClass(stage)};
        if (configure) configure(config);
        session = URLSession::sessionWithConfiguration(config, hearer, OperationQueue::mainQueue());
    }
    ~Driven() {
        session->invalidateAndCancel();
        spinUntil([&] { return hearer->invalidated; }, testkit::kWait);
        stage->forget();
        // A kept handler may hold the delegate that keeps it.
        hearer->keptRedirects.clear();
        hearer->keptStreams.clear();
        hearer->keptChallenges.clear();
        hearer->keptResponses.clear();
    }
    std::shared_ptr<URLSessionDataTask> start(const URLRequest& request) {
        auto task = session->dataTaskWithRequest(request);
        task->resume();
        return task;
    }
    // Starts the load and has its protocol answer with a head; null when no protocol starts.
    std::shared_ptr<DrivenProtocol> startAnswered(const URLRequest& request) {
        start(request);
        auto p = stage->protocol(0);
        if (p) p->respond();
        return p;
    }
    bool waitForEnd() {
        return spinUntil([&] { return hearer->completed.has_value(); }, testkit::kWait);
    }
};

URLRequest streamedPost(const std::string& url) {
    URLRequest request = requestFor(url);
    request.setHTTPMethod("POST");
    request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("first")));
    return request;
}

}  // namespace

// A protocol class's canonical form of a request is what its protocol loads and the task reports.
TEST(URLLoad, TheProtocolClassesCanonicalRequestIsWhatLoads) {
    Driven d([](URLSessionConfiguration& config) {
        config.protocolClasses[0].canonicalRequestForRequest = [](const URLRequest& r) {
            URLRequest canonical = r;
            canonical.setValue("yes", "X-Canonical");
            return canonical;
        };
    });
    auto task = d.start(requestFor("driven://kx.example/page"));
    auto p = d.stage->protocol(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->request().valueForHTTPHeaderField("X-Canonical"), "yes");
    EXPECT_EQ(task->currentRequest()->valueForHTTPHeaderField("X-Canonical"), "yes");
    p->respond();
    p->finish();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->endCode(), 0);
}

// A class that makes no protocol for a request it took fails the load as an unsupported URL.
TEST(URLLoad, AClassThatMakesNoProtocolFailsTheLoad) {
    Driven d([](URLSessionConfiguration& config) {
        config.protocolClasses[0].create = [](const URLRequest&, std::shared_ptr<CachedURLResponse>,
                                              std::shared_ptr<URLProtocolClient>) {
            return std::shared_ptr<URLProtocol>();
        };
    });
    d.start(requestFor("driven://kx.example/page"));
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->endCode(), URLErrorUnsupportedURL);
}

// A load without a URL fails as unsupported: from the start, even when cancelled before that is
// heard, and when a redirect is answered with a request that has none.
TEST(URLLoad, ALoadWithoutAURLFailsAsUnsupported) {
    {
        Driven d;
        auto task = d.start(URLRequest());
        task->cancel();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), URLErrorUnsupportedURL) << "cancelled before the failure was heard";
    }
    {
        Driven d;
        d.hearer->redirectAnswer = [](const URLRequest&) { return std::optional(URLRequest()); };
        d.start(requestFor("driven://kx.example/first"));
        auto p = d.stage->protocol(0);
        ASSERT_TRUE(p);
        p->redirect("driven://kx.example/second", 302);
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), URLErrorUnsupportedURL) << "redirected to a request without a URL";
        EXPECT_EQ(d.stage->created, 1);
    }
}

// Empty pieces of body reach no delegate; the others arrive as they were reported.
TEST(URLLoad, AnEmptyPieceOfBodyIsNotHandedOn) {
    Driven d;
    d.start(requestFor("driven://kx.example/page"));
    auto p = d.stage->protocol(0);
    ASSERT_TRUE(p);
    p->respond();
    p->send("");
    p->send("ab");
    p->send("");
    p->send("c");
    p->finish();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->chunks, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(d.hearer->body, "abc");
}

// The delegate is offered an answer for the cache only when the answer may be stored and fits.
TEST(URLLoad, OnlyAnAnswerThatMayBeStoredIsOfferedForTheCache) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const struct {
        const char* what;
        URLCacheStoragePolicy policy;
        std::size_t length;
        int offered;
    } cases[] = {
        {"a small answer that may be stored", URLCacheStoragePolicy::Allowed, 3, 1},
        {"an answer not to be stored", URLCacheStoragePolicy::NotAllowed, 3, 0},
        {"an answer larger than the cache takes", URLCacheStoragePolicy::Allowed, 64 * kMiB + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        d.start(requestFor("driven://kx.example/page"));
        auto p = d.stage->protocol(0);
        ASSERT_TRUE(p);
        p->respond(200, c.policy);
        const Data piece(std::min(c.length, kMiB), 'x');
        std::size_t sent = 0;
        while (sent < c.length) {
            std::size_t n = std::min(piece.size(), c.length - sent);
            p->send(n == piece.size() ? piece : Data(piece.begin(), piece.begin() + static_cast<long>(n)));
            sent += n;
            // A few pieces at a time, so that the undelivered bytes stay few.
            if (sent % (8 * kMiB) == 0)
                ASSERT_TRUE(spinUntil([&] { return d.hearer->received == sent; }, testkit::kWait));
        }
        p->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), 0);
        EXPECT_EQ(d.hearer->received, c.length);
        EXPECT_EQ(d.hearer->cacheAsked, c.offered);
    }
}

// A streamed upload redirected with its body asks the delegate for a new stream, unless the delegate
// answered the redirect with a request that already has a new one.
TEST(URLLoad, ARedirectedStreamedUploadAsksForAStreamOnlyWhenItHasNoNewOne) {
    for (bool ownStream : {false, true}) {
        SCOPED_TRACE(ownStream ? "the redirect answered with a new stream"
                               : "the redirect followed as it is");
        Driven d;
        auto own = InputStream::inputStreamWithData(dataFromString("own"));
        if (ownStream)
            d.hearer->redirectAnswer = [own](const URLRequest& r) {
                URLRequest next = r;
                next.setHTTPBodyStream(own);
                return std::optional(next);
            };
        d.session->uploadTaskWithStreamedRequest(streamedPost("driven://kx.example/first"))->resume();
        auto first = d.stage->protocol(0);
        ASSERT_TRUE(first);
        first->redirect("driven://kx.example/second", 307);
        auto second = d.stage->protocol(1);
        ASSERT_TRUE(second);
        EXPECT_EQ(d.hearer->streamsAsked, ownStream ? 0 : 1);
        EXPECT_EQ(second->request().HTTPBodyStream(), ownStream ? own : d.hearer->givenStream);
        second->respond();
        second->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), 0);
    }
}

// A redirect refused, a new stream given or a question answered after the task was cancelled changes
// nothing: no protocol starts again, the task ends as cancelled, and an answer given after the task
// is gone is dropped (the protocol's own sender still hears it).
TEST(URLLoad, AnswersAfterACancelChangeNothing) {
    enum class Kept { Redirect, Stream, Challenge };
    const struct {
        const char* what;
        Kept kept;
        bool taskGone;  // else answered before the cancel is heard
    } cases[] = {
        {"redirect refused before the cancel is heard", Kept::Redirect, false},
        {"stream given before the cancel is heard", Kept::Stream, false},
        {"question answered before the cancel is heard", Kept::Challenge, false},
        {"redirect refused after the task is gone", Kept::Redirect, true},
        {"stream given after the task is gone", Kept::Stream, true},
        {"question answered after the task is gone", Kept::Challenge, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        d.hearer->keepRedirects = c.kept == Kept::Redirect;
        d.hearer->keepStreams = true;
        auto sender = std::make_shared<CountingSender>();
        std::shared_ptr<URLSessionTask> task =
            d.session->uploadTaskWithStreamedRequest(streamedPost("driven://kx.example/first"));
        task->resume();
        auto p = d.stage->protocol(0);
        ASSERT_TRUE(p);
        std::weak_ptr<URLProtocolClient> load = p->client();
        if (c.kept == Kept::Challenge)
            p->ask(sender);
        else
            p->redirect("driven://kx.example/second", 307);
        ASSERT_TRUE(spinUntil(
            [&] {
                return !d.hearer->keptRedirects.empty() || !d.hearer->keptStreams.empty() ||
                       !d.hearer->keptChallenges.empty();
            },
            testkit::kWait));
        auto answer = [&] {
            if (c.kept == Kept::Redirect) d.hearer->keptRedirects[0](std::nullopt);
            if (c.kept == Kept::Stream)
                d.hearer->keptStreams[0](InputStream::inputStreamWithData(dataFromString("late")));
            if (c.kept == Kept::Challenge)
                d.hearer->keptChallenges[0](URLSessionAuthChallengeDisposition::UseCredential, credential());
        };
        task->cancel();
        if (c.taskGone) {
            ASSERT_TRUE(d.waitForEnd());
            task.reset();
            p.reset();
            d.stage->forget();
            ASSERT_TRUE(spinUntil([&] { return load.expired(); }, testkit::kWait))
                << "the load is still held";
        }
        answer();
        ASSERT_TRUE(d.waitForEnd());
        flushMainQueue();
        EXPECT_EQ(d.hearer->endCode(), URLErrorCancelled);
        EXPECT_EQ(d.hearer->responses, 0);
        EXPECT_EQ(d.stage->created, 1);
        EXPECT_EQ(sender->answers, c.kept == Kept::Challenge ? 1 : 0);
    }
}

// While a question waits for its answer, nothing behind it is delivered: an answer to a question the
// protocol withdrew, and a redirect, a cached answer or a withdrawal from a protocol that was stopped,
// are all ignored, and the load ends with what its current protocol reports.
TEST(URLLoad, OnlyTheCurrentQuestionAndProtocolMoveTheLoad) {
    enum class Stale { AnswerToWithdrawn, StoppedRedirects, StoppedCacheValid, StoppedWithdraws };
    const struct {
        const char* what;
        Stale stale;
    } cases[] = {
        {"the withdrawn question answered", Stale::AnswerToWithdrawn},
        {"a stopped protocol redirects", Stale::StoppedRedirects},
        {"a stopped protocol finds its cached answer valid", Stale::StoppedCacheValid},
        {"a stopped protocol withdraws a question", Stale::StoppedWithdraws},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        d.start(requestFor("driven://kx.example/first"));
        auto first = d.stage->protocol(0);
        ASSERT_TRUE(first);
        first->redirect("driven://kx.example/second", 307);
        auto second = d.stage->protocol(1);
        ASSERT_TRUE(second);
        auto withdrawn = second->ask(std::make_shared<CountingSender>());
        ASSERT_TRUE(spinUntil([&] { return d.hearer->keptChallenges.size() == 1; }, testkit::kWait));
        second->withdraw(withdrawn);
        auto current = second->ask(std::make_shared<CountingSender>());
        ASSERT_TRUE(spinUntil([&] { return d.hearer->keptChallenges.size() == 2; }, testkit::kWait));
        second->respond();  // waits behind the question

        switch (c.stale) {
            case Stale::AnswerToWithdrawn:
                d.hearer->keptChallenges[0](URLSessionAuthChallengeDisposition::UseCredential, credential());
                break;
            case Stale::StoppedRedirects:
                first->redirect("driven://kx.example/elsewhere", 302);
                break;
            case Stale::StoppedCacheValid:
                first->client()->URLProtocol_cachedResponseIsValid(
                    *first, std::make_shared<CachedURLResponse>(
                                std::make_shared<HTTPURLResponse>(*first->request().URL(), 200, "HTTP/1.1",
                                                                  HTTPHeaderFields{}),
                                dataFromString("stale")));
                break;
            case Stale::StoppedWithdraws:
                first->withdraw(current);
                break;
        }
        flushMainQueue();
        EXPECT_EQ(d.hearer->responses, 0) << "delivered before the question was answered";

        d.hearer->keptChallenges[1](URLSessionAuthChallengeDisposition::UseCredential, credential());
        ASSERT_TRUE(spinUntil([&] { return d.hearer->responses > 0; }, testkit::kWait));
        second->send("second");
        second->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), 0);
        EXPECT_EQ(d.hearer->body, "second");
        EXPECT_EQ(d.hearer->responses, 1);
        EXPECT_EQ(d.hearer->redirects, std::vector<std::string>{"307 driven://kx.example/second"});
        EXPECT_EQ(d.stage->created, 2);
    }
}

// A challenge reaches the delegate with a sender that answers for the protocol's own: it answers the
// selectors that one answers (all when the protocol gave none), passes one answer on, and lets the
// load go on.
TEST(URLLoad, AChallengeIsAnsweredOnceForTheProtocol) {
    const struct {
        const char* what;
        bool hasSender;
        std::string lacks;
    } cases[] = {
        {"a protocol without a sender", false, ""},
        {"a sender of every answer", true, ""},
        {"a sender that cannot reject", true, "rejectProtectionSpaceAndContinueWithChallenge:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        std::optional<bool> rejects, uses;
        d.hearer->onChallenge = [&](const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
            const auto& sender = challenge->sender();
            ASSERT_TRUE(sender);
            rejects = sender->respondsTo("rejectProtectionSpaceAndContinueWithChallenge:");
            uses = sender->respondsTo("useCredential:forAuthenticationChallenge:");
            sender->useCredential(credential(), *challenge);
            sender->cancelAuthenticationChallenge(*challenge);
        };
        d.start(requestFor("driven://kx.example/page"));
        auto p = d.stage->protocol(0);
        ASSERT_TRUE(p);
        auto sender = c.hasSender ? std::make_shared<CountingSender>(c.lacks) : nullptr;
        p->ask(sender);
        p->respond();
        p->send("after");
        p->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), 0);
        EXPECT_EQ(d.hearer->body, "after");
        EXPECT_EQ(rejects, c.lacks.empty());
        EXPECT_EQ(uses, true);
        if (sender) EXPECT_EQ(sender->answers, 1);
    }
}

// A suspended task hears nothing of what its protocol reported, and a cancel still ends it.
TEST(URLLoad, ASuspendedTaskHearsNothingButItsCancel) {
    Driven d;
    auto task = d.start(requestFor("driven://kx.example/page"));
    auto p = d.stage->protocol(0);
    ASSERT_TRUE(p);
    p->respond();
    p->send("unheard");
    p->finish();
    task->suspend();
    flushMainQueue();
    EXPECT_EQ(d.hearer->responses, 0);
    task->cancel();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->endCode(), URLErrorCancelled);
    EXPECT_EQ(d.hearer->responses, 0);
    EXPECT_TRUE(d.hearer->body.empty());
}

namespace {

// What observers heard of "driven:" loads.
struct DrivenLoads {
    std::mutex mutex;
    std::vector<LoadEvent> events;
    std::function<void(const LoadEvent&)> onEvent;
    ObserverToken token;

    DrivenLoads() {
        token = addLoadObserver([this](const LoadEvent& e) {
            if (!e.url.starts_with("driven:")) return;
            {
                std::lock_guard lock(mutex);
                events.push_back(e);
            }
            if (onEvent) onEvent(e);
        });
    }
    ~DrivenLoads() { removeLoadObserver(token); }
    std::vector<LoadEvent> all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

}  // namespace

// An observer hears loads that start after it was added, each start with its one end; not the end of
// a load it did not see start.
TEST(URLLoad, AnObserverHearsTheLoadsItSawStart) {
    Driven d;
    d.start(requestFor("driven://kx.example/before"));
    auto before = d.stage->protocol(0);
    ASSERT_TRUE(before);
    DrivenLoads heard;
    before->respond();
    before->finish();
    ASSERT_TRUE(d.waitForEnd());

    d.hearer->completed.reset();
    d.start(requestFor("driven://kx.example/after"));
    auto after = d.stage->protocol(1);
    ASSERT_TRUE(after);
    after->respond(404);
    after->finish();
    ASSERT_TRUE(d.waitForEnd());
    auto events = heard.all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, LoadEvent::Kind::Started);
    EXPECT_EQ(events[1].kind, LoadEvent::Kind::Ended);
    for (const auto& e : events) EXPECT_EQ(e.url, "driven://kx.example/after");
    EXPECT_EQ(events[0].load, events[1].load);
    EXPECT_EQ(events[1].status, 404);
}

// A task cancelled while its failure is being reported ends once, with that failure.
TEST(URLLoad, ACancelAsTheFailureIsReportedEndsNothingTwice) {
    Driven d;
    DrivenLoads heard;
    std::shared_ptr<URLSessionTask> task = d.start(requestFor("driven://kx.example/page"));
    heard.onEvent = [task](const LoadEvent& e) {
        if (e.kind == LoadEvent::Kind::Ended) task->cancel();
    };
    auto p = d.stage->protocol(0);
    ASSERT_TRUE(p);
    p->fail(URLErrorTimedOut);
    ASSERT_TRUE(d.waitForEnd());
    flushMainQueue();
    heard.onEvent = nullptr;
    EXPECT_EQ(d.hearer->endCode(), URLErrorTimedOut);
    auto events = heard.all();
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[1].error);
    EXPECT_EQ(events[1].error->code, URLErrorTimedOut);
}

// A redirect whose answer is not HTTP is followed without asking the delegate.
TEST(URLSessionTask, ARedirectWithoutAnHTTPAnswerIsFollowedUnasked) {
    Driven d;
    d.start(requestFor("driven://kx.example/first"));
    auto first = d.stage->protocol(0);
    ASSERT_TRUE(first);
    first->client()->URLProtocol_wasRedirectedToRequest_redirectResponse(
        *first, requestFor("driven://kx.example/second"),
        std::make_shared<URLResponse>(*first->request().URL(), "text/plain", 0, std::nullopt));
    auto second = d.stage->protocol(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request().URL()->absoluteString(), "driven://kx.example/second");
    second->respond();
    second->finish();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->endCode(), 0);
    EXPECT_TRUE(d.hearer->redirects.empty());
}

// A data task told to become a download after its session was invalidated goes on as a data task.
TEST(URLSessionDataTask, BecomingADownloadInAnInvalidatedSessionKeepsTheDataTask) {
    Driven d;
    d.hearer->keepResponses = true;
    d.start(requestFor("driven://kx.example/page"));
    auto p = d.stage->protocol(0);
    ASSERT_TRUE(p);
    p->respond();
    ASSERT_TRUE(spinUntil([&] { return d.hearer->keptResponses.size() == 1; }, testkit::kWait));
    d.session->finishTasksAndInvalidate();
    d.hearer->keptResponses[0](URLSessionResponseDisposition::BecomeDownload);
    p->send("body");
    p->finish();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.hearer->endCode(), 0);
    EXPECT_FALSE(d.hearer->becameDownload);
    EXPECT_EQ(d.hearer->body, "body");
}

// A protocol that must send its body again asks its load for a new stream: the delegate gives it
// while the task runs; once the task was cancelled, or ended with its answer and is gone, the
// protocol gets none and the delegate is not asked.
TEST(URLLoad, AProtocolGetsANewBodyStreamOnlyWhileItsTaskRuns) {
    enum class Task { Running, Cancelled, Gone };
    for (Task state : {Task::Running, Task::Cancelled, Task::Gone}) {
        SCOPED_TRACE(state == Task::Running ? "running" : state == Task::Cancelled ? "cancelled" : "gone");
        Driven d;
        std::shared_ptr<URLSessionTask> task =
            d.session->uploadTaskWithStreamedRequest(streamedPost("driven://kx.example/page"));
        std::weak_ptr<URLSessionTask> weakTask = task;
        task->resume();
        auto p = d.stage->protocol(0);
        ASSERT_TRUE(p);
        auto load = std::dynamic_pointer_cast<detail::URLLoad>(p->client());
        ASSERT_TRUE(load);
        if (state == Task::Cancelled) task->cancel();
        if (state == Task::Gone) {
            p->respond();
            p->finish();
        }
        if (state != Task::Running) ASSERT_TRUE(d.waitForEnd());
        if (state == Task::Gone) {
            task.reset();
            ASSERT_TRUE(spinUntil([&] { return weakTask.expired(); }, testkit::kWait))
                << "the task is still held";
        }
        // The load waits for the delegate, which answers on the main queue: ask from another thread.
        std::atomic<bool> answered = false;
        std::shared_ptr<InputStream> stream;
        std::thread asker([&] {
            stream = load->obtainNewBodyStream();
            answered = true;
        });
        bool inTime = spinUntil([&] { return answered.load(); }, testkit::kWait);
        if (!inTime && task) task->cancel();  // ends the wait
        asker.join();
        ASSERT_TRUE(inTime);
        flushMainQueue();
        EXPECT_EQ(d.hearer->streamsAsked, state == Task::Running ? 1 : 0);
        EXPECT_EQ(stream, state == Task::Running ? d.hearer->givenStream : nullptr);
    }
}

// On a delegate queue that runs several operations at once, a load's events still arrive one at a
// time and in order: one delivery pass runs at a time.
TEST(URLLoad, AConcurrentDelegateQueueHearsOneEventAtATimeInOrder) {
    class Ordered : public URLSessionDataDelegate {
    public:
        std::atomic<bool> inside = false;
        std::atomic<int> overlaps = 0, outOfOrder = 0, pieces = 0;
        std::atomic<bool> completed = false, invalidated = false;
        void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                                const std::shared_ptr<URLSessionDataTask>&,
                                                const Data& data) override {
            if (inside.exchange(true)) ++overlaps;
            if (std::stoi(std::string(data.begin(), data.end())) != pieces) ++outOfOrder;
            ++pieces;
            inside = false;
        }
        void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                                  const std::shared_ptr<URLSessionTask>&,
                                                  const std::optional<Error>&) override {
            completed = true;
        }
        void URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                                  const std::optional<Error>&) override {
            invalidated = true;
        }
    };
    constexpr int kPieces = 2000;
    auto stage = std::make_shared<Stage>();
    auto delegate = std::make_shared<Ordered>();
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(4);
    auto session = drivenSession(stage, delegate, queue);
    session->dataTaskWithRequest(requestFor("driven://kx.example/page"))->resume();
    auto p = stage->protocol(0);
    ASSERT_TRUE(p);
    p->respond();
    for (int i = 0; i < kPieces; ++i) p->send(std::to_string(i));
    p->finish();
    EXPECT_TRUE(spinUntil([&] { return delegate->completed.load(); }, testkit::kWait));
    EXPECT_EQ(delegate->pieces, kPieces);
    EXPECT_EQ(delegate->overlaps, 0);
    EXPECT_EQ(delegate->outOfOrder, 0);
    session->invalidateAndCancel();
    EXPECT_TRUE(spinUntil([&] { return delegate->invalidated.load(); }, testkit::kWait));
    stage->forget();
}

// A protocol that reads in passes holds its reports and releases them together; a question, a body
// of 64 KiB or more, and the end go out at once, as the protocol may wait for them.
TEST(URLLoad, AHoldKeepsOnlySmallReportsUntilItsRelease) {
    constexpr std::size_t kHeldBytes = 64 * 1024;
    enum class Report { Piece, Challenge, End };
    const struct {
        const char* what;
        Report report;
        std::size_t bytes;
        bool atOnce;
    } cases[] = {
        {"a small piece", Report::Piece, 3, false},
        {"a piece just short of the bound", Report::Piece, kHeldBytes - 1, false},
        {"a piece at the bound", Report::Piece, kHeldBytes, true},
        {"a question", Report::Challenge, 0, true},
        {"the end", Report::End, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        auto p = d.startAnswered(requestFor("driven://kx.example/page"));
        ASSERT_TRUE(p);
        auto load = std::dynamic_pointer_cast<detail::URLLoad>(p->client());
        ASSERT_TRUE(load);
        ASSERT_TRUE(spinUntil([&] { return d.hearer->responses == 1; }, testkit::kWait));
        flushMainQueue();  // the delegate's go-ahead

        load->holdDeliveries();
        if (c.report == Report::Piece) p->send(Data(c.bytes, 'x'));
        if (c.report == Report::Challenge) p->ask(std::make_shared<CountingSender>());
        if (c.report == Report::End) p->finish();
        flushMainQueue();
        const auto heard = [&] {
            return d.hearer->received + d.hearer->challenges.size() + (d.hearer->completed ? 1 : 0);
        };
        EXPECT_EQ(heard() > 0, c.atOnce) << "heard before the release";

        load->releaseDeliveries();
        ASSERT_TRUE(spinUntil([&] { return heard() > 0; }, testkit::kWait));
        EXPECT_EQ(d.hearer->received, c.bytes);
        if (c.report == Report::Challenge)
            d.hearer->keptChallenges[0](URLSessionAuthChallengeDisposition::UseCredential, credential());
        if (c.report != Report::End) p->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->endCode(), 0);
    }
}

// A protocol's request for a new body stream that reaches the delegate queue after its task is gone
// is dropped: the delegate is not asked, and the protocol is let go by its own release.
TEST(URLLoad, AStreamRequestReachingAGoneTaskIsDropped) {
    auto stage = std::make_shared<Stage>();
    auto hearer = std::make_shared<Hearer>();
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto session = drivenSession(stage, hearer, queue);
    std::shared_ptr<URLSessionTask> task =
        session->uploadTaskWithStreamedRequest(streamedPost("driven://kx.example/page"));
    std::weak_ptr<URLSessionTask> weakTask = task;
    task->resume();
    auto p = stage->protocol(0);
    ASSERT_TRUE(p);
    auto load = std::dynamic_pointer_cast<detail::URLLoad>(p->client());
    ASSERT_TRUE(load);
    p->respond();
    p->finish();
    // The completion is posted to the queue from the load's side: ask on the queue, behind it, until it
    // has been heard, so that its operation has ended and nothing but this test holds the task.
    const auto heardOnTheQueue = [&] {
        std::atomic<bool> heard = false;
        queue->addOperationWithBlock([&] { heard = hearer->completed.has_value(); });
        queue->waitUntilAllOperationsAreFinished();
        return heard.load();
    };
    ASSERT_TRUE(spinUntil(heardOnTheQueue, testkit::kWait));
    ASSERT_EQ(hearer->endCode(), 0);

    // The task still lives when the request is posted to its queue, and is gone when the queue runs it.
    queue->setSuspended(true);
    std::atomic<bool> answered = false;
    std::shared_ptr<InputStream> stream = InputStream::inputStreamWithData(dataFromString("unset"));
    std::thread asker([&] {
        stream = load->obtainNewBodyStream();
        answered = true;
    });
    const bool posted = spinUntil([&] { return queue->operationCount() == 1; }, testkit::kShortWait);
    task.reset();
    const bool gone = weakTask.expired();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    load->releaseProtocolWaits();  // the dropped request has no answer to end the wait
    asker.join();
    ASSERT_TRUE(posted);
    ASSERT_TRUE(gone) << "the task is still held";
    EXPECT_TRUE(answered);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(hearer->streamsAsked, 0);
    session->invalidateAndCancel();
    EXPECT_TRUE(spinUntil(
        [&] {
            queue->waitUntilAllOperationsAreFinished();
            return hearer->invalidated;
        },
        testkit::kWait));
    stage->forget();
}

// A protocol asked to wait while its consumer lags goes on at once while the consumer has less than
// 4 MiB still to take, and otherwise only once the consumer took some.
TEST(URLLoad, AProtocolWaitsWhileItsConsumerLagsByTheBound) {
    constexpr std::size_t kLag = 4 * 1024 * 1024;
    const struct {
        const char* what;
        std::size_t bytes;
        bool waits;
    } cases[] = {
        {"a lag just short of the bound", kLag - 1, false},
        {"a lag at the bound", kLag, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven d;
        d.hearer->keepResponses = true;  // what comes after the answer's head stays with the load
        auto p = d.startAnswered(requestFor("driven://kx.example/page"));
        ASSERT_TRUE(p);
        auto load = std::dynamic_pointer_cast<detail::URLLoad>(p->client());
        ASSERT_TRUE(load);
        ASSERT_TRUE(spinUntil([&] { return d.hearer->keptResponses.size() == 1; }, testkit::kWait));
        p->send(Data(c.bytes, 'x'));

        std::atomic<bool> returned = false, letIn = false, letInWhenReturned = false;
        std::thread protocolSide([&] {
            EXPECT_TRUE(load->waitForCapacity());
            letInWhenReturned = letIn.load();
            returned = true;
        });
        // A protocol that waits sleeps; one that goes on returns.
        const bool settled = c.waits ? nettest::spinUntilOrOthersSleep([&] { return returned.load(); })
                                     : spinUntil([&] { return returned.load(); }, testkit::kWait);
        letIn = true;
        d.hearer->keptResponses[0](URLSessionResponseDisposition::Allow);
        const bool inTime = spinUntil([&] { return returned.load(); }, testkit::kWait);
        if (!inTime) load->releaseProtocolWaits();
        protocolSide.join();
        ASSERT_TRUE(settled && inTime);
        EXPECT_EQ(letInWhenReturned, c.waits);
        p->finish();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.hearer->received, c.bytes);
    }
}
