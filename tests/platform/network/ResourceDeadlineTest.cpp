// The deadline of a whole load: an answer that keeps coming, a byte at a time well within the idle
// time-out, still ends with NSURLErrorTimedOut once the load's resource time-out has passed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/network/URLConnection.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

using namespace ns;
using testkit::Faults;
using testkit::Reply;
using testkit::StandInServer;

namespace {

// Far longer than the whole deadline, so that only the deadline can end the loads below; a byte
// comes every tenth of it.
constexpr double kIdleForDeadline = 40;
constexpr double kLoadDeadline = 2;
constexpr double kDribbleInterval = 0.2;

// A server whose answer of a few kB would take minutes to arrive.
void serveDribbled(StandInServer& server) {
    server.get("/answer",
               [](const testkit::RecordedRequest&) { return Reply::text(std::string(4096, 'a')); });
    server.setFaults(Faults::dribbled(kDribbleInterval));
}

// Counts the bytes that arrived and keeps how the task ended.
class TaskEndRecorder : public URLSessionDataDelegate {
public:
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data& data) override {
        received += data.size();
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        ended = error;
    }
    std::size_t received = 0;
    std::optional<std::optional<Error>> ended;
};

// The error code a connection for the request ends with (0 for none).
long connectionErrorCode(const URLRequest& request) {
    std::optional<std::optional<Error>> ended;
    URLConnection::sendAsynchronousRequest(request, OperationQueue::mainQueue(),
                                           [&](std::shared_ptr<URLResponse>, std::optional<Data>,
                                               std::optional<Error> error) { ended = error; });
    EXPECT_TRUE(RunLoop::runUntil([&] { return ended.has_value(); }, testkit::kLongWait));
    return ended && *ended ? (*ended)->code : 0;
}

}  // namespace

TEST(ResourceDeadline, ADribbledAnswerEndsAtTheSessionsResourceTimeOut) {
    StandInServer server;
    serveDribbled(server);
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration.timeoutIntervalForRequest = kIdleForDeadline;
    configuration.timeoutIntervalForResource = kLoadDeadline;
    auto recorder = std::make_shared<TaskEndRecorder>();
    auto session = URLSession::sessionWithConfiguration(configuration, recorder, OperationQueue::mainQueue());
    session->dataTaskWithRequest(testkit::requestFor(server.url("/answer")))->resume();
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.has_value(); }, testkit::kLongWait));
    ASSERT_TRUE(*recorder->ended);
    EXPECT_EQ((*recorder->ended)->domain, URLErrorDomain);
    EXPECT_EQ((*recorder->ended)->code, URLErrorTimedOut);
    // Bytes kept coming, so the idle time-out never was near.
    EXPECT_GT(recorder->received, 0u);
    EXPECT_LT(recorder->received, 4096u);
    session->invalidateAndCancel();
}

// A connection has no deadline of its own: the request's bounds it.
TEST(ResourceDeadline, TheRequestsOwnDeadlineBoundsAConnection) {
    StandInServer server;
    serveDribbled(server);
    URLRequest request = testkit::requestFor(server.url("/answer"));
    request.setTimeoutInterval(kIdleForDeadline);
    request.setResourceTimeoutInterval(kLoadDeadline);
    EXPECT_EQ(connectionErrorCode(request), URLErrorTimedOut);
}

// The deadline covers the redirects a load follows, not each exchange afresh: every exchange below
// ends well within it, all of them together do not.
TEST(ResourceDeadline, RedirectsDoNotRestartTheDeadline) {
    constexpr int kHops = 3;
    const std::string piece(static_cast<std::size_t>(0.5 * kLoadDeadline / kDribbleInterval), 'a');
    StandInServer server;
    server.get("/hop/([0-9]+)", [&](const testkit::RecordedRequest& r) {
        const int left = std::stoi(r.captures[0]);
        Reply reply = Reply::redirect(server.url(left > 0 ? "/hop/" + std::to_string(left - 1) : "/end"));
        reply.body = piece;
        return reply;
    });
    server.get("/end", [&](const testkit::RecordedRequest&) { return Reply::text(piece); });
    server.setFaults(Faults::dribbled(kDribbleInterval));
    URLRequest request = testkit::requestFor(server.url("/hop/" + std::to_string(kHops)));
    request.setTimeoutInterval(kIdleForDeadline);
    request.setResourceTimeoutInterval(kLoadDeadline);
    EXPECT_EQ(connectionErrorCode(request), URLErrorTimedOut);
}

// The deadline also ends an exchange from inside the transfer library's callbacks. The task is suspended
// before its answer comes, so the exchange waits inside its body callback with the rest of the answer at
// hand; resumed after the deadline, it takes no more of it.
TEST(ResourceDeadline, BodyBytesReadPastTheDeadlineAreNotDelivered) {
    constexpr std::size_t kBody = 1 << 20;
    testkit::ByteServer server([](const testkit::ReceivedRequest&) {
        return testkit::ByteReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" +
                                  std::string(kBody, 'b')};
    });
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration.timeoutIntervalForRequest = kIdleForDeadline;
    configuration.timeoutIntervalForResource = kLoadDeadline;
    auto recorder = std::make_shared<TaskEndRecorder>();
    auto session = URLSession::sessionWithConfiguration(configuration, recorder, OperationQueue::mainQueue());
    auto task = session->dataTaskWithRequest(testkit::requestFor(server.url("/")));
    task->resume();
    task->suspend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLoadDeadline);
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return std::chrono::steady_clock::now() > deadline; }, testkit::kLongWait));
    task->resume();
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->ended.has_value(); }, testkit::kLongWait));
    ASSERT_TRUE(*recorder->ended);
    EXPECT_EQ((*recorder->ended)->code, URLErrorTimedOut);
    EXPECT_LT(recorder->received, kBody / 8);
    session->invalidateAndCancel();
}
