// The bound on an answer's decoded length: loads stop past it with NSURLErrorDataLengthExceedsMaximum.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/network/URLConnection.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"

using namespace ns;
using testkit::Faults;
using testkit::Reply;
using testkit::StandInServer;

namespace {

// 64 KiB, that is 65536 bytes. The cases go one byte past it (65537), and the gzip bomb inflates
// to 64 times it, 4194304 bytes.
constexpr std::int64_t kLimit = 64 * 1024;

// If the completion never runs, load returns this with both fields empty. The checks of the case
// then fail as well.
struct Outcome {
    std::optional<Data> data;
    std::optional<Error> error;
};

// A data task on a fresh session, run to its end.
Outcome load(const URLRequest& request, URLSessionConfiguration configuration =
                                            URLSessionConfiguration::ephemeralSessionConfiguration()) {
    // The completion is delivered on the main queue, so it only runs while the run loop below
    // turns. It writes into outcome by reference, so it must run before load returns.
    auto session = URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
    std::optional<Outcome> outcome;
    session
        ->dataTaskWithRequest(
            request,
            [&](std::optional<Data> data, std::shared_ptr<URLResponse>, std::optional<Error> error) {
                outcome = Outcome{data, error};
            })
        ->resume();
    // If the wait times out, this records the failure and load falls through to an empty Outcome.
    // invalidateAndCancel still ends the session.
    EXPECT_TRUE(RunLoop::runUntil([&] { return outcome.has_value(); }, testkit::kLongWait));
    session->invalidateAndCancel();
    return outcome.value_or(Outcome{});
}

struct Case {
    const char* name;
    Faults faults;
    bool gzip;                  // the route's own answer is gzip-encoded
    std::optional<long> error;  // none: the whole answer arrives
    // Checked only when error is empty. It is the byte count that must arrive in full.
    std::size_t length = 0;     // of the answer that arrives
    // Set per case only by the last one, where bound and expected length are both 1 << 20, that is
    // 1048576.
    std::int64_t limit = kLimit;
};

}  // namespace

TEST(AnswerLimit, DecodedBytesPastTheRequestsBoundEndTheLoad) {
    const Case cases[] = {
        {"endless chunked", Faults::endlessBody(), false, URLErrorDataLengthExceedsMaximum},
        {"one byte over", Faults::padded(kLimit + 1), false, URLErrorDataLengthExceedsMaximum},
        {"exactly at", Faults::padded(kLimit), false, std::nullopt, kLimit},
        // Compressed, the answer at the bound is a few hundred bytes: the bound is on what it inflates to.
        {"gzip at", Faults::padded(kLimit), true, std::nullopt, kLimit},
        {"gzip one byte over", Faults::padded(kLimit + 1), true, URLErrorDataLengthExceedsMaximum},
        // A few kB on the wire, far under the bound, inflating to 64 times it.
        {"gzip bomb", Faults::gzipBombOf(64 * kLimit), false, URLErrorDataLengthExceedsMaximum},
        {"gzip bomb within a larger bound", Faults::gzipBombOf(1 << 20), false, std::nullopt, 1 << 20,
         1 << 20},
    };
    // Each case gets its own server, so the faults of one case cannot shape the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInServer server;
        server.get("/answer", [&](const testkit::RecordedRequest&) {
            Reply reply = Reply::text("answer");
            reply.gzip = c.gzip;
            return reply;
        });
        // The faults decide the body that goes out. For example, padded(kLimit + 1) makes the
        // answer 65537 bytes, and padded(kLimit) makes it exactly 65536, which must pass.
        server.setFaults(c.faults);
        URLRequest request = testkit::requestFor(server.url("/answer"));
        // A bound on the request itself, which comes before any bound of the session.
        request.setMaximumResponseLength(c.limit);
        Outcome outcome = load(request);
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->domain, URLErrorDomain);
            EXPECT_EQ(outcome.error->code, *c.error);
            // The description is fixed. Only the failure reason carries the number: a limit of
            // 65536 gives "the answer passed its bound of 65536 bytes".
            EXPECT_EQ(outcome.error->localizedDescription(), "resource exceeds maximum size");
            // The bound goes with the error, for a reason a person can act on.
            EXPECT_EQ(outcome.error->localizedFailureReason(),
                      "the answer passed its bound of " + std::to_string(c.limit) + " bytes");
            // A load that passes its bound hands over no partial data.
            EXPECT_FALSE(outcome.data);
        } else {
            // Streams the code, so a failure shows which error ended the load.
            EXPECT_FALSE(outcome.error) << outcome.error->code;
            ASSERT_TRUE(outcome.data);
            EXPECT_EQ(outcome.data->size(), c.length);
        }
    }
}

TEST(AnswerLimit, TheSessionsBoundHoldsForItsDataTasksButNotItsDownloads) {
    StandInServer server;
    server.get("/answer", [](const testkit::RecordedRequest&) { return Reply::text("answer"); });
    // The session bound is kLimit, so this answer is one byte over it.
    server.setFaults(Faults::padded(kLimit + 1));
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    // A bound for every data task of the session that sets none of its own.
    configuration.maximumResponseLength = kLimit;

    Outcome bounded = load(testkit::requestFor(server.url("/answer")), configuration);
    ASSERT_TRUE(bounded.error);
    EXPECT_EQ(bounded.error->code, URLErrorDataLengthExceedsMaximum);

    // The request's own bound comes first.
    URLRequest larger = testkit::requestFor(server.url("/answer"));
    // A bound one higher admits exactly the 65537 bytes that are sent.
    larger.setMaximumResponseLength(kLimit + 1);
    Outcome allowed = load(larger, configuration);
    EXPECT_FALSE(allowed.error);

    // A download goes to a file, not to memory.
    auto session = URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
    // The outer optional is set once the completion runs. The inner one holds its error, if any.
    std::optional<std::optional<Error>> downloaded;
    session
        ->downloadTaskWithRequest(testkit::requestFor(server.url("/answer")),
                                  [&](std::optional<URL>, std::shared_ptr<URLResponse>,
                                      std::optional<Error> error) { downloaded = error; })
        ->resume();
    ASSERT_TRUE(RunLoop::runUntil([&] { return downloaded.has_value(); }, testkit::kLongWait));
    // The download finishes without error although it passes the session bound.
    EXPECT_FALSE(*downloaded);
    session->invalidateAndCancel();
}

TEST(AnswerLimit, ConnectionsHonourTheRequestsBoundAndTellTheFailureHooks) {
    StandInServer server;
    server.get("/answer", [](const testkit::RecordedRequest&) { return Reply::text("answer"); });
    server.setFaults(Faults::endlessBody());
    URLRequest request = testkit::requestFor(server.url("/answer"));
    request.setMaximumResponseLength(kLimit);
    // Atomic because the hook writes it on the delegate's thread while the main thread reads it.
    std::atomic<long> told{0};  // what the process's failure hook heard, from the delegate's thread
    // The hook holds told by reference, so it is removed before the test returns.
    ObserverToken hook = URLConnection::addFailureHook([&](const Error& error) { told = error.code; });
    std::optional<std::optional<Error>> ended;
    URLConnection::sendAsynchronousRequest(request, OperationQueue::mainQueue(),
                                           [&](std::shared_ptr<URLResponse>, std::optional<Data>,
                                               std::optional<Error> error) { ended = error; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return ended.has_value(); }, testkit::kLongWait));
    ASSERT_TRUE(*ended);
    EXPECT_EQ((*ended)->code, URLErrorDataLengthExceedsMaximum);
    // Removing the hook first means no later failure can change told before it is read.
    URLConnection::removeFailureHook(hook);
    EXPECT_EQ(told.load(), URLErrorDataLengthExceedsMaximum);
}
