// The web-resource cache: address mapping, first download stored enciphered, later answers from the
// file, pages never stored, failures reported, and the protocol in front of a session.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "app/ShellConfig.h"
#include "app/rescache/DownloadEncrypt.h"
#include "app/rescache/Downloader.h"
#include "app/rescache/LocalURLProtocol.h"
#include "app/rescache/XXTEATool.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "testkit/Bytes.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using testkit::bytes;

using shelltest::fault;

// The key each fetch hands to DownloadEncrypt::getResponse, and the one the tests use to decipher
// or encipher stored copies; a copy written under another key reads back as a failure.
const std::string kResourceKey = "qTw#4LpzNE8kVDG2";
// Resource base: addresses strictly below it map to relative paths under the writable root, and
// the server published in SetUp answers for its host.
const std::string kRes = "https://res.kxgame.example/";

// A test HTTPS server registered for the resource host, plus a fetch helper that drives the cache
// from a background queue while the main loop spins.
class ResourceCache : public ::testing::Test {
protected:
    void SetUp() override {
        // Each script answers with a body built from the captured name, so "/js/main.js" returns
        // console.log('main'); and a test can tell which file came back.
        server_.get("/js/(.*)\\.js", [](const testkit::RecordedRequest& r) {
            return testkit::Reply::text("console.log('" + r.captures[0] + "');");
        });
        // A page the cache must never fetch; only the ProtocolSession tests reach it, through the
        // network.
        server_.get("/index.html",
                    [](const testkit::RecordedRequest&) { return testkit::Reply::text("<html></html>"); });
        // A zero-length body, which the failure test expects to be reported as a failed download.
        server_.get("/empty.png", [](const testkit::RecordedRequest&) { return testkit::Reply::text(""); });
        // 5000 bytes that the failure test cuts after 100 with truncateAfter, so the transfer ends
        // short of its stated length.
        server_.get("/cut.png", [](const testkit::RecordedRequest&) {
            return testkit::Reply::text(std::string(5000, 'p'));
        });
        // A whole answer for its own range, which covers only the head of the file.
        server_.get("/part.png", [](const testkit::RecordedRequest&) {
            // A 206 whose Content-Range covers bytes 0-99 of 5000: complete for its own range, yet
            // only the head of the file, so it must not be kept as a copy.
            return testkit::Reply::text(std::string(100, 'p'), 206)
                .header("Content-Range", "bytes 0-99/5000");
        });
        // Publishes the server under the resource host on port 443 so requests to kRes reach it.
        server_.publish("res.kxgame.example", 443);
    }

    // The cache's answer, asked off the main thread while the main loop runs the download's callbacks.
    std::shared_ptr<Response> fetch(const std::string& address) {
        // Held by shared pointers so the background block still has live storage if runUntil times
        // out and fetch returns before the block finishes.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto answer = std::make_shared<std::shared_ptr<Response>>();
        ns::URL url = *ns::URL::URLWithString(address);
        // getResponse runs on a global queue because a download on the main thread is refused (see
        // DownloadOnTheMainThreadIsRefusedInsteadOfHanging); the main loop below must spin to
        // deliver the download's callbacks.
        dispatch::Queue::global()->async([=] {
            *answer = DownloadEncrypt::getResponse(url, kResourceKey);
            *done = true;
        });
        // On timeout this records a test failure and the returned answer is still null.
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done->load(); }, testkit::kLongWait));
        return *answer;
    }

    // The response bytes as text, for comparing bodies.
    static std::string body(const Response& r) { return std::string(r.data.begin(), r.data.end()); }

    // HTTPS only, answering only the resource host name.
    testkit::StandInServer server_{
        {.scheme = testkit::StandInServer::Scheme::HTTPS, .hostNames = {"res.kxgame.example"}}};
};

// getUri yields a relative path only for an address strictly below one of the two bases, with no
// query and no segment, escape or separator that could lead outside the root; every other address
// yields nullopt.
TEST(DownloadEncryptPaths, MapsAddressesBelowTheBasesAndRefusesTheRest) {
    // The game server base, with a trailing slash, is the second accepted root beside kRes.
    const std::string web = ShellConfig::gameServerBase() + "/";
    struct Case {
        std::string address;
        std::optional<std::string> path;
    };
    // For example kRes + "js/main.js" loses the base and leaves "js/main.js"; kRes alone leaves an
    // empty path, which is refused.
    const Case cases[] = {
        {kRes + "js/main.js", "js/main.js"},
        {web + "game/184/app.js", "game/184/app.js"},
        {kRes, std::nullopt},  // the base itself
        {web, std::nullopt},
        {kRes + "js/main.js?v=2", std::nullopt},  // a query
        {"https://other.example/js/main.js", std::nullopt},
        {"https://other.example/" + kRes + "a.js", std::nullopt},  // a base inside another address
        {kRes + "../etc/passwd.js", std::nullopt},
        {kRes + "js/../../x.js", std::nullopt},
        {kRes + "js/./x.js", std::nullopt},
        {kRes + "/abs.js", std::nullopt},
        {kRes + "js%2F..%2Fx.js", std::nullopt},
        {kRes + "%2e%2e/x.js", std::nullopt},
        {kRes + "js\\x.js", std::nullopt},
        {kRes + "js%5C..%5Cx.js", std::nullopt},  // escaped backslashes
        {kRes + "js/x.js%00.png", std::nullopt},  // an escaped NUL ends the name at the file system
    };
    // The address is streamed so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(DownloadEncrypt::getUri(c.address), c.path) << c.address;
}

// The first fetch downloads and stores; the second must come from the file, which the server's
// request count staying at 1 proves.
TEST_F(ResourceCache, DownloadsOnceStoresEncipheredAndServesTheFileAfterwards) {
    std::shared_ptr<Response> first = fetch(kRes + "js/main.js");
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->error);
    EXPECT_EQ(body(*first), "console.log('main');");
    // The answer must be an HTTP response: status 200, HTTP/1.1, a wildcard allow-origin header
    // and no Content-Type.
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(first->response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_EQ(http->HTTPVersion(), "HTTP/1.1");
    EXPECT_EQ(http->valueForHTTPHeaderField("access-control-allow-origin"), "*");
    EXPECT_FALSE(http->valueForHTTPHeaderField("Content-Type"));

    // The copy lives under writableRoot at the same relative path getUri gives for the address.
    const std::string stored = DownloadEncrypt::writableRoot() + "/js/main.js";
    std::optional<ns::Data> file = XXTEATool::getFileData(stored);
    ASSERT_TRUE(file);
    // The stored file opens with the eight-byte marker and deciphers under kResourceKey to exactly
    // the downloaded body.
    EXPECT_EQ(std::string(file->begin(), file->begin() + 8), "KX_XXTEA");
    EXPECT_EQ(XXTEATool::decryptData(*file, kResourceKey), bytes("console.log('main');"));

    std::shared_ptr<Response> second = fetch(kRes + "js/main.js");
    ASSERT_TRUE(second);
    EXPECT_EQ(body(*second), "console.log('main');");
    EXPECT_EQ(server_.requestCount(), 1u);
    // The single download asked for the whole file from byte 0 with an open-ended Range header.
    EXPECT_EQ(server_.lastRequest()->header("Range"), "bytes=0-");
}

// For these addresses getResponse returns null, leaving them to the caller; none of them reaches
// the server.
TEST_F(ResourceCache, PagesAndAddressesWithoutExtensionAreNeverTheCachesBusiness) {
    EXPECT_FALSE(fetch(kRes + "index.html"));
    EXPECT_FALSE(fetch(kRes + "data.xml"));
    EXPECT_FALSE(fetch(kRes + "js/noextension"));
    EXPECT_EQ(server_.requestCount(), 0u);
}

// Four ways to fail: an empty body, a body cut after 100 of 5000 bytes, a 206 covering only the
// head, and a name with no route; each must yield an error answer and leave no file behind.
TEST_F(ResourceCache, FailedOrShortDownloadsAreFailuresAndStoreNothing) {
    // Only /cut.png is cut; the other names fail on their own.
    server_.setFaults(fault("/cut.png", [](testkit::Faults& f) { f.truncateAfter = 100; }));
    for (std::string name : {"empty.png", "cut.png", "part.png", "missing.png"}) {
        std::shared_ptr<Response> answer = fetch(kRes + name);
        ASSERT_TRUE(answer) << name;
        ASSERT_TRUE(answer->error) << name;
        // The download's own failure, not the one given when no reason is known.
        EXPECT_NE(answer->error->code, ns::URLErrorResourceUnavailable) << name;
        EXPECT_FALSE(
            ns::FileManager::defaultManager().fileExistsAtPath(DownloadEncrypt::writableRoot() + "/" + name))
            << name;
    }
}

// A 300 answer carries a body, but it must still end as an error and leave nothing stored.
TEST_F(ResourceCache, ARedirectAnswerIsNoCopyOfTheFile) {
    server_.get("/choices.png",
                [](const testkit::RecordedRequest&) { return testkit::Reply::text("pick one", 300); });
    std::shared_ptr<Response> answer = fetch(kRes + "choices.png");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->error);
    EXPECT_FALSE(
        ns::FileManager::defaultManager().fileExistsAtPath(DownloadEncrypt::writableRoot() + "/choices.png"));
}

// The size limit, both edges: an answer that states one byte more than the limit is refused at its
// head (the failure carries no error of the transfer), one of exactly the limit is taken, so its
// failure is the transfer's own (here it ends before its first byte).
TEST_F(ResourceCache, AnAnswerLargerThanTheLimitIsRefusedBeforeItsBody) {
    // One route states exactly kMaxSize bytes and the other one byte more; neither streams any
    // bytes.
    for (const auto& [path, size] :
         {std::pair{"/limit.png", Downloader::kMaxSize}, std::pair{"/over.png", Downloader::kMaxSize + 1}}) {
        server_.get(path, [size](const testkit::RecordedRequest&) {
            testkit::Reply reply;
            // streamLength announces the size in the head, and stream returns an empty chunk, so
            // the body ends before its first byte.
            reply.streamLength = static_cast<std::size_t>(size);
            reply.stream = [](std::size_t, std::size_t) { return std::string(); };
            return reply;
        });
    }
    struct Case {
        const char* path;
        bool refusedAtHead;
    };
    // limit.png passes the head check and then fails in the empty transfer with an error; over.png
    // is refused at the head, so its failure callback gets nullopt.
    for (const Case& c : {Case{"limit.png", false}, Case{"over.png", true}}) {
        std::shared_ptr<Downloader> downloader = Downloader::create();
        // The outer optional records whether the failure callback ran; the inner one holds the
        // error, empty when the size check refused the answer.
        std::optional<std::optional<ns::Error>> failure;
        downloader->download(
            *ns::URL::URLWithString(kRes + c.path), [](std::int64_t) {},
            [&](const std::optional<ns::Error>& e) { failure = e; }, [](const ns::Data&) {}, [](float) {});
        // Waits for the state to leave Running; both cases must end Failed.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return downloader->getState() != Downloader::Running; },
                                          testkit::kLongWait))
            << c.path;
        EXPECT_EQ(downloader->getState(), Downloader::Failed) << c.path;
        ASSERT_TRUE(failure) << c.path;
        // A missing error must match exactly the case refused at its head.
        EXPECT_EQ(!failure->has_value(), c.refusedAtHead) << c.path;
    }
}

// A compressed answer that inflates past the length it announced ends at once with the URL loading
// system's length error, not after reading the whole bomb.
TEST_F(ResourceCache, AnAnswerInflatingPastItsLengthEndsAtOnce) {
    // The fault gzips this route's answer into a bomb of 1 << 30 = 1073741824 bytes.
    server_.get("/bomb.png", [](const testkit::RecordedRequest&) { return testkit::Reply::text("x"); });
    server_.setFaults(testkit::Faults::gzipBombOf(std::size_t(1) << 30, "/bomb.png"));
    std::shared_ptr<Downloader> downloader = Downloader::create();
    std::optional<std::optional<ns::Error>> failure;
    downloader->download(
        *ns::URL::URLWithString(kRes + "bomb.png"), [](std::int64_t) {},
        [&](const std::optional<ns::Error>& e) { failure = e; }, [](const ns::Data&) {}, [](float) {});
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return downloader->getState() != Downloader::Running; },
                                      testkit::kLongWait));
    EXPECT_EQ(downloader->getState(), Downloader::Failed);
    ASSERT_TRUE(failure && *failure);
    // The download must end with the length error instead of inflating the whole body.
    EXPECT_EQ((*failure)->code, ns::URLErrorDataLengthExceedsMaximum);
}

// With no copy under writableRoot, the bundle's Resource copy is served as it is, in plain; once
// an enciphered copy exists under writableRoot, that copy wins; neither fetch reaches the server.
TEST_F(ResourceCache, BundleCopyServesOnlyWhileDocumentsHasNone) {
    // The process id makes the directory name differ per process.
    const std::string bundle =
        (std::filesystem::temp_directory_path() / ("kx-bundle-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(bundle + "/Resource/js");
    ASSERT_TRUE(
        ns::writeToFile(bytes("shipped"), bundle + "/Resource/js/lib.js", true));  // plain passes through
    // The main bundle points at the temporary directory until it is reset below.
    ns::Bundle::setMainBundlePath(bundle);

    EXPECT_EQ(body(*fetch(kRes + "js/lib.js")), "shipped");
    ns::FileManager::defaultManager().createDirectoryAtPath(DownloadEncrypt::writableRoot() + "/js", true);
    ASSERT_TRUE(ns::writeToFile(*XXTEATool::encryptData(bytes("updated"), kResourceKey),
                                DownloadEncrypt::writableRoot() + "/js/lib.js", true));
    EXPECT_EQ(body(*fetch(kRes + "js/lib.js")), "updated");
    EXPECT_EQ(server_.requestCount(), 0u);

    // Restores the default bundle and deletes the directory so later tests see neither.
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(bundle);
}

// A file with the marker but a body that does not decipher must yield an error answer rather than
// a body.
TEST_F(ResourceCache, AnUnreadableCopyIsAFailure) {
    ns::FileManager::defaultManager().createDirectoryAtPath(DownloadEncrypt::writableRoot() + "/js", true);
    // The eight marker bytes followed by eight filler bytes.
    ASSERT_TRUE(
        ns::writeToFile(bytes("KX_XXTEAxxxxxxxx"), DownloadEncrypt::writableRoot() + "/js/bad.js", true));
    std::shared_ptr<Response> answer = fetch(kRes + "js/bad.js");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->error);
}

// Called on the test's main thread, download returns false and sets the error without sending a
// request, because waiting there would block the loop that delivers its callbacks.
TEST_F(ResourceCache, DownloadOnTheMainThreadIsRefusedInsteadOfHanging) {
    std::optional<ns::Error> error;
    EXPECT_FALSE(DownloadEncrypt::download(*ns::URL::URLWithString(kRes + "js/a.js"),
                                           DownloadEncrypt::writableRoot() + "/a.js", kResourceKey, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(server_.requestCount(), 0u);
}

// The protocol in front of a session: files from the cache, pages from the network, failures reported.
class ProtocolSession : public ResourceCache {
protected:
    // What a data task's completion handler received.
    struct Result {
        std::optional<ns::Data> data;
        std::shared_ptr<ns::URLResponse> response;
        std::optional<ns::Error> error;
    };
    // Each load builds a fresh ephemeral session that lists LocalURLProtocol as its protocol
    // class, runs one data task to completion on the main loop and then invalidates the session.
    Result load(const std::string& address) {
        ns::URLSessionConfiguration configuration =
            ns::URLSessionConfiguration::ephemeralSessionConfiguration();
        configuration.protocolClasses = {LocalURLProtocol::protocolClass()};
        std::shared_ptr<ns::URLSession> session = ns::URLSession::sessionWithConfiguration(configuration);
        auto result = std::make_shared<Result>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        session
            ->dataTaskWithRequest(ns::URLRequest(ns::URL::URLWithString(address)),
                                  [=](std::optional<ns::Data> d, std::shared_ptr<ns::URLResponse> r,
                                      std::optional<ns::Error> e) {
                                      *result = {d, r, e};
                                      *done = true;
                                  })
            ->resume();
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done->load(); }, testkit::kLongWait));
        // Lets the task finish and releases the session; each load makes a new one.
        session->finishTasksAndInvalidate();
        return *result;
    }
};

// boot.js is downloaded once and cached, and index.html goes to the network; a second boot.js load
// is served from the stored file, so the count stays at 2.
TEST_F(ProtocolSession, AnswersFilesFromTheCacheAndPagesFromTheNetwork) {
    Result script = load(kRes + "js/boot.js");
    ASSERT_FALSE(script.error);
    EXPECT_EQ(std::string(script.data->begin(), script.data->end()), "console.log('boot');");
    // canInitWithRequest also takes a script address that is not cached yet.
    EXPECT_TRUE(LocalURLProtocol::canInitWithRequest(ns::URLRequest(ns::URL::URLWithString(kRes + "a.js"))));

    Result page = load(kRes + "index.html");
    ASSERT_FALSE(page.error);
    EXPECT_EQ(std::string(page.data->begin(), page.data->end()), "<html></html>");
    EXPECT_EQ(server_.requestCount(), 2u);  // the script once, the page once

    load(kRes + "js/boot.js");
    EXPECT_EQ(server_.requestCount(), 2u);

    // A name with no route on the server ends as an error in the session's result.
    Result missing = load(kRes + "missing.png");
    EXPECT_TRUE(missing.error);
}

// Only http and https are taken, whatever their case, and any request marked with kHandledKey is
// declined.
TEST(LocalURLProtocolClass, TakesHttpAndHttpsOnlyAndNeverItsOwnRequests) {
    const std::pair<std::string, bool> cases[] = {
        {"http://h.example/a.js", true},
        {"HTTPS://h.example/a.js", true},
        {"ftp://h.example/a.js", false},
        {"file:///tmp/a.js", false},
    };
    for (const auto& [address, takes] : cases)
        EXPECT_EQ(LocalURLProtocol::canInitWithRequest(ns::URLRequest(ns::URL::URLWithString(address))),
                  takes)
            << address;
    ns::URLRequest marked(ns::URL::URLWithString("https://h.example/a.js"));
    // Marks the request under kHandledKey, the way the protocol marks requests it sends itself.
    ns::URLProtocol::setProperty(true, LocalURLProtocol::kHandledKey, marked);
    EXPECT_FALSE(LocalURLProtocol::canInitWithRequest(marked));
}

}  // namespace
