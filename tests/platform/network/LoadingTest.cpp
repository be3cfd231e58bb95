#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/network/HTTPCookie.h"
#include "platform/network/URLComponents.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/network/internal/CacheFreshness.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/Stream.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "testkit/TestDevice.h"
#include "tests/platform/network/ChallengeKeeper.h"
#include "tests/platform/network/Exchange.h"

using namespace ns;
using testkit::Reply;
using testkit::requestFor;
using testkit::StandInServer;

namespace {

using Result = nettest::Exchange;
// Every test reads its loads through this, so from the test's side each load is synchronous: when
// it returns, the task has ended or the long wait has run out with a failure recorded.
Result load(const std::shared_ptr<URLSession>& session, const URLRequest& request) {
    return nettest::fetch(session, request);
}

// A protocol that answers "canned:" URLs from a table, as tests fake a transport.
class CannedProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Only requests that have a URL with the "canned" scheme are taken; a request without a URL is
    // refused before its scheme is read.
    static bool canInitWithRequest(const URLRequest& r) { return r.URL() && r.URL()->scheme() == "canned"; }
    void startLoading() override {
        const URL& url = *request().URL();
        if (url.host() == "fail") {
            client()->URLProtocol_didFailWithError(*this, URLError(URLErrorTimedOut, &url));
            return;
        }
        if (url.host() == "moved") {
            auto response = std::make_shared<HTTPURLResponse>(url, 302, "HTTP/1.1", HTTPHeaderFields{});
            client()->URLProtocol_wasRedirectedToRequest_redirectResponse(
                *this, URLRequest(*URL::URLWithString("canned://ok/after")), response);
            return;
        }
        auto response = std::make_shared<HTTPURLResponse>(
            url, 200, "HTTP/1.1", HTTPHeaderFields{{"Content-Type", "text/plain; charset=utf-8"}});
        // NotAllowed keeps these answers out of any cache, so a repeated load reaches startLoading
        // again instead of being served a stored copy.
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
        client()->URLProtocol_didLoadData(*this, dataFromString("canned " + url.path()));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

// Serves http requests itself when they carry the marker header, as a web cache would.
class InterceptingProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Takes a request whatever its scheme, as long as it carries X-Intercept. It is listed only in
    // one session's configuration, so other sessions never consult it. Status 203 tells its
    // answers apart from the network's 200.
    static bool canInitWithRequest(const URLRequest& r) {
        return r.valueForHTTPHeaderField("X-Intercept").has_value();
    }
    void startLoading() override {
        auto response =
            std::make_shared<HTTPURLResponse>(*request().URL(), 203, "HTTP/1.1", HTTPHeaderFields{});
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

// Answers "stored:" URLs, counting its loads, and offers every answer for the cache.
class StorableProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Shared by every instance and across tests, so a test resets it before counting. Each load's
    // number goes into its body, which tells which load a cached answer came from.
    static inline std::atomic<int> loads = 0;
    static bool canInitWithRequest(const URLRequest& r) { return r.URL() && r.URL()->scheme() == "stored"; }
    void startLoading() override {
        int n = ++loads;
        auto response = std::make_shared<HTTPURLResponse>(*request().URL(), 200, "HTTP/1.1",
                                                          HTTPHeaderFields{{"Cache-Control", "max-age=600"}});
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, response,
                                                                    URLCacheStoragePolicy::Allowed);
        client()->URLProtocol_didLoadData(*this, dataFromString("stored " + std::to_string(n)));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

}  // namespace

// The shared session has no class for "canned" until one is registered. A second registration
// under the same name is refused, and after unregistering, the scheme is unsupported again.
TEST(URLProtocol, RegisteredClassesJoinTheChain) {
    auto session = URLSession::sharedSession();
    EXPECT_EQ(load(session, requestFor("canned://ok/x")).error->code, URLErrorUnsupportedURL);
    // ASSERT here, because without the registration every later expectation in this test would
    // fail for the same reason.
    ASSERT_TRUE(URLProtocolRegistry::registerClass(URLProtocolClass::of<CannedProtocol>("CannedProtocol")));
    EXPECT_FALSE(URLProtocolRegistry::registerClass(URLProtocolClass::of<CannedProtocol>("CannedProtocol")));
    auto ok = load(session, requestFor("canned://ok/x"));
    EXPECT_EQ(ok.text(), "canned /x");
    EXPECT_EQ(ok.response->textEncodingName(), "utf-8");
    EXPECT_EQ(load(session, requestFor("canned://fail/")).error->code, URLErrorTimedOut);
    EXPECT_EQ(load(session, requestFor("canned://moved/")).text(), "canned /after");
    URLProtocolRegistry::unregisterClass("CannedProtocol");
    EXPECT_EQ(load(session, requestFor("canned://ok/x")).error->code, URLErrorUnsupportedURL);
}

// The session lists InterceptingProtocol, and it is asked before the network. The marked request
// gets its 203 without reaching the server, and the server's count of 1 shows that only the
// unmarked load went out.
TEST(URLProtocol, SessionClassesComeFirst) {
    StandInServer server;
    server.get("/", [](auto&) { return Reply::text("network"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.protocolClasses = {URLProtocolClass::of<InterceptingProtocol>("InterceptingProtocol")};
    auto session = URLSession::sessionWithConfiguration(config);
    URLRequest marked = requestFor(server.url("/"));
    marked.setValue("1", "X-Intercept");
    EXPECT_EQ(load(session, marked).status(), 203);
    EXPECT_EQ(load(session, requestFor(server.url("/"))).text(), "network");
    EXPECT_EQ(server.requestCount(), 1u);
    // A request without a URL goes to no protocol, even one that would take it.
    URLRequest nowhere;
    nowhere.setValue("1", "X-Intercept");
    auto unsupported = load(session, nowhere);
    ASSERT_TRUE(unsupported.error);
    EXPECT_EQ(unsupported.error->code, URLErrorUnsupportedURL);
    // Ends the session made for this test; the shared session is never invalidated here.
    session->finishTasksAndInvalidate();
}

TEST(URLProtocol, FileAndDataURLs) {
    // Written under the test's home directory. The ofstream temporary is destroyed at the end of
    // its statement, so the file is closed and complete before the load reads it.
    std::string path = HomeDirectory() + "/page.html";
    std::ofstream(path) << "<p>hi</p>";
    auto session = URLSession::sharedSession();
    auto file = load(session, URLRequest(URL::fileURLWithPath(path, false)));
    EXPECT_EQ(file.text(), "<p>hi</p>");
    // The type comes from the .html extension, and the expected length 9 is the byte count of
    // "<p>hi</p>".
    EXPECT_EQ(file.response->MIMEType(), "text/html");
    EXPECT_EQ(file.response->expectedContentLength(), 9);
    EXPECT_EQ(load(session, URLRequest(URL::fileURLWithPath(path + ".missing", false))).error->code,
              URLErrorFileDoesNotExist);
    // A percent escape in a data URL's payload is decoded, so "%20" becomes a blank. A base64
    // payload that cannot be decoded, such as "@@", fails as a bad URL rather than giving an empty
    // body.
    EXPECT_EQ(load(session, requestFor("data:text/plain;charset=utf-8,a%20b")).text(), "a b");
    EXPECT_EQ(load(session, requestFor("data:;base64,aGVsbG8=")).text(), "hello");
    EXPECT_EQ(load(session, requestFor("data:;base64,@@")).error->code, URLErrorBadURL);
}

TEST(URLCache, FreshAnswersComeFromTheCacheAndStaleOnesAreRevalidated) {
    StandInServer server;
    // Counts the server's GETs of /fresh across both sessions. The body carries the count, so
    // "fresh N" tells how many loads actually reached the server.
    int hits = 0;
    server.get("/fresh", [&](auto&) {
        ++hits;
        return Reply::text("fresh " + std::to_string(hits))
            .header("Cache-Control", "max-age=600")
            .header("Date", "Mon, 01 Jan 2035 00:00:00 GMT");
    });
    server.post("/fresh", [](auto&) { return Reply::text("posted"); });
    // Serves "tagged body" with ETag and no-cache, so every later load must revalidate. When the
    // stored ETag comes back in If-None-Match, the server answers 304.
    server.get("/tagged", [](const testkit::RecordedRequest& r) {
        if (r.header("If-None-Match") == "\"v1\"") return Reply::withStatus(304).header("ETag", "\"v1\"");
        return Reply::text("tagged body").header("ETag", "\"v1\"").header("Cache-Control", "no-cache");
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // 1 MiB of memory and 4 MiB of disk under the name "test-cache". The reopened cache below uses
    // the same name and finds these entries on disk.
    config.URLCache = std::make_shared<URLCache>(1024 * 1024, 4 * 1024 * 1024, "test-cache");
    auto session = URLSession::sessionWithConfiguration(config);

    EXPECT_EQ(load(session, requestFor(server.url("/fresh"))).text(), "fresh 1");
    // Served from the cache: hits stays at 1, so the body is still "fresh 1".
    EXPECT_EQ(load(session, requestFor(server.url("/fresh"))).text(), "fresh 1");
    URLRequest reload = requestFor(server.url("/fresh"));
    reload.setCachePolicy(URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    // Each reload policy skips the stored entry, so the server counts 2, then 3.
    EXPECT_EQ(load(session, reload).text(), "fresh 2");
    reload.setCachePolicy(URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(load(session, reload).text(), "fresh 3");
    // A session without a cache loads every time.
    auto uncached = URLSessionConfiguration::ephemeralSessionConfiguration();
    uncached.URLCache = nullptr;
    auto plain = URLSession::sessionWithConfiguration(uncached);
    // Without a cache nothing is stored, so these two loads bring the count to 4 and 5.
    EXPECT_EQ(load(plain, requestFor(server.url("/fresh"))).text(), "fresh 4");
    EXPECT_EQ(load(plain, requestFor(server.url("/fresh"))).text(), "fresh 5");
    plain->finishTasksAndInvalidate();

    EXPECT_EQ(load(session, requestFor(server.url("/tagged"))).text(), "tagged body");
    // The stored entry is stale (no-cache), so it is revalidated. The server's 304 is turned into
    // the stored body with status 200, and lastRequest shows the validator was sent.
    auto again = load(session, requestFor(server.url("/tagged")));
    EXPECT_EQ(again.text(), "tagged body");
    EXPECT_EQ(again.status(), 200);
    EXPECT_EQ(server.lastRequest()->header("If-None-Match"), "\"v1\"");
    // A reload that ignores every cache asks for the whole answer, without the stored validator.
    URLRequest whole = requestFor(server.url("/tagged"));
    // Both reload policies send no If-None-Match, so the server answers 200 with the whole body
    // rather than 304.
    for (const auto policy : {URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData,
                              URLRequestCachePolicy::ReloadIgnoringLocalCacheData}) {
        SCOPED_TRACE(static_cast<int>(policy));
        whole.setCachePolicy(policy);
        EXPECT_EQ(load(session, whole).text(), "tagged body");
        EXPECT_FALSE(server.lastRequest()->header("If-None-Match"));
    }
    // Only a GET is answered from the cache: a POST to a fresh entry's address goes to the server.
    URLRequest post = requestFor(server.url("/fresh"));
    post.setHTTPMethod("POST");
    post.setHTTPBody(Data{'x'});
    // The POST gets "posted" from the server, not the cached "fresh 1", although a fresh entry for
    // that address exists.
    EXPECT_EQ(load(session, post).text(), "posted");

    // The entries are on disk under the home's caches, and a new cache object finds them.
    EXPECT_GT(config.URLCache->currentDiskUsage(), 0u);
    // A separate object over the same folder reads the entry from disk, since its memory tier
    // starts empty.
    URLCache reopened(1024 * 1024, 4 * 1024 * 1024, "test-cache");
    auto cached = reopened.cachedResponseForRequest(requestFor(server.url("/tagged")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(std::string(cached->data().begin(), cached->data().end()), "tagged body");
    URLRequest offline = requestFor(server.url("/none"));
    offline.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataDontLoad);
    // ReturnCacheDataDontLoad for an address never stored fails with ResourceUnavailable instead
    // of going to the server.
    EXPECT_EQ(load(session, offline).error->code, URLErrorResourceUnavailable);
    session->finishTasksAndInvalidate();
}

// A cache file that is damaged, or written by something else, reads as a miss, goes, and never ends
// the process that looks it up.
TEST(URLCache, ADamagedEntryOnDiskIsAMiss) {
    const std::string folder = HomeDirectory() + "/tmp/damaged-cache";
    const URLRequest request = requestFor("http://cache.kx.example/item");
    const std::string key = "http://cache.kx.example/item";
    // Memory capacity 0, so each look-up here goes to disk and reads the file's header anew.
    URLCache cache(0, 4 * 1024 * 1024, folder);  // no memory tier: every look-up reads the disk
    cache.storeCachedResponse(
        std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(*URL::URLWithString(key), 200, "HTTP/1.1", HTTPHeaderFields{}),
            dataFromString("body")),
        request);
    ASSERT_GT(cache.currentDiskUsage(), 0u);  // waits for the write
    // The entry is confirmed readable before it is damaged, so the misses below come from the
    // damage alone.
    ASSERT_TRUE(cache.cachedResponseForRequest(request));
    std::string file;
    // file ends as the last path the folder lists, which the test takes to be the stored entry's
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) file = entry.path().string();

    // Each damaged header keeps a well-formed key member and breaks one other part. The file
    // layout is a JSON header line, a newline, then the body.
    const std::string k = "\"key\":\"" + key + "\"";
    // In order, these break: status as a string, status as a fraction, a missing headers list, a
    // header pair of numbers, a one-element pair, headers as an object, url as a number, mime as a
    // number without a status, policy as a string, and an empty url.
    const char* tails[] = {
        R"(,"url":"http://cache.kx.example/item","status":"200","headers":[]})",
        R"(,"url":"http://cache.kx.example/item","status":200.5,"headers":[]})",
        R"(,"url":"http://cache.kx.example/item","status":200})",
        R"(,"url":"http://cache.kx.example/item","status":200,"headers":[[1,2]]})",
        R"(,"url":"http://cache.kx.example/item","status":200,"headers":[["a"]]})",
        R"(,"url":"http://cache.kx.example/item","status":200,"headers":{"a":"b"}})",
        R"(,"url":5,"status":200,"headers":[]})",
        R"(,"url":"http://cache.kx.example/item","mime":7})",
        R"(,"url":"http://cache.kx.example/item","policy":"x"})",
        R"(,"url":"","status":200,"headers":[]})",
    };
    // Each read by a cache that finds the file anew, since a miss removes it.
    auto missed = [&](const std::string& header) {
        // std::ios::trunc rewrites the entry in place. A new cache with no memory tier reads it,
        // and a miss must also delete the file, which the exists check confirms.
        std::ofstream(file, std::ios::trunc) << header << "\nbody";
        bool miss = !URLCache(0, 4 * 1024 * 1024, folder).cachedResponseForRequest(request);
        return miss && !std::filesystem::exists(file);
    };
    for (const char* tail : tails) EXPECT_TRUE(missed("{" + k + tail)) << tail;
    // Headers that are not an object, a key that is not a string, and a key that names another
    // address all read as misses too.
    for (const char* header :
         {R"({"key":5})", R"([1,2])", R"("text")",
          // filed under another key, though for the same address
          R"({"key":"http://cache.kx.example/other","url":"http://cache.kx.example/item",)"
          R"("status":200,"headers":[]})"})
        EXPECT_TRUE(missed(header)) << header;
    // A well-formed header with status 203 and one field pair reads back whole, so the misses
    // above come from the damage, not from writing the file by hand.
    std::ofstream(file, std::ios::trunc)
        << "{" << k << R"(,"url":"http://cache.kx.example/item","status":203,"headers":[["a","b"]]})"
        << "\nbody";
    URLCache reader(0, 4 * 1024 * 1024, folder);
    auto whole = reader.cachedResponseForRequest(request);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::dynamic_pointer_cast<HTTPURLResponse>(whole->response())->statusCode(), 203);
    // Empties the folder so a later run starts without an entry.
    cache.removeAllCachedResponses();
}

// Each tier keeps entries up to a twentieth of its capacity, and drops the least recently used
// entries once it holds more than its capacity.
// Whether a stored answer may be used without asking: its age (from Date) against max-age, which
// wins over Expires, else Expires against now; never with no-cache, no-store or no readable Date.
TEST(URLCache, FreshnessFollowsTheAnswersDateAndLifetime) {
    struct ManualClock {
        // While it lives, Clock returns a fixed time, so ages computed from the Date fields below
        // are exact to the second.
        ManualClock() { Clock::useManualClock(2000000000); }  // Wed, 18 May 2033 03:33:20 GMT
        ~ManualClock() { testkit::endManualClock(); }
    } clock;
    // The Date used for answers whose age is 0, since it equals the manual clock's time.
    const char* now = "Wed, 18 May 2033 03:33:20 GMT";
    const char* later = "Wed, 18 May 2033 03:33:21 GMT";
    // Worked from the cases: with max-age=60, an answer 59 s old is fresh and one 60 s old is not,
    // so age must be strictly below max-age. MAX-AGE in capitals counts. no-cache and no-store win
    // over max-age. A missing or unreadable Date makes the answer stale. max-age wins over Expires
    // both ways. Without max-age, an Expires one second after Date is fresh, an Expires equal to
    // Date is stale, and an Expires without a Date is stale.
    struct Case {
        const char* control;
        const char* date;
        const char* expires;
        bool fresh;
    } cases[] = {
        {"max-age=60", "Wed, 18 May 2033 03:32:21 GMT", nullptr, true},   // 59 s old
        {"max-age=60", "Wed, 18 May 2033 03:32:20 GMT", nullptr, false},  // 60 s old
        {"public, MAX-AGE=60", now, nullptr, true},
        {"max-age=0", now, nullptr, false},
        {"max-age=60, no-cache", now, nullptr, false},
        {"No-Store, max-age=60", now, nullptr, false},
        {"max-age=60", nullptr, nullptr, false},
        {"max-age=60", "yesterday", nullptr, false},
        {"max-age=0", now, "Fri, 01 Jan 2100 00:00:00 GMT", false},
        {"max-age=60", now, "Sat, 01 Jan 2000 00:00:00 GMT", true},
        {nullptr, now, later, true},
        {nullptr, now, now, false},
        {nullptr, now, "never", false},
        {nullptr, now, nullptr, false},
        {nullptr, nullptr, "Fri, 01 Jan 2100 00:00:00 GMT", false},
    };
    for (const auto& c : cases) {
        HTTPHeaderFields fields;
        if (c.control) fields.set("Cache-Control", c.control);
        if (c.date) fields.set("Date", c.date);
        if (c.expires) fields.set("Expires", c.expires);
        // A fresh response per case, so isFresh reads only these fields and the clock.
        HTTPURLResponse response(*URL::URLWithString("http://cache.kx.example/"), 200, "HTTP/1.1", fields);
        EXPECT_EQ(detail::isFresh(response), c.fresh)
            << (c.control ? c.control : "-") << " | " << (c.date ? c.date : "-") << " | "
            << (c.expires ? c.expires : "-");
    }
}

// What a load stores (answers to GET with a status worth keeping, unless no-store), and when a
// stored answer serves a later load instead of the server, by the later request's cache policy.
TEST(URLCache, WhatIsStoredAndWhenItIsUsed) {
    using P = URLRequestCachePolicy;
    // hits is the server's count for the path after both loads, and the second body is "answer N"
    // with that count. So 1 means the second load was served from the cache, and 2 means it
    // reached the server.
    struct Case {
        const char* path;
        const char* method;  // of the first load; the second is a GET
        int status;
        const char* control;
        P policy;  // of the second load
        int hits;  // the server's, after both loads
    } cases[] = {
        {"/fresh", "GET", 200, "max-age=600", P::UseProtocolCachePolicy, 1},
        {"/not-found", "GET", 404, "max-age=600", P::UseProtocolCachePolicy, 1},
        {"/gone", "GET", 410, "max-age=600", P::UseProtocolCachePolicy, 1},
        {"/failed", "GET", 500, "max-age=600", P::ReturnCacheDataElseLoad, 2},
        {"/created", "GET", 201, "max-age=600", P::ReturnCacheDataElseLoad, 2},
        {"/no-store", "GET", 200, "no-store, max-age=600", P::ReturnCacheDataElseLoad, 2},
        {"/posted", "POST", 200, "max-age=600", P::ReturnCacheDataElseLoad, 2},
        {"/revalidated", "GET", 200, "max-age=600", P::ReloadRevalidatingCacheData, 2},
        {"/reloaded", "GET", 200, "max-age=600", P::ReloadIgnoringLocalCacheData, 2},
        {"/stale", "GET", 200, "no-cache", P::UseProtocolCachePolicy, 2},
        {"/stale-else-load", "GET", 200, "no-cache", P::ReturnCacheDataElseLoad, 1},
        {"/stale-dont-load", "GET", 200, "no-cache", P::ReturnCacheDataDontLoad, 1},
    };
    StandInServer server;
    std::map<std::string, int> hits;
    for (const auto& c : cases) {
        // Captures c by reference into the cases array, which outlives the server. Date is the
        // real current time in HTTP date form, so a stored answer's age is about zero.
        testkit::Handler answer = [&hits, &c](const testkit::RecordedRequest&) {
            char date[64];
            std::time_t now = std::time(nullptr);
            std::tm tm{};
            gmtime_r(&now, &tm);
            std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
            // Counted per path, so each case's count starts at 1 whatever ran before it.
            ++hits[c.path];
            return Reply::text("answer " + std::to_string(hits[c.path]), c.status)
                .header("Cache-Control", c.control)
                .header("Date", date);
        };
        server.get(c.path, answer);
        // The same handler takes POST, so the first load of /posted is answered like the GETs.
        server.post(c.path, answer);
    }
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // Memory only: a disk capacity of 0 and no folder, so nothing is left on disk between runs.
    config.URLCache = std::make_shared<URLCache>(1024 * 1024, 0, std::nullopt);
    auto session = URLSession::sessionWithConfiguration(config);
    for (const auto& c : cases) {
        URLRequest first = requestFor(server.url(c.path));
        first.setHTTPMethod(c.method);
        EXPECT_EQ(load(session, first).text(), "answer 1") << c.path;
        URLRequest second = requestFor(server.url(c.path));
        second.setCachePolicy(c.policy);
        auto result = load(session, second);
        EXPECT_EQ(hits[c.path], c.hits) << c.path;
        EXPECT_EQ(result.text(), "answer " + std::to_string(c.hits)) << c.path;
        // A stored 404 or 410 comes back with its own status, not 200.
        EXPECT_EQ(result.status(), c.status) << c.path;
    }
    session->finishTasksAndInvalidate();
}

// Only the answers of GET requests are stored, whatever a protocol offers.
TEST(URLCache, OnlyAnswersToGetAreStored) {
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // The protocol is reached only through this session's list, so other sessions are untouched.
    config.protocolClasses = {URLProtocolClass::of<StorableProtocol>("StorableProtocol")};
    config.URLCache = std::make_shared<URLCache>(1024 * 1024, 0, std::nullopt);
    auto session = URLSession::sessionWithConfiguration(config);
    // The counter is static, so earlier tests may have moved it.
    StorableProtocol::loads = 0;
    for (const char* method : {"POST", "PUT", "GET"}) {
        URLRequest request = requestFor("stored://kx.example/item");
        request.setHTTPMethod(method);
        // The POST is load 1 and the PUT load 2; neither is stored. The GET is load 3 and is
        // stored.
        load(session, request);
        URLRequest later = requestFor("stored://kx.example/item");
        // ReturnCacheDataDontLoad never starts the protocol, so the expected error shows nothing
        // was stored, and the counter stays at 3.
        later.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataDontLoad);
        auto result = load(session, later);
        if (std::string(method) == "GET") {
            EXPECT_EQ(result.text(), "stored 3");
        } else {
            ASSERT_TRUE(result.error) << method;
            EXPECT_EQ(result.error->code, URLErrorResourceUnavailable) << method;
        }
    }
    // Three loads for three methods: none of the DontLoad look-ups reached the protocol.
    EXPECT_EQ(StorableProtocol::loads, 3);
    session->finishTasksAndInvalidate();
}

// An answer kept in memory only is never written to disk.
TEST(URLCache, AnAnswerForMemoryOnlyStaysOffTheDisk) {
    const std::string folder = HomeDirectory() + "/tmp/memory-only-cache";
    const URLRequest request = requestFor("http://cache.kx.example/memory");
    auto response = std::make_shared<HTTPURLResponse>(*request.URL(), 200, "HTTP/1.1", HTTPHeaderFields{});
    URLCache cache(1024 * 1024, 4 * 1024 * 1024, folder);
    // NotAllowed keeps the answer nowhere. AllowedInMemoryOnly keeps it in memory but must leave
    // both the usage and a second reader of the folder empty.
    const std::pair<URLCacheStoragePolicy, bool> cases[] = {
        {URLCacheStoragePolicy::NotAllowed, false},
        {URLCacheStoragePolicy::AllowedInMemoryOnly, true},
    };
    for (const auto& [policy, kept] : cases) {
        cache.storeCachedResponse(
            std::make_shared<CachedURLResponse>(response, dataFromString("body"), Dictionary{}, policy),
            request);
        EXPECT_EQ(bool(cache.cachedResponseForRequest(request)), kept);
        // currentDiskUsage waits for queued writes, so zero here means no write was queued at all.
        EXPECT_EQ(cache.currentDiskUsage(), 0u);
        // A cache with no memory tier over the same folder sees only what is on disk.
        EXPECT_FALSE(URLCache(0, 4 * 1024 * 1024, folder).cachedResponseForRequest(request));
    }
    cache.removeAllCachedResponses();
}

TEST(URLCache, TiersTrimByEntrySizeAndCapacity) {
    // Builds the request for entry n at the same address as that entry's answer.
    auto request = [](int n) { return requestFor("http://cache.kx.example/" + std::to_string(n)); };
    auto entry = [](int n, std::size_t bytes) {
        return std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(
                *URL::URLWithString("http://cache.kx.example/" + std::to_string(n)), 200, "HTTP/1.1",
                HTTPHeaderFields{}),
            Data(bytes, 'x'));
    };
    // Every entry counts 512 bytes besides its body: 488 bytes make 1000, a twentieth of 20000.
    URLCache memory(20000, 0, std::nullopt);
    // 489 + 512 = 1001 bytes is over the twentieth (1000), so the entry is refused and the look-up
    // misses.
    memory.storeCachedResponse(entry(100, 489), request(100));
    EXPECT_FALSE(memory.cachedResponseForRequest(request(100)));
    // Twenty entries of 488 + 512 = 1000 bytes fill the 20000 capacity exactly.
    for (int n = 0; n < 20; ++n) memory.storeCachedResponse(entry(n, 488), request(n));
    EXPECT_EQ(memory.currentMemoryUsage(), 20000u);
    for (int n = 0; n < 20; ++n) EXPECT_TRUE(memory.cachedResponseForRequest(request(n))) << n;
    // Reading entry 0 makes entry 1 the least recently used.
    ASSERT_TRUE(memory.cachedResponseForRequest(request(0)));  // now the most recently used
    // A twenty-first entry pushes usage to 21000, so entry 1 is dropped and usage is back at
    // 20000.
    memory.storeCachedResponse(entry(20, 488), request(20));
    EXPECT_EQ(memory.currentMemoryUsage(), 20000u);
    EXPECT_TRUE(memory.cachedResponseForRequest(request(0)));
    EXPECT_FALSE(memory.cachedResponseForRequest(request(1)));
    EXPECT_TRUE(memory.cachedResponseForRequest(request(20)));
    // Trimming to 5000 keeps five 1000-byte entries.
    memory.setMemoryCapacity(5000);
    EXPECT_EQ(memory.currentMemoryUsage(), 5000u);

    // No memory tier, so every look-up below reads the disk and updates its recency.
    URLCache disk(0, 20000, HomeDirectory() + "/tmp/trim-cache");
    // The same 1001-byte entry exceeds a twentieth of the disk's 20000 and is never written.
    disk.storeCachedResponse(entry(100, 489), request(100));
    EXPECT_EQ(disk.currentDiskUsage(), 0u);
    for (int n = 0; n < 3; ++n) {
        disk.storeCachedResponse(entry(n, 488), request(n));
        // Each write lands before the next store, so the entries' order of use is 0, 1, 2.
        ASSERT_GT(disk.currentDiskUsage(), 0u);  // written before the next one
    }
    ASSERT_TRUE(disk.cachedResponseForRequest(request(0)));  // the oldest use is now entry 1's
    const std::size_t full = disk.currentDiskUsage();
    // A capacity equal to usage trims nothing. One byte less drops the least recently used entry,
    // entry 1, while 0 and 2 stay.
    disk.setDiskCapacity(full);
    EXPECT_EQ(disk.currentDiskUsage(), full);
    disk.setDiskCapacity(full - 1);
    EXPECT_LT(disk.currentDiskUsage(), full);
    EXPECT_TRUE(disk.cachedResponseForRequest(request(0)));
    EXPECT_FALSE(disk.cachedResponseForRequest(request(1)));
    EXPECT_TRUE(disk.cachedResponseForRequest(request(2)));
    disk.removeAllCachedResponses();
}

// The disk tier's usage counts each stored answer once: replacing, removing and reading again leave
// it equal to what is on disk; a changed answer for a key replaces the one on disk.
TEST(URLCache, DiskUsageCountsEachAnswerOnce) {
    const std::string folder = HomeDirectory() + "/tmp/usage-cache";
    const URLRequest request = requestFor("http://cache.kx.example/usage");
    // Builds answers with the same URL and empty fields, so only the body differs between them.
    auto answer = [&](const char* body) {
        return std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(*request.URL(), 200, "HTTP/1.1", HTTPHeaderFields{}),
            dataFromString(body));
    };
    // "(none)" marks a miss, so a missing entry and an empty body can be told apart.
    auto bodyOn = [&](URLCache& cache) {
        auto cached = cache.cachedResponseForRequest(request);
        return cached ? std::string(cached->data().begin(), cached->data().end()) : "(none)";
    };
    URLCache cache(1024 * 1024, 4 * 1024 * 1024, folder);
    cache.storeCachedResponse(answer("first"), request);
    const std::size_t one = cache.currentDiskUsage();
    ASSERT_GT(one, 0u);
    EXPECT_EQ(cache.currentDiskUsage(), one);
    // Memory usage is the body's 5 bytes ("first") plus the 512 every entry counts.
    EXPECT_EQ(cache.currentMemoryUsage(), 5u + 512u);

    // A replacement of equal size must leave usage unchanged, so the old file is not counted a
    // second time.
    cache.storeCachedResponse(answer("other"), request);  // same size, other content
    EXPECT_EQ(cache.currentDiskUsage(), one);
    EXPECT_EQ(cache.currentMemoryUsage(), 5u + 512u);
    // No memory tier, so "other" and the same usage here show the file on disk was rewritten, not
    // added beside the old one.
    URLCache reopened(0, 4 * 1024 * 1024, folder);
    EXPECT_EQ(bodyOn(reopened), "other");
    EXPECT_EQ(reopened.currentDiskUsage(), one);

    // Removal clears both tiers, and a later look-up misses.
    cache.removeCachedResponseForRequest(request);
    EXPECT_EQ(cache.currentDiskUsage(), 0u);
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
    EXPECT_EQ(bodyOn(cache), "(none)");

    cache.storeCachedResponse(answer("again"), request);
    ASSERT_GT(cache.currentDiskUsage(), 0u);
    cache.removeAllCachedResponses();
    EXPECT_EQ(cache.currentDiskUsage(), 0u);
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

// A request without URL, a null answer and a cache with an empty folder name store nothing and fail
// nothing.
TEST(URLCache, StoresNothingForWhatCannotBeKept) {
    const URLRequest request = requestFor("http://cache.kx.example/nothing");
    auto answer = std::make_shared<CachedURLResponse>(
        std::make_shared<HTTPURLResponse>(*request.URL(), 200, "HTTP/1.1", HTTPHeaderFields{}),
        dataFromString("body"));
    URLCache cache(1024 * 1024, 4 * 1024 * 1024, HomeDirectory() + "/tmp/nothing-cache");
    // A request without a URL has no key: storing, looking up and removing do nothing and fail
    // nothing.
    cache.storeCachedResponse(answer, URLRequest());
    EXPECT_FALSE(cache.cachedResponseForRequest(URLRequest()));
    cache.removeCachedResponseForRequest(URLRequest());
    // A null answer is ignored, so both usages stay at 0.
    cache.storeCachedResponse(nullptr, request);
    EXPECT_FALSE(cache.cachedResponseForRequest(request));
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
    EXPECT_EQ(cache.currentDiskUsage(), 0u);

    // An empty folder name gives a memory-only cache: the look-up hits, and disk usage stays at 0.
    URLCache unnamed(1024 * 1024, 4 * 1024 * 1024, "");
    unnamed.storeCachedResponse(answer, request);
    EXPECT_TRUE(unnamed.cachedResponseForRequest(request));  // in memory
    EXPECT_EQ(unnamed.currentDiskUsage(), 0u);
}

namespace {
// Handles only Basic challenges; others, such as a server's trust, get default handling. It gives
// up once two attempts have failed. Its credential has persistence None, so nothing is kept in
// storage between runs.
class AuthDelegate : public URLSessionTaskDelegate {
public:
    std::vector<long> failures;
    std::string password = "pass";
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completion) override {
        // Returning completion's result ends the method at once after each answer.
        if (challenge->protectionSpace().authenticationMethod() != URLAuthenticationMethodHTTPBasic)
            return completion(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
        // Appended from the delegate queue, which is the main queue that load spins, so the test
        // thread reads it without a lock.
        failures.push_back(challenge->previousFailureCount());
        // With the wrong password the counts go 0, 1, 2, and the third challenge is cancelled,
        // which ends the load as URLErrorCancelled.
        if (challenge->previousFailureCount() >= 2)
            return completion(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
        completion(URLSessionAuthChallengeDisposition::UseCredential,
                   URLCredential::credentialWithUser("user", password, URLCredentialPersistence::None));
    }
};
}  // namespace

TEST(URLSession, BasicAuthenticationChallengesGoToTheTask) {
    StandInServer server;
    server.get("/private", [](const testkit::RecordedRequest& r) {
        if (r.header("Authorization") == "Basic dXNlcjpwYXNz") return Reply::text("welcome");
        return Reply::text("no", 401).header("WWW-Authenticate", "Basic realm=\"kx\"");
    });
    // A new delegate and session for each password, so failure counts never carry over from one
    // run to the next.
    for (std::string password : {"pass", "wrong"}) {
        auto delegate = std::make_shared<AuthDelegate>();
        delegate->password = password;
        auto session = URLSession::sessionWithConfiguration(
            URLSessionConfiguration::ephemeralSessionConfiguration(), delegate, OperationQueue::mainQueue());
        auto result = load(session, requestFor(server.url("/private")));
        if (password == "pass") {
            EXPECT_EQ(result.text(), "welcome");
            EXPECT_EQ(delegate->failures, std::vector<long>{0});
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, URLErrorCancelled);
            EXPECT_EQ(delegate->failures, (std::vector<long>{0, 1, 2}));
        }
        session->finishTasksAndInvalidate();
    }
    // Without a delegate the 401 is the answer.
    EXPECT_EQ(load(URLSession::sharedSession(), requestFor(server.url("/private"))).status(), 401);
}

namespace {
// Records each challenge of a load and answers it with `answer` (default handling unless set).
class ChallengeRecorder : public URLSessionTaskDelegate {
public:
    // One challenge as the delegate saw it. failureStatus is 0 when there is no HTTP failure
    // response.
    struct Seen {
        URLProtectionSpace space;
        std::shared_ptr<URLCredential> proposed;
        long failures;
        long failureStatus;
    };
    std::vector<Seen> seen;
    URLSessionAuthChallengeDisposition answer = URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::shared_ptr<URLCredential> credential;  // given with the answer
    // When set, any challenge after a failure is cancelled, which stops a retry loop and lets a
    // test count its challenges.
    bool cancelRetries = false;                 // cancel the challenges after a failure
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge,
        URLSessionChallengeCompletionHandler completion) override {
        // failureResponse may be absent or not HTTP; the cast then yields null, which is recorded
        // as status 0.
        auto failure = std::dynamic_pointer_cast<HTTPURLResponse>(challenge->failureResponse());
        seen.push_back({challenge->protectionSpace(), challenge->proposedCredential(),
                        challenge->previousFailureCount(), failure ? failure->statusCode() : 0});
        if (cancelRetries && challenge->previousFailureCount() > 0)
            return completion(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
        completion(answer, credential);
    }
};

// Delegate calls go to the main queue, which load spins, so recorded state is read on the test
// thread.
std::shared_ptr<URLSession> sessionWith(const std::shared_ptr<URLSessionDelegate>& delegate) {
    return URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration(),
                                                delegate, OperationQueue::mainQueue());
}

// Answers "welcome" to user:pass and asks for a login in the realm "kx" otherwise.
void serveLogin(StandInServer& server) {
    // Any other Authorization, or none, gets a 401 with a Basic challenge.
    server.get("/private", [](const testkit::RecordedRequest& r) {
        if (r.header("Authorization") == "Basic dXNlcjpwYXNz") return Reply::text("welcome");
        return Reply::text("no", 401).header("WWW-Authenticate", "Basic realm=\"kx\"");
    });
}
}  // namespace

using nettest::ChallengeKeeper;

// A task cancelled while its login challenge waits for an answer ends there, and the connection it
// held is free: with one connection a host, the next load on the host is answered.
TEST(URLSession, CancellingATaskWhoseChallengeWaitsFreesItsConnection) {
    StandInServer server;
    serveLogin(server);
    server.get("/open", [](auto&) { return Reply::text("open"); });
    // A delegate type from ChallengeKeeper.h; the test reads only its asked count.
    auto delegate = std::make_shared<ChallengeKeeper>();
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // One connection per host: the load of /open below can only be answered once the cancelled
    // task has released its connection.
    config.HTTPMaximumConnectionsPerHost = 1;
    auto session = URLSession::sessionWithConfiguration(config, delegate, OperationQueue::mainQueue());
    std::optional<Error> error;
    std::atomic<bool> ended = false;
    auto task = session->dataTaskWithRequest(
        requestFor(server.url("/private")),
        [&](std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error> e) {
            error = e;
            ended = true;
        });
    task->resume();
    // Runs the main loop until the delegate has been asked, so the task is cancelled while its
    // challenge is still pending.
    ASSERT_TRUE(RunLoop::runUntil([&] { return delegate->asked > 0; }, testkit::kWait));
    task->cancel();
    ASSERT_TRUE(RunLoop::runUntil([&] { return ended.load(); }, testkit::kWait));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, URLErrorCancelled);
    // Would wait out the long wait if the connection were still held by the cancelled task.
    EXPECT_EQ(load(session, requestFor(server.url("/open"))).text(), "open");
    session->finishTasksAndInvalidate();
}

// A time-out of 0, on the request or the session, means the default one, not a time-out at once: a
// load whose answer waits for the test still gets it.
TEST(URLSession, ATimeOutOfZeroMeansTheDefault) {
    StandInServer server;
    server.get("/held", [](auto&) { return Reply::text("held"); });
    // The server holds each answer until releaseHeld.
    server.setFaults(testkit::Faults::holding());
    // The first pass sets 0 on the request, the second on the session, each with a new session.
    for (const bool onRequest : {true, false}) {
        SCOPED_TRACE(onRequest ? "request" : "session");
        auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
        URLRequest request = requestFor(server.url("/held"));
        if (onRequest)
            request.setTimeoutInterval(0);
        else
            config.timeoutIntervalForRequest = 0;
        auto session = URLSession::sessionWithConfiguration(config);
        const std::size_t before = server.requestCount();
        // Written on the session's queue and read on the test thread, so both sides take the
        // mutex.
        std::optional<Result> result;
        std::mutex mutex;
        session
            ->dataTaskWithRequest(
                request,
                [&](std::optional<Data> d, std::shared_ptr<URLResponse> r, std::optional<Error> e) {
                    std::lock_guard lock(mutex);
                    result = Result{d, r, e};
                })
            ->resume();
        // Releases only after the request has reached the server, so the answer really is held; a
        // zero time-out taken literally would have failed by then.
        EXPECT_TRUE(testkit::spinUntil([&] { return server.requestCount() > before; }, testkit::kWait));
        server.releaseHeld();
        ASSERT_TRUE(testkit::spinUntil(
            [&] {
                std::lock_guard lock(mutex);
                return result.has_value();
            },
            testkit::kWait));
        std::lock_guard lock(mutex);
        // An error here would mean the load timed out at once rather than using the default.
        EXPECT_FALSE(result->error) << result->error->code;
        EXPECT_EQ(result->text(), "held");
        session->finishTasksAndInvalidate();
    }
}

// The challenge names the server's space: its method and realm come from the challenge field that
// fits the status; a status whose field is missing is an answer, not a challenge.
// A 401 without a challenge field asks for no login: it is the answer as it stands.
TEST(URLSession, A401WithoutAChallengeIsTheAnswer) {
    StandInServer server;
    server.get("/denied", [](auto&) { return Reply::text("denied", 401); });
    // A delegate that would answer any Basic challenge. Its empty failures show it was never
    // asked.
    auto delegate = std::make_shared<AuthDelegate>();
    auto session = URLSession::sessionWithConfiguration(
        URLSessionConfiguration::ephemeralSessionConfiguration(), delegate, OperationQueue::mainQueue());
    auto result = load(session, requestFor(server.url("/denied")));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status(), 401);
    EXPECT_EQ(result.text(), "denied");
    EXPECT_TRUE(delegate->failures.empty());
    // One request: no retry with credentials was made.
    EXPECT_EQ(server.requestCount(), 1u);
    session->finishTasksAndInvalidate();
}

TEST(URLSession, AuthenticationChallengesNameTheirProtectionSpace) {
    // Each case pairs a status with the challenge field it sends. method and realm are the
    // expected protection space; a missing method means no challenge is expected.
    struct Case {
        int status;
        const char* field;
        const char* value;
        std::optional<std::string> method;  // none: no challenge
        std::optional<std::string> realm;
    } cases[] = {
        {401, "WWW-Authenticate", "Basic realm=\"kx\"", URLAuthenticationMethodHTTPBasic, "kx"},
        {401, "WWW-Authenticate", "Digest realm=\"vault\", nonce=\"abc\", qop=\"auth\"",
         URLAuthenticationMethodHTTPDigest, "vault"},
        {401, "WWW-Authenticate", "DIGEST REALM=\"Up\"", URLAuthenticationMethodHTTPDigest, "Up"},
        {401, "WWW-Authenticate", "Basic", URLAuthenticationMethodHTTPBasic, std::nullopt},
        {401, "WWW-Authenticate", "Basic realm=\"open", URLAuthenticationMethodHTTPBasic, "open"},
        {407, "Proxy-Authenticate", "Basic realm=\"gate\"", URLAuthenticationMethodHTTPBasic, "gate"},
        {407, "WWW-Authenticate", "Basic realm=\"kx\"", std::nullopt, std::nullopt},
        {401, "Proxy-Authenticate", "Basic realm=\"kx\"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        StandInServer server;
        // Captures c by reference; the server lives only within this pass.
        server.get("/private", [&](auto&) { return Reply::text("no", c.status).header(c.field, c.value); });
        auto delegate = std::make_shared<ChallengeRecorder>();
        // Refusing the space ends the load with the server's own answer, so status and body can be
        // checked for every case.
        delegate->answer = URLSessionAuthChallengeDisposition::RejectProtectionSpace;
        auto session = sessionWith(delegate);
        auto result = load(session, requestFor(server.url("/private")));
        session->finishTasksAndInvalidate();
        SCOPED_TRACE(c.value);
        EXPECT_EQ(result.status(), c.status);  // a refused challenge leaves the server's answer
        EXPECT_EQ(result.text(), "no");
        if (!c.method) {
            EXPECT_TRUE(delegate->seen.empty());
            continue;
        }
        ASSERT_EQ(delegate->seen.size(), 1u);
        const auto& seen = delegate->seen[0];
        // The space holds the host, port and scheme of the loaded URL, with the realm and method
        // taken from the field.
        EXPECT_EQ(seen.space, URLProtectionSpace("127.0.0.1", server.port(), "http", c.realm, *c.method));
        EXPECT_EQ(seen.space.realm(), c.realm);
        EXPECT_EQ(seen.failureStatus, c.status);
        EXPECT_EQ(seen.failures, 0);
        EXPECT_FALSE(seen.proposed);
    }
}

// Default handling answers a challenge with the space's default credential, once: a stored
// credential the server refuses ends in the server's refusal, not in a loop. Refusing the space
// sends no credential at all.
TEST(URLSession, DefaultHandlingTriesTheStoredCredentialOnce) {
    StandInServer server;
    serveLogin(server);
    // Process-wide storage: each case removes what it stored before the next one starts.
    auto& storage = URLCredentialStorage::sharedCredentialStorage();
    struct Case {
        const char* name;
        std::optional<std::string> realm;  // of the stored credential's space
        const char* password;              // of the stored credential; none: nothing stored
        const char* userInfo;              // in the URL
        long status;
        std::size_t challenges;
        URLSessionAuthChallengeDisposition answer =
            URLSessionAuthChallengeDisposition::PerformDefaultHandling;
    } cases[] = {
        {"stored", "kx", "pass", "", 200, 1},
        {"stored but refused", "kx", "wrong", "", 401, 2},
        {"stored for another realm", "elsewhere", "pass", "", 401, 1},
        {"stored for no realm", std::nullopt, "pass", "", 401, 1},
        {"the URL's", "kx", nullptr, "user:pass@", 200, 0},
        {"the URL's but refused", "kx", nullptr, "user:wrong@", 401, 2},
        {"stored before the URL's", "kx", "pass", "user:wrong@", 200, 1},
        {"stored, space refused", "kx", "pass", "", 401, 1,
         URLSessionAuthChallengeDisposition::RejectProtectionSpace},
    };
    for (const auto& c : cases) {
        URLProtectionSpace space("127.0.0.1", server.port(), "http", c.realm,
                                 URLAuthenticationMethodHTTPBasic);
        std::shared_ptr<URLCredential> credential;
        if (c.password)
            credential =
                URLCredential::credentialWithUser("user", c.password, URLCredentialPersistence::ForSession);
        // With no password the credential is null, which leaves no default for the space.
        storage.setDefaultCredential(credential, space);
        auto delegate = std::make_shared<ChallengeRecorder>();
        delegate->answer = c.answer;
        auto session = sessionWith(delegate);
        std::string url = server.url("/private");
        url.insert(url.find("//") + 2, c.userInfo);
        auto result = load(session, requestFor(url));
        session->finishTasksAndInvalidate();
        // A null credential, from the cases with nothing stored, is removed as a no-op.
        storage.removeCredential(credential, space);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.status(), c.status);
        ASSERT_EQ(delegate->seen.size(), c.challenges);
        if (c.challenges == 0) continue;
        // The stored credential is proposed only when its realm matches the server's "kx".
        EXPECT_EQ(delegate->seen[0].proposed, c.realm == "kx" ? credential : nullptr);
        // The second challenge of a refused load reports one failure before it.
        if (c.challenges == 2) EXPECT_EQ(delegate->seen[1].failures, 1);
    }
}

// A delegate with only the task's challenge method hears the server's trust there too: the session's
// base method passes the challenge on.
TEST(URLSession, ATrustChallengeReachesTheTasksMethodByDefault) {
    StandInServer server(StandInServer::Options::https({"api.kx.example"}));
    server.get("/v", [](auto&) { return Reply::text("trusted"); });
    std::string base = server.publish("api.kx.example", 443);
    auto delegate = std::make_shared<ChallengeRecorder>();
    auto session = sessionWith(delegate);
    // The recorder answers with default handling, so the server's trust is evaluated as usual and
    // the load succeeds.
    auto result = load(session, requestFor(base + "/v"));
    session->finishTasksAndInvalidate();
    EXPECT_EQ(result.text(), "trusted");
    ASSERT_EQ(delegate->seen.size(), 1u);
    EXPECT_EQ(delegate->seen[0].space.authenticationMethod(), URLAuthenticationMethodServerTrust);
}

namespace {
// Takes the body only: the answer and what is cached are left to the base methods.
class BodyOnly : public URLSessionDataDelegate {
public:
    // Chunks are appended in arrival order.
    Data body;
    // The outer optional is set once the task completes, and the inner one holds its error, if
    // any.
    std::optional<std::optional<Error>> completed;
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>&,
                                            const Data& data) override {
        body.insert(body.end(), data.begin(), data.end());
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>&,
                                              const std::optional<Error>& error) override {
        completed = error;
    }
};
}  // namespace

// The base methods allow the answer and let the cache keep it.
TEST(URLSession, TheBaseDataMethodsAllowAndCacheTheAnswer) {
    StandInServer server;
    server.get("/page", [](auto&) { return Reply::text("page").header("Cache-Control", "max-age=600"); });
    auto delegate = std::make_shared<BodyOnly>();
    auto session = sessionWith(delegate);
    const URLRequest request = requestFor(server.url("/page"));
    // No completion handler: the load reports only through the delegate, on the main queue.
    session->dataTaskWithRequest(request)->resume();
    ASSERT_TRUE(RunLoop::runUntil([&] { return delegate->completed.has_value(); }, testkit::kWait));
    EXPECT_FALSE(*delegate->completed);
    EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), "page");
    // The ephemeral configuration has its own cache, and the base methods have let this answer
    // into it.
    auto cached = session->configuration().URLCache->cachedResponseForRequest(request);
    ASSERT_TRUE(cached);
    EXPECT_EQ(std::string(cached->data().begin(), cached->data().end()), "page");
    session->finishTasksAndInvalidate();
}

// A credential without a password (one for a server's trust) answers no login: the server's
// refusal is the answer, and nothing is sent again.
TEST(URLSession, ALoginChallengeTakesOnlyAPasswordCredential) {
    StandInServer server;
    serveLogin(server);
    auto delegate = std::make_shared<ChallengeRecorder>();
    delegate->answer = URLSessionAuthChallengeDisposition::UseCredential;
    // A trust credential carries no user or password, so it cannot answer a login.
    delegate->credential = URLCredential::credentialForTrust(sec::Trust::createWithCertificates(
        {sec::Certificate::createWithData(testkit::TestCA::shared().certificateDER())}, {}));
    // Any further challenge would be cancelled, so the single seen challenge and single request
    // show the credential was never sent.
    delegate->cancelRetries = true;
    auto session = sessionWith(delegate);
    auto result = load(session, requestFor(server.url("/private")));
    session->finishTasksAndInvalidate();
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.status(), 401);
    EXPECT_EQ(delegate->seen.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

// Credentials are kept per protection space (host, port, protocol, realm and method); only a
// password credential that outlives its load is kept.
TEST(URLCredentialStorage, KeepsCredentialsPerProtectionSpace) {
    // Process-wide storage: the test removes every credential it adds before it ends.
    auto& storage = URLCredentialStorage::sharedCredentialStorage();
    const URLProtectionSpace space("store.kx.example", 443, "https", "kx", URLAuthenticationMethodHTTPBasic);
    auto first = URLCredential::credentialWithUser("first", "1", URLCredentialPersistence::ForSession);
    auto second = URLCredential::credentialWithUser("second", "2", URLCredentialPersistence::Permanent);
    auto unkept = URLCredential::credentialWithUser("unkept", "3", URLCredentialPersistence::None);
    auto trust = URLCredential::credentialForTrust(sec::Trust::createWithCertificates(
        {sec::Certificate::createWithData(testkit::TestCA::shared().certificateDER())}, {}));
    ASSERT_TRUE(trust);
    // A null trust yields no credential.
    EXPECT_FALSE(URLCredential::credentialForTrust(nullptr));

    // A null credential, one with persistence None and a trust credential are all ignored, so the
    // space stays empty.
    storage.setCredential(nullptr, space);
    storage.setCredential(unkept, space);
    storage.setCredential(trust, space);
    EXPECT_TRUE(storage.credentialsForProtectionSpace(space).empty());

    // Kept under its user name but not made the default.
    storage.setCredential(first, space);
    storage.setDefaultCredential(nullptr, space);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(space));  // kept, but no default
    storage.setDefaultCredential(second, space);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(space), second);
    // The space's credentials are keyed by user name.
    EXPECT_EQ(storage.credentialsForProtectionSpace(space),
              (std::map<std::string, std::shared_ptr<URLCredential>>{{"first", first}, {"second", second}}));

    // Each space differs from the stored one in one part (host, port, protocol, realm, absent
    // realm, method), and none of them sees the stored credentials.
    for (const auto& other : {
             URLProtectionSpace("other.kx.example", 443, "https", "kx", URLAuthenticationMethodHTTPBasic),
             URLProtectionSpace("store.kx.example", 8443, "https", "kx", URLAuthenticationMethodHTTPBasic),
             URLProtectionSpace("store.kx.example", 443, "http", "kx", URLAuthenticationMethodHTTPBasic),
             URLProtectionSpace("store.kx.example", 443, "https", "other", URLAuthenticationMethodHTTPBasic),
             URLProtectionSpace("store.kx.example", 443, "https", std::nullopt,
                                URLAuthenticationMethodHTTPBasic),
             URLProtectionSpace("store.kx.example", 443, "https", "kx", URLAuthenticationMethodHTTPDigest),
         }) {
        EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(other)) << other.host() << other.port();
        EXPECT_TRUE(storage.credentialsForProtectionSpace(other).empty());
    }

    // Removing the default credential removes the default; the user kept again is no default.
    storage.removeCredential(second, space);
    storage.setCredential(second, space);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(space));
    // Removing a null credential does nothing.
    storage.removeCredential(nullptr, space);
    storage.removeCredential(first, space);
    storage.removeCredential(second, space);
    EXPECT_TRUE(storage.credentialsForProtectionSpace(space).empty());
}

// Credentials stored for two spaces stay apart, also when they share a user name.
TEST(URLCredentialStorage, EachSpaceKeepsItsOwnCredentials) {
    auto& storage = URLCredentialStorage::sharedCredentialStorage();
    const URLProtectionSpace a("a.kx.example", 443, "https", "kx", URLAuthenticationMethodHTTPBasic);
    const URLProtectionSpace b("b.kx.example", 443, "https", "kx", URLAuthenticationMethodHTTPBasic);
    // Both use the user "user", so the credentials must be kept per space, not by user alone.
    auto forA = URLCredential::credentialWithUser("user", "1", URLCredentialPersistence::ForSession);
    auto forB = URLCredential::credentialWithUser("user", "2", URLCredentialPersistence::ForSession);
    storage.setDefaultCredential(forA, a);
    storage.setDefaultCredential(forB, b);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(a), forA);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(b), forB);
    storage.removeCredential(forB, b);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(a), forA);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(b));
    storage.removeCredential(forA, a);
    EXPECT_TRUE(storage.credentialsForProtectionSpace(a).empty());
    EXPECT_TRUE(storage.credentialsForProtectionSpace(b).empty());
}

TEST(URLComponents, QueryItemsRoundTrip) {
    // The query is split into items and percent-decoded: "x%20y" gives "x y", and "flag" without
    // '=' gives an item with no value.
    auto c = URLComponents::componentsWithString("https://api.kx.example:8443/v1/login?a=1&b=x%20y&flag#top");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->host(), "api.kx.example");
    EXPECT_EQ(c->port(), 8443);
    EXPECT_EQ(c->queryItems(), (std::vector<URLQueryItem>{{"a", "1"}, {"b", "x y"}, {"flag", std::nullopt}}));
    // Setting items percent-encodes '&', '=', '+', blanks and the UTF-8 bytes of non-ASCII text,
    // so a value cannot break the query apart. An empty value keeps its "=".
    c->setQueryItems(std::vector<URLQueryItem>{{"name", "角色 a&b=c+d"}, {"empty", ""}});
    EXPECT_EQ(c->percentEncodedQuery(), "name=%E8%A7%92%E8%89%B2%20a%26b%3Dc%2Bd&empty=");
    EXPECT_EQ(c->URL()->absoluteString(),
              "https://api.kx.example:8443/v1/login?name=%E8%A7%92%E8%89%B2%20a%26b%3Dc%2Bd&empty=#top");
    c->setPath("/a b");
    EXPECT_EQ(c->percentEncodedPath(), "/a%20b");
    // Accepted as set, but a path after a host must start with "/", so no URL can be made.
    c->setPercentEncodedPath("relative");
    EXPECT_FALSE(c->URL());  // a path after a host must start with "/"
    URLComponents built;
    built.setScheme("http");
    // An IPv6 host is put in brackets when the string is composed.
    built.setHost("::1");
    built.setPort(8080);
    built.setPath("/x");
    EXPECT_EQ(built.string(), "http://[::1]:8080/x");
    // A blank in the host makes the whole string unparseable.
    EXPECT_FALSE(URLComponents::componentsWithString("http://a b/"));
}

// What the header fields of an answer decide: its expected length, its type and text encoding, and
// the file name a download suggests, which never leads out of the folder it is saved in.
TEST(HTTPURLResponse, HeaderFieldsDecideLengthTypeAndFileName) {
    // Builds a 200 answer for a URL and a set of header fields.
    auto response = [](const char* url, HTTPHeaderFields fields) {
        return HTTPURLResponse(*URL::URLWithString(url), 200, "HTTP/1.1", std::move(fields));
    };
    const struct {
        const char* length;
        const char* encoding;  // nullptr: none
        long long expected;
    } lengths[] = {
        {"42", nullptr, 42},
        {" 42 ", nullptr, 42},
        {"-5", nullptr, URLResponseUnknownLength},
        {"42x", nullptr, URLResponseUnknownLength},
        {"", nullptr, URLResponseUnknownLength},
        {"42", "gzip", URLResponseUnknownLength},
        {"42", "Identity", 42},
        {"42", " ", 42},
    };
    for (const auto& l : lengths) {
        HTTPHeaderFields fields{{"Content-Length", l.length}};
        if (l.encoding) fields.set("Content-Encoding", l.encoding);
        EXPECT_EQ(response("http://h.example/x", fields).expectedContentLength(), l.expected)
            << l.length << " " << (l.encoding ? l.encoding : "");
    }

    // The type is trimmed and lowercased, while the charset loses its quotes but keeps its case.
    auto typed = response("http://h.example/x", {{"Content-Type", " Text/HTML ; Charset=\"UTF-8\""}});
    EXPECT_EQ(typed.MIMEType(), "text/html");
    EXPECT_EQ(typed.textEncodingName(), "UTF-8");
    // An empty charset counts as none.
    EXPECT_EQ(response("http://h.example/x", {{"Content-Type", "text/plain; charset="}}).textEncodingName(),
              std::nullopt);

    const struct {
        const char* url;
        const char* disposition;  // nullptr: none
        const char* type;         // nullptr: none
        const char* name;
    } names[] = {
        {"http://h.example/dl/file.bin", "attachment; filename=report.pdf", nullptr, "report.pdf"},
        {"http://h.example/dl/file.bin", "attachment; FileName = \"x y.txt\"", nullptr, "x y.txt"},
        {"http://h.example/dl/file.bin", "attachment; filename=\"../../etc/passwd\"", nullptr, "passwd"},
        {"http://h.example/dl/file.bin", "attachment; filename=\"a\\..\\b.txt\"", nullptr, "b.txt"},
        {"http://h.example/dl/file.bin", "attachment; filename=\"..\"", nullptr, "file.bin"},
        {"http://h.example/dl/file.bin", "attachment; filename=\"sub/..\"", nullptr, "file.bin"},
        {"http://h.example/dl/file.bin", "attachment; filename=\"dir/\"", nullptr, "file.bin"},
        {"http://h.example/", nullptr, "text/html", "Unknown.html"},
        {"http://h.example/a/data", nullptr, "application/json", "data.json"},
        {"http://h.example/a/data.bin", nullptr, "application/json", "data.bin"},
    };
    for (const auto& n : names) {
        HTTPHeaderFields fields;
        if (n.disposition) fields.set("Content-Disposition", n.disposition);
        if (n.type) fields.set("Content-Type", n.type);
        EXPECT_EQ(response(n.url, fields).suggestedFilename(), n.name)
            << n.url << " " << (n.disposition ? n.disposition : "");
    }
}

// Types, charsets and file names at the edges of their syntax.
TEST(HTTPURLResponse, ContentTypeAndDispositionAtTheirEdges) {
    const struct {
        const char* value;
        std::optional<std::string> mime, charset;
    } types[] = {
        {"; charset=utf-8", std::nullopt, "utf-8"},
        {"text/plain; charset", "text/plain", std::nullopt},
        {"text/plain; charset=\"", "text/plain", "\""},
        {"text/plain; charset=\"utf-8", "text/plain", "\"utf-8"},
        {"text/plain; q=1; charset=x; other", "text/plain", "x"},
        {"text/plain; charset=utf-8\"", "text/plain", "utf-8\""},  // quoted at one end only
        {"charset=x", "charset=x", std::nullopt},                  // a type without parameters
    };
    for (const auto& t : types)
        EXPECT_EQ(parseContentType(t.value), std::make_pair(t.mime, t.charset)) << t.value;

    // A filename with no value falls back to the URL's "file", and a name parameter is not taken
    // as a filename.
    const std::pair<const char*, const char*> names[] = {
        {"attachment; filename", "file"},
        {"attachment; name=x; filename=y.txt", "y.txt"},
    };
    for (const auto& [disposition, name] : names) {
        HTTPURLResponse r(*URL::URLWithString("http://h.example/file"), 200, "HTTP/1.1",
                          {{"Content-Disposition", disposition}});
        EXPECT_EQ(r.suggestedFilename(), name) << disposition;
    }
    HTTPURLResponse unknownType(*URL::URLWithString("http://h.example/download"), 200, "HTTP/1.1",
                                {{"Content-Type", "application/octet-stream"}});
    // application/octet-stream adds no extension to the URL's name.
    EXPECT_EQ(unknownType.suggestedFilename(), "download");
    // No URL and text/plain give "Unknown.txt".
    EXPECT_EQ(URLResponse(std::nullopt, "text/plain", 0, std::nullopt).suggestedFilename(), "Unknown.txt");
}

TEST(HTTPURLResponse, NamesEveryStatusByItsClass) {
    // 200 and 404 have their own texts; other codes are named by their hundreds. Codes below 100,
    // negative ones and 600 and above all read "server error".
    const std::pair<long, const char*> cases[] = {
        {200, "no error"},      {404, "not found"},     {99, "server error"},  {-1, "server error"},
        {150, "informational"}, {199, "informational"}, {299, "success"},      {306, "redirected"},
        {399, "redirected"},    {499, "client error"},  {599, "server error"}, {600, "server error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(code), text) << code;
}

// An error names the URL it failed on (when there is one) and keeps what the caller adds.
TEST(URLError, NamesTheFailingURLAndKeepsExtraInformation) {
    auto url = *URL::URLWithString("https://pay.kx.example/order?id=1");
    // The failing URL goes into userInfo both as a string and as an object, and the caller's extra
    // entries are kept beside them.
    Error untrusted = URLError(URLErrorServerCertificateUntrusted, &url, {{"extra", "kept"}});
    EXPECT_EQ(untrusted.domain, URLErrorDomain);
    EXPECT_EQ(untrusted.code, URLErrorServerCertificateUntrusted);
    EXPECT_EQ(untrusted.userInfo[URLErrorFailingURLStringErrorKey].string(), url.absoluteString());
    EXPECT_EQ(*untrusted.userInfo[URLErrorFailingURLErrorKey].objectAs<URL>(), url);
    EXPECT_EQ(untrusted.userInfo["extra"].string(), "kept");
    EXPECT_NE(untrusted.userInfo[LocalizedDescriptionKey].string().find("“pay.kx.example”"),
              std::string::npos);

    // Without a URL there is no failing-URL entry, and the text names no host.
    Error bare = URLError(URLErrorTimedOut, nullptr);
    EXPECT_EQ(bare.userInfo[LocalizedDescriptionKey].string(), "The request timed out.");
    EXPECT_FALSE(bare.userInfo[URLErrorFailingURLStringErrorKey]);
    // A code that is not known gets a generic text rather than no text.
    EXPECT_EQ(URLError(123456, nullptr).userInfo[LocalizedDescriptionKey].string(), "unknown error");
}

// Each failure has its own text; the certificate ones warn that the server may only pretend to be
// the host, and name it.
TEST(URLError, DescriptionsSayWhatFailed) {
    const auto url = *URL::URLWithString("https://pay.kx.example/order");
    // The certificate errors append this warning with the host in quotes. The client-certificate
    // error names the host without the warning.
    const std::string warning =
        " You might be connecting to a server that is pretending to be "
        "“pay.kx.example” which could put your confidential information at risk.";
    const std::pair<long, std::string> cases[] = {
        {URLErrorCancelled, "cancelled"},
        {URLErrorCannotFindHost, "A server with the specified hostname could not be found."},
        {URLErrorNotConnectedToInternet, "The Internet connection appears to be offline."},
        {URLErrorSecureConnectionFailed,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {URLErrorServerCertificateHasBadDate, "The certificate for this server has expired." + warning},
        {URLErrorServerCertificateHasUnknownRoot,
         "The certificate for this server was signed by an unknown certifying authority." + warning},
        {URLErrorServerCertificateNotYetValid, "The certificate for this server is not yet valid." + warning},
        {URLErrorClientCertificateRequired, "The server “pay.kx.example” requires a client certificate."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(URLError(code, &url).userInfo[LocalizedDescriptionKey].string(), text) << code;
}

// How a query splits into items at its edges, and a path that would read as a host never composes.
TEST(URLComponents, QueryItemsAndPathsAtTheirEdges) {
    using Items = std::vector<URLQueryItem>;
    const std::pair<const char*, std::optional<Items>> cases[] = {
        {"http://h/p", std::nullopt},
        {"http://h/p?", Items{}},
        {"http://h/p?a=1&", Items{{"a", "1"}, {"", std::nullopt}}},
        {"http://h/p?&", Items{{"", std::nullopt}, {"", std::nullopt}}},
        {"http://h/p?=v&a==b", Items{{"", "v"}, {"a", "=b"}}},
        {"http://h/p?a&&b", Items{{"a", std::nullopt}, {"", std::nullopt}, {"b", std::nullopt}}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(URLComponents::componentsWithString(text)->queryItems(), items) << text;

    URLComponents c;
    // A path starting with "//" and no host would read as a host, so no string or URL is composed.
    c.setPercentEncodedPath("//evil.example/x");
    EXPECT_FALSE(c.string());
    EXPECT_FALSE(c.URL());
    c.setHost("h.example");
    // With a host present, the same path composes after it.
    EXPECT_EQ(c.string(), "//h.example//evil.example/x");
}

TEST(HTTPCookie, ParsesSetCookieAndMatchesRequests) {
    auto url = *URL::URLWithString("https://shop.kx.example/cart/items");
    // One field holds three cookies separated by commas; the comma inside b's Expires date does
    // not split it. c names another site's domain and is refused.
    HTTPHeaderFields fields{{"Set-Cookie",
                             "a=1; Path=/; Domain=kx.example; Secure, b=2; Expires=Wed, 21 Oct 2099 "
                             "07:28:00 GMT; Path=/cart, c=3; Domain=other.example"}};
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
    ASSERT_EQ(cookies.size(), 2u);  // another site's domain is refused
    // A Domain attribute gives a leading dot, matching subdomains. a has no expiry, so it lasts
    // the session. b has no Domain, so it stays on its host and has an expiry.
    EXPECT_EQ(cookies[0]->domain(), ".kx.example");
    EXPECT_TRUE(cookies[0]->isSecure());
    EXPECT_TRUE(cookies[0]->isSessionOnly());
    EXPECT_EQ(cookies[1]->domain(), "shop.kx.example");
    EXPECT_FALSE(cookies[1]->isSessionOnly());

    auto storage = std::make_shared<HTTPCookieStorage>();
    storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    storage->setCookies(cookies, url, std::nullopt);
    auto names = [&](const char* u) {
        std::string out;
        for (const auto& c : storage->cookiesForURL(*URL::URLWithString(u))) out += c->name();
        return out;
    };
    // b's longer path sorts it before a, the same order as the Cookie field at 1576.
    EXPECT_EQ(names("https://shop.kx.example/cart/x"), "ba");
    EXPECT_EQ(names("http://shop.kx.example/cart/x"), "b");  // the secure cookie stays on https
    EXPECT_EQ(names("https://www.kx.example/"), "a");
    // A host that only ends in "kx.example" after another label does not match ".kx.example".
    EXPECT_EQ(names("https://kx.example.evil/"), "");
    EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(storage->cookiesForURL(url)).value("Cookie"),
              "b=2; a=1");

    // Persistent cookies survive a new store over the same file; session cookies do not.
    auto shared = HTTPCookieStorage::sharedHTTPCookieStorage();
    shared->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    shared->setCookies(cookies, url, std::nullopt);
    // Written within the store's delay, off this thread.
    EXPECT_TRUE(testkit::spinUntil(
        [] { return std::filesystem::exists(HomeDirectory() + "/Library/Cookies/Cookies.json"); }));
}

// Which stored cookies a request gets: host-only cookies stay on their host, a path matches only at a
// slash, the default path is the folder of the setting page, and Max-Age wins over Expires.
TEST(HTTPCookie, DomainPathAndExpiryDecideWhichCookiesASiteGets) {
    const auto url = *URL::URLWithString("https://shop.kx.example/cart/items");
    // host has no Path, and rel's Path does not start with '/', so both take the default path,
    // /cart (the folder of /cart/items). gone has Max-Age=0, which wins over its later Expires, so
    // it is expired at once. kept's Max-Age=600 wins over its Expires.
    HTTPHeaderFields fields{{"Set-Cookie",
                             "host=1, "
                             "cart=2; Path=/cart, "
                             "rel=3; Path=relative, "
                             "gone=4; Max-Age=0; Expires=Wed, 21 Oct 2099 07:28:00 GMT, "
                             "kept=5; Expires=Wed, 21 Oct 2099 07:28:00 GMT; Max-Age=600"}};
    auto storage = std::make_shared<HTTPCookieStorage>();
    storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    storage->setCookies(HTTPCookie::cookiesWithResponseHeaderFields(fields, url), url, std::nullopt);
    auto names = [&](const char* u) {
        std::string out;
        for (const auto& c : storage->cookiesForURL(*URL::URLWithString(u))) out += c->name() + " ";
        return out;
    };
    // /cartx does not match the path /cart, since a path matches only up to a '/'. The host-only
    // cookies match no subdomain, and no host that merely ends in "shop.kx.example".
    const std::pair<const char*, const char*> cases[] = {
        {"https://shop.kx.example/cart", "host cart rel kept "},
        {"https://shop.kx.example/cart/x", "host cart rel kept "},
        {"https://shop.kx.example/cartx", ""},
        {"https://shop.kx.example/", ""},
        {"https://www.shop.kx.example/cart", ""},
        {"https://evilshop.kx.example/cart", ""},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(names(request), expected) << request;

    // A cookie of the same name, domain and path replaces the stored one; another path is another
    // cookie.
    HTTPHeaderFields again{{"Set-Cookie", "cart=6; Path=/cart, cart=7; Path=/cart/items"}};
    storage->setCookies(HTTPCookie::cookiesWithResponseHeaderFields(again, url), url, std::nullopt);
    std::string values;
    for (const auto& c : storage->cookiesForURL(*URL::URLWithString("https://shop.kx.example/cart/items")))
        if (c->name() == "cart") values += c->value();
    EXPECT_EQ(values, "76");

    // A cookie past its expiry applies nowhere.
    std::shared_ptr<HTTPCookie> kept;
    for (const auto& c : storage->cookiesForURL(url))
        if (c->name() == "kept") kept = c;
    ASSERT_TRUE(kept && kept->expiresDate());
    EXPECT_TRUE(kept->appliesTo(url, Date::now()));
    // One second past its expiry date the cookie applies to no URL.
    EXPECT_FALSE(kept->appliesTo(url, kept->expiresDate()->addingSeconds(1)));
}

// The accept policy: never stores nothing; the main document's domain takes only cookies of its site.
TEST(HTTPCookie, TheAcceptPolicyDecidesWhoMaySetCookies) {
    const auto url = *URL::URLWithString("https://api.kx.example/login");
    // A host-only cookie from api.kx.example.
    const auto cookies = HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "sid=1; Path=/"}}, url);
    const struct {
        HTTPCookieAcceptPolicy policy;
        const char* mainDocument;
        bool stored;
    } cases[] = {
        {HTTPCookieAcceptPolicy::Always, "https://other.example/", true},
        {HTTPCookieAcceptPolicy::Never, "https://www.kx.example/", false},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "https://www.kx.example/", true},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "https://other.example/", false},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "https://kx.example.evil/", false},
    };
    for (const auto& c : cases) {
        auto storage = std::make_shared<HTTPCookieStorage>();
        storage->setCookieAcceptPolicy(c.policy);
        storage->setCookies(cookies, url, URL::URLWithString(c.mainDocument));
        EXPECT_EQ(storage->cookies().size(), c.stored ? 1u : 0u) << c.mainDocument;
    }
}

// Attributes at their edges: a cookie needs a name, an empty Domain keeps it on its host, a Max-Age
// that is not wholly a number is ignored, and property lists may mark a cookie for discarding.
TEST(HTTPCookie, AttributesAtTheirEdges) {
    const auto url = *URL::URLWithString("https://shop.kx.example/cart/items");
    const struct {
        const char* setCookie;
        const char* domain;  // nullptr: refused
        bool sessionOnly;
    } cases[] = {
        {"=1", nullptr, true},
        {" =1; Path=/", nullptr, true},
        {"a=1; Domain=", "shop.kx.example", true},
        {"a=1; Domain=.kx.example", ".kx.example", true},
        {"a=1; Max-Age=60s", "shop.kx.example", true},
        {"a=1; Max-Age=", "shop.kx.example", true},
        {"a=1; Max-Age=60", "shop.kx.example", false},
    };
    for (const auto& c : cases) {
        auto cookie = HTTPCookie::cookieFromSetCookie(c.setCookie, url);
        EXPECT_EQ(cookie != nullptr, c.domain != nullptr) << c.setCookie;
        if (!cookie || !c.domain) continue;
        EXPECT_EQ(cookie->domain(), c.domain) << c.setCookie;
        EXPECT_EQ(cookie->isSessionOnly(), c.sessionOnly) << c.setCookie;
    }

    // A base set of properties with an expiry 600 s ahead, so it is not a session cookie until a
    // change says otherwise.
    const Dictionary base{{HTTPCookieName, "n"},
                          {HTTPCookieValue, "v"},
                          {HTTPCookieDomain, "kx.example"},
                          {HTTPCookieExpires, Date::now().addingSeconds(600)}};
    // A nil Value in a change removes that key; any other value replaces it.
    auto with = [&](std::initializer_list<std::pair<const char*, Value>> changes) {
        Dictionary d = base;
        for (const auto& [key, value] : changes) {
            if (value.isNil())
                d.remove(key);
            else
                d.set(key, value);
        }
        return HTTPCookie::cookieWithProperties(d);
    };
    ASSERT_TRUE(with({}));
    EXPECT_FALSE(with({})->isSessionOnly());
    // Discard "TRUE" marks the cookie session-only despite its expiry.
    EXPECT_TRUE(with({{HTTPCookieDiscard, "TRUE"}})->isSessionOnly());
    EXPECT_FALSE(with({{HTTPCookieValue, Value()}}));
    EXPECT_FALSE(with({{HTTPCookieName, ""}}));
    // Without a Domain there is no cookie, unless an origin URL supplies the host, which is
    // lowercased.
    EXPECT_FALSE(with({{HTTPCookieDomain, Value()}}));
    EXPECT_EQ(
        with({{HTTPCookieDomain, Value()}, {HTTPCookieOriginURL, "https://Shop.kx.example/x"}})->domain(),
        "shop.kx.example");
    EXPECT_FALSE(with({{HTTPCookieSecure, "FALSE"}})->isSecure());
    EXPECT_TRUE(with({{HTTPCookieSecure, "TRUE"}})->isSecure());
    EXPECT_FALSE(with({})->isSecure());
}

// A damaged cookie file loses the entries it cannot read, not the process nor the other cookies.
TEST(HTTPCookie, AStoredEntryOfTheWrongTypeIsDropped) {
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    std::filesystem::create_directories(folder);
    // Only the first entry is whole. The others have a number as name, a string expiry, a string
    // secure flag, a string creation time, and a bare number.
    std::ofstream(folder + "/Cookies.json")
        << R"([{"name":"good","value":"1","domain":".kx.example","path":"/","expires":4096250880},)"
           R"({"name":5,"value":"1","domain":".kx.example","expires":4096250880},)"
           R"({"name":"n","value":"1","domain":".kx.example","expires":"soon"},)"
           R"({"name":"n","value":"1","domain":".kx.example","expires":4096250880,"secure":"yes"},)"
           R"({"name":"n","value":"1","domain":".kx.example","expires":4096250880,"created":"now"},)"
           R"(7])";
    auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage()->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0]->name(), "good");
}

// Removing the cookies stored since a date goes by when each was first stored: a cookie replaced
// later keeps its first time, and the times come back from the store's file.
TEST(HTTPCookie, RemovingCookiesSinceADateGoesByWhenEachWasFirstStored) {
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    std::filesystem::create_directories(folder);
    // Creation times 1000, 2000 and 3000 in seconds.
    std::ofstream(folder + "/Cookies.json")
        << R"([{"name":"old","value":"1","domain":".kx.example","path":"/","expires":4096250880,"created":1000},)"
           R"({"name":"edge","value":"1","domain":".kx.example","path":"/","expires":4096250880,"created":2000},)"
           R"({"name":"new","value":"1","domain":".kx.example","path":"/","expires":4096250880,"created":3000}])";
    auto names = [](const std::vector<std::shared_ptr<HTTPCookie>>& cookies) {
        std::vector<std::string> out;
        for (const auto& c : cookies) out.push_back(c->name() + "=" + c->value());
        return out;
    };
    auto shared = HTTPCookieStorage::sharedHTTPCookieStorage();
    // Removes cookies created at or after 2000, so "edge" at exactly 2000 goes with "new", and
    // only "old" remains.
    shared->removeCookiesSinceDate(Date{2000});
    EXPECT_EQ(names(shared->cookies()), std::vector<std::string>{"old=1"});

    struct ManualClock {
        // Fixes the clock, so creation times are exactly the start time and 10 s after it.
        ManualClock() { Clock::useManualClock(2000000000); }
        ~ManualClock() { testkit::endManualClock(); }
    } clock;
    auto cookie = [](const char* name, const char* value) {
        return HTTPCookie::cookieWithProperties({{HTTPCookieName, name},
                                                 {HTTPCookieValue, value},
                                                 {HTTPCookieDomain, ".kx.example"},
                                                 {HTTPCookiePath, "/"}});
    };
    // A store of its own with no file, so only the creation times kept in memory count here.
    HTTPCookieStorage store;
    store.setCookie(cookie("first", "1"));
    Clock::advance(10);
    store.setCookie(cookie("second", "1"));
    // Replacing "first" keeps its first creation time, the start, although its value is now 2.
    store.setCookie(cookie("first", "2"));
    // Since start + 10, only "second" goes; "first=2" stays by its original time. Since the start,
    // both go.
    store.removeCookiesSinceDate(Date{2000000010});
    EXPECT_EQ(names(store.cookies()), std::vector<std::string>{"first=2"});
    store.removeCookiesSinceDate(Date{2000000000});
    EXPECT_TRUE(store.cookies().empty());
}

// Cookies from a Set-Cookie header keep their domain, expiry and flags in the process's store, and
// the persistent ones are there again, whole, after the app restarts with the same home.
TEST(HTTPCookie, PersistentCookiesComeBackWholeAfterARestart) {
    const auto url = *URL::URLWithString("https://shop.kx.example/cart");
    // Runs in both processes. The session cookie "visit" is not expected to come back, so exactly
    // one cookie must be found.
    auto expectKept = [&](const std::shared_ptr<HTTPCookieStorage>& store) {
        auto cookies = store->cookiesForURL(url);
        ASSERT_EQ(cookies.size(), 1u);
        const auto& c = *cookies[0];
        EXPECT_EQ(c.name(), "sid");
        EXPECT_EQ(c.value(), "s3");
        EXPECT_EQ(c.domain(), ".kx.example");
        ASSERT_TRUE(c.expiresDate());
        EXPECT_NEAR(c.expiresDate()->secondsSince1970, 4096250880.0, 1.0);  // 21 Oct 2099 07:28:00 GMT
        EXPECT_TRUE(c.isSecure());
        EXPECT_TRUE(c.isHTTPOnly());
    };
    // The relaunched run finds the cookie in the shared store of the same home, without setting
    // any.
    if (kxtest::isChild("relaunched")) {
        expectKept(HTTPCookieStorage::sharedHTTPCookieStorage());
        return;
    }
    kxtest::TestDevice device;
    // Gives the test its own app home, which the relaunch reuses.
    device.becomeApp("shop");
    HTTPHeaderFields fields{{"Set-Cookie",
                             "sid=s3; Domain=kx.example; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT; "
                             "Secure; HttpOnly, visit=1; Path=/"}};
    auto shared = HTTPCookieStorage::sharedHTTPCookieStorage();
    shared->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    shared->setCookies(HTTPCookie::cookiesWithResponseHeaderFields(fields, url), url, std::nullopt);
    // Both cookies apply in this process; "visit" has no expiry and so is session-only.
    EXPECT_EQ(shared->cookiesForURL(url).size(), 2u);
    // The app ends once its cookies are written (within the store's delay).
    const std::string file = device.home("shop") + "/Library/Cookies/Cookies.json";
    ASSERT_TRUE(testkit::spinUntil([&] { return std::filesystem::exists(file); }));
    // Runs this test again in a new process with the same home, and requires it to pass.
    ASSERT_EQ(kxtest::runCurrentTestAs("relaunched", device.home("shop")), 0);
}

// Credentials given for one origin travel with a redirect within it and never leave it: not to another
// host, nor to another port or to plain HTTP on the same host.
TEST(URLSession, ARedirectToAnotherOriginDropsTheAuthorizationHeader) {
    StandInServer server;
    StandInServer secure(StandInServer::Options::https({"api.kx.example"}));
    // publish serves the same server under another name, or the same name on another port; the
    // returned strings are their base URLs.
    const std::string elsewhere = server.publish("elsewhere.test", server.port());
    const std::string plain = server.publish("api.kx.example", 80);
    const std::string otherPort = server.publish("api.kx.example", 8080);
    const std::string https = secure.publish("api.kx.example", 443);
    // Answers with the Authorization the request arrived with, or "(none)".
    auto echo = [](const testkit::RecordedRequest& r) {
        return Reply::text(r.header("Authorization").value_or("(none)"));
    };
    auto redirect = [](std::string to) { return [to](auto&) { return Reply::redirect(to); }; };
    server.get("/landing", echo);
    secure.get("/landing", echo);
    server.get("/same", redirect("/landing"));
    server.get("/away", redirect(elsewhere + "/landing"));
    server.get("/port", redirect(otherPort + "/landing"));
    secure.get("/same", redirect("/landing"));
    secure.get("/down", redirect(plain + "/landing"));

    const struct {
        std::string url;
        const char* seen;
    } cases[] = {{server.url("/same"), "Bearer T0KEN"},
                 {server.url("/away"), "(none)"},
                 {plain + "/port", "(none)"},
                 {https + "/same", "Bearer T0KEN"},
                 {https + "/down", "(none)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        URLRequest request = requestFor(c.url);
        request.setValue("Bearer T0KEN", "Authorization");
        auto result = load(URLSession::sharedSession(), request);
        EXPECT_EQ(result.status(), 200);
        EXPECT_EQ(result.text(), c.seen);
    }
}

// A load follows at most sixteen redirects, turns a POST into a GET only where the status asks for
// it, and never follows a redirect off the web: that answer is delivered as it stands.
TEST(URLSession, RedirectsAreBoundedInNumberMethodAndScheme) {
    StandInServer server;
    // /hop/n redirects to /hop/n-1 and /hop/0 answers "end", so loading /hop/n takes n redirects.
    for (int hop = 0; hop <= 17; ++hop) {
        server.get("/hop/" + std::to_string(hop), [hop](auto&) {
            return hop == 0 ? Reply::text("end") : Reply::redirect("/hop/" + std::to_string(hop - 1));
        });
    }
    auto sixteen = load(URLSession::sharedSession(), requestFor(server.url("/hop/16")));
    EXPECT_FALSE(sixteen.error);
    EXPECT_EQ(sixteen.text(), "end");
    // Seventeen redirects are one too many: the load fails with TooManyRedirects instead of giving
    // the last redirect's answer.
    auto seventeen = load(URLSession::sharedSession(), requestFor(server.url("/hop/17")));
    ASSERT_TRUE(seventeen.error);
    EXPECT_EQ(seventeen.error->code, URLErrorHTTPTooManyRedirects);

    server.get("/landing", [](const testkit::RecordedRequest& r) { return Reply::text(r.method); });
    server.post("/landing", [](const testkit::RecordedRequest& r) { return Reply::text(r.method); });
    const struct {
        int status;
        const char* method;
    } methods[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}, {308, "POST"}};
    for (const auto& m : methods) {
        const std::string path = "/moved/" + std::to_string(m.status);
        server.post(path, [status = m.status](auto&) { return Reply::redirect("/landing", status); });
        URLRequest post = requestFor(server.url(path));
        post.setHTTPMethod("POST");
        post.setHTTPBody(dataFromString("a=1"));
        EXPECT_EQ(load(URLSession::sharedSession(), post).text(), m.method) << m.status;
    }

    int away = 0;
    // Nor to a Location no URL can hold.
    for (const char* location :
         {"file:///etc/hostname", "ftp://files.kx.example/x", "data:text/plain,x", "http://["}) {
        const std::string path = "/off/" + std::to_string(away++);
        server.get(path, [location](auto&) { return Reply::redirect(location); });
        auto off = load(URLSession::sharedSession(), requestFor(server.url(path)));
        EXPECT_FALSE(off.error) << location;
        EXPECT_EQ(off.status(), 302) << location;
    }

    // A Location holding a blank, as some servers send, is escaped and followed.
    server.get("/spaced name", [](auto&) { return Reply::text("spaced"); });
    // The Location contains a blank; the load escapes it and reaches "/spaced name".
    server.get("/to-spaced", [](auto&) { return Reply::redirect("/spaced name"); });
    EXPECT_EQ(load(URLSession::sharedSession(), requestFor(server.url("/to-spaced"))).text(), "spaced");
}

// A request sends the body it has: a GET with one carries it, a POST without one or with an empty one
// sends an empty body.
TEST(URLSession, ARequestSendsTheBodyItHas) {
    StandInServer server;
    // "none" when no Content-Length was sent.
    auto length = [](const testkit::RecordedRequest& r) {
        return r.header("Content-Length").value_or("none");
    };
    // The server reads no body of a GET: the length it is told shows the body went.
    server.get("/echo", [&](const testkit::RecordedRequest& r) { return Reply::text("GET " + length(r)); });
    server.post("/echo", [&](const testkit::RecordedRequest& r) {
        return Reply::text("POST [" + r.body + "] " + length(r));
    });
    const struct {
        const char* method;
        std::optional<std::string> body;
        const char* echoed;
    } cases[] = {
        {"POST", std::nullopt, "POST [] 0"},
        {"POST", "", "POST [] 0"},
        {"GET", std::nullopt, "GET none"},
        {"GET", "query", "GET 5"},
    };
    for (const auto& c : cases) {
        URLRequest request = requestFor(server.url("/echo"));
        request.setHTTPMethod(c.method);
        if (c.body) request.setHTTPBody(dataFromString(*c.body));
        EXPECT_EQ(load(URLSession::sharedSession(), request).text(), c.echoed) << c.echoed;
    }
}

// A set-cookie field is kept whatever the case of its name.
TEST(URLSession, ASetCookieFieldInAnyCaseIsKept) {
    StandInServer server;
    // The two fields differ only in the case of their names; both must reach the store.
    server.get("/cookie", [](auto&) {
        return Reply::text("set")
            .header("set-cookie", "flavour=lemon; Path=/")
            .header("SET-COOKIE", "size=big");
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // A store of its own, so only this load's cookies are in it.
    config.HTTPCookieStorage = std::make_shared<HTTPCookieStorage>();
    auto session = URLSession::sessionWithConfiguration(config);
    EXPECT_EQ(load(session, requestFor(server.url("/cookie"))).text(), "set");
    std::vector<std::string> names;
    for (const auto& cookie : config.HTTPCookieStorage->cookies()) names.push_back(cookie->name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"flavour", "size"}));
    session->finishTasksAndInvalidate();
}

// The shared cache is made once and kept; one set in its place is the one every caller gets.
TEST(URLCache, TheSharedCacheIsTheOneSet) {
    // The first call makes the shared cache, and a second call returns the same object.
    const auto before = URLCache::sharedURLCache();
    EXPECT_EQ(URLCache::sharedURLCache(), before);
    auto own = std::make_shared<URLCache>(1024, 0, std::nullopt);
    URLCache::setSharedURLCache(own);
    EXPECT_EQ(URLCache::sharedURLCache(), own);
    // Puts the original back, so later tests see the same shared cache.
    URLCache::setSharedURLCache(before);
}

// What a delegate hears of a load: the answer and the size of each chunk.
class ChunkRecorder : public URLSessionDataDelegate {
public:
    // The task's response is read at each call, so it holds the last one reported.
    std::shared_ptr<URLResponse> response;
    std::vector<std::size_t> chunks;
    // Outer optional set on completion; inner holds the error.
    std::optional<std::optional<Error>> completed;

    void URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                            const std::shared_ptr<URLSessionDataTask>& task,
                                            const Data& data) override {
        response = task->response();
        chunks.push_back(data.size());
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                              const std::shared_ptr<URLSessionTask>& task,
                                              const std::optional<Error>& error) override {
        response = task->response();
        completed = error;
    }
};

// Runs one load with a recorder as delegate in a new session and returns the size of each chunk
// delivered, in order.
std::vector<std::size_t> chunksOf(const URLRequest& request) {
    auto recorder = std::make_shared<ChunkRecorder>();
    auto session = URLSession::sessionWithConfiguration(
        URLSessionConfiguration::ephemeralSessionConfiguration(), recorder, OperationQueue::mainQueue());
    session->dataTaskWithRequest(request)->resume();
    // A load still running after the long wait gives a failure here and returns whatever chunks
    // arrived.
    EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->completed.has_value(); }, testkit::kLongWait));
    session->finishTasksAndInvalidate();
    return recorder->chunks;
}

TEST(URLProtocol, DataURLsAtTheirEdges) {
    struct Case {
        const char* url;
        std::optional<std::string> body;  // none: a bad URL
        std::string type;
        std::optional<std::string> encoding;
    };
    // The scheme matches in any case. No type means text/plain in US-ASCII, as does "plain"
    // without a subtype. base64 gives no encoding name, and a fragment is not part of the body. No
    // comma, a bad percent escape, or a one-character base64 payload is a bad URL.
    const Case cases[] = {
        {"data:,a%20b", "a b", "text/plain", "US-ASCII"},
        {"DATA:,x", "x", "text/plain", "US-ASCII"},
        {"data:text/html;charset=utf-8,%3Cb%3E", "<b>", "text/html", "utf-8"},
        {"data:;BASE64,aGk=", "hi", "text/plain", std::nullopt},
        {"data:image/png;base64,aGk=", "hi", "image/png", std::nullopt},
        {"data:plain,x", "x", "text/plain", "US-ASCII"},
        {"data:,abc#part", "abc", "text/plain", "US-ASCII"},
        {"data:abc", std::nullopt, "", std::nullopt},
        {"data:,%FF", std::nullopt, "", std::nullopt},
        {"data:;base64,a", std::nullopt, "", std::nullopt},
    };
    auto session = URLSession::sharedSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = load(session, requestFor(c.url));
        if (!c.body) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, URLErrorBadURL);
            continue;
        }
        EXPECT_EQ(result.text(), *c.body);
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->MIMEType(), c.type);
        EXPECT_EQ(result.response->textEncodingName(), c.encoding);
    }
    // An empty payload completes without any didReceiveData call.
    EXPECT_TRUE(chunksOf(requestFor("data:,")).empty()) << "no bytes, no chunk";
}

TEST(URLProtocol, FileURLsAtTheirEdges) {
    const std::string folder = HomeDirectory() + "/Documents";
    auto session = URLSession::sharedSession();
    // A directory fails as FileIsDirectory rather than being read.
    EXPECT_EQ(load(session, URLRequest(URL::fileURLWithPath(folder, true))).error->code,
              URLErrorFileIsDirectory);
    // A file that ends on a chunk boundary ends without an empty chunk.
    const std::string path = folder + "/chunk.bin";
    // Exactly 65536 bytes, opened in binary so nothing is translated.
    std::ofstream(path, std::ios::binary) << std::string(64 * 1024, 'c');
    EXPECT_EQ(chunksOf(URLRequest(URL::fileURLWithPath(path, false))), std::vector<std::size_t>{64 * 1024});
}

// A protocol that answers every "canned:" URL with its own name, to tell which class served a load.
class TaggedProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Answers with a plain, non-HTTP response whose stated length 6 matches "tagged".
    void startLoading() override {
        auto response = std::make_shared<URLResponse>(*request().URL(), "text/plain", 6, std::nullopt);
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
        client()->URLProtocol_didLoadData(*this, dataFromString("tagged"));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

TEST(URLProtocol, WhatTheRegistryTakesAndWhichClassItAsksFirst) {
    // Made through CannedProtocol's helper, so it takes the same requests; only its name and
    // factory differ.
    URLProtocolClass tagged = URLProtocolClass::of<CannedProtocol>("TaggedProtocol");
    tagged.create = [](const URLRequest& r, std::shared_ptr<CachedURLResponse> cached,
                       std::shared_ptr<URLProtocolClient> client) {
        return std::make_shared<TaggedProtocol>(r, std::move(cached), std::move(client));
    };
    // Three copies, each lacking one requirement: a name, a request check, or a factory.
    // Registration refuses each.
    URLProtocolClass nameless = tagged, unchecked = tagged, unmade = tagged;
    nameless.name.clear();
    unchecked.name = "Unchecked";
    unchecked.canInitWithRequest = nullptr;
    unmade.name = "Unmade";
    unmade.create = nullptr;
    // Whatever went in leaves the process's registry with the test.
    struct Unregister {
        // Unregisters every name this test may have registered, including those that were refused.
        ~Unregister() {
            for (const char* name : {"", "Unchecked", "Unmade", "TaggedProtocol", "CannedProtocol"})
                URLProtocolRegistry::unregisterClass(name);
        }
    } unregister;
    for (const auto& c : {nameless, unchecked, unmade})
        EXPECT_FALSE(URLProtocolRegistry::registerClass(c)) << c.name;

    // Registered later, the tagged class is asked before the canned one.
    ASSERT_TRUE(URLProtocolRegistry::registerClass(URLProtocolClass::of<CannedProtocol>("CannedProtocol")));
    ASSERT_TRUE(URLProtocolRegistry::registerClass(tagged));
    EXPECT_EQ(load(URLSession::sharedSession(), requestFor("canned://ok/x")).text(), "tagged");

    // A session's own class without a request check is passed over.
    StandInServer server;
    server.get("/", [](auto&) { return Reply::text("network"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    // The only listed class has no request check, so it is skipped and the load goes to the
    // network.
    config.protocolClasses = {unchecked};
    auto own = URLSession::sessionWithConfiguration(config);
    EXPECT_EQ(load(own, requestFor(server.url("/"))).text(), "network");
    own->finishTasksAndInvalidate();
}

// A request without URL is one no class takes, also when its URL was taken away.
TEST(URLProtocol, NoClassTakesARequestWithoutURL) {
    URLRequest none;
    URLRequest emptied = requestFor("http://kx.example/page");
    // Taking the URL away leaves the request as bare as a default one.
    emptied.setURL(std::nullopt);
    for (const URLRequest* request : {&none, &emptied})
        EXPECT_FALSE(URLProtocolRegistry::classForRequest(*request));
}

// Holds the protocol thread on a "held:" load until the stand-in server has an http request, or
// gives up at the deadline.
class HoldingProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    // All guarded by mutex. inside is set once startLoading runs, httpArrived once the server sees
    // the http request, and sawHTTP records whether that happened before the wait ended.
    static inline bool inside = false, httpArrived = false, sawHTTP = false;

    static bool canInitWithRequest(const URLRequest& r) { return r.URL() && r.URL()->scheme() == "held"; }
    // The statics outlive each test, so they are cleared before and after use.
    static void reset() {
        std::lock_guard lock(mutex);
        inside = httpArrived = sawHTTP = false;
    }
    static void arrived() {
        {
            std::lock_guard lock(mutex);
            httpArrived = true;
        }
        // Notified after the lock is released, so the woken thread can take it at once.
        changed.notify_all();
    }
    void startLoading() override {
        {
            std::unique_lock lock(mutex);
            inside = true;
            // wait_for with a predicate returns true if httpArrived became true within the long
            // wait, and false if it timed out.
            sawHTTP = changed.wait_for(lock, std::chrono::duration<double>(testkit::kLongWait),
                                       [] { return httpArrived; });
        }
        auto response = std::make_shared<URLResponse>(*request().URL(), "text/plain", 4, std::nullopt);
        client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(*this, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
        client()->URLProtocol_didLoadData(*this, dataFromString("held"));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

// An http load goes to the network at once: it does not wait for the thread that runs other
// protocols, which one of them may keep busy.
TEST(URLProtocol, AnHTTPLoadDoesNotWaitForTheProtocolThread) {
    // The held load occupies the protocol thread until the http load reaches the server. The http
    // load must therefore be answered while that thread is busy.
    HoldingProtocol::reset();
    StandInServer server;
    server.get("/", [](auto&) {
        HoldingProtocol::arrived();
        return Reply::text("network");
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.protocolClasses = {URLProtocolClass::of<HoldingProtocol>("HoldingProtocol")};
    auto session = URLSession::sessionWithConfiguration(config);
    // Shared with the handler, so a handler running after a failed wait writes into memory it
    // co-owns.
    auto heldDone = std::make_shared<std::atomic<bool>>(false);
    session
        ->dataTaskWithRequest(requestFor("held://x/"),
                              [heldDone](std::optional<Data>, std::shared_ptr<URLResponse>,
                                         std::optional<Error>) { *heldDone = true; })
        ->resume();
    ASSERT_TRUE(RunLoop::runUntil(
        [] {
            std::lock_guard lock(HoldingProtocol::mutex);
            return HoldingProtocol::inside;
        },
        testkit::kLongWait));
    EXPECT_EQ(load(session, requestFor(server.url("/"))).text(), "network");
    ASSERT_TRUE(RunLoop::runUntil([&] { return heldDone->load(); }, testkit::kLongWait));
    {
        std::lock_guard lock(HoldingProtocol::mutex);
        // sawHTTP is true only if the server's handler ran while startLoading was still waiting.
        EXPECT_TRUE(HoldingProtocol::sawHTTP) << "the http load waited for the held one";
    }
    session->finishTasksAndInvalidate();
    // Leaves the statics cleared for any later user.
    HoldingProtocol::reset();
}

// Answers as their bytes come: interim answers are skipped, folded fields are joined with one blank,
// a redirect that cannot be followed is the answer, body and all, and answers that break HTTP framing
// or whose body does not decode fail with their own error.
TEST(Loading, RawAnswersAreReadAsTheirBytesSay) {
    const struct {
        const char* what;
        std::string bytes;
        long status;  // 0: the load fails with `error`
        std::optional<std::string> field;
        long error;
    } cases[] = {
        {"100 Continue first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-Kx: final\r\nContent-Length: 2\r\n\r\nok", 200,
         "final", 0},
        {"103 Early Hints first",
         "HTTP/1.1 103 Early Hints\r\nX-Kx: hint\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
         std::nullopt, 0},
        {"folded with blanks", "HTTP/1.1 200 OK\r\nX-Kx: a\r\n   b\r\nContent-Length: 2\r\n\r\nok", 200,
         "a b", 0},
        {"folded with a tab", "HTTP/1.1 200 OK\r\nX-Kx: a\r\n\tb\r\nContent-Length: 2\r\n\r\nok", 200, "a b",
         0},
        {"a continuation before any field",
         "HTTP/1.1 200 OK\r\n stray\r\nX-Kx: x\r\nContent-Length: 2\r\n\r\nok", 0, std::nullopt,
         URLErrorBadServerResponse},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nok", 0, std::nullopt,
         URLErrorBadServerResponse},
        {"damaged gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nabcde", 0,
         std::nullopt, URLErrorCannotDecodeRawData},
        {"a field line without a colon", "HTTP/1.1 200 OK\r\nX-Kx\r\nContent-Length: 2\r\n\r\nok", 0,
         std::nullopt, URLErrorBadServerResponse},
        {"a redirect to an address no URL holds",
         "HTTP/1.1 302 Found\r\nLocation: http://[\r\nX-Kx: kept\r\nContent-Length: 2\r\n\r\nok", 302, "kept",
         0},
    };
    testkit::ByteServer server([&](const testkit::ReceivedRequest& r) {
        // The request target picks the case: "/3" gives cases[3]'s bytes.
        return testkit::ByteReply{cases[std::stoul(r.target.substr(1))].bytes};
    });
    auto session =
        URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        Result result = load(session, requestFor(server.url("/" + std::to_string(i))));
        if (c.status == 0) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, c.error);
            continue;
        }
        ASSERT_FALSE(result.error) << result.error->code;
        EXPECT_EQ(result.status(), c.status);
        // Every case that succeeds sends the body "ok", so this checks framing and decoding alike.
        EXPECT_EQ(result.text(), "ok");
        auto http = std::dynamic_pointer_cast<HTTPURLResponse>(result.response);
        ASSERT_TRUE(http);
        EXPECT_EQ(http->valueForHTTPHeaderField("X-Kx"), c.field);
    }
    session->finishTasksAndInvalidate();
}

// What goes on the wire for a request's own fields and bodies: a field with an empty value is sent
// empty, a stored cookie does not replace the request's own Cookie field, a PUT without a body sends
// an empty one, a HEAD answer is not waited on for a body, and a streamed body with a stated length
// goes with that length rather than in chunks.
TEST(Loading, RequestsGoOutAsTheirFieldsAndBodiesSay) {
    // The server answers one request a connection and says so: a client that sent the next request on
    // a connection the server was closing would have to send a streamed body again, which it cannot.
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        // The length of a body that never comes: a HEAD answer has none.
        if (r.method == "HEAD")
            return testkit::ByteReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"};
        // Every answer closes its connection, so each request is sent on a new connection.
        return testkit::ByteReply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"};
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPCookieStorage = std::make_shared<HTTPCookieStorage>();
    auto session = URLSession::sessionWithConfiguration(config);
    const auto url = *URL::URLWithString(server.url("/"));
    // A stored cookie that would apply to every request on this server, so the Cookie case shows
    // the request's own field is not replaced.
    config.HTTPCookieStorage->setCookies({HTTPCookie::cookieFromSetCookie("stored=1; Path=/", url)}, url,
                                         std::nullopt);
    const struct {
        const char* what;
        std::function<void(URLRequest&)> shape;
        std::function<void(const testkit::ReceivedRequest&)> check;
    } cases[] = {
        {"an empty field", [](URLRequest& r) { r.setValue("", "X-Empty"); },
         [](const testkit::ReceivedRequest& r) { EXPECT_EQ(r.headers.value("X-Empty"), ""); }},
        {"its own Cookie field", [](URLRequest& r) { r.setValue("mine=2", "Cookie"); },
         [](const testkit::ReceivedRequest& r) { EXPECT_EQ(r.headers.value("Cookie"), "mine=2"); }},
        {"a PUT without a body", [](URLRequest& r) { r.setHTTPMethod("PUT"); },
         [](const testkit::ReceivedRequest& r) {
             EXPECT_EQ(r.method, "PUT");
             EXPECT_EQ(r.headers.value("Content-Length"), "0");
         }},
        {"a HEAD", [](URLRequest& r) { r.setHTTPMethod("HEAD"); },
         [](const testkit::ReceivedRequest& r) { EXPECT_EQ(r.method, "HEAD"); }},
        {"a stream of a stated length",
         [](URLRequest& r) {
             r.setHTTPMethod("POST");
             r.setHTTPBodyStream(InputStream::inputStreamWithData(Data{'a', 'b', 'c', 'd', 'e'}));
             // The stated length makes the stream go as one body of 5 bytes, without
             // Transfer-Encoding.
             r.setValue("5", "Content-Length");
         },
         [](const testkit::ReceivedRequest& r) {
             EXPECT_EQ(r.headers.value("Content-Length"), "5");
             EXPECT_FALSE(r.headers.value("Transfer-Encoding"));
             EXPECT_EQ(r.body, "abcde");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        URLRequest request = requestFor(server.url("/"));
        c.shape(request);
        // The count before the load, so the check reads this load's request and no other.
        const std::size_t before = server.requests().size();
        Result result = load(session, request);
        ASSERT_FALSE(result.error) << result.error->code;
        EXPECT_EQ(result.status(), 200);
        ASSERT_EQ(server.requests().size(), before + 1);
        c.check(server.requests().back());
    }
    session->finishTasksAndInvalidate();
}

// A session that sets cookies but has no store to keep them sends none and keeps none.
TEST(Loading, ASessionWithoutACookieStoreSendsAndKeepsNoCookies) {
    StandInServer server;
    server.get("/set", [](auto&) { return Reply::text("set").header("Set-Cookie", "k=v; Path=/"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPCookieStorage = nullptr;
    // Asked to handle cookies but given no store, so there is nowhere to keep the Set-Cookie or to
    // read one from.
    config.HTTPShouldSetCookies = true;
    auto session = URLSession::sessionWithConfiguration(config);
    for (int i = 0; i < 2; ++i) {
        Result result = load(session, requestFor(server.url("/set")));
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.status(), 200);
    }
    // The second request carries no Cookie, since the first answer's cookie was kept nowhere.
    EXPECT_FALSE(server.lastRequest()->header("Cookie"));
    session->finishTasksAndInvalidate();
}

// A session told not to handle cookies neither keeps what it is answered nor sends what its store has.
TEST(Loading, ASessionThatSetsNoCookiesKeepsAndSendsNone) {
    StandInServer server;
    server.get("/set", [](auto&) { return Reply::text("set").header("Set-Cookie", "k=v; Path=/"); });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.HTTPCookieStorage = std::make_shared<HTTPCookieStorage>();
    // With the store present but cookie handling off, the answer's k=v is not stored and "stored"
    // is not sent.
    config.HTTPShouldSetCookies = false;
    const auto url = *URL::URLWithString(server.url("/"));
    config.HTTPCookieStorage->setCookies({HTTPCookie::cookieFromSetCookie("stored=1; Path=/", url)}, url,
                                         std::nullopt);
    auto session = URLSession::sessionWithConfiguration(config);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(load(session, requestFor(server.url("/set"))).status(), 200);
    EXPECT_EQ(config.HTTPCookieStorage->cookies().size(), 1u) << "only the one stored before";
    EXPECT_FALSE(server.lastRequest()->header("Cookie"));
    session->finishTasksAndInvalidate();
}

// A data task knows before it starts how many body bytes it will send: its body's, or none.
TEST(Loading, ADataTaskExpectsToSendItsBody) {
    auto session =
        URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration());
    // The host is never contacted, since no task is resumed.
    URLRequest request = requestFor("http://nowhere.kx.example/");
    // Without a body nothing is expected, and with "12345" exactly 5 bytes.
    EXPECT_EQ(session->dataTaskWithRequest(request)->countOfBytesExpectedToSend(), 0);
    request.setHTTPBody(dataFromString("12345"));
    EXPECT_EQ(session->dataTaskWithRequest(request)->countOfBytesExpectedToSend(), 5);
    // Cancels the tasks that were made but never resumed.
    session->invalidateAndCancel();
}

// A POST without a body sends an empty one.
TEST(Loading, APostWithoutABodySendsAnEmptyOne) {
    StandInServer server;
    server.post("/echo", [](const testkit::RecordedRequest& r) {
        // Answers with the body's size and the Content-Length field, so "0 0" shows an empty body
        // was sent and declared.
        return Reply::text(std::to_string(r.body.size()) + " " + r.header("Content-Length").value_or("none"));
    });
    auto session =
        URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration());
    URLRequest post = requestFor(server.url("/echo"));
    post.setHTTPMethod("POST");
    EXPECT_EQ(load(session, post).text(), "0 0");
    session->finishTasksAndInvalidate();
}

// A stored answer with only a Last-Modified date is asked for again with it, and a 304 gives the
// stored answer back.
TEST(URLCache, AnAnswerWithOnlyADateIsRevalidated) {
    StandInServer server;
    const std::string modified = "Mon, 01 Jan 2035 00:00:00 GMT";
    server.get("/dated", [&](const testkit::RecordedRequest& r) {
        // A 304 when the stored date comes back; otherwise the body with no-cache, so every later
        // load revalidates.
        if (r.header("If-Modified-Since") == modified) return Reply::withStatus(304);
        return Reply::text("dated body")
            .header("Last-Modified", modified)
            .header("Cache-Control", "no-cache");
    });
    auto config = URLSessionConfiguration::ephemeralSessionConfiguration();
    config.URLCache = std::make_shared<URLCache>(1024 * 1024, 0, std::nullopt);
    auto session = URLSession::sessionWithConfiguration(config);
    EXPECT_EQ(load(session, requestFor(server.url("/dated"))).text(), "dated body");
    // The 304 becomes the stored body with status 200, and the request carried If-Modified-Since
    // with the Last-Modified value.
    Result again = load(session, requestFor(server.url("/dated")));
    EXPECT_EQ(again.status(), 200);
    EXPECT_EQ(again.text(), "dated body");
    EXPECT_EQ(server.lastRequest()->header("If-Modified-Since"), modified);
    session->finishTasksAndInvalidate();
}

// A plain (not HTTP) answer goes to disk and back with what it has: its URL, and its type and text
// encoding or none of them. One without a URL answers no request: a miss, and its file goes.
TEST(URLCache, APlainAnswerComesBackFromTheDiskAsItWas) {
    const std::string folder = HomeDirectory() + "/tmp/plain-cache";
    const struct {
        const char* key;
        std::optional<URL> url;
        std::optional<std::string> mime;
        std::optional<std::string> encoding;
    } cases[] = {
        {"http://cache.kx.example/typed", URL::URLWithString("http://cache.kx.example/typed"), "text/plain",
         "utf-8"},
        {"http://cache.kx.example/bare", URL::URLWithString("http://cache.kx.example/bare"), std::nullopt,
         std::nullopt},
        {"http://cache.kx.example/nameless", std::nullopt, "text/plain", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const URLRequest request = requestFor(c.key);
        {
            // Scoped, so the writer is gone before the reader opens the folder.
            URLCache writer(0, 4 * 1024 * 1024, folder);
            writer.storeCachedResponse(
                std::make_shared<CachedURLResponse>(
                    std::make_shared<URLResponse>(c.url, c.mime, 4, c.encoding), dataFromString("body")),
                request);
            ASSERT_GT(writer.currentDiskUsage(), 0u);  // waits for the write
        }
        // No memory tier, so this reads the file just written.
        URLCache reader(0, 4 * 1024 * 1024, folder);
        auto cached = reader.cachedResponseForRequest(request);
        if (!c.url) {
            EXPECT_FALSE(cached);
            // The nameless entry is a miss, and the miss removes its file, so disk usage is back
            // at 0.
            EXPECT_EQ(reader.currentDiskUsage(), 0u);
            continue;
        }
        ASSERT_TRUE(cached);
        EXPECT_EQ(std::string(cached->data().begin(), cached->data().end()), "body");
        // Comes back as a plain response, not as an HTTP one.
        EXPECT_FALSE(std::dynamic_pointer_cast<HTTPURLResponse>(cached->response()));
        EXPECT_EQ(cached->response()->URL()->absoluteString(), c.url->absoluteString());
        EXPECT_EQ(cached->response()->MIMEType(), c.mime);
        EXPECT_EQ(cached->response()->textEncodingName(), c.encoding);
        // Clears the folder before the next case writes into it.
        reader.removeAllCachedResponses();
    }
}

// A request without a URL has no key: nothing is stored for it and nothing found.
TEST(URLCache, ARequestWithoutAURLStoresAndFindsNothing) {
    URLCache cache(1024 * 1024, 0, std::nullopt);
    const URLRequest none;
    ASSERT_FALSE(none.URL());
    auto response = std::make_shared<CachedURLResponse>(
        std::make_shared<HTTPURLResponse>(*URL::URLWithString("http://cache.kx.example/x"), 200, "HTTP/1.1",
                                          HTTPHeaderFields{}),
        dataFromString("body"));
    // Without a URL there is no key, so nothing is stored and memory usage stays at 0.
    cache.storeCachedResponse(response, none);
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
    EXPECT_FALSE(cache.cachedResponseForRequest(none));
}

// A cache without a folder keeps its answers in memory only; a folder's subfolders are no entries.
TEST(URLCache, OnlyTheFolderItselfHoldsDiskEntries) {
    // No folder, so the 4 MiB disk capacity is never used and the answer stays in memory.
    URLCache memoryOnly(1024 * 1024, 4 * 1024 * 1024, std::nullopt);
    const URLRequest request = requestFor("http://cache.kx.example/kept");
    memoryOnly.storeCachedResponse(
        std::make_shared<CachedURLResponse>(
            std::make_shared<HTTPURLResponse>(*request.URL(), 200, "HTTP/1.1", HTTPHeaderFields{}),
            dataFromString("body")),
        request);
    EXPECT_TRUE(memoryOnly.cachedResponseForRequest(request));
    EXPECT_EQ(memoryOnly.currentDiskUsage(), 0u);

    const std::string folder = HomeDirectory() + "/tmp/nested-cache";
    std::filesystem::create_directories(folder + "/sub");
    // 1000 bytes inside a subfolder; the cache does not count them, so its disk usage starts at 0.
    std::ofstream(folder + "/sub/inner") << std::string(1000, 'x');
    URLCache nested(0, 4 * 1024 * 1024, folder);
    EXPECT_EQ(nested.currentDiskUsage(), 0u);
    // Removes the folder and its subfolder, so later runs start without them.
    std::filesystem::remove_all(folder);
}
