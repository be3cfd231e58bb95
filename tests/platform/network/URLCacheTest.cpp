#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/crypto/Digest.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"
#include "tests/platform/network/Exchange.h"
#include "tests/platform/network/OtherThreads.h"

using namespace ns;
using testkit::requestFor;

namespace {

namespace fs = std::filesystem;

std::shared_ptr<CachedURLResponse> answer(const std::string& url, const std::string& body) {
    return std::make_shared<CachedURLResponse>(
        std::make_shared<HTTPURLResponse>(*URL::URLWithString(url), 200, "HTTP/1.1", HTTPHeaderFields{}),
        Data(body.begin(), body.end()));
}

std::string bodyFor(URLCache& cache, const std::string& url) {
    auto cached = cache.cachedResponseForRequest(requestFor(url));
    return cached ? std::string(cached->data().begin(), cached->data().end()) : "(none)";
}

// The name of a key's file in a cache folder, as a cache of its own writes it.
std::string entryName(const std::string& url) {
    const std::string folder = HomeDirectory() + "/tmp/naming-cache";
    URLCache cache(0, 4 * 1024 * 1024, folder);
    cache.storeCachedResponse(answer(url, "x"), requestFor(url));
    EXPECT_GT(cache.currentDiskUsage(), 0u);  // waits for the write
    std::string name;
    for (const auto& entry : fs::directory_iterator(folder)) name = entry.path().filename().string();
    cache.removeAllCachedResponses();
    return name;
}

// Read end of a pipe that stands where a cache writes an entry's temporary file: the cache's disk
// writer, which writes one answer at a time, stays in that write until the pipe is read through or
// closed. The answer is larger than a pipe holds, so the write cannot end on its own.
class PipeInPlace {
public:
    static constexpr std::size_t kLarge = 1024 * 1024;

    PipeInPlace(const std::string& folder, const std::string& url) {
        fs::create_directories(folder);
        const std::string path = folder + "/." + entryName(url) + ".tmp";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
    }
    ~PipeInPlace() { close(); }
    PipeInPlace(const PipeInPlace&) = delete;
    PipeInPlace& operator=(const PipeInPlace&) = delete;

    // Until the writer has begun writing into the pipe.
    bool waitForWriter() { return poll(POLLIN); }
    // Reads what the writer writes until it closes its end; the write then ends well.
    bool readThrough() {
        char buffer[64 * 1024];
        for (;;) {
            if (!poll(POLLIN | POLLHUP)) return false;
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n == 0) return true;
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        }
    }
    // The writer's next write into the pipe fails.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    bool poll(short events) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(testkit::kWait));
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, events, 0};
            if (::poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    int fd_ = -1;
};

// A write into a pipe whose reader went away fails with EPIPE instead of ending the process.
class IgnoreBrokenPipes {
public:
    IgnoreBrokenPipes() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~IgnoreBrokenPipes() { sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
    IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

private:
    struct sigaction saved_ {};
};

}  // namespace

// While the disk writer is busy, what waits for it is answered from where it waits, an answer stored
// again over a newer one goes to disk again, and the same answer stored twice is written once.
TEST(URLCache, AnswersWaitingForTheWriterAreServedAndWrittenInTurn) {
    const std::string folder = HomeDirectory() + "/tmp/waiting-cache";
    const std::string url = "http://cache.kx.example/waiting";
    // No memory tier: a look-up sees only what waits for the writer and what is on disk.
    URLCache cache(0, 64 * 1024 * 1024, folder);
    const auto first = answer(url, "first");
    cache.storeCachedResponse(first, requestFor(url));
    ASSERT_GT(cache.currentDiskUsage(), 0u);  // waits for the write

    {
        // Another cache's answer keeps the writer busy meanwhile.
        const std::string heldFolder = HomeDirectory() + "/tmp/held-cache";
        const std::string heldURL = "http://cache.kx.example/held";
        PipeInPlace pipe(heldFolder, heldURL);
        URLCache held(0, 64 * 1024 * 1024, heldFolder);
        held.storeCachedResponse(answer(heldURL, std::string(PipeInPlace::kLarge, 'h')), requestFor(heldURL));
        ASSERT_TRUE(pipe.waitForWriter());

        cache.storeCachedResponse(answer(url, "second"), requestFor(url));
        EXPECT_EQ(bodyFor(cache, url), "second");
        cache.storeCachedResponse(first, requestFor(url));
        EXPECT_EQ(bodyFor(cache, url), "first");
        cache.storeCachedResponse(first, requestFor(url));
        ASSERT_TRUE(pipe.readThrough());
        EXPECT_GT(held.currentDiskUsage(), 0u);
        held.removeAllCachedResponses();
    }
    URLCache reopened(0, 64 * 1024 * 1024, folder);
    EXPECT_EQ(bodyFor(reopened, url), "first");
    cache.removeAllCachedResponses();
}

// An answer stored while an older one for the key is being written keeps waiting for its own write,
// whether the older write ends well or fails.
TEST(URLCache, ANewerAnswerOutlastsTheWriteOfAnOlderOne) {
    IgnoreBrokenPipes ignore;
    const std::string url = "http://cache.kx.example/newer";
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the older write fails" : "the older write ends well");
        const std::string folder = HomeDirectory() + "/tmp/newer-cache";
        URLCache cache(0, 64 * 1024 * 1024, folder);
        {
            PipeInPlace pipe(folder, url);
            cache.storeCachedResponse(answer(url, std::string(PipeInPlace::kLarge, 'o')), requestFor(url));
            ASSERT_TRUE(pipe.waitForWriter());
            cache.storeCachedResponse(answer(url, "newer"), requestFor(url));
            if (fails) {
                pipe.close();
            } else {
                ASSERT_TRUE(pipe.readThrough());
            }
        }
        EXPECT_GT(cache.currentDiskUsage(), 0u);  // waits for both writes
        // The newer answer's file has taken the pipe's place.
        ASSERT_TRUE(fs::is_regular_file(folder + "/" + entryName(url)));
        EXPECT_EQ(bodyFor(cache, url), "newer");
        URLCache reopened(0, 64 * 1024 * 1024, folder);
        EXPECT_EQ(bodyFor(reopened, url), "newer");
        cache.removeAllCachedResponses();
    }
}

// A write that fails leaves no entry behind: one refused by the device, even only as the file is
// closed, or one that cannot take the entry's place.
TEST(URLCache, AWriteThatFailsLeavesNoEntry) {
    const std::string folder = HomeDirectory() + "/tmp/failing-cache";
    const std::string url = "http://cache.kx.example/failing";
    const std::string name = entryName(url);
    const struct {
        const char* what;
        std::size_t size;
        bool full;  // the file is written to a device that refuses every write; else a folder has its place
    } cases[] = {
        {"a small answer on a full device", 5, true},
        {"a large answer on a full device", 256 * 1024, true},
        {"a folder in the entry's place", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        if (c.full) {
            fs::create_symlink("/dev/full", folder + "/." + name + ".tmp");
        } else {
            fs::create_directories(folder + "/" + name + "/inside");
        }
        URLCache cache(0, 64 * 1024 * 1024, folder);
        cache.storeCachedResponse(answer(url, std::string(c.size, 'f')), requestFor(url));
        EXPECT_EQ(cache.currentDiskUsage(), 0u);
        const fs::path entry = folder + "/" + name;
        EXPECT_FALSE(fs::is_symlink(entry) || fs::is_regular_file(entry));
        fs::remove_all(folder);
    }
}

// A cache opened on a folder counts and reads what earlier caches stored there, HTTP answers with
// their status and fields; what another cache stores after it listed the folder is unknown to it.
TEST(URLCache, ACacheKnowsTheFolderAsItFoundIt) {
    const std::string folder = HomeDirectory() + "/tmp/shared-folder-cache";
    const std::string url = "http://cache.kx.example/found";
    URLCache earlier(0, 4 * 1024 * 1024, folder);
    earlier.storeCachedResponse(
        std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(*URL::URLWithString(url), 203, "HTTP/1.1",
                                              HTTPHeaderFields{{"X-Kx", "kept"}}),
            dataFromString("found")),
        requestFor(url));
    const std::size_t usage = earlier.currentDiskUsage();
    ASSERT_GT(usage, 0u);

    URLCache later(0, 4 * 1024 * 1024, folder);
    EXPECT_EQ(later.currentDiskUsage(), usage);
    auto found = later.cachedResponseForRequest(requestFor(url));
    ASSERT_TRUE(found);
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(found->response());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 203);
    EXPECT_EQ(http->valueForHTTPHeaderField("X-Kx"), "kept");

    const std::string other = "http://cache.kx.example/other";
    later.storeCachedResponse(answer(other, "other"), requestFor(other));
    EXPECT_GT(later.currentDiskUsage(), usage);
    EXPECT_EQ(bodyFor(earlier, other), "(none)");
    // The earlier cache goes on storing and finding its own.
    const std::string own = "http://cache.kx.example/own";
    earlier.storeCachedResponse(answer(own, "own"), requestFor(own));
    EXPECT_EQ(bodyFor(earlier, own), "own");
    earlier.removeAllCachedResponses();
}

// The writes of every cache go to disk one at a time: while one cache's write is held, another
// cache's answer waits for its turn, and is written once the held one ends.
TEST(URLCache, AnotherCachesWriteWaitsForTheHeldOne) {
    const std::string heldFolder = HomeDirectory() + "/tmp/turn-held-cache";
    const std::string heldURL = "http://cache.kx.example/turn-held";
    const std::string folder = HomeDirectory() + "/tmp/turn-cache";
    const std::string url = "http://cache.kx.example/turn";
    const std::string entry = folder + "/" + entryName(url);
    URLCache held(0, 64 * 1024 * 1024, heldFolder);
    URLCache cache(0, 64 * 1024 * 1024, folder);
    {
        PipeInPlace pipe(heldFolder, heldURL);
        held.storeCachedResponse(answer(heldURL, std::string(PipeInPlace::kLarge, 'h')), requestFor(heldURL));
        ASSERT_TRUE(pipe.waitForWriter());
        cache.storeCachedResponse(answer(url, "in turn"), requestFor(url));
        ASSERT_TRUE(nettest::spinUntilOrOthersSleep([&] { return fs::exists(entry); }));
        EXPECT_FALSE(fs::exists(entry)) << "written beside the held write";
        ASSERT_TRUE(pipe.readThrough());
    }
    EXPECT_GT(cache.currentDiskUsage(), 0u);  // waits for the write
    EXPECT_TRUE(fs::is_regular_file(entry));
    URLCache reopened(0, 64 * 1024 * 1024, folder);
    EXPECT_EQ(bodyFor(reopened, url), "in turn");
    held.removeAllCachedResponses();
    cache.removeAllCachedResponses();
}

// An entry read back from the disk serves only when it describes a response (a URL, a status from 100
// to 599, its fields; for a plain answer a length of -1 or more) for the request it is filed under,
// with every number in range; any other entry is a miss, and its file goes.
TEST(URLCache, AnEntryReadBackMustDescribeTheRequestsResponse) {
    const std::string folder = HomeDirectory() + "/tmp/read-back-cache";
    const std::string url = "http://cache.kx.example/item#top";
    const std::string file = folder + "/" + cc::sha256Hex(url);
    const std::string key = R"({"key":")" + url + R"(")";
    const std::string at = R"(,"url":")" + url + R"(")";
    const std::string http = at + R"(,"headers":[["A","b"]])";
    const struct {
        std::string header;
        std::optional<long> status;  // a hit's status (0: a plain answer); none: a miss
    } cases[] = {
        {key + "}", std::nullopt},
        {key + R"(,"other":1})", std::nullopt},
        {key + R"(,"policy":0,"expected":4})", std::nullopt},
        {key + http + R"(,"status":200})", 200},
        {key + http + R"(,"status":100})", 100},
        {key + http + R"(,"status":599})", 599},
        {key + http + R"(,"status":99})", std::nullopt},
        {key + http + R"(,"status":600})", std::nullopt},
        {key + http + R"(,"status":0})", std::nullopt},
        {key + http + R"(,"status":-1})", std::nullopt},
        {key + http + R"(,"status":18446744073709551615})", std::nullopt},
        {key + http + R"(,"status":200,"policy":1})", 200},
        {key + http + R"(,"status":200,"policy":2})", 200},
        {key + http + R"(,"status":200,"policy":3})", std::nullopt},
        {key + http + R"(,"status":200,"policy":-1})", std::nullopt},
        {key + http + R"(,"status":200,"policy":1e300})", std::nullopt},
        {key + http + R"(,"status":200,"policy":18446744073709551615})", std::nullopt},
        {key + at + R"(,"expected":-1})", 0},
        {key + at + R"(,"expected":9223372036854775807})", 0},
        {key + at + R"(,"expected":-2})", std::nullopt},
        {key + at + R"(,"expected":1e300})", std::nullopt},
        {key + at + R"(,"expected":18446744073709551615})", std::nullopt},
        {key + R"(,"url":"file:///etc/passwd","headers":[],"status":200})", std::nullopt},
        {key + R"(,"url":"file:///etc/passwd","expected":4})", std::nullopt},
        {key + R"(,"url":"http://cache.kx.example/item","headers":[],"status":200})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        fs::create_directories(folder);
        std::ofstream(file, std::ios::trunc) << c.header << "\nbody";
        URLCache cache(0, 4 * 1024 * 1024, folder);
        auto cached = cache.cachedResponseForRequest(requestFor(url));
        EXPECT_EQ(bool(cached), c.status.has_value());
        EXPECT_EQ(fs::exists(file), c.status.has_value()) << "a miss removes its entry";
        if (!cached) {
            // The entry no longer counts: the next answer for the key is all the folder holds.
            cache.storeCachedResponse(answer(url, "x"), requestFor(url));
            EXPECT_EQ(cache.currentDiskUsage(), fs::file_size(file));
        }
        if (cached && c.status) {
            auto http = std::dynamic_pointer_cast<HTTPURLResponse>(cached->response());
            EXPECT_EQ(http ? http->statusCode() : 0, *c.status);
            EXPECT_EQ(cached->response()->URL()->absoluteString(), url);
            EXPECT_EQ(std::string(cached->data().begin(), cached->data().end()), "body");
        }
        cache.removeAllCachedResponses();
    }
}

// An entry kept in memory also answers only the request whose URL it names; one naming none goes too.
TEST(URLCache, AnEntryNamingAnotherURLIsAMiss) {
    URLCache cache(1024 * 1024, 0, std::nullopt);
    cache.storeCachedResponse(answer("file:///etc/passwd", "secret"),
                              requestFor("http://cache.kx.example/a"));
    cache.storeCachedResponse(std::make_shared<CachedURLResponse>(
                                  std::make_shared<URLResponse>(std::nullopt, "text/plain", 4, std::nullopt),
                                  dataFromString("none")),
                              requestFor("http://cache.kx.example/none"));
    EXPECT_EQ(bodyFor(cache, "http://cache.kx.example/none"), "(none)");
    cache.storeCachedResponse(answer("http://cache.kx.example/b", "b"),
                              requestFor("http://cache.kx.example/b"));
    EXPECT_EQ(bodyFor(cache, "http://cache.kx.example/a"), "(none)");
    EXPECT_EQ(bodyFor(cache, "http://cache.kx.example/b"), "b");
    EXPECT_EQ(cache.currentMemoryUsage(), 1u + 512u) << "the entry for another URL went";
}

// Under the policies that take cached data first, an entry whose URL is empty, does not read, or names
// another URL is no answer: the load goes to the network (here, where nothing listens) or fails, and
// the entry's file goes. An entry that names its key serves without the network.
TEST(URLCache, AnEntryWithoutItsOwnURLServesNoLoad) {
    const int closedPort = [] {
        testkit::StandInServer gone;
        return gone.port();
    }();
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/item";
    const std::string folder = HomeDirectory() + "/tmp/own-url-cache";
    const std::string file = folder + "/" + cc::sha256Hex(url);
    const std::string key = R"({"key":")" + url + R"(")";
    const std::string http = R"(,"headers":[],"status":200})";
    const std::string plain = R"(,"expected":4})";
    const struct {
        std::string header;
        bool served;
    } cases[] = {
        {key + R"(,"url":"")" + plain, false},
        {key + R"(,"url":"")" + http, false},
        {key + R"(,"url":"http://a b")" + plain, false},
        {key + R"(,"url":"http://a b")" + http, false},
        {key + R"(,"url":"http://cache.kx.example/item")" + plain, false},
        {key + R"(,"url":"http://cache.kx.example/item")" + http, false},
        {key + R"(,"url":")" + url + R"(")" + plain, true},
        {key + R"(,"url":")" + url + R"(")" + http, true},
    };
    for (auto policy :
         {URLRequestCachePolicy::ReturnCacheDataElseLoad, URLRequestCachePolicy::ReturnCacheDataDontLoad}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(policy)) + " " + c.header);
            fs::create_directories(folder);
            std::ofstream(file, std::ios::trunc) << c.header << "\nbody";
            auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
            configuration.URLCache = std::make_shared<URLCache>(0, 4 * 1024 * 1024, folder);
            auto session =
                URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
            URLRequest request = requestFor(url);
            request.setCachePolicy(policy);
            nettest::Exchange exchange = nettest::fetch(session, request);
            if (c.served) {
                EXPECT_FALSE(exchange.error);
                EXPECT_EQ(exchange.text(), "body");
                ASSERT_TRUE(exchange.response && exchange.response->URL());
                EXPECT_EQ(exchange.response->URL()->absoluteString(), url);
            } else {
                ASSERT_TRUE(exchange.error);
                EXPECT_EQ(exchange.error->code, policy == URLRequestCachePolicy::ReturnCacheDataElseLoad
                                                    ? URLErrorCannotConnectToHost
                                                    : URLErrorResourceUnavailable);
                EXPECT_FALSE(exchange.data);
            }
            EXPECT_EQ(fs::exists(file), c.served) << "a miss removes its entry";
            session->invalidateAndCancel();
            configuration.URLCache->removeAllCachedResponses();
        }
    }
}
