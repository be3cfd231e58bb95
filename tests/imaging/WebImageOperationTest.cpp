/*
 * Exercises one web image operation from request to final report: the lookup order memory, disk,
 * network; which bytes reach which cache tier; errors and the failed-URL set; cancellation,
 * restart and release; server trust challenges through the weak proxy; the threads and queues of
 * reports and decoding; progress against announced or file sizes; the URL cache, background tasks
 * and state observers. Most tests go through the fixture's request helper, with a Recorder
 * collecting the reports and waitForEnd returning the last one, while some build operations with
 * initWithRequest and call start themselves. Most cases serve a path of their own, so a result
 * cached by one case cannot answer another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "WebImageFixture.h"
#include "imaging/image/QVImageCoder.h"
#include "imaging/web/QVWebImageWeakProxy.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/network/LoadObserver.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLError.h"
#include "platform/network/URLProtocol.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"

namespace {

using namespace webimage;
using ns::RunLoop;

// Plain alias of the shared fixture, so these tests report under the operation's name.
class WebImageOperation : public WebImageTest {};

TEST_F(WebImageOperation, LooksInMemoryThenOnDiskThenOnTheNetwork) {
    struct Case {
        const char* name;
        QVImageCacheType preloaded;  // where the picture already is
        QVWebImageFromType from;
        // How many requests the host should see for the case's path.
        std::size_t downloads;
    };
    const Case cases[] = {
        {"memory", QVImageCacheTypeMemory, QVWebImageFromMemory, 0},
        {"disk", QVImageCacheTypeDisk, QVWebImageFromDisk, 0},
        {"network", QVImageCacheTypeNone, QVWebImageFromRemote, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path comes from the case name, so each case has its own URL and cache key.
        const std::string path = std::string("/") + c.name + ".png";
        const std::string url = serve(path, pngOf(kGreen));
        if (c.preloaded != QVImageCacheTypeNone) {
            // The preloaded picture is blue while the server serves green, so the colour of the
            // result tells where it came from.
            const ns::Data bytes = fixtures::png(fixtures::solid(8, 8, kBlue));
            cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kBlue))), bytes,
                            url, c.preloaded);
            ASSERT_TRUE(cached(url, c.preloaded));
        }
        Recorder recorder;
        request(url, 0, recorder);
        const Report end = recorder.waitForEnd();
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        EXPECT_EQ(end.from, c.from);
        EXPECT_FALSE(end.error);
        EXPECT_TRUE(shows(end.image.image, c.preloaded == QVImageCacheTypeNone ? kGreen : kBlue));
        // Only the network case reaches the host; memory and disk hits make no request.
        EXPECT_EQ(host.requestCount(path), c.downloads);
        // Whatever was found ends up in memory; a download is written to both tiers with its bytes.
        EXPECT_TRUE(cached(url, QVImageCacheTypeMemory));
        if (c.preloaded == QVImageCacheTypeNone) {
            ASSERT_TRUE(cached(url, QVImageCacheTypeDisk));
            // The disk tier holds the served PNG bytes exactly, not a fresh encoding of the
            // decoded image.
            EXPECT_EQ(text(cache->getImageDataForKey(url)->bytes), pngOf(kGreen));
        }
    }
}

TEST_F(WebImageOperation, CacheOptionsChooseWhatIsLookedUpAndWhereTheDownloadGoes) {
    struct Case {
        const char* name;
        QVWebImageOptions options;
        bool inDisk;  // the download is written to disk too
    };
    const Case cases[] = {
        {"refresh", QVWebImageOptionRefreshCache, true},
        {"use-url-cache", QVWebImageOptionUseURLCache, true},
        {"skip-disk", QVWebImageOptionSkipDiskCache | QVWebImageOptionRefreshCache, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name + ".png";
        const std::string url = serve(path, pngOf(kGreen));
        // A blue image sits in memory under the URL; each option here must go past it to the
        // network.
        cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kBlue))),
                        std::nullopt, url, QVImageCacheTypeMemory);
        ASSERT_TRUE(cached(url, QVImageCacheTypeMemory));
        Recorder recorder;
        request(url, c.options, recorder);
        const Report end = recorder.waitForEnd();
        EXPECT_EQ(end.from, QVWebImageFromRemote) << "no cache lookup";
        EXPECT_TRUE(shows(end.image.image, kGreen));
        EXPECT_EQ(host.requestCount(path), 1u);
        // The memory entry is replaced asynchronously, so the test polls for up to 10 s until it
        // shows the green download.
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return shows(cache->getImageForKey(url, QVImageCacheTypeMemory).image, kGreen); }, 10));
        if (c.inDisk) {
            EXPECT_TRUE(cached(url, QVImageCacheTypeDisk));
        } else {
            // With SkipDiskCache the download never reaches the disk tier.
            EXPECT_FALSE(cache->containsImageForKey(url, QVImageCacheTypeDisk));
        }
    }
}

TEST_F(WebImageOperation, SkippingTheDiskTierGoesFromMemoryStraightToTheNetwork) {
    const std::string url = serve("/a.png", pngOf(kGreen));
    // The picture is on disk only; skipping the disk tier leaves memory, where it is absent, and
    // then the network.
    cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kBlue))), std::nullopt,
                    url, QVImageCacheTypeDisk);
    ASSERT_TRUE(cached(url, QVImageCacheTypeDisk));
    Recorder recorder;
    request(url, QVWebImageOptionSkipDiskCache, recorder);
    const Report end = recorder.waitForEnd();
    EXPECT_EQ(end.from, QVWebImageFromRemote);
    EXPECT_EQ(host.requestCount("/a.png"), 1u);
}

// Downloaded bytes are kept for the cache only where they are worth more than a fresh encoding.
TEST_F(WebImageOperation, CacheKeepsDownloadedBytesOnlyForJpegPngAndAnimations) {
    // One frame against two: only the two-frame GIF decodes as an animation.
    const std::string stillGif = gifOf({kRed}), animatedGif = gifOf({kRed, kBlue});
    struct Case {
        const char* name;
        std::string body;
        bool transformed;
        bool bytesKept;
    };
    // A fresh encoding of a solid JPEG at the same quality gives the very same bytes; noise at another
    // quality does not, so only the bytes as they came can match it.
    const std::string noisyJpeg = text(*img::codec::encodeJPEG(*fixtures::noise(16, 16), 0.5));
    const Case cases[] = {
        {"jpeg", jpegOf(kRed), false, true},        {"noisy-jpeg", noisyJpeg, false, true},
        {"png", pngOf(kRed), false, true},          {"still-gif", stillGif, false, false},
        {"animated-gif", animatedGif, false, true}, {"jpeg-transformed", jpegOf(kRed), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = serve(std::string("/") + c.name, c.body, "image/*");
        QVWebImageTransformBlock transform;
        // The transform replaces the image, so the downloaded bytes no longer describe what is
        // cached and are not kept.
        if (c.transformed)
            transform = [](const QVCachedImage&, const ns::URL&) {
                return QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kGreen)));
            };
        Recorder recorder;
        request(url, 0, recorder, {}, transform);
        const Report end = recorder.waitForEnd();
        ASSERT_TRUE(end.image) << (end.error ? end.error->description() : "");
        EXPECT_EQ(end.image.animatedImage != nullptr, std::string(c.name) == "animated-gif");
        ASSERT_TRUE(cached(url, QVImageCacheTypeDisk));
        const auto stored = cache->getImageDataForKey(url);
        ASSERT_TRUE(stored);
        // Equal bytes mean the download was stored as it came; different bytes mean the cache
        // wrote a fresh encoding.
        EXPECT_EQ(text(stored->bytes) == c.body, c.bytesKept);
    }
}

TEST_F(WebImageOperation, FailuresReachTheCompletionWithTheirErrors) {
    struct Case {
        const char* name;
        std::function<std::string()> setUp;  // answers the URL
        std::string domain;
        long code;
        QVWebImageFromType from;
    };
    const Case cases[] = {
        {"not-found", [&] { return host.url("/missing.png"); }, ns::URLErrorDomain, 404, QVWebImageFromNone},
        {"bad-request",
         [&] {
             auto refused = image(pngOf(kRed));  // a picture, but the status says no
             // The status decides the failure even though the body is a valid picture.
             refused.status = 400;
             host.serve("/refused.png", refused);
             return host.url("/refused.png");
         },
         ns::URLErrorDomain, 400, QVWebImageFromNone},
        {"server-error",
         [&] {
             auto broken = image(pngOf(kRed));
             broken.status = 500;
             host.serve("/broken.png", broken);
             return host.url("/broken.png");
         },
         ns::URLErrorDomain, 500, QVWebImageFromNone},
        {"not-modified",
         [&] {
             auto tagged = image(pngOf(kRed));
             tagged.etag = "\"v1\"";
             host.serve("/tagged.png", tagged);
             // If-None-Match matches the etag, so the server answers 304 with no body, and that
             // status is reported as a failure.
             manager->headers->set("If-None-Match", "\"v1\"");
             return host.url("/tagged.png");
         },
         ns::URLErrorDomain, 304, QVWebImageFromNone},
        {"not-an-image", [&] { return serve("/text.png", std::string(64, 'x'), "text/plain"); },
         "com.corvane.image", -1, QVWebImageFromRemote},
        {"dropped",
         [&] {
             host.server().setFaults(testkit::Faults::dropped("/dropped.png"));
             return serve("/dropped.png", pngOf(kRed));
         },
         ns::URLErrorDomain, ns::URLErrorNetworkConnectionLost, QVWebImageFromNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setUp runs inside the loop, so each server setting or header change lands just before
        // its own request.
        const std::string url = c.setUp();
        Recorder recorder;
        request(url, 0, recorder);
        const Report end = recorder.waitForEnd();
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        // Only the decode failure reports Remote, since bytes did arrive; status and connection
        // failures report None.
        EXPECT_EQ(end.from, c.from);
        EXPECT_FALSE(end.image);
        ASSERT_TRUE(end.error);
        EXPECT_EQ(end.error->domain, c.domain);
        EXPECT_EQ(end.error->code, c.code);
        // -1 is the decode failure, whose description is fixed.
        if (c.code == -1) {
            EXPECT_EQ(end.error->localizedDescription(), "Web image decode fail.");
        }
        // Removes the header set by the not-modified case so it does not go out with later
        // requests.
        manager->headers->remove("If-None-Match");
    }
}

// A picture cut short (the announced length says so) stays the placeholder; the log says why, once
// per address however often it is asked for.
TEST_F(WebImageOperation, BytesThatAreNoPictureAreLoggedOncePerAddress) {
    ns::LogCapture log(true);
    const std::string whole = pngOf(kRed);
    // The last three bytes are cut, leaving bytes that begin like a PNG but do not decode.
    const std::string cut = serve("/cut.png", whole.substr(0, whole.size() - 3));
    const std::string other = serve("/other.png", std::string(64, 'x'));
    // cut comes twice, to show the second failure of the same address adds no log line.
    for (const std::string& url : {cut, cut, other}) {
        Recorder recorder;
        request(url, 0, recorder);
        const Report end = recorder.waitForEnd();
        ASSERT_TRUE(end.error) << url;
        EXPECT_EQ(end.error->code, -1) << url;
    }
    auto mentions = [&](const std::string& url) {
        // Counts the log lines that both name the URL and say "no picture".
        return std::ranges::count_if(log.lines(), [&](const std::string& line) {
            return line.find(url) != std::string::npos && line.find("no picture") != std::string::npos;
        });
    };
    EXPECT_EQ(mentions(cut), 1);
    EXPECT_EQ(mentions(other), 1);
    const std::string picture = serve("/picture.png", pngOf(kGreen));
    Recorder shown;
    request(picture, 0, shown);
    EXPECT_TRUE(shown.waitForEnd().image);
    EXPECT_EQ(mentions(picture), 0) << "a picture is no failure";
    // The log line also gives the byte count, here whole.size() - 3 bytes for the cut file.
    EXPECT_TRUE(log.contains(std::to_string(whole.size() - 3) + " bytes from " + cut));
}

TEST_F(WebImageOperation, RequestWithoutAURLFailsAtOnceOnTheCallersThread) {
    Recorder recorder;
    // A missing URL still returns an operation, and the completion gets an error instead of an
    // image.
    auto operation = manager->requestImageWithURL(std::nullopt, 0, {}, {}, recorder.block());
    ASSERT_TRUE(operation);
    const Report end = recorder.waitForEnd();
    ASSERT_TRUE(end.error);
    EXPECT_EQ(end.error->code, ns::URLErrorFileDoesNotExist);
    EXPECT_EQ(end.error->localizedDescription(), "request in nil");
    EXPECT_EQ(end.from, QVWebImageFromNone);
    // initWithRequest itself answers null for a missing request; only the manager turns that into
    // an error report.
    EXPECT_FALSE(QVWebImageOperation::initWithRequest(std::nullopt, 0, nullptr, std::nullopt, {}, {}, {}));
    // A plain init throws, as on the manager.
    EXPECT_THROW(QVWebImageOperation::init(), ns::Exception);
}

// Failures that will repeat put the URL in the failed set with the option; the rest are retried.
TEST_F(WebImageOperation, OnlyRepeatableFailuresBlacklistTheURL) {
    // A 1 s timeout makes the 30 s delayed case end in a timeout quickly.
    manager->timeout = 1;
    struct Case {
        const char* name;
        std::function<std::string()> setUp;
        QVWebImageOptions options;
        bool blacklisted;
    };
    const Case cases[] = {
        {"not-found", [&] { return host.url("/gone.png"); }, QVWebImageOptionBlacklistFailed, true},
        {"not-found-without-option", [&] { return host.url("/gone-too.png"); }, 0, false},
        {"undecodable", [&] { return serve("/junk.png", std::string(64, 'j')); },
         QVWebImageOptionBlacklistFailed, true},
        {"timed-out",
         [&] {
             // The answer is delayed 30 s, well past the manager's 1 s timeout.
             host.server().setFaults(testkit::Faults::delayed(30, "/slow.png"));
             return serve("/slow.png", pngOf(kRed));
         },
         QVWebImageOptionBlacklistFailed, false},
        {"connection-lost",
         [&] {
             host.server().setFaults(testkit::Faults::dropped("/lost.png"));
             return serve("/lost.png", pngOf(kRed));
         },
         QVWebImageOptionBlacklistFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.setUp();
        // The host counts requests by path, so the path is taken from the full URL.
        const std::string path = ns::URL::URLWithString(url)->path();
        Recorder first;
        request(url, c.options, first);
        const Report failed = first.waitForEnd();
        ASSERT_TRUE(failed.error);
        if (std::string(c.name) == "timed-out") {
            EXPECT_EQ(failed.error->code, ns::URLErrorTimedOut);
        }
        // Clearing faults before the retry lets a transient case load on its second try.
        host.server().clearFaults();
        // Requests so far, compared after the second attempt to see whether the server was asked
        // again.
        const std::size_t tries = host.requestCount(path);

        Recorder second;
        request(url, c.options, second);
        const Report again = second.waitForEnd();
        // The second attempt may now load for retried cases or fail for blacklisted ones.
        ASSERT_TRUE(again.error || again.image);
        if (c.blacklisted) {
            EXPECT_EQ(host.requestCount(path), tries) << "no second trip to the server";
            EXPECT_EQ(again.error->code, ns::URLErrorFileDoesNotExist);
            EXPECT_EQ(again.error->localizedDescription(), "Failed to load URL, blacklisted.");
            EXPECT_EQ(again.from, QVWebImageFromNone);
        } else {
            // Any retry shows up as at least one more host request.
            EXPECT_GT(host.requestCount(path), tries) << "tried again";
        }
    }
}

TEST_F(WebImageOperation, CancelReportsOnceAndStopsTheDownload) {
    auto held = image(pngOf(kRed, 64));
    // The body stops after 100 bytes until released, so the cancel hits a running download.
    held.holdAt = {100};
    host.serve("/held.png", held);

    // Cancelled while its body is on the way.
    Recorder running;
    auto operation = request(host.url("/held.png"), 0, running);
    // Waiting until the host has the request ensures the load is in flight when cancel comes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return host.requestCount("/held.png") == 1; }, testkit::kWait));
    operation->cancel();
    // A second cancel must not produce a second report.
    operation->cancel();
    const Report end = running.waitForEnd();
    EXPECT_EQ(end.stage, QVWebImageStageCancelled);
    EXPECT_FALSE(end.image);
    // A Cancelled report carries neither an image nor an error.
    EXPECT_FALSE(end.error);
    EXPECT_TRUE(RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kWait));
    // Releasing the rest of the body after the cancel: any late callback into the operation would
    // add a report.
    host.releaseChunk("/held.png");
    // Lets pending network callbacks run before the reports are counted.
    drainNetworkThread();
    EXPECT_EQ(running.reports().size(), 1u) << "nothing after the Cancelled report";

    // Cancelled before it starts: one Cancelled report when start comes.
    Recorder early;
    // Built directly, so it is never queued and start is called by hand.
    auto waiting =
        QVWebImageOperation::initWithRequest(ns::URLRequest(ns::URL::URLWithString(host.url("/held.png"))), 0,
                                             cache, std::nullopt, {}, {}, early.block());
    waiting->cancel();
    EXPECT_TRUE(waiting->isCancelled());
    // A cancel before start marks the operation cancelled but not finished; only start finishes
    // it.
    EXPECT_FALSE(waiting->isFinished());
    waiting->start();
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_EQ(early.waitForEnd().stage, QVWebImageStageCancelled);
    drainNetworkThread();
    EXPECT_EQ(early.reports().size(), 1u);
}

// A finished operation that is started again neither runs nor reports again.
TEST_F(WebImageOperation, AFinishedOperationDoesNotStartAgain) {
    const std::string url = serve("/once.png", pngOf(kGreen));
    Recorder recorder;
    auto operation = QVWebImageOperation::initWithRequest(ns::URLRequest(ns::URL::URLWithString(url)), 0,
                                                          cache, std::nullopt, {}, {}, recorder.block());
    operation->start();
    EXPECT_TRUE(recorder.waitForEnd().image);
    ASSERT_TRUE(RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kWait));
    ASSERT_TRUE(cached(url, QVImageCacheTypeMemory));
    // A second start on a finished operation must leave it finished and not executing.
    operation->start();
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_TRUE(operation->isFinished());
    drainNetworkThread();
    EXPECT_EQ(recorder.reports().size(), 1u);
    // One host request in total: the second start made none.
    EXPECT_EQ(host.requestCount("/once.png"), 1u);
}

// A request that sets its own download bound keeps it: a picture past that bound fails the download.
TEST_F(WebImageOperation, ARequestsOwnDownloadBoundIsKept) {
    const std::string body = pngOf(kRed);
    ns::URLRequest bounded(ns::URL::URLWithString(serve("/own-bound.png", body)));
    // The bound is one byte below the body, so a 100-byte picture would get a 99-byte bound.
    bounded.setMaximumResponseLength(static_cast<std::int64_t>(body.size()) - 1);
    Recorder recorder;
    auto operation =
        QVWebImageOperation::initWithRequest(bounded, 0, cache, std::nullopt, {}, {}, recorder.block());
    operation->start();
    const Report end = recorder.waitForEnd();
    EXPECT_FALSE(end.image);
    ASSERT_TRUE(end.error);
    EXPECT_EQ(end.error->code, ns::URLErrorDataLengthExceedsMaximum);
}

TEST_F(WebImageOperation, ReleasedWhileLoadingReportsCancelled) {
    auto held = image(pngOf(kRed, 64));
    held.holdAt = {100};
    host.serve("/held.png", held);
    manager->queue = nullptr;  // started on this thread, kept by nobody but the caller
    Recorder recorder;
    auto operation = request(host.url("/held.png"), 0, recorder);
    // With no queue, the operation must already be executing when the request returns.
    EXPECT_TRUE(operation->isExecuting()) << "started before the request call returned";
    ASSERT_TRUE(RunLoop::runUntil([&] { return host.requestCount("/held.png") == 1; }, testkit::kWait));
    // Drops the caller's only reference while the body is held; the recorder still gets a
    // Cancelled report.
    operation.reset();
    const Report end = recorder.waitForEnd();
    EXPECT_EQ(end.stage, QVWebImageStageCancelled);
}

// Counts the answers a challenge was given.
struct CountedAnswers : ns::URLAuthenticationChallengeSender {
    // Every one of the five answer methods increments this, so any answer at all makes it
    // non-zero.
    std::atomic<int> given{0};
    void useCredential(const std::shared_ptr<ns::URLCredential>&,
                       const ns::URLAuthenticationChallenge&) override {
        ++given;
    }
    void continueWithoutCredentialForAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override {
        ++given;
    }
    void cancelAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override { ++given; }
    void performDefaultHandlingForAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override {
        ++given;
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const ns::URLAuthenticationChallenge&) override {
        ++given;
    }
};

// An operation that went away while its connection met the server's certificate: the connection is
// cancelled and its load ends as cancelled, not as a client that refused the certificate.
TEST_F(WebImageOperation, AChallengeAfterTheOperationWentAwayEndsItsLoadAsCancelled) {
    auto held = image(pngOf(kRed, 64));
    held.holdAt = {100};
    host.serve("/held.png", held);
    const std::string url = host.url("/held.png");
    struct Ends {
        std::mutex mutex;
        std::vector<std::optional<ns::Error>> errors;
    };
    auto ends = std::make_shared<Ends>();  // the observer may run once more after its removal
    // Records the error of each Ended event for this URL only; other loads share the same observer
    // feed.
    const ns::ObserverToken observer = ns::addLoadObserver([ends, url](const ns::LoadEvent& event) {
        if (event.kind != ns::LoadEvent::Kind::Ended || event.url != url) return;
        std::lock_guard lock(ends->mutex);
        ends->errors.push_back(event.error);
    });
    // A proxy whose weak pointer was never set stands for an operation that no longer exists.
    auto proxy = std::make_shared<QVWebImageWeakProxy>(std::weak_ptr<QVWebImageOperation>());
    // The connection reports to the proxy, so each of its callbacks finds no operation behind it.
    auto connection =
        ns::URLConnection::initWithRequest(ns::URLRequest(ns::URL::URLWithString(url)), proxy, true);
    ASSERT_TRUE(RunLoop::runUntil([&] { return host.requestCount("/held.png") == 1; }, testkit::kWait));

    auto sender = std::make_shared<CountedAnswers>();
    // A server-trust challenge on port 443 whose answers are counted by CountedAnswers.
    auto challenge = std::make_shared<ns::URLAuthenticationChallenge>(
        ns::URLProtectionSpace(ns::URL::URLWithString(url)->host(), 443, ns::URLProtectionSpaceHTTPS,
                               std::nullopt, ns::URLAuthenticationMethodServerTrust),
        nullptr, 0, nullptr, std::nullopt, sender);
    // Delivered by hand, as the connection would during a TLS handshake.
    proxy->connection_willSendRequestForAuthenticationChallenge(connection, challenge);
    const bool ended = RunLoop::runUntil(
        [&] {
            std::lock_guard lock(ends->mutex);
            return !ends->errors.empty();
        },
        testkit::kWait);
    // Removed before asserting; ends stays alive through its shared_ptr if the observer fires once
    // more.
    ns::removeLoadObserver(observer);
    EXPECT_EQ(sender->given.load(), 0) << "the challenge was answered for an operation that is gone";
    ASSERT_TRUE(ended) << "the connection went on loading for nobody";
    std::lock_guard lock(ends->mutex);
    ASSERT_TRUE(ends->errors.front());
    EXPECT_EQ(ends->errors.front()->code, ns::URLErrorCancelled);
    // The load ended as cancelled, with a reason other than refusal at the challenge.
    EXPECT_NE(ends->errors.front()->localizedFailureReason(), ns::URLErrorRefusedAtChallengeReason);
}

TEST_F(WebImageOperation, ReportsComeFromTheNetworkThreadAndDecodingRunsOnTheDecodeQueues) {
    const std::string url = serve("/a.png", pngOf(kGreen));
    std::string transformQueue;
    Recorder recorder;
    // The transform records the label of the queue it runs on.
    request(url, 0, recorder, {}, [&](const QVCachedImage& image, const ns::URL&) {
        transformQueue = dispatch::Queue::current()->label();
        return image;
    });
    const Report end = recorder.waitForEnd();
    EXPECT_EQ(end.threadName, "com.corvane.webimage.request");
    EXPECT_EQ(transformQueue, "com.corvane.image.decode");
    // With default options the image is decoded for display before it is reported.
    EXPECT_TRUE(UIImage_QVImageCoder::QV_isDecodedForDisplay(end.image.image));

    Recorder raw;
    // NoDecode leaves the image undecoded; NoAnimation is set as well.
    request(serve("/b.png", pngOf(kBlue)), QVWebImageOptionNoAnimation | QVWebImageOptionNoDecode, raw);
    const Report plain = raw.waitForEnd();
    EXPECT_TRUE(shows(plain.image.image, kBlue));
    EXPECT_FALSE(UIImage_QVImageCoder::QV_isDecodedForDisplay(plain.image.image));

    Recorder still;
    // A two-frame GIF with NoAnimation gives a still image of its first, red frame.
    request(serve("/c.gif", gifOf({kRed, kBlue}), "image/gif"), QVWebImageOptionNoAnimation, still);
    const Report first = still.waitForEnd();
    EXPECT_FALSE(first.image.animatedImage) << "only the first frame";
    EXPECT_TRUE(shows(first.image.image, kRed));
}

TEST_F(WebImageOperation, ProgressCountsBytesAgainstTheAnnouncedLength) {
    const std::string body = pngOf(kRed, 64);
    auto held = image(body);
    // The body is held at its midpoint, so a progress call with exactly half the bytes can be
    // awaited.
    held.holdAt = {body.size() / 2};
    host.serve("/p.png", held);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    Recorder recorder;
    request(host.url("/p.png"), 0, recorder, [&](std::int64_t received, std::int64_t expected) {
        std::lock_guard lock(mutex);
        seen.emplace_back(received, expected);
    });
    // Waits until progress reports exactly half the body, then releases the rest.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !seen.empty() && seen.back().first == static_cast<std::int64_t>(body.size() / 2);
        },
        10));
    host.releaseChunk("/p.png");
    EXPECT_EQ(recorder.waitForEnd().stage, QVWebImageStageFinished);
    std::lock_guard lock(mutex);
    // At least three calls: the start at zero, the midpoint and the end.
    ASSERT_GE(seen.size(), 3u);
    // The first call is (0, total) before any byte arrives, with the expected size taken from the
    // announced length.
    EXPECT_EQ(seen.front(), std::make_pair(std::int64_t{0}, static_cast<std::int64_t>(body.size())));
    EXPECT_EQ(seen.back().first, static_cast<std::int64_t>(body.size()));
}

// The announced length is only the server's word: a gzip body decodes to more than it announces,
// and a huge announcement never becomes a huge buffer.
TEST_F(WebImageOperation, BodiesAreReadWholeWhateverTheirAnnouncedLength) {
    // Twenty thousand zero bytes compress well, so the announced gzip length is far below the
    // decoded size.
    auto zipped = image(pngOf(kGreen, 32) + std::string(20000, '\0'));
    zipped.gzip = true;
    host.serve("/zipped.png", zipped);
    Recorder recorder;
    std::atomic<std::int64_t> received{0}, expected{0};
    request(host.url("/zipped.png"), 0, recorder, [&](std::int64_t r, std::int64_t e) {
        received = r;
        expected = e;
    });
    const Report end = recorder.waitForEnd();
    EXPECT_TRUE(shows(end.image.image, kGreen));
    // Progress counts decoded bytes, which pass the announced compressed length.
    EXPECT_GT(received.load(), expected.load()) << "more bytes than announced were kept";

    testkit::StandInServer liar;
    liar.get("/huge.png", [](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "image/png";
        // Announces 2^40 bytes.
        reply.streamLength = std::size_t{1} << 40;  // a terabyte announced
        // Each chunk answers at most 512 bytes, whatever length is asked for.
        reply.stream = [](std::size_t, std::size_t length) {
            return std::string(std::min<std::size_t>(length, 512), 'z');
        };
        return reply;
    });
    // The transfer is cut after 4096 bytes, so the load ends with a URL error instead of reading
    // toward the announced size.
    liar.setFaults(testkit::Faults::truncated(4096));
    Recorder lied;
    request(liar.url("/huge.png"), QVWebImageOptionProgressive, lied);
    const Report cut = lied.waitForEnd();
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->domain, ns::URLErrorDomain);
}

TEST_F(WebImageOperation, FileURLsLoadWithoutTheNetworkIndicator) {
    const std::string path = ns::TemporaryDirectory() + "local.png";
    const std::string body = pngOf(kBlue);
    ASSERT_TRUE(ns::writeToFile(ns::Data(body.begin(), body.end()), path, true));
    ns::Clock::useManualClock();
    Recorder recorder;
    manager->requestImageWithURL(ns::URL::fileURLWithPath(path), QVWebImageOptionNetworkIndicator, {}, {},
                                 recorder.block());
    const Report end = recorder.waitForEnd();
    EXPECT_TRUE(shows(end.image.image, kBlue));
    // The count stays 0 for a file URL even with the network indicator option.
    EXPECT_EQ(QVWebImageManager::currentNetworkActivityCount(), 0);
    ns::Clock::useRealClock();
}

TEST_F(WebImageOperation, TheURLCacheKeepsResponsesOnlyWithItsOption) {
    auto cacheable = image(pngOf(kGreen));
    // max-age=600 makes the response storable by the URL cache.
    cacheable.headers = {{"Cache-Control", "max-age=600"}};
    // One pass without options, one with UseURLCache.
    for (QVWebImageOptions options : {QVWebImageOptions{0}, QVWebImageOptionUseURLCache}) {
        SCOPED_TRACE(options);
        // The option value is part of the path, so the two passes never share a URL cache entry.
        const std::string path = "/cacheable-" + std::to_string(options) + ".png";
        host.serve(path, cacheable);
        Recorder recorder;
        auto operation = request(host.url(path), options, recorder);
        EXPECT_TRUE(recorder.waitForEnd().image);
        // The connection asks before it finishes, so the answer is in place by the final report.
        auto inCache = [&] {
            // Looks up the operation's own request in the shared URL cache.
            return ns::URLCache::sharedURLCache()->cachedResponseForRequest(operation->request()) != nullptr;
        };
        if (options == QVWebImageOptionUseURLCache) {
            EXPECT_TRUE(RunLoop::runUntil(inCache, testkit::kWait));
        } else {
            // Read once: without the option no entry may appear at all.
            EXPECT_FALSE(inCache());
        }
    }
}

TEST_F(WebImageOperation, BackgroundTaskLastsWhileTheOperationRunsAndItsExpiryCancels) {
    auto& application = ui::Application::sharedApplication();
    Recorder done;
    request(serve("/quick.png", pngOf(kRed)), QVWebImageOptionBackgroundTask, done);
    EXPECT_TRUE(done.waitForEnd().image);
    // The background task must end together with the operation.
    EXPECT_TRUE(
        RunLoop::runUntil([&] { return application.activeBackgroundTasks().empty(); }, testkit::kWait))
        << "ended with the operation";

    auto held = image(pngOf(kRed, 64));
    held.holdAt = {100};
    host.serve("/held.png", held);
    Recorder expired;
    auto operation = request(host.url("/held.png"), QVWebImageOptionBackgroundTask, expired);
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return !application.activeBackgroundTasks().empty(); }, testkit::kWait));
    // Expiring the background task cancels the held operation.
    application.expireBackgroundTasks();
    EXPECT_EQ(expired.waitForEnd().stage, QVWebImageStageCancelled);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->isCancelled());
    // The description ends with the state flags as YES and NO.
    EXPECT_TRUE(operation->description().ends_with(" executing:NO finished:YES cancelled:YES>"))
        << operation->description();
    // Expiry also ended the task itself.
    EXPECT_TRUE(application.activeBackgroundTasks().empty());
}

// The failed set is written and read only by requests that ask for it: a failure without the option
// leaves the URL free for requests with it, and a URL in the set still loads for requests without it.
TEST_F(WebImageOperation, OnlyRequestsWithTheOptionUseTheFailedSet) {
    struct Case {
        const char* name;
        QVWebImageOptions first, second;
        bool refused;
    };
    const Case cases[] = {
        {"both-ask", QVWebImageOptionBlacklistFailed, QVWebImageOptionBlacklistFailed, true},
        {"first-does-not-ask", 0, QVWebImageOptionBlacklistFailed, false},
        {"second-does-not-ask", QVWebImageOptionBlacklistFailed, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path per case, so a URL refused in one case cannot affect another.
        const std::string path = std::string("/gone-") + c.name + ".png";
        Recorder first;
        request(host.url(path), c.first, first);
        const Report failed = first.waitForEnd();
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code, 404);
        const std::size_t tries = host.requestCount(path);

        Recorder second;
        request(host.url(path), c.second, second);
        const Report again = second.waitForEnd();
        ASSERT_TRUE(again.error);
        // A refusal gives FileDoesNotExist without a server trip; otherwise a fresh 404 costs one
        // more host request.
        EXPECT_EQ(again.error->code, c.refused ? ns::URLErrorFileDoesNotExist : 404);
        EXPECT_EQ(host.requestCount(path), c.refused ? tries : tries + 1);
    }
}

// Two requests of one address in flight at once whose bytes are no picture: the one that ends second
// finds the address failed already and says it was refused.
TEST_F(WebImageOperation, TheSecondOfTwoFailuresAtOnceIsReportedAsRefused) {
    auto junk = image(std::string(64, 'j'));
    // The junk body is held after 10 bytes, keeping both requests in flight together.
    junk.holdAt = {10};
    host.serve("/junk-twice.png", junk);
    Recorder a, b;
    request(host.url("/junk-twice.png"), QVWebImageOptionBlacklistFailed, a);
    request(host.url("/junk-twice.png"), QVWebImageOptionBlacklistFailed, b);
    // Both are past the failed-set check before either decodes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return host.requestCount("/junk-twice.png") == 2; }, testkit::kWait));
    // One release frees the body for both requests.
    host.releaseChunk("/junk-twice.png");
    std::multiset<long> codes;
    for (const Recorder* r : {&a, &b}) {
        const Report end = r->waitForEnd();
        EXPECT_FALSE(end.image);
        ASSERT_TRUE(end.error);
        codes.insert(end.error->code);
    }
    // One decode failure (-1) and one refusal, in either order, hence a multiset.
    EXPECT_EQ(codes, (std::multiset<long>{-1, ns::URLErrorFileDoesNotExist}));
}

// A file URL's size is read before its bytes come: progress counts against it even when the loader
// of the file announces no length (0); one that says the length is unknown (-1) has the last word.
TEST_F(WebImageOperation, AFilesSizeIsKnownBeforeItsBytesCome) {
    const std::string file = ns::TemporaryDirectory() + "sized.png";
    const std::string body = pngOf(kBlue);
    ASSERT_TRUE(ns::writeToFile(ns::Data(body.begin(), body.end()), file, true));
    // Serves this one file, announcing the length it is given.
    class QuietFileLoader : public ns::URLProtocol {
    public:
        // No cached response is passed to the base class.
        QuietFileLoader(const ns::URLRequest& request, std::shared_ptr<ns::URLProtocolClient> client,
                        long long announced)
            : URLProtocol(request, nullptr, std::move(client)), announced_(announced) {}
        void startLoading() override {
            const ns::URL& url = *request().URL();
            auto bytes = ns::dataWithContentsOfFile(url.path());
            // The response announces announced_ as the expected length; NotAllowed keeps it out of
            // the URL cache.
            client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(
                *this, std::make_shared<ns::URLResponse>(url, "image/png", announced_, std::nullopt),
                ns::URLCacheStoragePolicy::NotAllowed);
            // All the file's bytes go in a single data callback when the file could be read.
            if (bytes) client()->URLProtocol_didLoadData(*this, *bytes);
            client()->URLProtocolDidFinishLoading(*this);
        }
        void stopLoading() override {}

    private:
        long long announced_;
    };
    const auto size = static_cast<std::int64_t>(body.size());
    // Announcing 0 gives progress the file's size; announcing -1 keeps -1 as the expected size.
    for (const auto& [announced, expected] : {std::pair<long long, std::int64_t>{0, size}, {-1, -1}}) {
        SCOPED_TRACE(announced);
        ns::URLProtocolClass loader;
        loader.name = "QuietFileLoader";
        // Claims only requests for this exact file path.
        loader.canInitWithRequest = [file](const ns::URLRequest& r) {
            return r.URL() && r.URL()->isFileURL() && r.URL()->path() == file;
        };
        loader.create = [announced](const ns::URLRequest& r, std::shared_ptr<ns::CachedURLResponse>,
                                    std::shared_ptr<ns::URLProtocolClient> client) {
            return std::make_shared<QuietFileLoader>(r, std::move(client), announced);
        };
        // Registered per pass and unregistered once the load ends, so it serves nothing outside
        // this pass.
        ASSERT_TRUE(ns::URLProtocolRegistry::registerClass(loader));
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        Recorder recorder;
        // RefreshCache makes the second pass load the file again instead of finding the first
        // pass's image in the cache.
        manager->requestImageWithURL(
            ns::URL::fileURLWithPath(file), QVWebImageOptionRefreshCache,
            [&](std::int64_t received, std::int64_t expectedSize) {
                std::lock_guard lock(mutex);
                seen.emplace_back(received, expectedSize);
            },
            {}, recorder.block());
        const Report end = recorder.waitForEnd();
        ns::URLProtocolRegistry::unregisterClass(loader.name);
        EXPECT_TRUE(shows(end.image.image, kBlue));
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        // The first call already carries the expected size, before any byte.
        EXPECT_EQ(seen.front(), std::make_pair(std::int64_t{0}, expected));
        // The last call has every byte of the file, still against the same expected size.
        EXPECT_EQ(seen.back(), std::make_pair(size, expected));
    }
    ns::FileManager::defaultManager().removeItemAtPath(file);
}

// The transform sees only images: bytes that are no picture fail without it, whatever it would answer.
TEST_F(WebImageOperation, NoImageIsEverTransformed) {
    // Counts calls into the transform, which must stay at zero.
    std::atomic<int> calls{0};
    Recorder recorder;
    request(serve("/not-a-picture.png", std::string(64, 'x')), 0, recorder, {},
            [&](const QVCachedImage&, const ns::URL&) {
                ++calls;
                return QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kGreen)));
            });
    const Report end = recorder.waitForEnd();
    EXPECT_FALSE(end.image);
    ASSERT_TRUE(end.error);
    EXPECT_EQ(end.error->code, -1);
    // The transform was never called for bytes that are no picture.
    EXPECT_EQ(calls.load(), 0);
}

// A refresh whose picture comes broken (its bytes still look like a PNG) replaces the stale image in
// both tiers of the cache: neither answers the old picture any more.
TEST_F(WebImageOperation, ARefreshThatFailsToDecodeReplacesTheCachedImage) {
    const std::string whole = pngOf(kGreen);
    // The served body is three bytes short of a whole PNG.
    const std::string url = serve("/stale.png", whole.substr(0, whole.size() - 3));
    // A blue image with its bytes is placed in both tiers before the refresh.
    cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kBlue))),
                    fixtures::png(fixtures::solid(8, 8, kBlue)), url, QVImageCacheTypeAll);
    ASSERT_TRUE(cached(url, QVImageCacheTypeMemory));
    ASSERT_TRUE(cached(url, QVImageCacheTypeDisk));
    Recorder recorder;
    request(url, QVWebImageOptionRefreshCache, recorder);
    const Report end = recorder.waitForEnd();
    ASSERT_TRUE(end.error);
    EXPECT_EQ(end.error->code, -1);
    // Both tiers lose the entry asynchronously, so the test polls until neither answers.
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            return !cache->getImageForKey(url, QVImageCacheTypeMemory) &&
                   !cache->getImageForKey(url, QVImageCacheTypeDisk);
        },
        testkit::kWait));
}

// Observers of the states hear each real change once: a cancel that comes after the end announces the
// cancel, not a second end.
TEST_F(WebImageOperation, ObserversHearOnlyRealChanges) {
    Recorder recorder;
    auto operation = QVWebImageOperation::initWithRequest(
        ns::URLRequest(ns::URL::URLWithString(serve("/observed.png", pngOf(kGreen)))), 0, cache, std::nullopt,
        {}, {}, recorder.block());
    std::mutex mutex;
    std::vector<std::tuple<std::string, bool, bool>> heard;
    std::vector<ns::ObserverToken> tokens;
    // Observes the three state keys, each recording the old and new value.
    for (const char* key : {"isExecuting", "isFinished", "isCancelled"})
        tokens.push_back(operation->addObserver(
            key, [&, key = std::string(key)](const ns::Value& was, const ns::Value& is) {
                std::lock_guard lock(mutex);
                heard.emplace_back(key, was.boolValue(), is.boolValue());
            }));
    operation->start();
    EXPECT_TRUE(recorder.waitForEnd().image);
    ASSERT_TRUE(RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kWait));
    // A cancel after the operation finished.
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // Observers are removed before the recorded changes are read.
    for (const auto& token : tokens) operation->removeObserver(token);
    using Heard = std::tuple<std::string, bool, bool>;
    std::vector<Heard> states, cancels;
    {
        std::lock_guard lock(mutex);
        // Cancel notifications are split from the execution and finish notifications.
        for (const Heard& h : heard) (std::get<0>(h) == "isCancelled" ? cancels : states).push_back(h);
    }
    // Exactly these changes in this order: the late cancel adds no second finish.
    EXPECT_EQ(states,
              (std::vector<Heard>{
                  {"isExecuting", false, true}, {"isExecuting", true, false}, {"isFinished", false, true}}));
    // Exactly one false-to-true change of the cancelled state.
    EXPECT_EQ(std::ranges::count(cancels, Heard{"isCancelled", false, true}), 1);
}

}  // namespace

// Downloads without bound fail past the operation's bound (counted after any gzip decoding) with the
// URL loading system's error; a picture padded to exactly the bound is read and shown.
TEST_F(WebImageOperation, DownloadsPastTheBoundFail) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // Four transfers of 32 MiB and more take minutes under ThreadSanitizer on a crowded machine, past
    // the pass's limit per suite; the bounds involve no threads, and the other sanitizer pass runs them.
    GTEST_SKIP() << "32 MiB transfers are too slow under ThreadSanitizer";
#endif
#endif
    // The operation's own bound, against which boundCases builds its cases.
    constexpr std::size_t kMax = QVWebImageOperation::kMaxDownloadLength;
    int n = 0;
    // boundCases gives each case its server settings and whether the picture should be read.
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case: a picture read whole is cached under its URL.
        const std::string path = "/bound-" + std::to_string(++n) + ".png";
        testkit::Faults faults = c.faults;
        // Confines the case's settings to its own path.
        faults.pathPattern = path;
        host.server().setFaults(faults);
        const std::string url = serve(path, pngOf(kRed));
        Recorder recorder;
        request(url, 0, recorder);
        const Report end = recorder.waitForEnd();
        // Failures past the bound still end in the Finished stage, not Cancelled.
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        if (c.read) {
            EXPECT_FALSE(end.error);
            EXPECT_TRUE(shows(end.image.image, kRed));
        } else {
            EXPECT_FALSE(end.image);
            ASSERT_TRUE(end.error);
            EXPECT_EQ(end.error->domain, ns::URLErrorDomain);
            // Exceeding the bound gives the URL loading system's length error.
            EXPECT_EQ(end.error->code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}
