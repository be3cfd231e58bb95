// The URL request operation on its own network thread, the cookie jar's header and gzip bodies.
#include <gtest/gtest.h>

#include <zlib.h>

#include <mutex>
#include <random>

#include "paysupport/rpc/APHTTPCookieStorage.h"
#include "paysupport/rpc/DTGZipUtil.h"
#include "paysupport/rpc/DTURLRequestOperation.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Encodings.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"
#include "testkit/Restore.h"
#include "testkit/StandInServer.h"

namespace {

// Only name, value and domain are set, so cookies differ only in those three.
std::shared_ptr<ns::HTTPCookie> cookie(std::string name, std::string value, std::string domain) {
    return ns::HTTPCookie::cookieWithProperties(
        {{ns::HTTPCookieName, name}, {ns::HTTPCookieValue, value}, {ns::HTTPCookieDomain, domain}});
}

// Window bits 31 are 15 plus 16, which tells zlib to expect the gzip wrapper. A single Z_FINISH
// pass goes into a 64 KiB buffer, and any stream that does not end cleanly, including one that
// inflates past 64 KiB, returns "<bad gzip>" so the comparison fails.
std::string gunzip(const ns::Data& data) {
    z_stream stream{};
    inflateInit2(&stream, 31);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out(1 << 16, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : "<bad gzip>";
}

// Runs the operation on a fresh queue and blocks until it finishes. The indicator is switched off
// so the process-wide flag is left alone.
std::shared_ptr<DTURLRequestOperation> run(const std::string& url) {
    auto operation = DTURLRequestOperation::initWithRequest(ns::URLRequest(ns::URL::URLWithString(url)));
    operation->networkActivityIndicatorVisible = false;
    auto queue = ns::OperationQueue::create();
    queue->addOperation(operation);
    operation->waitUntilFinished();
    return operation;
}

// The cookie jar is the process's: a test using it empties it whichever way it ends.
struct EmptiedJar {
    // The destructor empties the jar even when a failed ASSERT ends the test early.
    APHTTPCookieStorage& jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
    ~EmptiedJar() { jar.deleteAllCookies(); }
};

}  // namespace

// For each name, the cookie with the most specific dotted domain that is a suffix of the host is
// sent. The second t cookie replaces the first, so four cookies remain. Each pair is written as
// "name=value;", and a URL that matches nothing gives "".
TEST(APHTTPCookieStorage, HeaderPicksTheMostSpecificDottedDomain) {
    EmptiedJar emptied;
    auto& jar = emptied.jar;
    jar.setCookie(cookie("s", "parent", ".zorare.example"));
    jar.setCookie(cookie("s", "sub", ".pay.zorare.example"));
    jar.setCookie(cookie("h", "host", "zorare.example"));
    jar.setCookie(cookie("t", "1", ".zorare.example"));
    jar.setCookie(cookie("t", "2", ".zorare.example"));  // replaces the equal cookie
    EXPECT_EQ(jar.cookies().size(), 4u);
    const std::pair<std::string, std::string> cases[] = {
        {"https://a.pay.zorare.example/x", "s=sub;t=2;"},
        {"https://zorare.example/", "h=host;"},
        {"https://www.zorare.example/", "s=parent;t=2;"},
        {"https://other.example/", ""},
    };
    for (const auto& [url, header] : cases)
        EXPECT_EQ(jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString(url)), header) << url;
    EXPECT_FALSE(jar.httpCookieHeaderStrForUrl(std::nullopt));
    // cookiesForURL returns nothing for the bare host, even though the header for it carries
    // h=host.
    EXPECT_TRUE(jar.cookiesForURL(ns::URL::URLWithString("https://zorare.example/")).empty());

    jar.deleteAllCookies();
    jar.setCookie(cookie("s", "sub", ".pay.zorare.example"));
    jar.setCookie(cookie("s", "parent", ".zorare.example"));
    EXPECT_EQ(jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString("https://a.pay.zorare.example/")),
              "s=sub;")
        << "whichever was stored first";
    // Deleting matches on name and domain and ignores the value, so "x" removes the sub cookie and
    // leaves the parent at index 0.
    jar.deleteCookie(cookie("s", "x", ".pay.zorare.example"));
    EXPECT_EQ(jar.indexOfCookie(cookie("s", "x", ".pay.zorare.example")), APHTTPCookieStorage::NotFound);
    EXPECT_EQ(jar.indexOfCookie(cookie("s", "x", ".zorare.example")), 0u);
}

// A host cookie and a dotted cookie of the same name are both sent, in the order they were stored:
// s=host before s=dotted, u=dotted before u=host.
TEST(APHTTPCookieStorage, OnlyDottedDomainsOfOneNameDisplaceEachOther) {
    EmptiedJar emptied;
    auto& jar = emptied.jar;
    // A cookie of the exact host does not hide a dotted one of the same name, whichever came first.
    jar.setCookie(cookie("s", "host", "a.zorare.example"));
    jar.setCookie(cookie("s", "dotted", ".zorare.example"));
    jar.setCookie(cookie("u", "dotted", ".zorare.example"));
    jar.setCookie(cookie("u", "host", "a.zorare.example"));
    EXPECT_EQ(jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString("https://a.zorare.example/")),
              "s=host;s=dotted;u=dotted;u=host;");
}

// Every null input is skipped: setCookie, the null entry among setCookies (while t is still
// stored), deleteCookie, and indexOfCookie, which answers NotFound.
TEST(APHTTPCookieStorage, NoCookieIsNeitherStoredNorFound) {
    EmptiedJar emptied;
    auto& jar = emptied.jar;
    jar.setCookie(cookie("s", "1", ".zorare.example"));
    jar.setCookie(nullptr);
    jar.setCookies({nullptr, cookie("t", "2", ".zorare.example")}, std::nullopt, std::nullopt);
    jar.deleteCookie(nullptr);
    EXPECT_EQ(jar.cookies().size(), 2u);
    EXPECT_EQ(jar.indexOfCookie(nullptr), APHTTPCookieStorage::NotFound);
    EXPECT_EQ(jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString("https://www.zorare.example/")),
              "s=1;t=2;");
}

// The gzip magic bytes 0x1f 0x8b open the output, and byte 8 is the header's extra-flags field.
// The output must round-trip through gunzip, and empty input gives no result.
TEST(DTGZipUtil, CompressesAtLevelNineInTheGzipWrapper) {
    ns::Data input = ns::dataFromString(std::string(5000, 'a') + "tail");
    auto compressed = DTGZipUtil::compressGZip(input);
    ASSERT_TRUE(compressed);
    ASSERT_GT(compressed->size(), 10u);
    EXPECT_EQ((*compressed)[0], 0x1f);
    EXPECT_EQ((*compressed)[1], 0x8b);
    EXPECT_EQ((*compressed)[8], 2) << "extra flags: slowest, best compression";
    EXPECT_EQ(gunzip(*compressed), ns::stringFromData(input));
    EXPECT_FALSE(DTGZipUtil::compressGZip({}));
    // These bytes come from a multiplicative formula and compress poorly, which checks output that
    // is not smaller than its input.
    ns::Data random(3000);
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    EXPECT_EQ(gunzip(*DTGZipUtil::compressGZip(random)), ns::stringFromData(random))
        << "input that does not shrink";

    // Noise packs into several chunks of output, and the stream ends with its trailer.
    std::mt19937 noise(7);
    ns::Data incompressible(4000);
    for (auto& byte : incompressible) byte = static_cast<std::uint8_t>(noise());
    const auto packed = DTGZipUtil::compressGZip(incompressible);
    ASSERT_TRUE(packed);
    EXPECT_GT(packed->size(), 2048u);
    EXPECT_EQ(gunzip(*packed), ns::stringFromData(incompressible));
    const std::size_t end = packed->size();
    // The four closing bytes are put together little-endian, the order in which gzip stores them.
    EXPECT_EQ(
        (*packed)[end - 4] | (*packed)[end - 3] << 8 | (*packed)[end - 2] << 16 | (*packed)[end - 1] << 24,
        4000)
        << "the trailer's last word is the input's length";
}

// The key table maps -1 to paused, 1 to ready, 2 to executing and 3 to finished. Ready may go to
// finished only when cancelled, executing may not go back to ready, and nothing leaves finished
// for ready. States outside these four (0, 7) pass, and their key is "state".
TEST(DTURLRequestOperation, StatesAndTheirKeys) {
    const std::tuple<int, int, bool, bool> transitions[] = {
        {-1, 1, false, true}, {-1, 2, false, false}, {1, 2, false, true}, {1, -1, false, true},
        {1, 3, false, false}, {1, 3, true, true},    {2, 3, false, true}, {2, -1, false, true},
        {2, 1, false, false}, {3, 1, false, false},  {0, 3, false, true}, {7, 2, false, true},
    };
    for (const auto& [from, to, cancelled, valid] : transitions)
        EXPECT_EQ(DTURLRequestOperation::stateTransitionIsValid(from, to, cancelled), valid)
            << from << "->" << to;
    const std::pair<int, std::string> keys[] = {{-1, "isPaused"},  {1, "isReady"}, {2, "isExecuting"},
                                                {3, "isFinished"}, {0, "state"},   {9, "state"}};
    for (const auto& [state, key] : keys) EXPECT_EQ(DTURLRequestOperation::keyPathFromState(state), key);
}

// The two characters take four bytes in GB18030 and are decoded by the declared charset, while
// totalBytesRead counts the raw bytes. createdThread is the thread that built the operation.
TEST(DTURLRequestOperation, RunsOnTheSharedNetworkThreadAndDecodesTheDeclaredCharset) {
    testkit::StandInServer server;
    server.get("/gbk", [&](const testkit::RecordedRequest&) {
        testkit::Reply reply = testkit::Reply::text(std::string(
            reinterpret_cast<const char*>(ns::str::encode("中文", ns::StringEncoding::GB18030)->data()), 4));
        reply.contentType = "text/plain; charset=GB18030";
        return reply;
    });
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("héllo"); });

    auto operation = run(server.url("/gbk"));
    EXPECT_EQ(operation->state(), DTURLRequestOperationFinishedState);
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->responseString(), "中文");
    EXPECT_EQ(operation->totalBytesRead(), 4);
    EXPECT_EQ(operation->createdThread(), ns::Thread::current());
    // The /plain reply keeps Reply::text's default content type and still reads back as the same
    // text.
    EXPECT_EQ(run(server.url("/plain"))->responseString(), "héllo");
}

// The reply text follows the declared character set; a set the platform does not know gives no text
// rather than a guess.
TEST(DTURLRequestOperation, ReplyTextByCharsetTable) {
    // "latin1" is an alias that decodes as ISO-8859-1. An unknown charset gives nullopt.
    const struct {
        const char* charset;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"ISO-8859-1", "h\xe9llo", "h\u00e9llo"},
        {"latin1", "caf\xe9", "caf\u00e9"},
        {"us-ascii", "plain", "plain"},
        {"x-unheard-of", "plain", std::nullopt},
    };
    testkit::StandInServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        // Each charset gets its own path, so a handler is never replaced while another case is
        // running.
        const std::string path = std::string("/text/") + c.charset;
        // c refers into cases, which is declared before the server and so outlives its handlers.
        server.get(path, [&c](const testkit::RecordedRequest&) {
            testkit::Reply reply = testkit::Reply::text(c.bytes);
            reply.contentType = std::string("text/plain; charset=") + c.charset;
            return reply;
        });
        EXPECT_EQ(run(server.url(path))->responseString(), c.text);
    }
}

// A finished operation cannot be cancelled: its reply stays and no error appears.
TEST(DTURLRequestOperation, CancellingAFinishedOperationChangesNothing) {
    testkit::StandInServer server;
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("done"); });
    auto operation = run(server.url("/plain"));
    ASSERT_EQ(operation->state(), DTURLRequestOperationFinishedState);
    // The operation is already finished, so cancel must leave isCancelled false and keep the
    // reply.
    operation->cancel();
    EXPECT_FALSE(operation->isCancelled());
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->responseString(), "done");
}

TEST(DTURLRequestOperation, AFullOutputStreamFailsTheTransfer) {
    testkit::StandInServer server;
    server.get("/big",
               [](const testkit::RecordedRequest&) { return testkit::Reply::text(std::string(1000, 'b')); });
    // The 10-byte buffer cannot hold the 1000-byte reply. The operation must end with error code
    // -3003, not keep the first ten bytes.
    std::uint8_t buffer[10];
    auto operation = DTURLRequestOperation::initWithRequest_outputStream(
        ns::URLRequest(ns::URL::URLWithString(server.url("/big"))),
        ns::OutputStream::outputStreamToBuffer(buffer, sizeof buffer));
    operation->networkActivityIndicatorVisible = false;
    auto queue = ns::OperationQueue::create();
    queue->addOperation(operation);
    operation->waitUntilFinished();
    ASSERT_TRUE(operation->error()) << "never a truncated reply";
    EXPECT_EQ(operation->error()->code, -3003);
}

// A reply that comes a byte at a time, each within the idle time-out, ends at the operation's
// deadline with the URL loading system's time-out, where the whole reply would have come later.
TEST(DTURLRequestOperation, ADribbledReplyEndsAtTheDeadline) {
    // The deadline is lowered to 2 seconds only for the life of this object, so the test does not
    // wait out the usual deadline.
    testkit::RestoreSetting lowered(DTURLRequestOperation::requestDeadline, 2.0);
    testkit::StandInServer server;
    server.get("/reply", [](const testkit::RecordedRequest&) { return testkit::Reply::json({{"a", 1}}); });
    server.setFaults(testkit::Faults::dribbled(1));
    auto operation = run(server.url("/reply"));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain, ns::URLErrorDomain);
    EXPECT_EQ(operation->error()->code, ns::URLErrorTimedOut);
    // No partial data is kept once the deadline passes.
    EXPECT_FALSE(operation->responseData());
}

// Replies without bound end the transfer past the operation's bound (counted after any gzip
// decoding) with a clear error and no reply; a reply exactly at the bound is read whole.
TEST(DTURLRequestOperation, RepliesPastTheBoundFail) {
    // boundCases supplies fault setups around kMax together with whether the reply should be read.
    // Each case gets a fresh server, so one case's faults never reach another.
    constexpr std::size_t kMax = DTURLRequestOperation::kMaxReplyLength;
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        testkit::StandInServer server;
        server.get("/reply", [](const testkit::RecordedRequest&) {
            return testkit::Reply::json({{"a", 1}});
        });
        server.setFaults(c.faults);
        auto operation = run(server.url("/reply"));
        EXPECT_EQ(operation->state(), DTURLRequestOperationFinishedState);
        if (c.read) {
            EXPECT_FALSE(operation->error());
            ASSERT_TRUE(operation->responseData());
            EXPECT_EQ(operation->responseData()->size(), kMax);
        } else {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->domain, ns::URLErrorDomain);
            EXPECT_EQ(operation->error()->code, ns::URLErrorDataLengthExceedsMaximum);
            EXPECT_FALSE(operation->responseData());
        }
    }
}

// A request that sets its own reply bound or deadline keeps it; one that sets none goes out with the
// operation's.
TEST(DTURLRequestOperation, ARequestsOwnBoundAndDeadlineAreKept) {
    // With no values of its own, the request gets the operation's bound and deadline, under which
    // 101 bytes can be read. A request that sets 100 and 7.5 keeps them, so 101 bytes fail.
    const struct {
        const char* name;
        std::optional<std::int64_t> bound;
        std::optional<double> deadline;
        std::size_t replyBytes;
        bool read;
    } cases[] = {
        {"none of its own", std::nullopt, std::nullopt, 101, true},
        {"at its own bound", 100, 7.5, 100, true},
        {"past its own bound", 100, 7.5, 101, false},
    };
    testkit::StandInServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index, found by pointer subtraction, gives each case its own path and
        // handler.
        const std::string path = "/reply/" + std::to_string(&c - cases);
        server.get(path, [&c](const testkit::RecordedRequest&) {
            return testkit::Reply::text(std::string(c.replyBytes, 'r'));
        });
        ns::URLRequest request(ns::URL::URLWithString(server.url(path)));
        request.setMaximumResponseLength(c.bound);
        request.setResourceTimeoutInterval(c.deadline);
        auto operation = DTURLRequestOperation::initWithRequest(request);
        operation->networkActivityIndicatorVisible = false;
        auto queue = ns::OperationQueue::create();
        queue->addOperation(operation);
        operation->waitUntilFinished();
        // request() shows the values that actually went out, filled in where the request left them
        // empty.
        EXPECT_EQ(operation->request().maximumResponseLength(),
                  c.bound.value_or(DTURLRequestOperation::kMaxReplyLength));
        EXPECT_EQ(operation->request().resourceTimeoutInterval(),
                  c.deadline.value_or(DTURLRequestOperation::requestDeadline.load()));
        if (c.read) {
            EXPECT_FALSE(operation->error());
            EXPECT_EQ(operation->responseString(), std::string(c.replyBytes, 'r'));
        } else {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}

namespace {

// Notes, on the thread that runs it, each request about to go out and each end of the transfer.
class WatchedOperation : public DTURLRequestOperation {
public:
    using DTURLRequestOperation::DTURLRequestOperation;
    // The mutex is needed because the hooks run on the operation's thread while the test reads
    // from its own thread.
    int sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::shared_ptr<ns::Thread> sentOn() const {
        std::lock_guard lock(mutex_);
        return sentOn_;
    }

protected:
    // Records the thread each outgoing request is sent from, which the thread tests compare.
    void willSendRequest(ns::URLRequest&) override {
        std::lock_guard lock(mutex_);
        ++sent_;
        sentOn_ = ns::Thread::current();
    }
    // Counts first and then calls the base, so the operation's normal ending still happens.
    void didFinish() override {
        {
            std::lock_guard lock(mutex_);
            ++ended_;
        }
        DTURLRequestOperation::didFinish();
    }

private:
    mutable std::mutex mutex_;
    int sent_ = 0;
    int ended_ = 0;
    std::shared_ptr<ns::Thread> sentOn_;
};

// Builds the operation directly with a memory output stream and the indicator off, so callers can
// set the thread or start it by hand.
std::shared_ptr<WatchedOperation> watched(const std::string& url) {
    auto operation = std::make_shared<WatchedOperation>(ns::URLRequest(ns::URL::URLWithString(url)),
                                                        ns::OutputStream::outputStreamToMemory());
    operation->networkActivityIndicatorVisible = false;
    return operation;
}

}  // namespace

// Without its own thread, the request goes out on the shared URLRequestThread. Given the main
// thread, it goes out there.
TEST(DTURLRequestOperation, TheTransferRunsOnTheCallersThreadWhenOneIsGiven) {
    testkit::StandInServer server;
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("done"); });
    const std::pair<std::shared_ptr<ns::Thread>, std::shared_ptr<ns::Thread>> cases[] = {
        {nullptr, DTURLRequestOperation::URLRequestThread()},
        {ns::Thread::mainThread(), ns::Thread::mainThread()},
    };
    for (const auto& [own, expected] : cases) {
        auto operation = watched(server.url("/plain"));
        operation->setRunningThread(own);
        auto queue = ns::OperationQueue::create();
        queue->addOperation(operation);
        operation->waitUntilFinished();  // keeps the main loop running
        EXPECT_EQ(operation->responseString(), "done");
        EXPECT_EQ(operation->sentOn(), expected) << (own ? "the caller's thread" : "the shared thread");
    }
}

// Cancelled between its start and the opening of its connection (both wait on the main loop here),
// the operation sends nothing and its end is handled once, though the cancel reaches the end again.
TEST(DTURLRequestOperation, CancelledBeforeItsConnectionOpensItSendsNothing) {
    testkit::StandInServer server;
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("done"); });
    auto operation = watched(server.url("/plain"));
    operation->setRunningThread(ns::Thread::mainThread());
    // start() is called directly, with no queue, so the connection stays unopened until the main
    // loop next runs.
    operation->start();
    ASSERT_TRUE(operation->isExecuting());
    operation->cancel();
    ASSERT_TRUE(testkit::spinUntil([&] { return operation->isFinished(); }, testkit::kShortWait));
    // The second end comes from the cancel's own block, queued after the connection's.
    bool drained = false;
    // Blocks on the running thread run in order, so once this block runs, the end that the cancel
    // queued has already run.
    operation->runningThread()->perform([&] { drained = true; });
    ASSERT_TRUE(testkit::spinUntil([&] { return drained; }, testkit::kShortWait));
    EXPECT_EQ(operation->sent(), 0);
    // The end is reached twice but handled once. The server never sees a request.
    EXPECT_EQ(operation->ended(), 1);
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, ns::URLErrorCancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Started by hand before the operation it depends on has finished, an operation stays ready; it runs
// once its queue finds it ready.
TEST(DTURLRequestOperation, StartedByHandItWaitsForItsDependency) {
    // start() before the dependency has finished leaves the operation in the ready state.
    testkit::StandInServer server;
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("done"); });
    auto first = watched(server.url("/plain"));
    auto second = watched(server.url("/plain"));
    second->addDependency(first);
    second->start();
    EXPECT_EQ(second->state(), DTURLRequestOperationReadyState);
    EXPECT_FALSE(second->isExecuting());

    auto queue = ns::OperationQueue::create();
    // second is listed first but still runs after first. false means addOperations does not block,
    // so the test waits on second itself.
    queue->addOperations({second, first}, false);
    second->waitUntilFinished();
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(second->responseString(), "done");
    EXPECT_EQ(second->sent(), 1);
    // Two requests: one from first and one from second once it is ready.
    EXPECT_EQ(server.requestCount(), 2u);
}

namespace {

// The application's network activity indicator is the process's: put back as found.
struct KeptIndicator {
    // This is a reference to the process-wide flag. Its value is saved on construction and written
    // back by the destructor.
    bool& visible = ui::Application::sharedApplication().networkActivityIndicatorVisible;
    bool saved = visible;
    ~KeptIndicator() { visible = saved; }
};

// Runs what the transfers queued on the main queue so far.
void drainMainQueue() {
    // The main queue runs its blocks in order, so once this marker runs, every block queued before
    // it has run.
    bool drained = false;
    dispatch::Queue::main()->async([&] { drained = true; });
    ASSERT_TRUE(testkit::spinUntil([&] { return drained; }, testkit::kShortWait));
}

}  // namespace

// The indicator shows during a transfer only when the operation asks for it, and is gone at the end.
TEST(DTURLRequestOperation, TheActivityIndicatorShowsOnlyWhenAsked) {
    // The indicator starts hidden, so any later showing must come from the transfer.
    KeptIndicator indicator;
    indicator.visible = false;
    testkit::StandInServer server;
    server.get("/plain", [](const testkit::RecordedRequest&) { return testkit::Reply::text("done"); });
    // The holding fault keeps each reply back until releaseHeld, so the transfer is still in
    // flight while the indicator is checked.
    server.setFaults(testkit::Faults::holding());
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        // Clearing the requests makes requestCount() == 1 refer to this pass only.
        server.clearRequests();
        auto operation = DTURLRequestOperation::initWithRequest(
            ns::URLRequest(ns::URL::URLWithString(server.url("/plain"))));
        operation->networkActivityIndicatorVisible = asked;
        auto queue = ns::OperationQueue::create();
        queue->addOperation(operation);
        ASSERT_TRUE(testkit::spinUntil([&] { return server.requestCount() == 1; }, testkit::kWait));
        if (asked) EXPECT_TRUE(testkit::spinUntil([&] { return indicator.visible; }, testkit::kShortWait));
        server.releaseHeld();
        operation->waitUntilFinished();
        // The hiding goes through the main queue, so it is drained before the indicator is
        // checked.
        drainMainQueue();
        EXPECT_EQ(operation->responseString(), "done");
        EXPECT_FALSE(indicator.visible);
    }
}
