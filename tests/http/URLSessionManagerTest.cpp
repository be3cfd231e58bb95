/*
 * Tests SDPURLSessionManager end to end. Some tests run real requests against an in-process
 * StandInServer; others call the manager's session-delegate methods directly with null or
 * hand-made sessions, tasks and challenges. The fixture registers canned routes in SetUp and hands
 * out managers through make(), so TearDown can finish each one. Tests wait for asynchronous
 * results with spinUntil on flags set by completion handlers, progress blocks or
 * NotificationRecorder counts. Server faults (a delay, or holding a request until releaseHeld)
 * keep a request in flight long enough to suspend, cancel or invalidate it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "http/SDPMultipartFormData.h"
#include "http/SDPURLRequestSerialization.h"
#include "http/SDPURLSessionManager.h"
#include "http/SDPURLSessionManagerTaskDelegate.h"
#include "platform/network/URLError.h"
#include "platform/storage/FileManager.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "tests/http/HttpTestSupport.h"

using httptest::finish;
using httptest::NotificationRecorder;
using httptest::spinUntil;
using testkit::Reply;
using testkit::requestFor;
using testkit::StandInServer;

namespace {

// Records a single completion call so a test can inspect it after spinUntil sees done; onMain
// tells which thread the manager delivered on.
struct Outcome {
    bool done = false;
    bool onMain = false;
    std::shared_ptr<ns::URLResponse> response;
    ns::Value object;
    std::optional<ns::Error> error;

    // The returned lambda captures this, so the Outcome has to outlive any task that may still
    // call it; the tests wait for done before the Outcome leaves scope.
    SDPURLSessionTaskCompletionHandler handler() {
        return [this](std::shared_ptr<ns::URLResponse> r, ns::Value o, std::optional<ns::Error> e) {
            // Read at call time: by default the manager delivers completions on the main thread,
            // and a completion queue set with setCompletionQueue moves them elsewhere.
            onMain = ns::Thread::isMainThread();
            response = std::move(r);
            object = std::move(o);
            error = std::move(e);
            // done is set last, after the other fields are filled, because waiters poll only this
            // flag.
            done = true;
        };
    }
};

// Builds the Faults for a slow route: requests matching path wait delaySeconds before the server
// answers. Tests use it when a task must still be running when it is suspended or cancelled.
testkit::Faults delayed(std::string path, double seconds) {
    testkit::Faults faults;
    faults.pathPattern = std::move(path);
    faults.delaySeconds = seconds;
    return faults;
}

// The folder from KX_HOME is where the download and upload tests write and move their files.
std::string home() {
    return std::getenv("KX_HOME");
}

// Shared fixture: one server per test, plus every manager that TearDown must finish.
class SDPURLSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // /json answers {"ok":true,"n":3}; many tests check n == 3 to prove that the JSON
        // serializer parsed the reply.
        server.get("/json", [](const testkit::RecordedRequest&) {
            return Reply::json({{"ok", true}, {"n", 3}});
        });
        // A 404 that still has a JSON body, so tests can see both the error and the serialized or
        // raw body of an error reply.
        server.get("/missing", [](const testkit::RecordedRequest&) {
            return Reply::json({{"error", "gone"}}, 404);
        });
        // 200000 bytes of 'b'. The progress test expects its totalUnitCount and completedUnitCount
        // to reach exactly this number.
        server.get("/big",
                   [](const testkit::RecordedRequest&) { return Reply::text(std::string(200000, 'b')); });
        // Echoes the posted body, so an upload test can check that all its bytes arrived.
        server.post("/echo", [](const testkit::RecordedRequest& r) { return Reply::text(r.body); });
        // A redirect to /json; it tells apart a followed redirect (n == 3) from a stopped one
        // (status 302).
        server.get("/hop",
                   [this](const testkit::RecordedRequest&) { return Reply::redirect(server.url("/json")); });
    }
    void TearDown() override {
        // Finishing each manager invalidates its session, so no task or announcement from one test
        // reaches the next. Managers built with make_shared directly are finished by their own
        // tests.
        for (auto& m : managers) finish(m);
    }
    // The manager is kept in managers, which keeps it alive until TearDown finishes it.
    std::shared_ptr<SDPURLSessionManager> make() {
        managers.push_back(std::make_shared<SDPURLSessionManager>());
        return managers.back();
    }

    StandInServer server;
    std::vector<std::shared_ptr<SDPURLSessionManager>> managers;
};

// How the manager answers a challenge at the session's or at the task's level: the disposition, if it
// answered at all, and the credential.
std::pair<std::optional<ns::URLSessionAuthChallengeDisposition>, std::shared_ptr<ns::URLCredential>> answerTo(
    SDPURLSessionManager& manager, bool taskLevel,
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
    // Stays empty if the manager never calls answer; the tests read that as no answer at all.
    std::optional<ns::URLSessionAuthChallengeDisposition> answered;
    std::shared_ptr<ns::URLCredential> credential;
    // The result is read as soon as the call returns, so only an answer given synchronously
    // counts.
    auto answer = [&](ns::URLSessionAuthChallengeDisposition d, std::shared_ptr<ns::URLCredential> c) {
        answered = d;
        credential = std::move(c);
    };
    // Session and task are passed as null. The tests rely on the answer depending only on the
    // challenge and the manager's policy or blocks.
    if (taskLevel)
        manager.URLSession_task_didReceiveChallenge_completionHandler(nullptr, nullptr, challenge, answer);
    else
        manager.URLSession_didReceiveChallenge_completionHandler(nullptr, challenge, answer);
    return {answered, credential};
}

}  // namespace

TEST_F(SDPURLSessionManagerTest, ADataTaskCompletesOnTheMainQueueWithTheSerializedReply) {
    auto manager = make();
    // Checks the defaults: a serial delegate queue (one operation at a time), no background
    // identifier, the JSON serializer, and the shared reachability manager.
    EXPECT_EQ(manager->operationQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_FALSE(manager->sessionConfiguration().identifier);
    EXPECT_TRUE(std::dynamic_pointer_cast<SDPJSONResponseSerializer>(manager->responseSerializer()));
    EXPECT_EQ(manager->reachabilityManager(), SDPNetworkReachabilityManager::sharedManager());

    Outcome outcome;
    auto task = manager->dataTaskWithRequest(requestFor(server.url("/json")), outcome.handler());
    ASSERT_TRUE(task);
    // New tasks start suspended, and nothing is sent until resume.
    EXPECT_EQ(task->state(), ns::URLSessionTaskState::Suspended);
    // The manager tags each task with its own description. ATaskRenamedByItsCallerIsNotAnnounced
    // shows that changing the tag stops the manager's notifications for that task.
    EXPECT_EQ(task->taskDescription(), manager->taskDescriptionForSessionTasks());
    task->resume();
    // spinUntil runs until the completion has set done; it fails the test if that never happens.
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.onMain);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.object["n"].intValue(), 3);
    // response is the HTTPURLResponse of the 200 reply. object holds the parsed dictionary, not
    // the raw bytes.
    EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(outcome.response)->statusCode(), 200);
}

// A server-trust challenge is answered by the security policy at the session's level and, should it
// come there, at the task's: the trust it accepts with a credential for it, any other by cancelling.
TEST_F(SDPURLSessionManagerTest, ServerTrustChallengesFollowTheSecurityPolicyAtBothLevels) {
    // Makes the shared test CA trusted. untrusted() issues from another CA, so the same host gets
    // one chain the policy accepts and one it rejects.
    testkit::TestCA::shared().install();
    const std::string host = "api.kx.example";
    auto trusted = testkit::TestCA::shared().issue({host});
    auto unknown = testkit::TestCA::untrusted().issue({host});
    auto manager = make();
    using Disposition = ns::URLSessionAuthChallengeDisposition;
    // Four combinations: session or task level, each with a trusted or an unknown identity.
    for (bool taskLevel : {false, true}) {
        for (const auto& [identity, expected] : {std::pair{trusted, Disposition::UseCredential},
                                                 {unknown, Disposition::CancelAuthenticationChallenge}}) {
            SCOPED_TRACE(std::string(taskLevel ? "task" : "session") +
                         (identity == trusted ? ", trusted" : ", unknown"));
            // The trust holds only the leaf certificate and a basic X.509 policy, so the outcome
            // depends on the issuer alone.
            auto trust = sec::Trust::createWithCertificates(
                {sec::Certificate::createWithData(identity->certificateDER())},
                {sec::Policy::createBasicX509()});
            // A server-trust challenge with no proposed credential, zero previous failures and no
            // response, error or sender.
            auto challenge = std::make_shared<ns::URLAuthenticationChallenge>(
                ns::URLProtectionSpace(host, 443, "https", std::nullopt,
                                       ns::URLAuthenticationMethodServerTrust, trust),
                nullptr, 0, nullptr, std::nullopt, nullptr);
            const auto [answered, credential] = answerTo(*manager, taskLevel, challenge);
            ASSERT_TRUE(answered);
            EXPECT_EQ(*answered, expected);
            // A credential comes with UseCredential only; cancelling carries none.
            EXPECT_EQ(static_cast<bool>(credential), expected == Disposition::UseCredential);
        }
    }
}

// A challenge that comes without a handler to answer it is let go at either level.
TEST_F(SDPURLSessionManagerTest, AChallengeWithoutAHandlerIsLetGo) {
    auto manager = make();
    // The protection space has no trust object; the test only needs a server-trust challenge to
    // arrive with no handler.
    auto challenge = std::make_shared<ns::URLAuthenticationChallenge>(
        ns::URLProtectionSpace("api.kx.example", 443, "https", std::nullopt,
                               ns::URLAuthenticationMethodServerTrust, nullptr),
        nullptr, 0, nullptr, std::nullopt, nullptr);
    // Passing a null completion handler must not throw at either level.
    EXPECT_NO_THROW(manager->URLSession_didReceiveChallenge_completionHandler(nullptr, challenge, nullptr));
    EXPECT_NO_THROW(
        manager->URLSession_task_didReceiveChallenge_completionHandler(nullptr, nullptr, challenge, nullptr));
}

TEST_F(SDPURLSessionManagerTest, APlainSerializerHandsOverTheBodyOfAnErrorReply) {
    auto manager = make();
    // A plain serializer hands the body over as raw data instead of parsing it as JSON.
    auto serializer = SDPHTTPResponseSerializer::serializer();
    serializer->setAcceptableContentTypes(SDPContentTypeSet{"application/json", "text/html", "text/plain"});
    manager->setResponseSerializer(serializer);
    Outcome outcome;
    // This overload takes upload and download progress blocks, both null here.
    manager->dataTaskWithRequest(requestFor(server.url("/missing")), nullptr, nullptr, outcome.handler())
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    // The 404 body reaches the completion as bytes, so the test parses it itself to find the
    // server's message.
    EXPECT_EQ(ns::JSONSerialization::JSONObjectWithData(outcome.object.data())["error"].string(), "gone");
    ASSERT_TRUE(outcome.error);
    // The serializer still reports the 404 as an error, with this code, even though the body was
    // handed over.
    EXPECT_EQ(outcome.error->code, -1011);
}

TEST_F(SDPURLSessionManagerTest, TransportFailuresReachTheCompletionUnchanged) {
    auto manager = make();
    // Nothing listens on port 1 of the loopback address.
    std::string url = "http://127.0.0.1:1/json";
    Outcome outcome;
    // The connection is refused before any reply exists, so the serializer has nothing to run on.
    manager->dataTaskWithRequest(requestFor(url), outcome.handler())->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, ns::URLErrorDomain);
    // The session's own error domain and code pass through unchanged.
    EXPECT_EQ(outcome.error->code, ns::URLErrorCannotConnectToHost);
    // A failed connection gives no body, so the serialized object is nil.
    EXPECT_TRUE(outcome.object.isNil());
}

TEST_F(SDPURLSessionManagerTest, TaskNotificationsOnlyForTheManagersOwnTasks) {
    // The recorders are created before any task so that every announcement made in this test is
    // counted.
    NotificationRecorder resumed(SDPNetworkingTaskDidResumeNotification);
    NotificationRecorder suspended(SDPNetworkingTaskDidSuspendNotification);
    NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make();
    // A second manager: its tasks are announced too, and counted per task, apart from the first
    // manager's.
    auto other = make();

    Outcome mine, theirs;
    auto task = manager->dataTaskWithRequest(requestFor(server.url("/json")), mine.handler());
    auto foreign = other->dataTaskWithRequest(requestFor(server.url("/json")), theirs.handler());
    // A task of a session no manager owns is not announced either.
    auto plainSession =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    // The plain session's handler may run on another thread, so the flag is atomic.
    std::atomic<bool> plainDone = false;
    auto plain = plainSession->dataTaskWithRequest(
        requestFor(server.url("/json")), [&](std::optional<ns::Data>, std::shared_ptr<ns::URLResponse>,
                                             std::optional<ns::Error>) { plainDone = true; });

    task->suspend();  // already suspended: nothing to say
    task->resume();
    task->resume();  // already running: nothing to say
    foreign->resume();
    plain->resume();
    // Waits for the completed notifications as well as the handlers, because announcements follow
    // the completions.
    ASSERT_TRUE(spinUntil([&] {
        return mine.done && theirs.done && plainDone && completed.countFor(task.get()) == 1 &&
               completed.countFor(foreign.get()) == 1;
    }));
    // Drains the main queue, so any late resume or suspend announcement is counted before the
    // checks.
    ns::RunLoop::runUntilIdle();

    EXPECT_EQ(resumed.countFor(task.get()), 1u);
    EXPECT_EQ(resumed.countFor(foreign.get()), 1u);
    EXPECT_EQ(resumed.countFor(plain.get()), 0u);
    // Two resumes in total: the repeated resume and the plain session's task posted nothing.
    EXPECT_EQ(resumed.count(), 2u);
    EXPECT_EQ(suspended.count(), 0u);
    // Notifications are posted on the main thread even though the session calls back on its
    // delegate queue.
    EXPECT_TRUE(resumed.allOnMain());
    EXPECT_TRUE(completed.allOnMain());

    // Suspending a running task is announced once.
    Outcome slow;
    // The half-second delay keeps /big in flight while the task is suspended.
    server.setFaults(delayed("/big", 0.5));
    auto pausing = manager->dataTaskWithRequest(requestFor(server.url("/big")), slow.handler());
    pausing->resume();
    pausing->suspend();
    // The second suspend finds the task already suspended, so only one suspension is announced.
    pausing->suspend();
    ASSERT_TRUE(spinUntil([&] { return suspended.count() == 1; }));
    EXPECT_EQ(suspended.countFor(pausing.get()), 1u);
    // Cancelling ends the task so that slow is done before it leaves scope.
    pausing->cancel();
    ASSERT_TRUE(spinUntil([&] { return slow.done; }));
    // The plain session is not one of the fixture's managers, so it is invalidated here.
    plainSession->invalidateAndCancel();
}

TEST_F(SDPURLSessionManagerTest, TheCompleteNotificationCarriesTheReplyAndItsSerialization) {
    NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make();
    Outcome ok, missing;
    auto okTask = manager->dataTaskWithRequest(requestFor(server.url("/json")), ok.handler());
    auto missingTask = manager->dataTaskWithRequest(requestFor(server.url("/missing")), missing.handler());
    okTask->resume();
    missingTask->resume();
    // Waits on the notifications only; the handler flags are checked afterwards.
    ASSERT_TRUE(spinUntil(
        [&] { return completed.countFor(okTask.get()) == 1 && completed.countFor(missingTask.get()) == 1; }));

    // Both the successful and the 404 task are checked through their last complete notification.
    for (const void* task :
         {static_cast<const void*>(okTask.get()), static_cast<const void*>(missingTask.get())}) {
        const ns::Notification n = *completed.lastFor(task);
        const ns::Dictionary& info = n.userInfo;
        // The user info names the serializer that handled the reply; here that is the manager's
        // JSON serializer.
        EXPECT_EQ(info[SDPNetworkingTaskDidCompleteResponseSerializerKey].object(),
                  manager->responseSerializer());
        // The raw reply bytes are included for both tasks.
        EXPECT_TRUE(info[SDPNetworkingTaskDidCompleteResponseDataKey].isData());
        // The 404 body is serialized too, so the JSON serializer parses the body of an error
        // reply.
        EXPECT_TRUE(info[SDPNetworkingTaskDidCompleteSerializedResponseKey].isDictionary());
        if (n.object.identity() == okTask.get()) {
            // Only a failed task carries the error key.
            EXPECT_FALSE(info.contains(SDPNetworkingTaskDidCompleteErrorKey));
            EXPECT_EQ(info[SDPNetworkingTaskDidCompleteSerializedResponseKey]["ok"], ns::Value(true));
        } else {
            // The error is carried wrapped in an ErrorObject, with the same code as the
            // completion's error.
            auto error = info[SDPNetworkingTaskDidCompleteErrorKey].objectAs<ns::ErrorObject>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->error.code, -1011);
        }
    }
    // The handlers ran before the notifications.
    EXPECT_TRUE(ok.done && missing.done);
}

TEST_F(SDPURLSessionManagerTest, ProgressObjectsFollowTheByteCounts) {
    auto manager = make();
    Outcome download;
    // The progress block runs on the thread that changed the byte count, which may report the last
    // change after the completion reached the main thread: wait for the events, not for the completion.
    std::mutex fractionsLock;
    std::vector<double> fractions;
    // Returns -1 until the first event, so a wait for 1.0 cannot succeed before any progress
    // arrives.
    auto lastFraction = [&] {
        std::lock_guard lock(fractionsLock);
        return fractions.empty() ? -1.0 : fractions.back();
    };
    auto task = manager->dataTaskWithRequest(
        requestFor(server.url("/big")), nullptr,
        [&](const std::shared_ptr<ns::Progress>& p) {
            std::lock_guard lock(fractionsLock);
            fractions.push_back(p->fractionCompleted());
        },
        download.handler());
    // The progress object exists as soon as the task is created, before it is resumed.
    auto progress = manager->downloadProgressForTask(task);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->totalUnitCount(), 0);  // nothing is known before the response
    task->resume();
    // Waits for both the completion and the final fraction, since the last progress event may come
    // after the completion.
    ASSERT_TRUE(spinUntil([&] { return download.done && lastFraction() == 1.0; }));
    // After the response the total is the body length of /big, 200000.
    EXPECT_EQ(progress->totalUnitCount(), 200000);
    EXPECT_EQ(progress->completedUnitCount(), 200000);
    // A finished task's delegate is let go on the session's queue, perhaps after the completion ran.
    EXPECT_TRUE(spinUntil([&] { return !manager->downloadProgressForTask(task); }));

    // Upload: the sent bytes drive the upload progress.
    ns::URLRequest post = requestFor(server.url("/echo"));
    post.setHTTPMethod("POST");
    post.setValue("application/octet-stream", "Content-Type");
    Outcome upload;
    // The send block runs on the session's thread, so the value it writes is atomic.
    std::atomic<std::int64_t> lastSent = 0;
    manager->setTaskDidSendBodyDataBlock(
        [&](auto&, auto&, std::int64_t, std::int64_t total, std::int64_t) { lastSent = total; });
    // The echoed 50000 bytes come back through the plain serializer as data, not parsed as JSON.
    manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
    auto uploadTask = manager->uploadTaskWithRequest(post, ns::Data(50000, 'u'), nullptr, upload.handler());
    auto uploadProgress = manager->uploadProgressForTask(uploadTask);
    uploadTask->resume();
    // All three must hold: the completion ran, the send block saw every byte, and the upload
    // progress counted them.
    ASSERT_TRUE(spinUntil(
        [&] { return upload.done && lastSent == 50000 && uploadProgress->completedUnitCount() == 50000; }));
    EXPECT_EQ(upload.object.data().size(), 50000u);
}

// Once a task is done its progress blocks are heard no more, even while its completion still runs and
// a caller holding the progress objects changes them there.
TEST_F(SDPURLSessionManagerTest, ProgressBlocksFallSilentOnceTheTaskIsDone) {
    NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make();
    // On a global queue the completion can block while it waits without holding up the main thread
    // that spinUntil drives.
    manager->setCompletionQueue(dispatch::Queue::global(dispatch::Priority::Default));
    std::atomic<int> uploads = 0, downloads = 0;
    std::atomic<bool> cleanedUp = false, done = false;
    // Set after the task is made but before it is resumed, so the completion sees both progress
    // objects.
    std::shared_ptr<ns::Progress> uploadProgress, downloadProgress;
    std::shared_ptr<ns::URLSessionDataTask> task;
    int uploadsBefore = 0, downloadsBefore = 0;
    task = manager->dataTaskWithRequest(
        requestFor(server.url("/json")), [&](const std::shared_ptr<ns::Progress>&) { ++uploads; },
        [&](const std::shared_ptr<ns::Progress>&) { ++downloads; },
        [&](std::shared_ptr<ns::URLResponse>, ns::Value, std::optional<ns::Error>) {
            // The delegate is let go on the session's queue: wait (with a deadline) until it is.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits until downloadProgressForTask returns null, which shows the delegate was
            // dropped; the deadline stops the wait from hanging.
            while (manager->downloadProgressForTask(task) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            cleanedUp = !manager->downloadProgressForTask(task);
            // Snapshot of the block counts taken once the delegate is gone; later changes must not
            // raise them.
            uploadsBefore = uploads;
            downloadsBefore = downloads;
            // Changing both progress objects here would run their blocks if they were still
            // attached to the task.
            for (const auto& progress : {uploadProgress, downloadProgress}) {
                progress->setTotalUnitCount(1000);
                progress->setCompletedUnitCount(1);
            }
            done = true;
        });
    uploadProgress = manager->uploadProgressForTask(task);
    downloadProgress = manager->downloadProgressForTask(task);
    ASSERT_TRUE(uploadProgress && downloadProgress);
    task->resume();
    // done is set only at the end of the completion, after the snapshot and the changes.
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    // The completion's announcement follows on the main queue; let it pass before the test ends.
    ASSERT_TRUE(spinUntil([&] { return completed.countFor(task.get()) == 1; }));
    EXPECT_TRUE(cleanedUp);
    // Equal counts show that the changes made inside the completion reached neither block.
    EXPECT_EQ(uploads, uploadsBefore);
    EXPECT_EQ(downloads, downloadsBefore);
}

TEST_F(SDPURLSessionManagerTest, CancellingTheProgressCancelsTheTask) {
    auto manager = make();
    // The two-second delay makes sure the task is still running when its progress is cancelled.
    server.setFaults(delayed("/big", 2));
    Outcome outcome;
    auto task = manager->dataTaskWithRequest(requestFor(server.url("/big")), outcome.handler());
    task->resume();
    // Cancelling the progress object cancels the task, which then completes with the session's
    // cancellation error.
    manager->downloadProgressForTask(task)->cancel();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, ns::URLErrorCancelled);
}

// Either progress object pauses its task and resumes it, and the resumed task still completes.
TEST_F(SDPURLSessionManagerTest, PausingAndResumingTheProgressSuspendsAndResumesTheTask) {
    auto manager = make();
    // The server keeps every /json request until releaseHeld, so each task stays running until the
    // test lets it go.
    server.setFaults(testkit::Faults::holding("/json"));
    // Indexed by the loop's bool: false gives 0 (download progress) and true gives 1 (upload
    // progress).
    Outcome outcomes[2];
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload progress" : "download progress");
        Outcome& outcome = outcomes[upload];
        // The count before this task's request; the wait below looks for a new arrival, not one
        // from the earlier pass.
        const std::size_t arrived = server.requestCount();
        auto task = manager->dataTaskWithRequest(requestFor(server.url("/json")), outcome.handler());
        auto progress =
            upload ? manager->uploadProgressForTask(task) : manager->downloadProgressForTask(task);
        ASSERT_TRUE(progress);
        task->resume();
        // Pausing takes effect at once: the task state is checked right away, without waiting.
        progress->pause();
        ASSERT_EQ(task->state(), ns::URLSessionTaskState::Suspended);
        progress->resume();
        ASSERT_EQ(task->state(), ns::URLSessionTaskState::Running);
        // Only a request the server holds can be let go.
        ASSERT_TRUE(spinUntil([&] { return server.requestCount() > arrived; }));
        // Releases the held request, which lets the resumed task receive its reply and complete.
        server.releaseHeld();
        ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.object["n"].intValue(), 3);
    }
}

// A task delegate whose manager is gone still completes its task: on the main queue, with no
// serializer to run the reply through.
TEST_F(SDPURLSessionManagerTest, ATaskDelegateWithoutItsManagerStillCompletes) {
    auto session =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    // Runs once with no error and once with a cancellation error passed to the delegate.
    for (const std::optional<ns::Error>& failure :
         {std::optional<ns::Error>(),
          std::optional<ns::Error>(ns::Error(ns::URLErrorDomain, ns::URLErrorCancelled))}) {
        SCOPED_TRACE(failure ? "failed" : "succeeded");
        auto task = session->dataTaskWithRequest(requestFor(server.url("/json")));
        // A bare delegate with no progress set up for the task; only its completion path is
        // exercised.
        auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
        {
            auto gone = std::make_shared<SDPURLSessionManager>();
            delegate->manager = gone;
            finish(gone);
        }
        ASSERT_TRUE(delegate->manager.expired());
        Outcome outcome;
        delegate->completionHandler = outcome.handler();
        // Called directly, as the session would call it when the task ends.
        delegate->URLSession_task_didCompleteWithError(session, task, failure);
        ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
        EXPECT_TRUE(outcome.onMain);
        // No manager means no serializer, so the completion gets a nil object whatever happened.
        EXPECT_TRUE(outcome.object.isNil());
        // The error passes through as given: present when a failure was passed, absent otherwise.
        EXPECT_EQ(outcome.error.has_value(), failure.has_value());
    }
    // The announcements follow the completions on the main queue: none is left for the next test.
    ns::RunLoop::runUntilIdle();
    // The session was made here, so it is invalidated here.
    session->invalidateAndCancel();
}

// A task delegate dropped while its task still counts bytes leaves the task alone: the counts that
// come after it have no progress to go to.
TEST_F(SDPURLSessionManagerTest, ATaskOutlivesADroppedTaskDelegate) {
    auto session =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    std::atomic<bool> done = false;
    std::optional<ns::Data> body;
    auto task = session->dataTaskWithRequest(
        requestFor(server.url("/big")),
        [&](std::optional<ns::Data> data, std::shared_ptr<ns::URLResponse>, std::optional<ns::Error>) {
            body = std::move(data);
            done = true;
        });
    auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
    // Attaches the delegate's progress objects to the task's byte counts. Dropping the delegate
    // right after tests that the task does not depend on it.
    delegate->setupProgressForTask(task);
    delegate.reset();
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    ASSERT_TRUE(body);
    // The body still arrives complete, with all 200000 bytes of /big.
    EXPECT_EQ(body->size(), 200000u);
    session->invalidateAndCancel();
}

// A task made without a completion handler still completes and is announced.
TEST_F(SDPURLSessionManagerTest, ATaskWithoutACompletionHandlerCompletesQuietly) {
    NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make();
    // Without a completion handler the task's result can only be seen through its notification.
    auto task = manager->dataTaskWithRequest(requestFor(server.url("/json")), nullptr);
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return completed.countFor(task.get()) == 1; }));
    ns::RunLoop::runUntilIdle();
    // A task of an earlier test may still be announced: read this task's own announcement.
    for (const auto& notification : completed.notifications())
        if (notification.object.identity() == task.get())
            EXPECT_EQ(
                notification.userInfo[SDPNetworkingTaskDidCompleteSerializedResponseKey]["n"].intValue(), 3);
}

TEST_F(SDPURLSessionManagerTest, ADownloadIsMovedToItsDestination) {
    auto manager = make();
    const std::string destination = home() + "/downloaded.json";
    Outcome outcome;
    // The second argument is the download progress block (null here); the third is the destination
    // block.
    auto task = manager->downloadTaskWithRequest(
        requestFor(server.url("/json")), nullptr,
        [&](const ns::URL& temporary,
            const std::shared_ptr<ns::URLResponse>& response) -> std::optional<ns::URL> {
            // The temporary file exists while the destination block runs, so the move happens
            // after the block returns.
            EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(temporary.path()));
            EXPECT_TRUE(response);
            return ns::URL::fileURLWithPath(destination);
        },
        outcome.handler());
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    EXPECT_FALSE(outcome.error);
    // For a moved download the completion's object is the destination URL, not the body.
    auto url = outcome.object.objectAs<ns::URL>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), destination);
    // The moved file holds the /json body, read back and parsed to check n.
    EXPECT_EQ(
        ns::JSONSerialization::JSONObjectWithData(*ns::dataWithContentsOfFile(destination))["n"].intValue(),
        3);
}

TEST_F(SDPURLSessionManagerTest, ADownloadThatCannotBeMovedIsReportedAsAFailure) {
    NotificationRecorder moveFailed(SDPURLSessionDownloadTaskDidFailToMoveFileNotification);
    auto manager = make();
    Outcome outcome;
    auto task = manager->downloadTaskWithRequest(
        requestFor(server.url("/json")), nullptr,
        [&](const ns::URL&, const std::shared_ptr<ns::URLResponse>&) -> std::optional<ns::URL> {
            // The folder does not exist, so moving the downloaded file fails.
            return ns::URL::fileURLWithPath(home() + "/no/such/folder/file.json");
        },
        outcome.handler());
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    // A failed move is announced once for the task, and is also reported to the completion.
    EXPECT_EQ(moveFailed.countFor(task.get()), 1u);
    ASSERT_TRUE(outcome.error);
    // The move error comes from the file system, not from the URL loading error domain.
    EXPECT_EQ(outcome.error->domain, ns::CocoaErrorDomain);
    EXPECT_TRUE(outcome.object.isNil());

    // Without a destination the file stays where the session put it and the body is not serialized.
    Outcome stay;
    // With the plain serializer a download that stays in place does not fail as a JSON parse.
    manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
    manager
        ->downloadTaskWithRequest(
            requestFor(server.url("/json")), nullptr,
            [](const ns::URL&, const std::shared_ptr<ns::URLResponse>&) { return std::nullopt; },
            stay.handler())
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return stay.done; }));
    EXPECT_FALSE(stay.error);
    // Either outcome passes: the body is not serialized, so the object is nil or holds no bytes.
    EXPECT_TRUE(stay.object.isNil() || stay.object.data().empty());
}

// The complete notification of a download names the file where the caller put it, and the collected
// body only when there is no such file; a download without a destination, or whose destination block
// declines, leaves the file to the session.
TEST_F(SDPURLSessionManagerTest, TheCompleteNotificationOfADownloadNamesItsFile) {
    NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make();
    manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
    const std::string destination = home() + "/notified.json";
    // Each case gives a destination block and whether the file should end up at the destination.
    struct Case {
        const char* name;
        SDPURLSessionDownloadDestinationBlock block;
        bool moved;
    };
    const Case cases[] = {
        {"moved",
         [&](const ns::URL&, const std::shared_ptr<ns::URLResponse>&) -> std::optional<ns::URL> {
             return ns::URL::fileURLWithPath(destination);
         },
         true},
        {"declined", [](const ns::URL&, const std::shared_ptr<ns::URLResponse>&) { return std::nullopt; },
         false},
        {"no destination", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the destination first so the file check reflects only this case; a removal that
        // fails is ignored.
        ns::FileManager::defaultManager().removeItemAtPath(destination, nullptr);
        Outcome outcome;
        auto task = manager->downloadTaskWithRequest(requestFor(server.url("/json")), nullptr, c.block,
                                                     outcome.handler());
        task->resume();
        // Waits for the notification too, since the asset path is only checked there.
        ASSERT_TRUE(spinUntil([&] { return outcome.done && completed.countFor(task.get()) == 1; }));
        EXPECT_FALSE(outcome.error);
        const ns::Dictionary info = completed.lastFor(task.get())->userInfo;
        EXPECT_FALSE(info.contains(SDPNetworkingTaskDidCompleteErrorKey));
        // The asset path key holds the destination URL only when the file was moved.
        auto asset = info[SDPNetworkingTaskDidCompleteAssetPathKey].objectAs<ns::URL>();
        EXPECT_EQ(static_cast<bool>(asset), c.moved);
        // The collected body is included exactly when no moved file exists to name.
        EXPECT_EQ(info.contains(SDPNetworkingTaskDidCompleteResponseDataKey), !c.moved);
        if (asset) EXPECT_EQ(asset->path(), destination);
        // Only the moved case leaves a file at the destination.
        EXPECT_EQ(ns::FileManager::defaultManager().fileExistsAtPath(destination), c.moved);
    }
}

TEST_F(SDPURLSessionManagerTest, TaskListsAskTheSession) {
    auto manager = make();
    auto a = manager->dataTaskWithRequest(requestFor(server.url("/json")), nullptr);
    auto b = manager->dataTaskWithRequest(requestFor(server.url("/json")), nullptr);
    // A download task with no progress block, destination block or completion handler.
    auto c = manager->downloadTaskWithRequest(requestFor(server.url("/json")), nullptr, nullptr, nullptr);
    // The lists come from the session's own task lists, so tasks that were never resumed are
    // counted too.
    EXPECT_EQ(manager->tasks().size(), 3u);
    EXPECT_EQ(manager->dataTasks().size(), 2u);
    EXPECT_EQ(manager->uploadTasks().size(), 0u);
    ASSERT_EQ(manager->downloadTasks().size(), 1u);
    EXPECT_EQ(manager->downloadTasks()[0], c);
    // An upload task is listed as one, and among all tasks.
    auto d = manager->uploadTaskWithRequest(requestFor(server.url("/echo")), ns::dataFromString("u"), nullptr,
                                            nullptr);
    ASSERT_EQ(manager->uploadTasks().size(), 1u);
    EXPECT_EQ(manager->uploadTasks()[0], d);
    EXPECT_EQ(manager->tasks().size(), 4u);
    EXPECT_EQ(manager->dataTasks().size(), 2u);
}

TEST_F(SDPURLSessionManagerTest, RedirectionIsLeftToTheSessionUntilABlockIsSet) {
    auto manager = make();
    // Until a redirection block is set the manager reports that it does not handle the callback,
    // so the session follows /hop on its own.
    EXPECT_FALSE(
        manager->respondsTo("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"));
    EXPECT_FALSE(manager->respondsTo("URLSession:dataTask:didReceiveResponse:completionHandler:"));
    // Task completion is handled whether or not any block is set.
    EXPECT_TRUE(manager->respondsTo("URLSession:task:didCompleteWithError:"));
    Outcome followed;
    manager->dataTaskWithRequest(requestFor(server.url("/hop")), followed.handler())->resume();
    ASSERT_TRUE(spinUntil([&] { return followed.done; }));
    // n == 3 shows the redirect to /json was followed.
    EXPECT_EQ(followed.object["n"].intValue(), 3);

    // Returning nullopt from the block refuses the new request, so the redirect is not followed.
    manager->setTaskWillPerformHTTPRedirectionBlock([](auto&, auto&,
                                                       const std::shared_ptr<ns::HTTPURLResponse>&,
                                                       const ns::URLRequest&) { return std::nullopt; });
    EXPECT_TRUE(
        manager->respondsTo("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:"));
    Outcome stopped;
    // With the plain serializer the 302 reply is handed over instead of going through JSON
    // parsing.
    manager->setResponseSerializer(SDPHTTPResponseSerializer::serializer());
    manager->dataTaskWithRequest(requestFor(server.url("/hop")), stopped.handler())->resume();
    ASSERT_TRUE(spinUntil([&] { return stopped.done; }));
    // The completion receives the redirect reply itself.
    EXPECT_EQ(std::dynamic_pointer_cast<ns::HTTPURLResponse>(stopped.response)->statusCode(), 302);
}

TEST_F(SDPURLSessionManagerTest, InvalidationIsAnnounced) {
    NotificationRecorder invalidated(SDPURLSessionDidInvalidateNotification);
    // Made without make(), so TearDown does not finish this manager a second time.
    auto manager = std::make_shared<SDPURLSessionManager>();
    // The session is held so its identity can be matched against the notification.
    auto session = manager->session();
    finish(manager);
    ASSERT_TRUE(spinUntil([&] { return invalidated.count() == 1; }));
    EXPECT_EQ(invalidated.countFor(session.get()), 1u);
    // A manager whose session is invalidated returns no task.
    EXPECT_FALSE(manager->dataTaskWithRequest(requestFor(server.url("/json")), nullptr));
}

TEST_F(SDPURLSessionManagerTest, CopiesAndArchivesKeepTheConfiguration) {
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    // Three non-default values that the archive and the copy must both keep.
    configuration.timeoutIntervalForRequest = 7;
    configuration.HTTPAdditionalHeaders.set("X-Kx", "1");
    configuration.maximumResponseLength = 1234;
    // Kept in managers so that TearDown finishes it.
    managers.push_back(std::make_shared<SDPURLSessionManager>(configuration));
    auto manager = managers.back();
    // The manager is archived as the root object and then decoded into a new manager.
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(manager)));
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPURLSessionManager>();
    auto copied = manager->copy();
    for (auto other : {decoded, copied}) {
        ASSERT_TRUE(other);
        // The decoded and copied managers have sessions too, so they are finished in TearDown.
        managers.push_back(other);
        EXPECT_DOUBLE_EQ(other->sessionConfiguration().timeoutIntervalForRequest, 7);
        EXPECT_EQ(other->sessionConfiguration().HTTPAdditionalHeaders["X-Kx"].string(), "1");
        EXPECT_EQ(other->sessionConfiguration().maximumResponseLength, 1234);
        // Each manager gets its own task description, so one manager's tasks are not announced as
        // another's.
        EXPECT_NE(other->taskDescriptionForSessionTasks(), manager->taskDescriptionForSessionTasks());
    }
    EXPECT_TRUE(manager->description().starts_with("<SDPURLSessionManager: 0x"));
}

// A challenge block set by the user answers in place of the security policy, at its level, with its
// own disposition and credential, whatever the challenge; without one, a challenge other than server
// trust gets the default handling.
TEST_F(SDPURLSessionManagerTest, AUserChallengeBlockAnswersInPlaceOfThePolicy) {
    using Disposition = ns::URLSessionAuthChallengeDisposition;
    const std::string host = "api.kx.example";
    // An untrusted identity, so without a user block the policy cancels the server-trust
    // challenge.
    auto unknown = testkit::TestCA::untrusted().issue({host});
    auto trust = sec::Trust::createWithCertificates(
        {sec::Certificate::createWithData(unknown->certificateDER())}, {sec::Policy::createBasicX509()});
    // Builds a challenge for the given authentication method, with a trust object only when one is
    // passed.
    auto challengeFor = [&](const char* method, std::shared_ptr<sec::Trust> serverTrust) {
        return std::make_shared<ns::URLAuthenticationChallenge>(
            ns::URLProtectionSpace(host, 443, "https", std::nullopt, method, std::move(serverTrust)), nullptr,
            0, nullptr, std::nullopt, nullptr);
    };
    const auto serverTrust = challengeFor(ns::URLAuthenticationMethodServerTrust, trust);
    const auto basic = challengeFor(ns::URLAuthenticationMethodHTTPBasic, nullptr);
    // The credential the user block hands out; each answer is compared with this one.
    const auto own =
        ns::URLCredential::credentialWithUser("player", "secret", ns::URLCredentialPersistence::ForSession);
    for (bool taskLevel : {false, true}) {
        SCOPED_TRACE(taskLevel ? "task" : "session");
        auto manager = make();
        auto ask = [&](const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
            return answerTo(*manager, taskLevel, challenge);
        };
        // Without a block a Basic challenge gets default handling and no credential, because only
        // server trust goes to the policy.
        EXPECT_EQ(ask(basic), std::pair(std::optional(Disposition::PerformDefaultHandling),
                                        std::shared_ptr<ns::URLCredential>()));
        EXPECT_EQ(ask(serverTrust).first, Disposition::CancelAuthenticationChallenge);

        // Counts block calls, to show the block itself produced each answer.
        int asked = 0;
        // Writes the credential through the out-parameter and returns the disposition; the manager
        // passes both on.
        auto useOwn = [&](std::shared_ptr<ns::URLCredential>* credential) {
            ++asked;
            *credential = own;
            return Disposition::UseCredential;
        };
        // The block is set only at the level under test. answerTo then reaches exactly that
        // level's entry point.
        if (taskLevel)
            manager->setTaskDidReceiveAuthenticationChallengeBlock(
                [&](const auto&, const auto&, const auto&, std::shared_ptr<ns::URLCredential>* c) {
                    return useOwn(c);
                });
        else
            manager->setSessionDidReceiveAuthenticationChallengeBlock(
                [&](const auto&, const auto&, std::shared_ptr<ns::URLCredential>* c) { return useOwn(c); });
        // The block answers the server-trust challenge the policy would have cancelled, and the
        // Basic one, alike.
        for (const auto& challenge : {serverTrust, basic})
            EXPECT_EQ(ask(challenge), std::pair(std::optional(Disposition::UseCredential), own));
        // Called once for each of the two challenges.
        EXPECT_EQ(asked, 2);
    }
}

// The optional callbacks stay with the session until their block is set.
TEST_F(SDPURLSessionManagerTest, OptionalCallbacksAreLeftToTheSessionUntilTheirBlockIsSet) {
    using Set = std::function<void(SDPURLSessionManager&)>;
    // Each case pairs a callback selector with the setter of the block that makes the manager
    // claim it.
    const std::pair<const char*, Set> cases[] = {
        {"URLSession:dataTask:willCacheResponse:completionHandler:",
         [](SDPURLSessionManager& m) {
             // Returns the proposed cached response unchanged; any block at all is enough to make
             // the manager answer.
             m.setDataTaskWillCacheResponseBlock([](auto&, auto&, auto& proposed) { return proposed; });
         }},
        {"URLSessionDidFinishEventsForBackgroundURLSession:",
         [](SDPURLSessionManager& m) { m.setDidFinishEventsForBackgroundURLSessionBlock([](auto&) {}); }},
    };
    for (const auto& [selector, set] : cases) {
        SCOPED_TRACE(selector);
        auto manager = make();
        // A fresh manager per case, so a block set in one case cannot make another selector
        // answer.
        EXPECT_FALSE(manager->respondsTo(selector));
        set(*manager);
        EXPECT_TRUE(manager->respondsTo(selector));
    }
}

// Every callback the session may make without a handler, or for which no block is set, passes.
TEST_F(SDPURLSessionManagerTest, CallbacksWithoutBlocksOrHandlersPass) {
    auto manager = make();
    const ns::URLRequest request = requestFor(server.url("/json"));
    using Call = std::function<void(SDPURLSessionManager&)>;
    // Each case calls one callback with null arguments and no block set.
    const std::pair<const char*, Call> cases[] = {
        {"invalid",
         [](SDPURLSessionManager& m) { m.URLSession_didBecomeInvalidWithError(nullptr, std::nullopt); }},
        {"background events",
         [](SDPURLSessionManager& m) { m.URLSessionDidFinishEventsForBackgroundURLSession(nullptr); }},
        {"redirection",
         [&](SDPURLSessionManager& m) {
             // The completion handler is null too; without a block the manager must not throw.
             m.URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
                 nullptr, nullptr, nullptr, request, nullptr);
         }},
        {"became a download",
         [](SDPURLSessionManager& m) {
             m.URLSession_dataTask_didBecomeDownloadTask(nullptr, nullptr, nullptr);
         }},
        {"download resumed",
         [](SDPURLSessionManager& m) {
             // The offset of 10 and total of 20 are arbitrary byte counts for a task that does not
             // exist.
             m.URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(nullptr, nullptr, 10, 20);
         }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        EXPECT_NO_THROW(call(*manager));
    }
    // Drains anything the calls posted to the main queue before the test ends.
    ns::RunLoop::runUntilIdle();
}

// What a block answers is what the session is told.
TEST_F(SDPURLSessionManagerTest, TheBlocksAnswersReachTheSession) {
    auto manager = make();
    // The block answers Cancel for any response.
    manager->setDataTaskDidReceiveResponseBlock(
        [](auto&, auto&, auto&) { return ns::URLSessionResponseDisposition::Cancel; });
    std::optional<ns::URLSessionResponseDisposition> disposition;
    // The manager passes the block's disposition to the completion handler during this call.
    manager->URLSession_dataTask_didReceiveResponse_completionHandler(
        nullptr, nullptr, nullptr, [&](ns::URLSessionResponseDisposition d) { disposition = d; });
    EXPECT_EQ(disposition, ns::URLSessionResponseDisposition::Cancel);

    // Two distinct cached responses, so the answer can be told apart from the proposal.
    auto proposed = std::make_shared<ns::CachedURLResponse>(nullptr, ns::dataFromString("proposed"));
    auto replaced = std::make_shared<ns::CachedURLResponse>(nullptr, ns::dataFromString("replaced"));
    manager->setDataTaskWillCacheResponseBlock([&](auto&, auto&, auto&) { return replaced; });
    bool answered = false;
    std::shared_ptr<ns::CachedURLResponse> cached;
    manager->URLSession_dataTask_willCacheResponse_completionHandler(
        nullptr, nullptr, proposed, [&](std::shared_ptr<ns::CachedURLResponse> c) {
            answered = true;
            cached = std::move(c);
        });
    EXPECT_TRUE(answered);
    // Compared by pointer: the session receives the very object the block returned.
    EXPECT_EQ(cached, replaced);
}

// A task nobody made through the manager, or none at all, has no progress objects.
TEST_F(SDPURLSessionManagerTest, ATaskWithoutADelegateHasNoProgress) {
    auto manager = make();
    auto plainSession =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    // Made by a plain session, so no delegate of the manager knows this task.
    std::shared_ptr<ns::URLSessionTask> foreign =
        plainSession->dataTaskWithRequest(requestFor(server.url("/json")));
    // A null task and the foreign task both give null progress objects.
    for (const auto& task : {std::shared_ptr<ns::URLSessionTask>(), foreign}) {
        SCOPED_TRACE(task ? "foreign task" : "no task");
        EXPECT_FALSE(manager->uploadProgressForTask(task));
        EXPECT_FALSE(manager->downloadProgressForTask(task));
    }
    plainSession->invalidateAndCancel();
}

// A manager whose session is invalid makes no tasks of any kind.
TEST_F(SDPURLSessionManagerTest, AnInvalidatedManagerMakesNoTasks) {
    // Not kept in managers: it is finished here, before any task is requested.
    auto manager = std::make_shared<SDPURLSessionManager>();
    finish(manager);
    const std::string file = home() + "/upload.bin";
    // Writes a real file, so the file-upload case cannot fail just for lack of a source file.
    std::ofstream(file) << "upload";
    const ns::URLRequest request = requestFor(server.url("/echo"));
    using Make = std::function<std::shared_ptr<ns::URLSessionTask>()>;
    const std::pair<const char*, Make> cases[] = {
        {"upload from a file",
         [&] {
             return manager->uploadTaskWithRequest(request, ns::URL::fileURLWithPath(file), nullptr, nullptr);
         }},
        {"upload from data",
         [&] { return manager->uploadTaskWithRequest(request, ns::dataFromString("u"), nullptr, nullptr); }},
        {"streamed upload",
         [&] { return manager->uploadTaskWithStreamedRequest(request, nullptr, nullptr); }},
        {"download", [&] { return manager->downloadTaskWithRequest(request, nullptr, nullptr, nullptr); }},
        {"download from resume data",
         [&] {
             // Bytes that are not resume data; the call still has to return null on an invalid
             // session.
             return manager->downloadTaskWithResumeData(ns::dataFromString("not resume data"), nullptr,
                                                        nullptr, nullptr);
         }},
    };
    for (const auto& [what, makeTask] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(makeTask());
    }
}

// A task whose description its caller changed is no longer the manager's to announce.
TEST_F(SDPURLSessionManagerTest, ATaskRenamedByItsCallerIsNotAnnounced) {
    NotificationRecorder resumed(SDPNetworkingTaskDidResumeNotification);
    NotificationRecorder suspended(SDPNetworkingTaskDidSuspendNotification);
    auto manager = make();
    // Holding /json gives time to suspend and resume while the request is in flight.
    server.setFaults(testkit::Faults::holding("/json"));
    Outcome outcome;
    auto task = manager->dataTaskWithRequest(requestFor(server.url("/json")), outcome.handler());
    // Changed before resume, so the task never carries the manager's description while it runs.
    task->setTaskDescription("the caller's own");
    task->resume();
    // Waits until the server has the request, so suspend acts on a task that is running.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    task->suspend();
    task->resume();
    server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    ns::RunLoop::runUntilIdle();
    // Neither the resume nor the suspend is announced for the renamed task.
    EXPECT_EQ(resumed.countFor(task.get()), 0u);
    EXPECT_EQ(suspended.countFor(task.get()), 0u);
}

// Invalidating lets a running task finish, or cancels it.
TEST_F(SDPURLSessionManagerTest, InvalidatingLetsRunningTasksFinishOrCancelsThem) {
    // Each request is held until the test releases it after invalidating.
    server.setFaults(testkit::Faults::holding("/json"));
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelling" : "letting finish");
        // Not made through make(): the test invalidates this manager itself.
        auto manager = std::make_shared<SDPURLSessionManager>();
        // Held through a shared pointer and captured by value, so the block the manager keeps
        // refers to no stack variable.
        auto invalid = std::make_shared<std::atomic<bool>>(false);
        manager->setSessionDidBecomeInvalidBlock([invalid](auto&, auto&) { *invalid = true; });
        Outcome outcome;
        const std::size_t arrived = server.requestCount();
        manager->dataTaskWithRequest(requestFor(server.url("/json")), outcome.handler())->resume();
        // Waits for the server to receive the request, so the task is running when the session is
        // invalidated.
        ASSERT_TRUE(spinUntil([&] { return server.requestCount() > arrived; }));
        // true cancels the running task; false lets it finish before the session becomes invalid.
        manager->invalidateSessionCancelingTasks(cancel);
        ns::RunLoop::runUntilIdle();
        // Releasing the held request lets the uncancelled task receive its reply.
        server.releaseHeld();
        // Waits both for the completion and for the invalid block, which the session calls after
        // its tasks are done.
        ASSERT_TRUE(spinUntil([&] { return outcome.done && invalid->load(); }));
        if (cancel) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, ns::URLErrorCancelled);
        } else {
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(outcome.object["n"].intValue(), 3);
        }
        // Clears the block so it holds nothing past this pass of the loop.
        manager->setSessionDidBecomeInvalidBlock(nullptr);
    }
}

// Only a multipart body can be made again for a redirected upload; a block answers for any other.
TEST_F(SDPURLSessionManagerTest, ANewBodyStreamOnlyForMultipartBodies) {
    auto manager = make();
    auto plainSession =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    // A multipart POST; its body stream is built from form data the manager can build again.
    auto multipartRequest = SDPHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", server.url("/echo"), ns::Value::dictionary({{"k", "v"}}), nullptr, nullptr);
    ASSERT_TRUE(multipartRequest);
    ns::URLRequest plainRequest = requestFor(server.url("/echo"));
    plainRequest.setHTTPMethod("POST");
    // A plain body stream that cannot be rebuilt.
    plainRequest.setHTTPBodyStream(ns::InputStream::inputStreamWithData(ns::dataFromString("plain")));
    // Returns empty if the manager never answered, and a null stream if it answered with none.
    auto ask = [&](const ns::URLRequest& request) {
        auto task = plainSession->uploadTaskWithStreamedRequest(request);
        std::optional<std::shared_ptr<ns::InputStream>> answer;
        manager->URLSession_task_needNewBodyStream(
            plainSession, task, [&](std::shared_ptr<ns::InputStream> s) { answer = std::move(s); });
        return answer;
    };
    auto multipart = ask(*multipartRequest);
    ASSERT_TRUE(multipart);
    ASSERT_TRUE(*multipart);
    // A new stream, not the request's spent one.
    EXPECT_NE(*multipart, multipartRequest->HTTPBodyStream());
    auto plain = ask(plainRequest);
    ASSERT_TRUE(plain);
    // The plain request gets an answer, but that answer is a null stream.
    EXPECT_FALSE(*plain);
    plainSession->invalidateAndCancel();
}

// The send block learns an unknown upload size from the request's Content-Length, when it has one.
TEST_F(SDPURLSessionManagerTest, AnUnknownUploadSizeComesFromTheContentLength) {
    auto manager = make();
    auto plainSession =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    std::int64_t seen = 0;
    manager->setTaskDidSendBodyDataBlock(
        [&](auto&, auto&, std::int64_t, std::int64_t, std::int64_t expected) { seen = expected; });
    // Cases: an unknown size with a Content-Length of 1234 gives 1234; a known size of 50 is kept
    // whatever the header says; with no header an unknown size stays unknown.
    const struct {
        std::optional<std::string> contentLength;
        std::int64_t reported;
        std::int64_t expected;
    } cases[] = {
        {"1234", ns::URLSessionTransferSizeUnknown, 1234},
        {"1234", 50, 50},
        {std::nullopt, ns::URLSessionTransferSizeUnknown, ns::URLSessionTransferSizeUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentLength.value_or("none") + " " + std::to_string(c.reported));
        ns::URLRequest request = requestFor(server.url("/echo"));
        request.setHTTPMethod("POST");
        if (c.contentLength) request.setValue(*c.contentLength, "Content-Length");
        auto task = plainSession->uploadTaskWithStreamedRequest(request);
        // Reset before each call, so a stale value cannot satisfy the check.
        seen = 0;
        // 10 bytes sent so far out of 10; the last argument is the size the session reports.
        manager->URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(plainSession, task,
                                                                                         10, 10, c.reported);
        EXPECT_EQ(seen, c.expected);
    }
    plainSession->invalidateAndCancel();
}

// A data task that becomes a download keeps its delegate, under the download task.
TEST_F(SDPURLSessionManagerTest, ADataTaskTurnedDownloadKeepsItsDelegate) {
    auto manager = make();
    auto dataTask = manager->dataTaskWithRequest(requestFor(server.url("/json")), nullptr);
    // A data task made through the manager already has a delegate and its progress object.
    auto progress = manager->downloadProgressForTask(dataTask);
    ASSERT_TRUE(progress);
    // A download task of the same session that the manager has not taken on yet.
    auto downloadTask = manager->session()->downloadTaskWithRequest(requestFor(server.url("/json")));
    ASSERT_FALSE(manager->downloadProgressForTask(downloadTask));
    // Called as the session would call it when the data task turns into a download.
    manager->URLSession_dataTask_didBecomeDownloadTask(manager->session(), dataTask, downloadTask);
    // The same progress object now belongs to the download task.
    EXPECT_EQ(manager->downloadProgressForTask(downloadTask), progress);
    // The data task no longer has a delegate.
    EXPECT_FALSE(manager->downloadProgressForTask(dataTask));
    // Neither task was resumed; cancelling them leaves nothing running.
    dataTask->cancel();
    downloadTask->cancel();
}

// The manager-wide destination block places every download: the completion names the moved file; a
// block that declines leaves the file to the session.
TEST_F(SDPURLSessionManagerTest, TheManagerWideDestinationBlockPlacesDownloads) {
    for (bool declines : {false, true}) {
        SCOPED_TRACE(declines ? "declining" : "placing");
        auto manager = make();
        const std::string destination = home() + (declines ? "/declined.json" : "/placed.json");
        // Set per manager. The per-task destination is null below, so this block decides where the
        // file goes.
        manager->setDownloadTaskDidFinishDownloadingBlock([&](auto&, auto&, auto&) -> std::optional<ns::URL> {
            if (declines) return std::nullopt;
            return ns::URL::fileURLWithPath(destination);
        });
        Outcome outcome;
        // No per-task destination block, so only the manager-wide block can place the file.
        manager->downloadTaskWithRequest(requestFor(server.url("/json")), nullptr, nullptr, outcome.handler())
            ->resume();
        ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
        EXPECT_FALSE(outcome.error);
        auto url = outcome.object.objectAs<ns::URL>();
        // A declined download completes without a URL, and the session keeps the file.
        EXPECT_EQ(static_cast<bool>(url), !declines);
        if (url) EXPECT_EQ(url->path(), destination);
        EXPECT_EQ(ns::FileManager::defaultManager().fileExistsAtPath(destination), !declines);
    }
}

// A download without a delegate is moved by the manager-wide block too; a move that fails is announced.
TEST_F(SDPURLSessionManagerTest, ADownloadWithoutADelegateIsMovedOrItsFailureAnnounced) {
    NotificationRecorder failed(SDPURLSessionDownloadTaskDidFailToMoveFileNotification);
    auto manager = make();
    auto plainSession =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    const struct {
        const char* destination;
        bool moved;
    } cases[] = {{"/moved.bin", true}, {"/no/such/folder/moved.bin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::string location = home() + "/downloaded.tmp";
        // The location handed to the delegate method is a file written here, so there is something
        // to move.
        std::ofstream(location) << "bytes";
        const std::string destination = home() + c.destination;
        // The manager-wide block runs because the plain session's task has no delegate of the
        // manager's.
        manager->setDownloadTaskDidFinishDownloadingBlock([&](auto&, auto&, auto&) -> std::optional<ns::URL> {
            return ns::URL::fileURLWithPath(destination);
        });
        auto task = plainSession->downloadTaskWithRequest(requestFor(server.url("/json")));
        // A direct call with a task the manager never made.
        manager->URLSession_downloadTask_didFinishDownloadingToURL(plainSession, task,
                                                                   ns::URL::fileURLWithPath(location));
        // Drains the main queue, so the failure notification is recorded before it is counted.
        ns::RunLoop::runUntilIdle();
        EXPECT_EQ(ns::FileManager::defaultManager().fileExistsAtPath(destination), c.moved);
        EXPECT_EQ(failed.countFor(task.get()), c.moved ? 0u : 1u);
        // Removes the file left behind when the move failed, before the next case writes it again.
        std::filesystem::remove(location);
    }
    plainSession->invalidateAndCancel();
}

// The description names the delegate queue by its name, or by its address when it has none.
TEST_F(SDPURLSessionManagerTest, TheDescriptionNamesTheDelegateQueue) {
    auto manager = make();
    // A queue without a name is described by its address.
    EXPECT_NE(manager->description().find("{name = 'NSOperationQueue 0x"), std::string::npos)
        << manager->description();
    // Once the queue has a name, the description shows that name in place of the address.
    manager->operationQueue()->setName("kx.delegate.queue");
    EXPECT_NE(manager->description().find("{name = 'kx.delegate.queue'}"), std::string::npos)
        << manager->description();
}

// An archive keeps a background identifier; an older archive with no configuration, or with one
// that has no response bound, gives the defaults for what it lacks.
TEST_F(SDPURLSessionManagerTest, ArchivesKeepWhatTheConfigurationHadAndDefaultTheRest) {
    // Round-trips an object through the keyed archiver and reads the result back as a manager.
    auto archived = [](const std::shared_ptr<ns::Object>& object) {
        return ns::KeyedUnarchiver::unarchiveObjectWithData(
                   ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(object)))
            .objectAs<SDPURLSessionManager>();
    };
    // One background configuration with an identifier and one default configuration with none.
    for (const auto& configuration :
         {ns::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier("kx.background"),
          ns::URLSessionConfiguration::defaultSessionConfiguration()}) {
        SCOPED_TRACE(configuration.identifier.value_or("default"));
        managers.push_back(std::make_shared<SDPURLSessionManager>(configuration));
        auto original = managers.back();
        auto decoded = archived(original);
        ASSERT_TRUE(decoded);
        managers.push_back(decoded);
        // The background identifier survives the archive; the default configuration stays without
        // one.
        EXPECT_EQ(decoded->sessionConfiguration().identifier, configuration.identifier);
        EXPECT_EQ(decoded->sessionConfiguration().maximumResponseLength,
                  original->sessionConfiguration().maximumResponseLength);
    }

    // Archives written by hand, as an older version wrote them.
    struct Older : ns::Coding {
        // Encodes under the manager's class name, so the unarchiver decodes it as a manager.
        explicit Older(ns::Value configuration) : configuration(std::move(configuration)) {}
        std::string className() const override { return "SDPURLSessionManager"; }
        void encodeWithCoder(ns::Coder& coder) const override {
            // A nil configuration writes no key at all, which gives the "no configuration" case.
            if (!configuration.isNil()) coder.encodeObject(configuration, "sessionConfiguration");
        }
        ns::Value configuration;
    };
    // The defaults are read from a fresh manager, which also goes to TearDown.
    const auto defaults = make()->sessionConfiguration();
    // Each case pairs an archive with the request timeout its decoded manager should have.
    const struct {
        const char* what;
        ns::Value configuration;
        double timeout;
    } cases[] = {
        {"no configuration", ns::Value(), defaults.timeoutIntervalForRequest},
        {"no bound",
         ns::Value::dictionary({{"timeoutIntervalForRequest", 7}, {"HTTPShouldSetCookies", true}}), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = archived(std::make_shared<Older>(c.configuration));
        ASSERT_TRUE(decoded);
        managers.push_back(decoded);
        // The timeout is taken from the archive when it has one, and defaults otherwise.
        EXPECT_DOUBLE_EQ(decoded->sessionConfiguration().timeoutIntervalForRequest, c.timeout);
        // Neither archive has a response bound, so the decoded manager has the default one.
        EXPECT_EQ(decoded->sessionConfiguration().maximumResponseLength, defaults.maximumResponseLength);
        // Neither archive names a background identifier, so the decoded configuration has none.
        EXPECT_FALSE(decoded->sessionConfiguration().identifier);
    }
}
