/*
 * Exercises the web image manager: the shared instance and its defaults, how each request is built
 * from the manager's settings and the per-call options, credentials, the shared transform,
 * starting without a queue, and the process-wide network activity count with its delayed
 * indicator. Tests on the WebImageManager fixture use the manager, cache, queue and local host
 * that WebImageTest provides. NetworkActivity switches to a manual clock for each test, so the
 * indicator's settling delay can be stepped with Clock::advance, and restores the real clock
 * afterwards. The extension test runs in a process of its own because the kind of program is fixed
 * once per process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "WebImageFixture.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"

namespace {

using namespace webimage;
using ns::RunLoop;

// Plain alias of the shared fixture, so these tests report under the manager's name.
class WebImageManager : public WebImageTest {};

TEST_F(WebImageManager, SharedManagerUsesTheSharedCacheAndABackgroundQueue) {
    // sharedManager must hand out one instance: the second call is compared against this pointer.
    auto shared = QVWebImageManager::sharedManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, QVWebImageManager::sharedManager());
    EXPECT_EQ(shared->cache, QVImageCache::sharedCache());
    ASSERT_TRUE(shared->queue);
    EXPECT_EQ(shared->queue->qualityOfService(), ns::WorkerPool::Priority::Background);
    // These defaults, a 15 s timeout and a single Accept header, are also the values the
    // request-building cases below expect.
    EXPECT_DOUBLE_EQ(shared->timeout, 15.0);
    EXPECT_EQ(shared->headers, (ns::HTTPHeaderFields{{"Accept", "image/*;q=0.8"}}));
    // None of the optional hooks or credentials is set on the shared instance, so its requests
    // carry only the defaults.
    EXPECT_FALSE(shared->username || shared->password || shared->headersFilter || shared->cacheKeyFilter ||
                 shared->sharedTransformBlock);
    // A plain init must throw ns::Exception; reaching FAIL means it returned instead.
    try {
        QVWebImageManager::init();
        FAIL() << "a plain init raises";
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name, "QVWebImageManager init error");
        EXPECT_EQ(e.reason, "Use the designated initializer to init.");
    }
}

TEST_F(WebImageManager, BuildsEachRequestFromTheSettingsAndTheOptions) {
    queue->setSuspended(true);  // the operations are only looked at
    // The query stays in the URL so the cases can show that the default cache key is the whole
    // absolute string, while a key filter can drop the query.
    const auto url = ns::URL::URLWithString("http://images.kx.example/icon.png?size=2&v=3");
    struct Case {
        const char* name;
        QVWebImageOptions options;
        std::function<void(QVWebImageManager&)> setUp;
        ns::URLRequestCachePolicy policy;
        bool cookies;
        ns::HTTPHeaderFields headers;
        std::string cacheKey;
    };
    // Each case gets a fresh manager on the fixture's cache and queue, so hooks set by one case
    // never reach the next.
    const Case cases[] = {
        {"defaults",
         0,
         [](QVWebImageManager&) {},
         ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
         false,
         {{"Accept", "image/*;q=0.8"}},
         url->absoluteString()},
        {"url-cache-and-cookies",
         QVWebImageOptionUseURLCache | QVWebImageOptionSendCookies,
         [](QVWebImageManager&) {},
         ns::URLRequestCachePolicy::UseProtocolCachePolicy,
         true,
         {{"Accept", "image/*;q=0.8"}},
         url->absoluteString()},
        {"filters",
         0,
         [](QVWebImageManager& m) {
             // The headers filter replaces the header set outright: the expected headers hold only
             // X-Size, without the default Accept.
             m.headersFilter = [](const ns::URL&, const std::optional<ns::HTTPHeaderFields>&) {
                 return ns::HTTPHeaderFields{{"X-Size", "2"}};
             };
             // path() drops the query, so the cache key becomes "/icon.png" instead of the full
             // URL.
             m.cacheKeyFilter = [](const ns::URL& u) { return u.path(); };
         },
         ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
         false,
         {{"X-Size", "2"}},
         "/icon.png"},
        {"filter-answers-nothing",
         0,
         [](QVWebImageManager& m) {
             // An empty optional from the filter leaves the request with no headers at all, not
             // with the defaults.
             m.headersFilter = [](const ns::URL&, const std::optional<ns::HTTPHeaderFields>&) {
                 return std::optional<ns::HTTPHeaderFields>();
             };
         },
         ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
         false,
         {},
         url->absoluteString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = QVWebImageManager::initWithCache(cache, queue);
        c.setUp(*m);
        // requestImageWithURL returns the operation before it runs; empty progress, transform and
        // completion blocks are accepted.
        auto operation = m->requestImageWithURL(url, c.options, {}, {}, {});
        ASSERT_TRUE(operation);
        const ns::URLRequest& r = operation->request();
        EXPECT_EQ(r.URL(), url);
        EXPECT_DOUBLE_EQ(r.timeoutInterval(), 15.0);
        // Without QVWebImageOptionUseURLCache the request ignores locally cached data; with it,
        // the protocol's own policy applies.
        EXPECT_EQ(r.cachePolicy(), c.policy);
        EXPECT_EQ(r.HTTPShouldHandleCookies(), c.cookies);
        // Pipelining is on in every case, whatever the options.
        EXPECT_TRUE(r.HTTPShouldUsePipelining());
        EXPECT_EQ(r.allHTTPHeaderFields(), c.headers);
        EXPECT_EQ(operation->cacheKey(), c.cacheKey);
        EXPECT_EQ(operation->options(), c.options);
    }
    // Cancel before resuming, so the queued operations never start loads after the body of the
    // test ends.
    queue->cancelAllOperations();
    queue->setSuspended(false);
}

TEST_F(WebImageManager, TheImageHostSeesTheAcceptHeader) {
    const std::string url = serve("/a.png", pngOf(kRed));
    Recorder recorder;
    request(url, 0, recorder);
    ASSERT_TRUE(recorder.waitForEnd().image);
    // lastRequest shows what reached the server, so the manager's default header is proven to go
    // out on the wire.
    EXPECT_EQ(host.server().lastRequest()->header("Accept"), "image/*;q=0.8");
}

TEST_F(WebImageManager, SharedTransformAppliesToRequestsWithoutTheirOwn) {
    // The shared transform answers a 4x4 blue image whatever it is given, which makes its use
    // visible in the result.
    manager->sharedTransformBlock = [](const QVCachedImage&, const ns::URL&) {
        return QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(4, 4, kBlue)));
    };
    Recorder shared, own;
    request(serve("/a.png", pngOf(kRed)), 0, shared);
    // A per-request transform, even an identity one, takes precedence over the shared one, so
    // /b.png stays red.
    request(serve("/b.png", pngOf(kRed)), 0, own, {},
            [](const QVCachedImage& image, const ns::URL&) { return image; });
    EXPECT_TRUE(shows(shared.waitForEnd().image.image, kBlue));
    EXPECT_TRUE(shows(own.waitForEnd().image.image, kRed));
}

TEST_F(WebImageManager, BasicCredentialsGoOnlyWithBothUserAndPassword) {
    auto locked = image(pngOf(kGreen));
    // The host serves this path only for this user and password pair; any other attempt gets 401.
    locked.basicAuth = std::make_pair("kx", "s3cret");
    host.serve("/locked.png", locked);
    struct Case {
        const char* name;
        std::optional<std::string> user, password;
        bool loads;
    };
    const Case cases[] = {
        {"both", "kx", "s3cret", true},
        {"user-only", "kx", std::nullopt, false},
        {"wrong-password", "kx", "guess", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set per case on the fixture's manager; each request uses RefreshCache so an earlier
        // success cannot answer from memory.
        manager->username = c.user;
        manager->password = c.password;
        Recorder recorder;
        auto operation = request(host.url("/locked.png"), QVWebImageOptionRefreshCache, recorder);
        // A credential is attached only when both user and password are set; a user alone gives
        // the operation none.
        EXPECT_EQ(operation->credential != nullptr, c.user && c.password);
        const Report end = recorder.waitForEnd();
        if (c.loads) {
            EXPECT_TRUE(shows(end.image.image, kGreen));
        } else {
            ASSERT_TRUE(end.error);
            // The missing-password and the wrong-password cases both end with the server's 401 as
            // the error code.
            EXPECT_EQ(end.error->code, 401);
        }
    }
}

TEST_F(WebImageManager, WithoutAQueueTheOperationStartsBeforeTheCallReturns) {
    // With no queue, the manager starts the operation itself inside requestImageWithURL.
    manager->queue = nullptr;
    Recorder recorder;
    auto operation = request(serve("/a.png", pngOf(kRed)), 0, recorder);
    // Either state is accepted because a fast load may already have finished when the call
    // returns.
    EXPECT_TRUE(operation->isExecuting() || operation->isFinished());
    EXPECT_TRUE(recorder.waitForEnd().image);
}

// Fixture for the activity count: the manual clock lets each test step time, so the delayed
// indicator update is deterministic.
class NetworkActivity : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        // The clock is switched after the base setup, and TearDown undoes the two steps in reverse
        // order.
        ns::Clock::useManualClock();
    }
    void TearDown() override {
        ns::Clock::useRealClock();
        WebImageTest::TearDown();
    }
    static bool indicator() { return ui::Application::sharedApplication().networkActivityIndicatorVisible; }
    // Advances just past the 1/30 s settling delay, about 0.0333 + 0.001 s, so any pending
    // indicator change lands.
    static void settle() { ns::Clock::advance(1.0 / 30 + 0.001); }
};

TEST_F(NetworkActivity, IndicatorFollowsTheCountOnceItSettles) {
    // Up and down with no time passing: the count is back at 0 before any delay runs out.
    QVWebImageManager::incrementNetworkActivityCount();
    QVWebImageManager::decrementNetworkActivityCount();
    settle();
    EXPECT_FALSE(indicator()) << "a burst that ends at 0 never shows it";
    EXPECT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0);

    QVWebImageManager::incrementNetworkActivityCount();
    QVWebImageManager::incrementNetworkActivityCount();
    EXPECT_FALSE(indicator()) << "not before 1/30 s";
    // The delay is crossed in two steps: 1/60 s is not enough, and the second 1/60 + 0.001 s
    // carries the total just past 1/30 s.
    ns::Clock::advance(1.0 / 60);
    EXPECT_FALSE(indicator());
    ns::Clock::advance(1.0 / 60 + 0.001);
    EXPECT_TRUE(indicator());
    // One decrement of two leaves the count at 1, so the indicator stays visible after settling.
    QVWebImageManager::decrementNetworkActivityCount();
    settle();
    EXPECT_TRUE(indicator()) << "one request still runs";
    QVWebImageManager::decrementNetworkActivityCount();
    settle();
    EXPECT_FALSE(indicator());
}

TEST_F(NetworkActivity, ARunningDownloadRaisesTheCountUntilItEnds) {
    auto held = image(pngOf(kRed, 64));
    // holdAt stops the body after 100 bytes until releaseChunk, keeping the download in flight
    // while the count is checked.
    held.holdAt = {100};
    host.serve("/held.png", held);
    Recorder recorder;
    request(host.url("/held.png"), QVWebImageOptionNetworkIndicator, recorder);
    // The count rises asynchronously, so the test waits for it instead of reading it once.
    ASSERT_TRUE(RunLoop::runUntil([] { return QVWebImageManager::currentNetworkActivityCount() == 1; },
                                  testkit::kWait));
    settle();
    EXPECT_TRUE(indicator());
    host.releaseChunk("/held.png");
    EXPECT_TRUE(recorder.waitForEnd().image);
    ASSERT_TRUE(RunLoop::runUntil([] { return QVWebImageManager::currentNetworkActivityCount() == 0; },
                                  testkit::kWait));
    settle();
    EXPECT_FALSE(indicator());

    Recorder quiet;
    // The same kind of load without QVWebImageOptionNetworkIndicator must leave the count alone.
    request(serve("/quiet.png", pngOf(kRed)), 0, quiet);
    EXPECT_TRUE(quiet.waitForEnd().image);
    EXPECT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0) << "only with the option";
}

// The count while a load runs, read from the main queue once the first progress comes: changes of the
// count reach the main queue in order, so anything counted at the start is in by then.
TEST_F(NetworkActivity, CountsOnlyNetworkLoadsThatAskForIt) {
    // A local file for the file-URL case, written atomically and removed at the end of the test.
    const std::string file = ns::TemporaryDirectory() + "activity.png";
    const std::string body = pngOf(kBlue);
    ASSERT_TRUE(ns::writeToFile(ns::Data(body.begin(), body.end()), file, true));
    const struct {
        const char* name;
        std::optional<ns::URL> url;
        QVWebImageOptions options;
        std::int64_t whileLoading;
    } cases[] = {
        {"network, asked", ns::URL::URLWithString(serve("/asked.png", pngOf(kRed))),
         QVWebImageOptionNetworkIndicator, 1},
        {"network, not asked", ns::URL::URLWithString(serve("/not-asked.png", pngOf(kRed))), 0, 0},
        {"file, asked", ns::URL::fileURLWithPath(file), QVWebImageOptionNetworkIndicator, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0);
        // Held in shared_ptrs so the progress block and the block it posts to the main queue can
        // outlive this loop pass.
        auto seen = std::make_shared<std::optional<std::int64_t>>();  // touched on the main thread only
        auto asked = std::make_shared<std::atomic<bool>>(false);
        auto progress = [seen, asked](std::int64_t, std::int64_t) {
            // exchange lets only the first progress call post a read; every later call returns at
            // once.
            if (asked->exchange(true)) return;
            dispatch::Queue::main()->async(
                [seen] { *seen = QVWebImageManager::currentNetworkActivityCount(); });
        };
        Recorder recorder;
        manager->requestImageWithURL(c.url, c.options, progress, {}, recorder.block());
        EXPECT_TRUE(recorder.waitForEnd().image);
        ASSERT_TRUE(RunLoop::runUntil([&] { return seen->has_value(); }, testkit::kWait));
        // 1 only for a network load that asked; a file URL is not counted even when it asks.
        EXPECT_EQ(**seen, c.whileLoading);
        // Waiting for the count to fall back to 0 keeps the precondition at the top of the next
        // pass true.
        ASSERT_TRUE(RunLoop::runUntil([] { return QVWebImageManager::currentNetworkActivityCount() == 0; },
                                      testkit::kWait));
    }
    settle();
    EXPECT_FALSE(indicator());
    ns::FileManager::defaultManager().removeItemAtPath(file);
}

// Each change restarts the wait: a change 1/60 s after another holds back the indicator of the first
// one too, so that the burst ends in one change of the indicator.
TEST_F(NetworkActivity, EachChangeRestartsTheWait) {
    ASSERT_FALSE(indicator());
    QVWebImageManager::incrementNetworkActivityCount();
    // The decrement comes 1/60 s after the increment, before the first change's delay has run out.
    ns::Clock::advance(1.0 / 60);
    QVWebImageManager::decrementNetworkActivityCount();
    // The total now passes 1/30 s since the increment, but not since the decrement.
    ns::Clock::advance(1.0 / 60 + 0.001);
    EXPECT_FALSE(indicator()) << "the first change's time has passed, but it was overtaken";
    settle();
    EXPECT_FALSE(indicator());
    EXPECT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0);
}

// A load that fails, at the status or on the way, ends its network activity.
TEST_F(NetworkActivity, AFailedLoadEndsItsActivity) {
    // The dropped setting cuts the connection for this path; /missing.png is served nothing and
    // fails on its status instead.
    host.server().setFaults(testkit::Faults::dropped("/dropped.png"));
    host.serve("/dropped.png", image(pngOf(kRed)));
    for (const std::string path : {"/missing.png", "/dropped.png"}) {
        SCOPED_TRACE(path);
        Recorder recorder;
        request(host.url(path), QVWebImageOptionNetworkIndicator, recorder);
        EXPECT_TRUE(recorder.waitForEnd().error);
        EXPECT_TRUE(RunLoop::runUntil([] { return QVWebImageManager::currentNetworkActivityCount() == 0; },
                                      testkit::kWait));
    }
    // Faults are cleared so later loads on this host are not dropped.
    host.server().clearFaults();
    settle();
    EXPECT_FALSE(indicator());
}

// An app extension has no application to show the indicator on: nothing is counted there. Which kind
// of program this is gets decided once per process, so the test runs in a process of its own.
TEST(NetworkActivityInAnExtension, NothingIsCounted) {
    // The rest of the body runs in a child process of its own.
    KX_TEST_IN_OWN_PROCESS();
    const std::string extension = ns::TemporaryDirectory() + "Widget.appex";
    std::filesystem::create_directories(extension);
    // Pointing the main bundle at an .appex directory is what makes QVSharedApplication answer
    // null below.
    ns::Bundle::setMainBundlePath(extension);
    EXPECT_EQ(QVSharedApplication(), nullptr);
    QVWebImageManager::incrementNetworkActivityCount();
    // The increment is ignored, so the count stays at 0.
    EXPECT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0);
    // Restores the default main bundle before the child process ends.
    ns::Bundle::setMainBundlePath(std::nullopt);
}

}  // namespace
