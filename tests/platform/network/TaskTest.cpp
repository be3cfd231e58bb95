#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/Stream.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

using namespace ns;
using testkit::Reply;
using testkit::requestFor;
using testkit::StandInServer;

namespace {

// Records callbacks into fields instead of asserting inside them, so each test can check the
// results after the run loop returns. Whether a data task turns into a download is decided by
// becomeDownload.
class StreamDelegate : public URLSessionDataDelegate, public URLSessionDownloadDelegate {
public:
    // Counts needNewBodyStream calls: a streamed upload hit by a 307 expects 1, and a file upload
    // expects 0.
    int streamsAsked = 0;
    std::shared_ptr<URLSessionDownloadTask> becameDownload;
    std::optional<std::string> downloaded;
    std::optional<URL> location;
    // The outer optional stays empty until completion, and the inner one holds the error, which is
    // empty on success. `EXPECT_FALSE(*completed)` therefore means "finished without error". Tests
    // reset it before starting another task so that waitForCompletion waits for the new one.
    std::optional<std::optional<Error>> completed;
    // Each resume callback appends one (offset, expected total) pair. An offset of 0 means the
    // file was started again.
    std::vector<std::pair<std::int64_t, std::int64_t>> resumedAt;
    bool becomeDownload = false;

    void URLSession_task_needNewBodyStream(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        std::function<void(std::shared_ptr<InputStream>)> completion) override {
        ++streamsAsked;
        // Hands over the same bytes as the original body, so the resent request carries an
        // identical body; the test checks that both logged bodies match.
        completion(InputStream::inputStreamWithData(dataFromString("streamed body")));
    }
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<URLResponse>&,
        std::function<void(URLSessionResponseDisposition)> completion) override {
        // Allow keeps the data task. BecomeDownload makes the session call didBecomeDownloadTask
        // and then deliver the body as a file.
        completion(becomeDownload ? URLSessionResponseDisposition::BecomeDownload
                                  : URLSessionResponseDisposition::Allow);
    }
    void URLSession_dataTask_didBecomeDownloadTask(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<URLSessionDownloadTask>& download) override {
        becameDownload = download;
    }
    void URLSession_downloadTask_didFinishDownloadingToURL(const std::shared_ptr<URLSession>&,
                                                           const std::shared_ptr<URLSessionDownloadTask>&,
                                                           const URL& location) override {
        // The file is read here because it no longer exists once the task ends (see
        // AFinishedDownloadLeavesNoFileBehind). The location is kept only so that its removal can
        // be checked.
        std::ifstream in(location.path(), std::ios::binary);
        downloaded = std::string(std::istreambuf_iterator<char>(in), {});
        this->location = location;
    }
    void URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&,
        std::int64_t offset, std::int64_t total) override {
        resumedAt.emplace_back(offset, total);
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        // Assigning even an empty error fills the outer optional, which is how completion is
        // detected.
        completed = error;
    }
};

struct Fixture {
    std::shared_ptr<StreamDelegate> delegate = std::make_shared<StreamDelegate>();
    // delegate is declared first, so it is already built when the session is created from it.
    std::shared_ptr<URLSession> session = URLSession::sessionWithConfiguration(
        URLSessionConfiguration::ephemeralSessionConfiguration(), delegate, OperationQueue::mainQueue());
    // Cancels any task still running when the fixture leaves scope, including tasks of a test that
    // stopped early.
    ~Fixture() { session->invalidateAndCancel(); }
    void waitForCompletion() {
        // A timeout records a fatal failure but returns only from this helper; the calling test
        // carries on.
        ASSERT_TRUE(RunLoop::runUntil([&] { return delegate->completed.has_value(); }, testkit::kLongWait));
    }
};

}  // namespace

// A 307 keeps both the method and the body. A stream cannot be rewound, so the session asks the
// delegate exactly once for a fresh stream and sends the request again.
TEST(URLSessionTask, StreamedUploadsAskForANewStreamOnA307) {
    StandInServer server;
    server.post("/first", [](auto&) { return Reply::redirect("/second", 307); });
    server.post("/second", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    Fixture f;
    URLRequest request = requestFor(server.url("/first"));
    request.setHTTPMethod("POST");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("streamed body")));
    f.session->uploadTaskWithStreamedRequest(request)->resume();
    f.waitForCompletion();
    EXPECT_FALSE(*f.delegate->completed);
    EXPECT_EQ(f.delegate->streamsAsked, 1);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, "streamed body");
    EXPECT_EQ(log[1].body, "streamed body");
    // Neither request sets a Content-Length and a stream's length is unknown, so the resent body
    // goes out chunked.
    EXPECT_EQ(log[1].header("Transfer-Encoding"), "chunked");
}

// A task delegate that keeps the default stream method, or whose own method gives a stream while it
// says it lacks the method.
class NoStreamDelegate : public URLSessionTaskDelegate {
public:
    // With lacks_ true, respondsTo denies the stream method while the override still supplies a
    // stream. With false, the call goes to the base class's default.
    explicit NoStreamDelegate(bool saysItLacksTheMethod) : lacks_(saysItLacksTheMethod) {}
    bool respondsTo(std::string_view selector) const override {
        // Only the stream selector is denied; every other selector reports true.
        return !(lacks_ && selector == "URLSession:task:needNewBodyStream:");
    }
    void URLSession_task_needNewBodyStream(
        const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
        std::function<void(std::shared_ptr<InputStream>)> completion) override {
        // If the session called this despite the denial, the upload would reach /second with "not
        // asked"; the test's log check would catch that.
        if (lacks_) return completion(InputStream::inputStreamWithData(dataFromString("not asked")));
        // The base default supplies no stream, so the upload must end rather than follow the
        // redirect.
        URLSessionTaskDelegate::URLSession_task_needNewBodyStream(session, task, std::move(completion));
    }

private:
    bool lacks_;
};

// Without a new stream from its delegate, a streamed upload ends on a 307 instead of sending the
// request again without its body.
TEST(URLSessionTask, AStreamedUploadWithoutANewStreamEndsOnA307) {
    StandInServer server;
    server.post("/first", [](auto&) { return Reply::redirect("/second", 307); });
    server.post("/second", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    // Three ways of having no stream to give: the default method, a method the delegate denies,
    // and a session delegate with no task methods at all.
    const std::vector<std::pair<const char*, std::shared_ptr<URLSessionDelegate>>> delegates{
        {"the default method", std::make_shared<NoStreamDelegate>(false)},
        {"a method it says it lacks", std::make_shared<NoStreamDelegate>(true)},
        {"no task delegate", std::make_shared<URLSessionDelegate>()},
    };
    for (const auto& [name, delegate] : delegates) {
        // A new session is built per delegate because a session's delegate is fixed when the
        // session is created.
        auto session = URLSession::sessionWithConfiguration(
            URLSessionConfiguration::ephemeralSessionConfiguration(), delegate, OperationQueue::mainQueue());
        URLRequest request = requestFor(server.url("/first"));
        request.setHTTPMethod("POST");
        request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("streamed body")));
        auto task = session->uploadTaskWithStreamedRequest(request);
        task->resume();
        // Waits on the task's state because none of these delegates records completion.
        ASSERT_TRUE(RunLoop::runUntil([&] { return task->state() == URLSessionTaskState::Completed; },
                                      testkit::kLongWait))
            << name;
        session->invalidateAndCancel();
        ASSERT_TRUE(task->error()) << name;
        // Every variant ends with this same code once the 307 arrives.
        EXPECT_EQ(task->error()->code, URLErrorRequestBodyStreamExhausted) << name;
    }
    auto log = server.requests();
    // One logged request per delegate, and all of them to /first, shows that no redirect was
    // followed.
    EXPECT_EQ(log.size(), delegates.size()) << "only the first request of each upload was sent";
    for (const auto& request : log) EXPECT_EQ(request.path, "/first");
}

// Implements the methods a load would call, each in a way that would show or change the load, yet
// says it lacks every one of them.
class DisownedMethodsDelegate : public URLSessionDataDelegate, public URLSessionDownloadDelegate {
public:
    // Any call to a denied method bumps this counter; the test expects it to stay 0 across every
    // load.
    std::atomic<int> calls{0};
    bool respondsTo(std::string_view selector) const override {
        // These are the six selectors the loads below would reach: redirect, auth challenge,
        // upload progress, response, data and download finish. Any other selector reports true.
        for (std::string_view disowned : {
                 "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:",
                 "URLSession:task:didReceiveChallenge:completionHandler:",
                 "URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:",
                 "URLSession:dataTask:didReceiveResponse:completionHandler:",
                 "URLSession:dataTask:didReceiveData:",
                 "URLSession:downloadTask:didFinishDownloadingToURL:",
             })
            if (selector == disowned) return false;
        return true;
    }
    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<HTTPURLResponse>&, const URLRequest&,
        std::function<void(std::optional<URLRequest>)> completion) override {
        ++calls;
        // A nil request would refuse the redirect and leave /moved at its 3xx, so a call here
        // would change the expected status.
        completion(std::nullopt);
    }
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>&,
        URLSessionChallengeCompletionHandler completion) override {
        ++calls;
        // Cancelling the challenge would end the /private load with an error instead of its 401
        // answer.
        completion(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
    }
    void URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&, std::int64_t,
        std::int64_t, std::int64_t) override {
        ++calls;
    }
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<URLResponse>&,
        std::function<void(URLSessionResponseDisposition)> completion) override {
        ++calls;
        // Cancel would end the data task with an error instead of a response and status.
        completion(URLSessionResponseDisposition::Cancel);
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data&) override {
        ++calls;
    }
    void URLSession_downloadTask_didFinishDownloadingToURL(const std::shared_ptr<URLSession>&,
                                                           const std::shared_ptr<URLSessionDownloadTask>&,
                                                           const URL&) override {
        ++calls;
    }
};

// The methods a session's delegate lacks, by its kind or by its own word, are not called: every kind
// of load takes its default path instead.
TEST(URLSessionTask, LoadsTakeTheDefaultPathForWhatTheDelegateLacks) {
    StandInServer server;
    server.get("/moved", [](auto&) { return Reply::redirect("/text"); });
    server.get("/text", [](auto&) { return Reply::text("text"); });
    server.post("/upload", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    // The 401 with a Basic challenge drives the challenge path. By default the 401 reaches the
    // task as its response, with no error.
    server.get("/private",
               [](auto&) { return Reply::text("no", 401).header("WWW-Authenticate", "Basic realm=\"kx\""); });
    auto disowning = std::make_shared<DisownedMethodsDelegate>();
    const std::vector<std::pair<const char*, std::shared_ptr<URLSessionDelegate>>> delegates{
        {"a plain session delegate", std::make_shared<URLSessionDelegate>()},
        {"a task delegate only", std::make_shared<URLSessionTaskDelegate>()},
        {"a delegate that disowns its methods", disowning},
    };
    for (const auto& [name, delegate] : delegates) {
        SCOPED_TRACE(name);
        auto session = URLSession::sessionWithConfiguration(
            URLSessionConfiguration::ephemeralSessionConfiguration(), delegate, OperationQueue::mainQueue());
        URLRequest upload = requestFor(server.url("/upload"));
        upload.setHTTPMethod("POST");
        // Each task is paired with the final status its response should carry. /moved expects 200
        // because the default path follows the redirect to /text.
        const std::vector<std::pair<std::shared_ptr<URLSessionTask>, long>> tasks{
            {session->dataTaskWithRequest(requestFor(server.url("/moved"))), 200},
            {session->dataTaskWithRequest(requestFor(server.url("/private"))), 401},
            {session->uploadTaskWithRequest_fromData(upload, dataFromString("body")), 200},
            {session->downloadTaskWithRequest(requestFor(server.url("/text"))), 200},
        };
        for (const auto& [task, status] : tasks) {
            task->resume();
            ASSERT_TRUE(RunLoop::runUntil([&] { return task->state() == URLSessionTaskState::Completed; },
                                          testkit::kLongWait));
            // gtest builds the streamed message only when the expectation fails, so error() is
            // non-empty whenever ->code is read.
            EXPECT_FALSE(task->error()) << task->error()->code;
            auto http = std::dynamic_pointer_cast<HTTPURLResponse>(task->response());
            ASSERT_TRUE(http);
            // The path identifies the failing task; for /moved it is already /text after the
            // redirect.
            EXPECT_EQ(http->statusCode(), status) << http->URL()->path();
        }
        session->invalidateAndCancel();
    }
    // This is checked once after all three sessions. Only the denying delegate counts, and its
    // count must stay 0.
    EXPECT_EQ(disowning->calls, 0);
}

// A task answers the request it is on: its own before it starts, the redirected one after.
TEST(URLSessionTask, TheCurrentRequestFollowsTheRedirects) {
    StandInServer server;
    server.get("/moved", [](auto&) { return Reply::redirect("/landing"); });
    server.get("/landing", [](auto&) { return Reply::text("landed"); });
    Fixture f;
    auto task = f.session->dataTaskWithRequest(requestFor(server.url("/moved")));
    // Before resume, currentRequest is the request the task was made with.
    ASSERT_TRUE(task->currentRequest());
    EXPECT_EQ(task->currentRequest()->URL()->path(), "/moved");
    task->resume();
    f.waitForCompletion();
    ASSERT_TRUE(task->currentRequest());
    EXPECT_EQ(task->currentRequest()->URL()->path(), "/landing");
    // originalRequest keeps the first path even though currentRequest has moved on.
    EXPECT_EQ(task->originalRequest()->URL()->path(), "/moved");
}

TEST(URLSessionTask, ADataTaskCanBecomeADownload) {
    StandInServer server;
    server.get("/doc", [](auto&) { return Reply::text("document"); });
    Fixture f;
    // The response handler answers BecomeDownload, so the session hands the delegate a download
    // task and the body arrives as a file.
    f.delegate->becomeDownload = true;
    f.session->dataTaskWithRequest(requestFor(server.url("/doc")))->resume();
    f.waitForCompletion();
    ASSERT_TRUE(f.delegate->becameDownload);
    EXPECT_EQ(f.delegate->downloaded, "document");
}

TEST(URLSessionTask, DownloadsResumeWhereTheyStopped) {
    // 6 MiB, so the gate at 1 MiB leaves plenty still unsent when the cancel arrives.
    constexpr std::size_t kSize = 6 * 1024 * 1024;
    std::string body(kSize, '\0');
    // The repeating 'a'..'z' pattern makes each byte depend on its offset (i = 27 gives 'b'). A
    // resume joined at the wrong offset therefore produces a different string.
    for (std::size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>('a' + i % 26);
    StandInServer server;
    // The first answer stops after its first megabyte until the test has cancelled, so the cancel
    // always lands mid-download.
    std::mutex gate;
    std::condition_variable gateOpened;
    bool cancelled = false;
    // The kit's server cuts the asked range out of a full answer itself.
    server.get("/big", [&](const testkit::RecordedRequest& r) {
        // Only a Range request whose If-Range matches the ETag gets a partial 206. Anything else
        // gets the whole body with 200.
        bool ranged = r.header("Range") && r.header("If-Range") == "\"v1\"";
        Reply reply;
        reply.status = ranged ? 206 : 200;
        reply.contentType = "application/octet-stream";
        reply.headers = {{"ETag", "\"v1\""}};
        reply.streamLength = kSize;
        reply.stream = [&, ranged](std::size_t offset, std::size_t length) {
            // Only the unranged first answer blocks, and only from its first mebibyte on; the
            // resumed ranged answer streams freely. The 60-second cap keeps the server thread from
            // waiting forever if the test fails before cancelling.
            if (!ranged && offset >= 1024 * 1024) {
                std::unique_lock lock(gate);
                gateOpened.wait_for(lock, std::chrono::seconds(60), [&] { return cancelled; });
            }
            // substr clamps at the end of the body, so a final chunk that reaches past kSize comes
            // back short.
            return body.substr(offset, length);
        };
        return reply;
    });
    Fixture f;
    auto task = f.session->downloadTaskWithRequest(requestFor(server.url("/big")));
    task->resume();
    // Waits until bytes have arrived, so the cancel finds data already written and can produce
    // resume data.
    ASSERT_TRUE(RunLoop::runUntil([&] { return task->countOfBytesReceived() > 0; }, testkit::kLongWait));
    std::optional<Data> resumeData;
    std::atomic<bool> answered{false};
    // The handler sets `answered` so that its call can be awaited separately from the delegate's
    // completion, since the order between the two is not assumed.
    task->cancelByProducingResumeData([&](std::optional<Data> d) {
        resumeData = d;
        answered = true;
    });
    {
        std::lock_guard lock(gate);
        // The flag is set under the mutex before notifying, so the server's wait predicate cannot
        // miss it.
        cancelled = true;
    }
    gateOpened.notify_all();
    f.waitForCompletion();
    ASSERT_TRUE(RunLoop::runUntil([&] { return answered.load(); }, testkit::kLongWait));
    ASSERT_TRUE(resumeData);
    ASSERT_TRUE(*f.delegate->completed);
    EXPECT_EQ((*f.delegate->completed)->code, URLErrorCancelled);
    // The cancelled error also carries the resume data in its userInfo.
    EXPECT_TRUE((*f.delegate->completed)->userInfo.contains(URLSessionDownloadTaskResumeData));

    // Cleared so that waitForCompletion waits for the resumed task rather than returning at once.
    f.delegate->completed.reset();
    f.session->downloadTaskWithResumeData(*resumeData)->resume();
    f.waitForCompletion();
    EXPECT_FALSE(*f.delegate->completed);
    ASSERT_EQ(f.delegate->resumedAt.size(), 1u);
    // A positive offset shows the download went on instead of restarting, and the total is the
    // whole body size.
    EXPECT_GT(f.delegate->resumedAt[0].first, 0);
    EXPECT_EQ(f.delegate->resumedAt[0].second, static_cast<std::int64_t>(kSize));
    // The comparison sits inside EXPECT_TRUE so a failure does not print two 6 MiB strings.
    EXPECT_TRUE(f.delegate->downloaded == body);
    // The resumed request sent the ETag from the first answer as its If-Range.
    EXPECT_EQ(server.lastRequest()->header("If-Range"), "\"v1\"");

    // Resume data that names nothing usable gives a task that fails.
    f.delegate->completed.reset();
    // An empty JSON object has none of the url, path and offset fields that resume data holds.
    f.session->downloadTaskWithResumeData(dataFromString("{}"))->resume();
    f.waitForCompletion();
    ASSERT_TRUE(*f.delegate->completed);
    EXPECT_EQ((*f.delegate->completed)->code, URLErrorCannotOpenFile);
}

TEST(URLSessionTask, ByteCountsAreObservableAndTasksListed) {
    StandInServer server;
    server.get("/b", [](auto&) { return Reply::text(std::string(1000, 'b')); });
    server.get("/hold", [](auto&) { return Reply::text("held"); });
    // Only the /hold path gets the delayed fault; its task is never resumed here.
    server.setFaults(testkit::Faults::delayed(30, "/hold"));
    Fixture f;
    auto task = f.session->dataTaskWithRequest(requestFor(server.url("/b")));
    std::vector<long long> received;
    std::vector<long> states;
    // Each observer records the new value only, in the order the notifications arrive.
    task->addObserver("countOfBytesReceived",
                      [&](const Value&, const Value& now) { received.push_back(now.longLongValue()); });
    task->addObserver("state", [&](const Value&, const Value& now) { states.push_back(now.integerValue()); });
    auto held = f.session->dataTaskWithRequest(requestFor(server.url("/hold")));
    std::size_t listed = 0;
    // Asked before either task is resumed, so both created tasks are listed.
    f.session->getTasksWithCompletionHandler([&](auto data, auto upload, auto download) {
        listed = data.size() + upload.size() + download.size();
    });
    task->resume();
    f.waitForCompletion();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), 1000);
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), 1000);
    // Only Running and Completed are seen, because the observer is added after creation and no
    // other state change happens.
    EXPECT_EQ(states, (std::vector<long>{static_cast<long>(URLSessionTaskState::Running),
                                         static_cast<long>(URLSessionTaskState::Completed)}));
    EXPECT_EQ(listed, 2u);
    // Identifiers are handed out in creation order within the session: task was made just before
    // held.
    EXPECT_EQ(task->taskIdentifier() + 1, held->taskIdentifier());
    auto progress = task->progress();
    EXPECT_EQ(progress->completedUnitCount(), 1000);
    // progress() returns the same object each time, and its completed count follows the received
    // bytes.
    EXPECT_EQ(task->progress(), progress) << "a task has one progress";
}

// An upload task is a data task too, and is listed only among the uploads.
TEST(URLSessionTask, TasksAreListedByTheirKind) {
    StandInServer server;
    Fixture f;
    auto data = f.session->dataTaskWithRequest(requestFor(server.url("/data")));
    auto upload =
        f.session->uploadTaskWithRequest_fromData(requestFor(server.url("/up")), dataFromString("body"));
    auto download = f.session->downloadTaskWithRequest(requestFor(server.url("/down")));
    std::optional<std::tuple<std::vector<std::shared_ptr<URLSessionDataTask>>,
                             std::vector<std::shared_ptr<URLSessionUploadTask>>,
                             std::vector<std::shared_ptr<URLSessionDownloadTask>>>>
        listed;
    f.session->getTasksWithCompletionHandler(
        [&](auto data, auto upload, auto download) { listed.emplace(data, upload, download); });
    // None of the tasks is resumed, so no server answers are needed and the short wait is enough.
    ASSERT_TRUE(RunLoop::runUntil([&] { return listed.has_value(); }, testkit::kWait));
    const auto& [dataTasks, uploadTasks, downloadTasks] = *listed;
    // The upload task, though a data task too, does not appear in the data list.
    EXPECT_EQ(dataTasks, (std::vector<std::shared_ptr<URLSessionDataTask>>{data}));
    EXPECT_EQ(uploadTasks, (std::vector<std::shared_ptr<URLSessionUploadTask>>{upload}));
    EXPECT_EQ(downloadTasks, (std::vector<std::shared_ptr<URLSessionDownloadTask>>{download}));
}

TEST(URLSessionTask, UploadsFromAFileSendTheFileAgainOnA307) {
    StandInServer server;
    server.post("/first", [](auto&) { return Reply::redirect("/second", 307); });
    server.post("/second", [](const testkit::RecordedRequest& r) { return Reply::text("got " + r.body); });
    // The file is placed in the sandbox's Documents folder under the home directory.
    const std::string path = HomeDirectory() + "/Documents/upload.bin";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the task reads it.
    std::ofstream(path, std::ios::binary) << "file body";
    Fixture f;
    URLRequest request = requestFor(server.url("/first"));
    request.setHTTPMethod("POST");
    request.setValue("application/octet-stream", "Content-Type");
    f.session->uploadTaskWithRequest_fromFile(request, URL::fileURLWithPath(path, false))->resume();
    f.waitForCompletion();
    EXPECT_FALSE(*f.delegate->completed);
    // A file can be read again from its start, so the 307 is answered without the delegate's
    // stream method.
    EXPECT_EQ(f.delegate->streamsAsked, 0) << "the file is read again, the delegate not asked";
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, "file body");
    EXPECT_EQ(log[1].body, "file body");
}

// Serves one download whose body stops at `gateAt` until released, so a cancel lands there. Made
// before the server that serves it, so that it outlives the server's threads.
class GatedDownload {
public:
    // 2 MiB body; the tests gate it at 256 KiB or at 0.
    static constexpr std::size_t kSize = 2 * 1024 * 1024;

    // A server that does not do ranges (`ranges` false) answers a Range field with the whole body.
    GatedDownload(int status, std::vector<std::pair<std::string, std::string>> headers, std::size_t gateAt,
                  bool ranges = true)
        : status_(status), headers_(std::move(headers)), gateAt_(gateAt), ranges_(ranges), body_(kSize, 'd') {
        // Every 4096th byte is set to a letter chosen by block index, and the rest are 'd' (offset
        // 8192 is block 2, so 'c'). A misjoined resume therefore differs.
        for (std::size_t i = 0; i < kSize; i += 4096) body_[i] = static_cast<char>('a' + i / 4096 % 26);
    }
    // The handler captures this, so the object must outlive the server. The tests declare it
    // before the server so that it is destroyed after it.
    void serve(StandInServer& server) {
        server.get("/download", [this](const testkit::RecordedRequest& r) {
            bool ranged = r.header("Range").has_value();
            Reply reply;
            // With ranges on, any Range request gets 206. Otherwise the configured status is used
            // and ignoresRange makes the kit send the whole body.
            reply.status = ranged && ranges_ ? 206 : status_;
            reply.ignoresRange = !ranges_;
            reply.contentType = "application/octet-stream";
            reply.headers = headers_;
            reply.streamLength = kSize;
            reply.stream = [this, ranged](std::size_t offset, std::size_t length) {
                // `ranged` is whether the request had a Range field, not whether it is honored. A
                // resume to a server without ranges therefore also streams without waiting.
                if (!ranged && offset >= gateAt_) {
                    std::unique_lock lock(mutex_);
                    // Blocks the server thread until release() sets open_, with a 60-second cap.
                    released_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
                }
                return body_.substr(offset, length);
            };
            return reply;
        });
    }
    // Releasing here wakes any server thread still waiting before the mutex and condition variable
    // are destroyed.
    ~GatedDownload() { release(); }
    // Can be called more than once: the tests call it after the cancel and the destructor calls it
    // again, which only sets open_ to true once more.
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    const std::string& body() const { return body_; }

private:
    int status_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::size_t gateAt_;
    bool ranges_;
    std::string body_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// Resume data needs an answer that can be asked for again: a success with a validator and bytes
// already written. Last-Modified validates when there is no ETag.
TEST(URLSessionTask, ResumeDataOnlyForADownloadThatCanGoOn) {
    const std::string modified = "Wed, 01 Dec 2027 10:00:00 GMT";
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::size_t gateAt;
        // The If-Range value the resumed request should carry. None means the cancel must yield no
        // resume data.
        std::optional<std::string> ifRange;  // none: no resume data
    };
    // Last-Modified alone validates, and the ETag wins when both are present. No validator, a 404,
    // or a gate at 0 (nothing written before the cancel) each yield no resume data.
    const Case cases[] = {
        {"last-modified", 200, {{"Last-Modified", modified}}, 256 * 1024, modified},
        {"both validators", 200, {{"Last-Modified", modified}, {"ETag", "\"v1\""}}, 256 * 1024, "\"v1\""},
        {"no validator", 200, {}, 256 * 1024, std::nullopt},
        {"error page", 404, {{"ETag", "\"v1\""}}, 256 * 1024, std::nullopt},
        {"nothing written", 200, {{"ETag", "\"v1\""}}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatedDownload download(c.status, c.headers, c.gateAt);
        StandInServer server;
        download.serve(server);
        Fixture f;
        auto task = f.session->downloadTaskWithRequest(requestFor(server.url("/download")));
        task->resume();
        // With gateAt 0 no bytes arrive before the gate, so only the response is awaited.
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return task->response() && (c.gateAt == 0 || task->countOfBytesReceived() > 0); },
            testkit::kLongWait));
        // The outer optional marks that the handler ran, and the inner one holds the resume data
        // if any was produced.
        std::optional<std::optional<Data>> resumeData;
        task->cancelByProducingResumeData([&](std::optional<Data> d) { resumeData = d; });
        download.release();
        f.waitForCompletion();
        ASSERT_TRUE(RunLoop::runUntil([&] { return resumeData.has_value(); }, testkit::kLongWait));
        // Resume data is produced exactly for the cases that expect an If-Range.
        EXPECT_EQ(resumeData->has_value(), c.ifRange.has_value());
        // Also skips the resume when the data is missing after a failed expectation, so nothing
        // empty is dereferenced.
        if (!c.ifRange || !*resumeData) continue;
        f.delegate->completed.reset();
        f.session->downloadTaskWithResumeData(**resumeData)->resume();
        f.waitForCompletion();
        EXPECT_FALSE(*f.delegate->completed);
        // The validator sent is the one the case expects: the ETag when both are present.
        EXPECT_EQ(server.lastRequest()->header("If-Range"), c.ifRange);
        EXPECT_TRUE(f.delegate->downloaded == download.body());
    }
}

// A resume is answered in part (206) by a server that does ranges and whole (200) by one that does
// not: the whole answer starts the file and the counts again. A download with a handler tells the
// delegate nothing of its resume; the expected count changes only when its value does.
TEST(URLSessionTask, AResumedDownloadTakesAPartialOrAWholeAnswer) {
    struct Case {
        const char* name;
        bool ranges;
        bool handler;
    } cases[] = {
        {"partial", true, false},
        {"whole", false, false},
        {"partial, with a handler", true, true},
        {"whole, with a handler", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case serves a 200 with an ETag and gates at 256 KiB; only whether the server
        // honors ranges changes.
        GatedDownload download(200, {{"ETag", "\"v1\""}}, 256 * 1024, c.ranges);
        StandInServer server;
        download.serve(server);
        Fixture f;
        auto first = f.session->downloadTaskWithRequest(requestFor(server.url("/download")));
        first->resume();
        ASSERT_TRUE(RunLoop::runUntil([&] { return first->countOfBytesReceived() > 0; }, testkit::kLongWait));
        std::optional<std::optional<Data>> resumeData;
        first->cancelByProducingResumeData([&](std::optional<Data> d) { resumeData = d; });
        download.release();
        f.waitForCompletion();
        ASSERT_TRUE(RunLoop::runUntil([&] { return resumeData.has_value(); }, testkit::kLongWait));
        ASSERT_TRUE(*resumeData);

        f.delegate->completed.reset();
        std::optional<std::string> handed;
        bool handled = false;
        // With a handler, the result goes to the block instead of the delegate, so the delegate's
        // download fields stay untouched.
        auto task = c.handler ? f.session->downloadTaskWithResumeData(
                                    **resumeData,
                                    [&](std::optional<URL> location, std::shared_ptr<URLResponse>,
                                        std::optional<Error> error) {
                                        EXPECT_FALSE(error);
                                        if (location) {
                                            std::ifstream in(location->path(), std::ios::binary);
                                            handed = std::string(std::istreambuf_iterator<char>(in), {});
                                        }
                                        handled = true;
                                    })
                              : f.session->downloadTaskWithResumeData(**resumeData);
        std::vector<std::pair<long long, long long>> expected;
        // Records each notification as an (old, new) pair, so the loop below can check that no
        // notification repeats a value.
        task->addObserver("countOfBytesExpectedToReceive", [&](const Value& old, const Value& now) {
            expected.emplace_back(old.longLongValue(), now.longLongValue());
        });
        task->resume();
        if (c.handler) {
            ASSERT_TRUE(RunLoop::runUntil([&] { return handled; }, testkit::kLongWait));
        } else {
            f.waitForCompletion();
            EXPECT_FALSE(*f.delegate->completed);
        }
        EXPECT_TRUE((c.handler ? handed : f.delegate->downloaded) == download.body());
        // After a whole answer too, the expected count ends at the full body size.
        EXPECT_EQ(task->countOfBytesExpectedToReceive(), static_cast<std::int64_t>(GatedDownload::kSize));
        for (const auto& [old, now] : expected) EXPECT_NE(old, now);
        auto response = std::dynamic_pointer_cast<HTTPURLResponse>(task->response());
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), c.ranges ? 206 : 200);
        if (c.handler) {
            EXPECT_TRUE(f.delegate->resumedAt.empty());
        } else {
            ASSERT_EQ(f.delegate->resumedAt.size(), 1u);
            // The offset is positive only for a partial answer. A whole answer starts the file
            // again at 0, and both report the full size as the total.
            EXPECT_EQ(f.delegate->resumedAt[0].first > 0, c.ranges);
            EXPECT_EQ(f.delegate->resumedAt[0].second, static_cast<std::int64_t>(GatedDownload::kSize));
        }
    }
}

// The temporary file goes when the task ends: handed over, it is the delegate's to copy in time.
TEST(URLSessionTask, AFinishedDownloadLeavesNoFileBehind) {
    StandInServer server;
    server.get("/file", [](auto&) { return Reply::text("file body").header("ETag", "\"f\""); });
    Fixture f;
    f.session->downloadTaskWithRequest(requestFor(server.url("/file")))->resume();
    f.waitForCompletion();
    EXPECT_FALSE(*f.delegate->completed);
    ASSERT_TRUE(f.delegate->location);
    EXPECT_EQ(f.delegate->downloaded, "file body");
    // The file handed to the delegate is removed once the task ends.
    EXPECT_FALSE(std::filesystem::exists(f.delegate->location->path()));
}

// Without a temporary folder a download fails, also one a data task became.
TEST(URLSessionTask, ADownloadWithoutATemporaryFolderFails) {
    StandInServer server;
    server.get("/file", [](auto&) { return Reply::text(std::string(100000, 'f')); });
    for (bool fromDataTask : {false, true}) {
        SCOPED_TRACE(fromDataTask ? "a data task become a download" : "a download task");
        // Removes the folder, or the file that the previous iteration left in its place.
        std::filesystem::remove_all(HomeDirectory() + "/tmp");  // the folder, or the file left before
        // A plain file at the folder's path keeps a temporary folder from being created there.
        std::ofstream(HomeDirectory() + "/tmp") << "a file where the folder was";
        Fixture f;
        f.delegate->becomeDownload = fromDataTask;
        if (fromDataTask) {
            f.session->dataTaskWithRequest(requestFor(server.url("/file")))->resume();
        } else {
            f.session->downloadTaskWithRequest(requestFor(server.url("/file")))->resume();
        }
        f.waitForCompletion();
        // becameDownload is set only when a data task was turned into a download.
        EXPECT_EQ(static_cast<bool>(f.delegate->becameDownload), fromDataTask);
        ASSERT_TRUE(*f.delegate->completed);
        EXPECT_EQ((*f.delegate->completed)->code, URLErrorCannotCreateFile);
        // No file was handed over, so nothing was read.
        EXPECT_FALSE(f.delegate->downloaded);
    }
}

// An upload states the length it will send: the request's own Content-Length, else a file's size or
// a streamed request's stated length; unknown when there is none to tell.
TEST(URLSessionTask, AnUploadExpectsTheLengthItStates) {
    const std::string path = HomeDirectory() + "/Documents/upload.bin";
    std::ofstream(path, std::ios::binary) << "file body";
    const URL file = URL::fileURLWithPath(path, false);
    const URL missing = URL::fileURLWithPath(HomeDirectory() + "/Documents/missing.bin", false);
    // "file body" is 9 bytes and "stream body!" is 12. An own Content-Length is sent as is, yet a
    // file upload still expects the file's size, so the case with "4" expects 9.
    const struct {
        const char* what;
        bool streamed;
        const URL* file;
        std::optional<std::string> ownLength;
        std::optional<std::string> sentLength;
        std::int64_t expected;
    } cases[] = {
        {"a file", false, &file, std::nullopt, "9", 9},
        {"a file with its own length", false, &file, "4", "4", 9},
        {"a missing file", false, &missing, std::nullopt, std::nullopt, URLSessionTransferSizeUnknown},
        {"a stream with a stated length", true, nullptr, "12", "12", 12},
        {"a stream without one", true, nullptr, std::nullopt, std::nullopt, URLSessionTransferSizeUnknown},
    };
    Fixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No task here is resumed, so the host is never contacted; only the values computed at
        // creation are checked.
        URLRequest request = requestFor("http://kx.example/upload");
        request.setHTTPMethod("POST");
        if (c.ownLength) request.setValue(*c.ownLength, "Content-Length");
        std::shared_ptr<URLSessionUploadTask> task;
        if (c.streamed) {
            request.setHTTPBodyStream(InputStream::inputStreamWithData(dataFromString("stream body!")));
            task = f.session->uploadTaskWithStreamedRequest(request);
        } else {
            // Made without a completion handler.
            task = f.session->uploadTaskWithRequest_fromFile(request, *c.file, nullptr);
        }
        ASSERT_TRUE(task);
        EXPECT_EQ(task->currentRequest()->valueForHTTPHeaderField("Content-Length"), c.sentLength);
        EXPECT_EQ(task->countOfBytesExpectedToSend(), c.expected);
    }
}

// Resume data goes on from its offset in its file, the file cut back to that offset first; resume
// data with no bytes written, or whose file is shorter than its offset, gives a task that fails.
TEST(URLSessionTask, ResumeDataGoesOnFromItsOffsetInItsFile) {
    const std::string body = "0123456789";
    StandInServer server;
    server.get("/file", [&](const testkit::RecordedRequest& r) {
        Reply reply;
        // Any Range field gets 206 and the kit cuts the range out of the whole answer. No
        // validator is sent or checked here.
        reply.status = r.header("Range") ? 206 : 200;
        reply.contentType = "application/octet-stream";
        reply.streamLength = body.size();
        reply.stream = [&](std::size_t offset, std::size_t length) { return body.substr(offset, length); };
        return reply;
    });
    const struct {
        const char* what;
        std::string written;  // what the file holds
        std::int64_t offset;
        long error;  // 0: the download ends with the whole body
    } cases[] = {
        {"bytes beyond the offset are cut", "01234junk", 5, 0},
        {"a file as long as the offset", "012345", 6, 0},
        {"no bytes written", "0123", 0, URLErrorCannotOpenFile},
        {"a file shorter than the offset", "01234", 6, URLErrorCannotOpenFile},
    };
    Fixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = HomeDirectory() + "/Documents/partial.bin";
        // trunc replaces whatever the previous case wrote to the same path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.written;
        // Resume data is a JSON object naming the URL, the partial file and the offset; the test
        // builds it directly in that form.
        nlohmann::json resume = {{"url", server.url("/file")}, {"path", path}, {"offset", c.offset}};
        f.delegate->completed.reset();
        // Both fields are cleared so each case is judged only by its own callbacks.
        f.delegate->downloaded.reset();
        f.session->downloadTaskWithResumeData(dataFromString(resume.dump()))->resume();
        f.waitForCompletion();
        if (c.error) {
            ASSERT_TRUE(*f.delegate->completed);
            EXPECT_EQ((*f.delegate->completed)->code, c.error);
        } else {
            EXPECT_FALSE(*f.delegate->completed);
            EXPECT_EQ(f.delegate->downloaded, body);
        }
    }
}
