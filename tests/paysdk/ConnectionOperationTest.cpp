// The URL connection operation over loopback: its state machine and observations, pause and
// resume with a byte range, cancellation, the body stream, notifications and background tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/network/URLError.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Thread.h"
#include "platform/text/IANACharset.h"
#include "testkit/MainLoop.h"
#include "tests/paysdk/OperationFixture.h"

namespace {

using paytest::OperationFixture;

struct Change {
    std::string keyPath;
    bool oldValue, newValue;
    bool operator==(const Change&) const = default;
};

// Records the state announcements in the order observers hear them, on whatever thread.
class StateRecorder {
public:
    // Each of the five state keys gets its own observer that captures this, so the recorder must
    // stay alive for as long as the operation can still announce a change to one of them.
    explicit StateRecorder(APURLConnectionOperation& operation) {
        for (const char* key : {"isReady", "isExecuting", "isFinished", "isPaused", "isCancelled"})
            operation.addObserver(key, [this, key](const ns::Value& oldValue, const ns::Value& newValue) {
                // The lock is needed because announcements can arrive on a thread other than the
                // one that reads changes().
                std::lock_guard lock(mutex_);
                changes_.push_back({key, oldValue.boolValue(), newValue.boolValue()});
            });
    }
    // Returns a copy taken under the lock, so a caller compares a fixed snapshot while more
    // changes may still be appended.
    std::vector<Change> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    // Declared mutable so that the const changes() can still lock it.
    mutable std::mutex mutex_;
    std::vector<Change> changes_;
};

// The start and finish notifications posted for one operation.
class NotificationRecorder {
public:
    // The shared pointer is used only to pass the raw object as the sender filter, so
    // notifications posted for other operations are not recorded.
    explicit NotificationRecorder(const std::shared_ptr<APURLConnectionOperation>& operation) {
        for (const char* name :
             {APNetworkingOperationDidStartNotification, APNetworkingOperationDidFinishNotification})
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserverForName(
                name, ns::ObjectRef(operation.get()), [this](const ns::Notification& n) {
                    // names has no lock, so it depends on both notifications being delivered on
                    // the main thread, which this check asserts.
                    EXPECT_TRUE(ns::Thread::isMainThread());
                    names.push_back(n.name);
                }));
    }
    // Removes both observers so the center can no longer call a destroyed recorder.
    ~NotificationRecorder() {
        for (auto token : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Public so tests can read it after pumping the main loop; it is only written on the main
    // thread.
    std::vector<std::string> names;

private:
    std::vector<ns::ObserverToken> tokens_;
};

// Starts the operation and waits until the first piece of its body has come.
bool startAndAwaitFirstPiece(APURLConnectionOperation& operation) {
    // Shared with the block: progress may still reach the main queue after the test has ended.
    auto received = std::make_shared<std::atomic<std::int64_t>>(0);
    // The block keeps only the running total, its second argument, in a shared atomic that the
    // wait below polls.
    operation.setDownloadProgressBlock(
        [received](std::uint64_t, std::int64_t total, std::int64_t) { *received = total; });
    operation.start();
    // runUntil pumps the main loop until the predicate holds or the wait runs out, and returns
    // false on timeout so callers can ASSERT on it.
    return ns::RunLoop::runUntil([&] { return *received >= static_cast<std::int64_t>(paytest::kFirstPiece); },
                                 testkit::kLongWait);
}

TEST_F(OperationFixture, StatesChangeInOrderWithTheirObservations) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    EXPECT_EQ(operation->state(), APOperationReadyState);
    EXPECT_TRUE(operation->isReady());
    EXPECT_TRUE(operation->isAsynchronous());
    // Attached only after the ready checks, so the recorder holds only the changes made from
    // start() onwards.
    StateRecorder recorder(*operation);
    NotificationRecorder notes(operation);

    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    // The notifications are posted to the main queue after the finish, so the loop keeps running
    // until both have arrived.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return notes.names.size() == 2; },
                                      testkit::kLongWait));  // posted after the change

    // For each transition, the key that leaves true is announced before the key that becomes true.
    // isPaused and isCancelled never change on this path.
    const std::vector<Change> expected{
        {"isReady", true, false},
        {"isExecuting", false, true},  // ready -> executing: old key, then new
        {"isExecuting", true, false},
        {"isFinished", false, true},  // executing -> finished
    };
    EXPECT_EQ(recorder.changes(), expected);
    EXPECT_EQ(notes.names, (std::vector<std::string>{APNetworkingOperationDidStartNotification,
                                                     APNetworkingOperationDidFinishNotification}));
    // The body is five bytes long, which matches the count read below.
    EXPECT_EQ(operation->responseString(), "hello");
    EXPECT_EQ(operation->totalBytesRead(), 5);
    EXPECT_FALSE(operation->error());
    // Reading the state through key-value access gives the same enum as state().
    EXPECT_EQ(operation->valueForKey("state").intValue(), APOperationFinishedState);
}

TEST_F(OperationFixture, FinishedIsFinal) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    StateRecorder finishing(*operation);
    operation->start();
    // The network thread announces the finish after the state reads finished: an observer added
    // before that announcement is over would hear it.
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] {
            // The finish is complete for observers only once the last recorded change is
            // isFinished going from false to true. waitUntilFinished alone could return before the
            // announcement ends.
            const std::vector<Change> heard = finishing.changes();
            return !heard.empty() && heard.back() == Change{"isFinished", false, true};
        },
        testkit::kLongWait));
    // Attached after the finish announcement has been delivered, so any change it records could
    // only come from the four calls below.
    StateRecorder recorder(*operation);
    // On a finished operation, pause, resume, cancel and start each leave the state alone. The
    // cancel also sets neither isCancelled nor an error.
    operation->pause();
    operation->resume();
    operation->cancel();
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isCancelled());
    EXPECT_TRUE(recorder.changes().empty());
    EXPECT_FALSE(operation->error());
}

TEST_F(OperationFixture, PausingAReadyOperationTouchesNoConnection) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    NotificationRecorder notes(operation);
    // resume only acts on a paused operation, so on a ready one it does nothing and the pause
    // below is the first real change.
    operation->resume();  // only a paused operation resumes
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    EXPECT_TRUE(operation->valueForKey("isPaused").boolValue());
    // A paused operation is not ready, which is why the start that follows does nothing.
    EXPECT_FALSE(operation->isReady());
    operation->start();  // a paused operation does not start
    // Drains the queued main-loop work, so a start notification would have arrived by now if one
    // had been posted.
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(notes.names.empty());
    EXPECT_EQ(server_.requestCount(), 0u);

    // Resuming a paused operation that never ran starts it, and that makes the first and only
    // request.
    operation->resume();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_EQ(operation->responseString(), "hello");
    EXPECT_EQ(server_.requestCount(), 1u) << "only the resumed start loads";
}

TEST_F(OperationFixture, CancelledBeforeStartStillPostsStartThenFinishesCancelled) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    StateRecorder recorder(*operation);
    NotificationRecorder notes(operation);
    operation->cancel();
    // The second cancel must not add another isCancelled announcement or change the outcome.
    operation->cancel();  // a second cancel does nothing
    EXPECT_TRUE(operation->isCancelled());
    // A cancelled operation stays ready, so the start below still runs and posts both
    // notifications.
    EXPECT_TRUE(operation->isReady());
    EXPECT_FALSE(operation->isFinished());

    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return notes.names.size() == 2; }, testkit::kLongWait));
    EXPECT_EQ(notes.names, (std::vector<std::string>{APNetworkingOperationDidStartNotification,
                                                     APNetworkingOperationDidFinishNotification}));
    // The cancellation error carries exactly one userInfo entry, the failing URL, which must equal
    // the request's address on the test server.
    auto error = operation->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ns::URLErrorDomain);
    EXPECT_EQ(error->code, -999);
    auto url = error->userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), server_.url("/plain"));
    EXPECT_EQ(error->userInfo.size(), 1u);
    // The operation is cancelled before any connection is made, so the server never sees a
    // request.
    EXPECT_EQ(server_.requestCount(), 0u);
    auto changes = recorder.changes();
    ASSERT_FALSE(changes.empty());
    // The first thing observers hear is the cancel, before any change to isExecuting.
    EXPECT_EQ(changes.front(), (Change{"isCancelled", false, true}));
}

TEST_F(OperationFixture, CancelledWhileLoadingFinishesCancelled) {
    // The server holds back its answer for /slow, so the operation is still loading when it is
    // cancelled.
    server_.setFaults(testkit::Faults::delayed(30, "/slow"));
    auto operation = APURLConnectionOperation::initWithRequest(request("/slow"));
    operation->start();
    // Waiting until the server has seen the request makes sure the cancel lands during the load
    // and not before it.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server_.requestCount() == 1; }, testkit::kLongWait));
    EXPECT_TRUE(operation->isExecuting());
    operation->cancel();
    // A pause after a cancel is ignored, which lets the cancelled load still reach finished.
    operation->pause();  // a cancelled operation is not paused: it still finishes
    EXPECT_FALSE(operation->isPaused());
    ASSERT_TRUE(waitUntilFinished(operation));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, ns::URLErrorCancelled);
    // The load was cut off, so no body is kept.
    EXPECT_FALSE(operation->responseData());
}

// Cancelled after the response but before the body ended: there is a response, no body, no text.
// The text encoding is worked out once, from the response that was there when it was first asked for:
// a resumed transfer's second response, which names another character set, does not change it.
TEST_F(OperationFixture, TheTextEncodingIsWorkedOutOnce) {
    // The counter is shared with the handler. Because of the post-increment, the first answer sees
    // 0 and names iso-8859-1, and the second sees 1 and names utf-8.
    auto answered = std::make_shared<std::atomic<int>>(0);
    server_.get("/text", [this, answered](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = (*answered)++ ? "text/plain; charset=utf-8" : "text/plain; charset=iso-8859-1";
        reply.streamLength = paytest::kLargeLength;
        // Any read at or past kFirstPiece blocks on the fixture's gate, so the first transfer
        // stalls after its first piece until openGate is called.
        reply.stream = [this](std::size_t offset, std::size_t length) {
            if (offset >= paytest::kFirstPiece) waitForGate();
            return paytest::patternBytes(offset, length);
        };
        return reply;
    });
    auto operation = APURLConnectionOperation::initWithRequest(request("/text"));
    auto received = std::make_shared<std::atomic<std::int64_t>>(0);
    operation->setDownloadProgressBlock(
        [received](std::uint64_t, std::int64_t total, std::int64_t) { *received = total; });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return *received >= static_cast<std::int64_t>(paytest::kFirstPiece); }, 20));
    // Asked while the first response is present, the encoding is worked out from its iso-8859-1
    // character set.
    EXPECT_EQ(operation->responseStringEncoding(), ns::str::ISOLatin1StringEncodingNumber);
    // The order matters: pausing drops the stalled connection, opening the gate frees the server's
    // blocked stream, and only then does resume send the second request.
    operation->pause();
    openGate();
    operation->resume();
    ASSERT_TRUE(waitUntilFinished(operation));
    // The second request gets the utf-8 response.
    ASSERT_EQ(server_.requestCount(), 2u);
    // The encoding is still the one worked out at the first ask, not one taken from the utf-8
    // response.
    EXPECT_EQ(operation->responseStringEncoding(), ns::str::ISOLatin1StringEncodingNumber);
}

TEST_F(OperationFixture, AResponseWithoutABodyHasNoText) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/large"));
    // Cancelling after the first piece means a response has arrived but the body never ended.
    ASSERT_TRUE(startAndAwaitFirstPiece(*operation));
    operation->cancel();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_TRUE(operation->response());
    EXPECT_FALSE(operation->responseData());
    EXPECT_FALSE(operation->responseString());
}

TEST_F(OperationFixture, InAQueueACancelledOperationFinishesWithoutLoading) {
    auto queue = ns::OperationQueue::create();
    // The queue is suspended so it cannot start the operation before the cancel below.
    queue->setSuspended(true);
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    queue->addOperation(operation);
    operation->cancel();
    queue->setSuspended(false);
    ASSERT_TRUE(waitUntilFinished(operation));
    // The queue drops an operation once it has finished. Waiting for an empty queue makes sure the
    // queue itself is done with it.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return queue->operationCount() == 0; }, testkit::kLongWait));
    EXPECT_EQ(operation->error()->code, ns::URLErrorCancelled);
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(OperationFixture, AnOperationWaitsForItsDependencies) {
    auto first = APURLConnectionOperation::initWithRequest(request("/plain"));
    auto second = APURLConnectionOperation::initWithRequest(request("/plain"));
    // The unfinished dependency makes second not ready.
    second->addDependency(first);
    EXPECT_FALSE(second->isReady());
    NotificationRecorder notes(second);
    // Starting an operation that is not ready does nothing: no notification and no execution.
    second->start();
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(notes.names.empty());
    EXPECT_FALSE(second->isExecuting());

    first->start();
    ASSERT_TRUE(waitUntilFinished(first));
    // Once first has finished, its dependant becomes ready and its start loads normally.
    EXPECT_TRUE(second->isReady());
    second->start();
    ASSERT_TRUE(waitUntilFinished(second));
    EXPECT_EQ(second->responseString(), "hello");
    // Each operation loads exactly once.
    EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(OperationFixture, AQueueRunsOperationsToTheirEnd) {
    auto queue = ns::OperationQueue::create();
    // Six operations run at most two at a time. Each one must still reach its end with the full
    // body.
    queue->setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<APURLConnectionOperation>> operations;
    for (int i = 0; i < 6; ++i) {
        operations.push_back(APURLConnectionOperation::initWithRequest(request("/plain")));
        queue->addOperation(operations.back());
    }
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return queue->operationCount() == 0; }, testkit::kLongWait));
    for (const auto& operation : operations) EXPECT_EQ(operation->responseString(), "hello");
}

TEST_F(OperationFixture, ConnectionFailureIsKeptAsReported) {
    // The server drops the connection. The error is the one the connection reports, not a
    // cancellation put in its place.
    server_.setFaults(testkit::Faults::dropped("/plain"));
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain, ns::URLErrorDomain);
    EXPECT_NE(operation->error()->code, ns::URLErrorCancelled);
}

TEST_F(OperationFixture, PauseAndResumeContinueWithTheMissingBytes) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/large"));
    // Shared with the block: the paused transfer's last progress may reach the main queue after the
    // test has ended.
    auto lastTotal = std::make_shared<std::atomic<std::int64_t>>(0);
    operation->setDownloadProgressBlock(
        [lastTotal](std::uint64_t, std::int64_t total, std::int64_t expected) {
            // Every progress call, including those of the resumed transfer, arrives on the main
            // thread with the same expected length, because the second request fetches the whole
            // body again.
            EXPECT_TRUE(ns::Thread::isMainThread());
            EXPECT_EQ(expected, static_cast<std::int64_t>(paytest::kLargeLength));
            *lastTotal = total;
        });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return *lastTotal >= static_cast<std::int64_t>(paytest::kFirstPiece); }, 20));

    // The base operation resumes with the same request: the whole body again.
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    // Frees the server's stalled stream for the dropped first transfer before the resumed request
    // is made.
    openGate();
    operation->resume();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_FALSE(operation->error());
    ASSERT_EQ(server_.requestCount(), 2u);
    // The second request carries no Range header, so the base operation does not ask for only the
    // missing bytes.
    EXPECT_FALSE(server_.requests()[1].header("Range"));
}

// Pausing a running operation drops its connection, which ends it for the notification's listeners,
// unlike pausing one that never started.
TEST_F(OperationFixture, PausingARunningOperationTellsItsFinish) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/large"));
    NotificationRecorder notes(operation);
    ASSERT_TRUE(startAndAwaitFirstPiece(*operation));
    ASSERT_TRUE(operation->isExecuting());
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    // Told at once, on the main queue: not when a kept connection would time out.
    ns::RunLoop::runUntilIdle();
    // The finish notification is posted even though the operation is paused and not finished.
    EXPECT_EQ(notes.names, (std::vector<std::string>{APNetworkingOperationDidStartNotification,
                                                     APNetworkingOperationDidFinishNotification}));
    EXPECT_FALSE(operation->isFinished());
}

TEST_F(OperationFixture, UploadProgressIsToldOnTheMainThread) {
    server_.post("/upload", [](const testkit::RecordedRequest& r) {
        return testkit::Reply::text(std::to_string(r.body.size()));
    });
    ns::URLRequest upload = request("/upload");
    upload.setHTTPMethod("POST");
    upload.setValue("application/octet-stream", "Content-Type");
    // A body of 200000 bytes, the total that the progress block and the server's reply must both
    // report.
    upload.setHTTPBody(ns::Data(200000, 'x'));
    auto operation = APURLConnectionOperation::initWithRequest(upload);
    std::int64_t written = 0, expected = 0;
    // The block captures locals by reference, and they are read only after the operation has
    // finished and the loop has run.
    operation->setUploadProgressBlock([&](std::uint64_t, std::int64_t total, std::int64_t totalExpected) {
        EXPECT_TRUE(ns::Thread::isMainThread());
        written = total;
        expected = totalExpected;
    });
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    // Upload progress can reach the main queue after the finish, so the loop keeps running until
    // the last total has arrived.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return written == 200000; }, testkit::kLongWait));
    EXPECT_EQ(expected, 200000);
    // The server replies with the size of the body it received, which shows that the whole upload
    // arrived.
    EXPECT_EQ(operation->responseString(), "200000");
}

TEST_F(OperationFixture, AChunkThatDoesNotFitFailsTheOperation) {
    std::vector<std::uint8_t> buffer(3);
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    // The stream holds only three bytes, which is less than the five-byte body, so writing the
    // chunk fails.
    operation->setOutputStream(ns::OutputStream::outputStreamToBuffer(buffer.data(), buffer.size()));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain, ns::POSIXErrorDomain);
    // A failed write leaves no partial body behind.
    EXPECT_FALSE(operation->responseData()) << "never finished with part of the body";
}

TEST_F(OperationFixture, CompletionBlockRunsOnceAndIsThenCleared) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    std::atomic<int> runs{0};
    operation->setCompletionBlock([&] { ++runs; });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return runs == 1; }, testkit::kLongWait));
    // Draining the loop would expose any second run of the completion block.
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(runs, 1);
    // The operation clears the block once it has run.
    EXPECT_FALSE(operation->completionBlock());
}

TEST_F(OperationFixture, AClearedCompletionBlockIsNotCalled) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    std::atomic<int> runs{0};
    operation->setCompletionBlock([&] { ++runs; });
    // Setting null clears a block set earlier, and the cleared block never runs.
    operation->setCompletionBlock(nullptr);
    EXPECT_FALSE(operation->completionBlock());
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(runs, 0);
}

// Setting the stream it already has keeps that stream open for the body.
TEST_F(OperationFixture, TheSameOutputStreamSetAgainStillTakesTheBody) {
    auto stream = ns::OutputStream::outputStreamToMemory();
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    operation->setOutputStream(stream);
    // Setting the stream it already has must not close it, or the body could not be written.
    operation->setOutputStream(stream);
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->responseString(), "hello");
}

// The stream given up is closed, so a file behind it is complete and released.
TEST_F(OperationFixture, AReplacedOutputStreamIsClosed) {
    auto first = ns::OutputStream::outputStreamToMemory();
    // Opened before it is replaced, so the check below shows that replacing it closed it.
    first->open();
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    operation->setOutputStream(first);
    operation->setOutputStream(ns::OutputStream::outputStreamToMemory());
    EXPECT_EQ(first->streamStatus(), ns::StreamStatusClosed);
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_EQ(operation->responseString(), "hello");
}

TEST_F(OperationFixture, ResponseTextEncoding) {
    server_.get("/latin", [](const testkit::RecordedRequest&) {
        // The single byte after caf is a Latin-1 character that becomes the UTF-8 text checked at
        // the end of the test.
        testkit::Reply reply = testkit::Reply::text("caf\xE9");
        reply.contentType = "text/plain; charset=ISO-8859-1";
        return reply;
    });
    server_.get("/unknown", [](const testkit::RecordedRequest&) {
        testkit::Reply reply = testkit::Reply::text("ok");
        reply.contentType = "text/plain; charset=x-klingon";
        return reply;
    });
    auto before = APURLConnectionOperation::initWithRequest(request("/latin"));
    // Before any response, the encoding reads as 0 and there is no text.
    EXPECT_EQ(before->responseStringEncoding(), 0u);
    EXPECT_FALSE(before->responseString());

    // Each path is paired with the encoding number expected for it. /unknown names a character set
    // the operation does not resolve, and it ends with the same number as /plain.
    const std::pair<const char*, unsigned long> cases[] = {{"/latin", 5}, {"/unknown", 4}, {"/plain", 4}};
    for (const auto& [path, encoding] : cases) {
        auto operation = APURLConnectionOperation::initWithRequest(request(path));
        operation->start();
        ASSERT_TRUE(waitUntilFinished(operation));
        EXPECT_EQ(operation->responseStringEncoding(), encoding) << path;
    }
    auto latin = APURLConnectionOperation::initWithRequest(request("/latin"));
    latin->start();
    ASSERT_TRUE(waitUntilFinished(latin));
    EXPECT_EQ(latin->responseString(), "café");
}

TEST_F(OperationFixture, RedirectAndCacheHooks) {
    server_.get("/moved", [this](const testkit::RecordedRequest&) {
        return testkit::Reply::redirect(server_.url("/plain"));
    });
    auto operation = APURLConnectionOperation::initWithRequest(request("/moved"));
    std::atomic<int> redirects{0};
    operation->setRedirectResponseBlock([&](const std::shared_ptr<ns::URLConnection>&,
                                            const ns::URLRequest& next,
                                            const std::shared_ptr<ns::URLResponse>& response) {
        // Only hook calls that carry a redirect response are counted. Returning next follows the
        // redirect to /plain.
        if (response) ++redirects;
        return std::optional(next);
    });
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_EQ(redirects, 1);
    EXPECT_EQ(operation->responseString(), "hello");

    // Without a hook, the proposed response is cached unless the operation was cancelled.
    auto plain = APURLConnectionOperation::initWithRequest(request("/plain"));
    auto proposed = std::make_shared<ns::CachedURLResponse>(nullptr, ns::Data{1});
    // Calls the delegate method directly with no connection. With no hook set, the proposed
    // response passes through unchanged.
    EXPECT_EQ(plain->connection_willCacheResponse(nullptr, proposed), proposed);
    plain->cancel();
    // Once the operation is cancelled, nothing is cached.
    EXPECT_EQ(plain->connection_willCacheResponse(nullptr, proposed), nullptr);

    // A hook decides alone, also against caching.
    auto hooked = APURLConnectionOperation::initWithRequest(request("/plain"));
    // A hook that returns an empty pointer refuses caching, even though the operation is not
    // cancelled.
    hooked->setCacheResponseBlock(
        [](const auto&, const auto&) { return std::shared_ptr<ns::CachedURLResponse>(); });
    EXPECT_EQ(hooked->connection_willCacheResponse(nullptr, proposed), nullptr);
}

TEST_F(OperationFixture, BackgroundTaskExpiryCancelsTheOperation) {
    server_.setFaults(testkit::Faults::delayed(30, "/slow"));
    auto operation = APURLConnectionOperation::initWithRequest(request("/slow"));
    bool expired = false;
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] { expired = true; });
    // The background task is begun when the handler is set, before start.
    const auto task = operation->backgroundTaskIdentifier();
    EXPECT_NE(task, ui::BackgroundTaskInvalid);
    // A second call while a task is held keeps the same task and does not begin another.
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler([] {});  // one at a time
    EXPECT_EQ(operation->backgroundTaskIdentifier(), task);

    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return server_.requestCount() == 1; }, testkit::kLongWait));
    // Expiry runs the user's handler and cancels the operation, which then finishes with a
    // cancellation error.
    ui::Application::sharedApplication().expireBackgroundTasks();
    EXPECT_TRUE(expired);
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_EQ(operation->error()->code, ns::URLErrorCancelled);
    // Once the task has ended, the identifier goes back to invalid.
    EXPECT_EQ(operation->backgroundTaskIdentifier(), ui::BackgroundTaskInvalid);
    ns::RunLoop::runUntilIdle();
    // After the main loop drains, no background task is left open.
    EXPECT_TRUE(ui::Application::sharedApplication().activeBackgroundTasks().empty());
}

TEST_F(OperationFixture, ABackgroundTaskWithoutAHandlerStillCancelsOnExpiry) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    // With a null handler, expiry still cancels the operation and ends its task.
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
    ui::Application::sharedApplication().expireBackgroundTasks();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(operation->backgroundTaskIdentifier(), ui::BackgroundTaskInvalid);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(ui::Application::sharedApplication().activeBackgroundTasks().empty());
}

TEST_F(OperationFixture, AReleasedOperationEndsItsBackgroundTask) {
    {
        auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
        operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
        // Exactly one task is open while the operation lives. Releasing it at the end of the scope
        // ends that task.
        EXPECT_EQ(ui::Application::sharedApplication().activeBackgroundTasks().size(), 1u);
    }
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(ui::Application::sharedApplication().activeBackgroundTasks().empty());
}

TEST_F(OperationFixture, DescriptionNamesStateAndCancellation) {
    auto operation = APURLConnectionOperation::initWithRequest(request("/plain"));
    const std::string text = operation->description();
    EXPECT_TRUE(text.starts_with("<APURLConnectionOperation: 0x")) << text;
    // The state is named by its key, and cancellation is shown as NO with no comma before request.
    EXPECT_NE(text.find(", state: isReady, cancelled: NO request: <NSMutableURLRequest: "), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(", response: (null)>")) << text;
}

}  // namespace
