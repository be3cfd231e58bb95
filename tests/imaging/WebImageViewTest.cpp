/*
 * Tests for the web-image setters on image views, layers, annotation views and buttons, run
 * against a local host whose answers can be held back and released. Each test starts a load
 * through a setter, collects its completion reports in a Recorder, and then checks several things:
 * what the target shows before and after the report, which stage and source the report names, and
 * how many requests reached the host. The main run loop is turned through RunLoop::runUntil or
 * waitForEnd so answers can arrive. Tests that inspect a fade switch to a manual clock so the
 * transition stays on the layer. The last setter test drives QVWebImageSetter directly to check
 * its sentinel rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "WebImageFixture.h"
#include "imaging/image/QVImage.h"
#include "imaging/view/QVAnimatedImageView.h"
#include "imaging/web/CALayer_QVWebImage.h"
#include "imaging/web/MKAnnotationView_QVWebImage.h"
#include "imaging/web/QVWebImageSetter.h"
#include "imaging/web/UIButton_QVWebImage.h"
#include "imaging/web/UIImageView_QVWebImage.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

namespace {

using namespace webimage;
using namespace UIImageView_QVWebImage;
using ns::RunLoop;

// Fixture for the view tests: each test gets a fresh 40×40 image view, plus the base fixture's
// host, cache and manager.
class WebImageView : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
    }
    // Every long-form view call goes through here with the fixture's placeholder and manager, no
    // progress or transform block, and the recorder's block as completion; a null target means the
    // fixture's own view.
    void set(const QVWebImageURLArgument& url, Recorder& recorder, QVWebImageOptions options = 0,
             std::shared_ptr<ui::ImageView> target = nullptr) {
        QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
            target ? target : view, url, placeholder, options, manager, {}, {}, recorder.block());
    }
    // Goes through shared_from_this so animation lookups get an owning pointer; this holds only
    // while the layer is already owned by a shared_ptr.
    std::shared_ptr<ui::Layer> layerOf(const std::shared_ptr<ui::View>& v) {
        return v->layer().shared_from_this();
    }

    // One shared placeholder object, because EXPECT_EQ on shared_ptr compares pointers and the
    // tests tell "placeholder shown" by identity.
    std::shared_ptr<ui::Image> placeholder = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kBlue));
    std::shared_ptr<ui::ImageView> view;
};

// A memory-cache hit is shown and reported inside the call itself, with no request to the host; a
// call made from another thread gets the same result once the main thread has done the work.
TEST_F(WebImageView, MemoryCachedImageShowsBeforeTheCallReturns) {
    const std::string url = serve("/a.png", pngOf(kGreen));
    auto cached = ui::Image::imageWithCGImage(fixtures::solid(8, 8, kRed));
    cache->setImage(QVCachedImage(cached), std::nullopt, url, QVImageCacheTypeMemory);
    ASSERT_TRUE(this->cached(url, QVImageCacheTypeMemory));
    // The cache may keep its own object, so the expected pointer is re-read from the cache rather
    // than taken from the image handed in.
    cached = cache->getImageForKey(url, QVImageCacheTypeMemory).image;  // the copy the cache keeps
    Recorder recorder;
    set(url, recorder);
    EXPECT_EQ(view->image(), cached);
    ASSERT_EQ(recorder.reports().size(), 1u) << "called synchronously";
    EXPECT_EQ(recorder.reports()[0].from, QVWebImageFromMemoryFast);
    EXPECT_EQ(recorder.reports()[0].stage, QVWebImageStageFinished);
    // Zero requests proves the hit never touched the network, although the URL is served.
    EXPECT_EQ(host.requestCount("/a.png"), 0u);

    // From another thread the call waits until the main thread has shown the image.
    auto other = std::make_shared<ui::ImageView>();
    Recorder fromThread;
    // Atomics, because the caller thread writes these while the main thread polls them.
    std::atomic<bool> reportedBeforeReturn{false}, returned{false};
    std::thread caller([&] {
        set(url, fromThread, 0, other);
        // True only if the completion had already run by the time the worker's call returned.
        reportedBeforeReturn = fromThread.reports().size() == 1;
        returned = true;
    });
    // The main loop must keep turning here because the worker's call waits on it; joining the
    // thread first would leave both threads waiting on each other.
    EXPECT_TRUE(RunLoop::runUntil([&] { return returned.load(); }, testkit::kWait));
    caller.join();
    EXPECT_TRUE(reportedBeforeReturn);
    EXPECT_EQ(other->image(), cached);
}

// A memory-cached image under each option: shown at once, or only reported when set by hand; with the
// URL cache or a refresh asked for it is fetched anew.
TEST_F(WebImageView, OptionsDecideWhetherAMemoryCachedImageShowsAtOnce) {
    // fast expects one synchronous report from the memory cache; shown says whether the view's
    // image changes away from the red "before" image.
    struct Case {
        const char* name;
        QVWebImageOptions options;
        bool fast, shown;
    };
    // For example, manual-set: one synchronous memory report, yet the view still holds "before".
    // refresh-cache and url-cache skip the fast path and go to the host.
    const Case cases[] = {
        {"plain", 0, true, true},
        {"manual-set", QVWebImageOptionManualSet, true, false},
        {"refresh-cache", QVWebImageOptionRefreshCache, false, true},
        {"url-cache", QVWebImageOptionUseURLCache, false, true},
    };
    auto before = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate path per case keeps request counts and cache entries from one case out of the
        // next.
        const std::string path = std::string("/cached-") + c.name + ".png";
        const std::string url = serve(path, pngOf(kGreen));
        cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(8, 8, kRed))), std::nullopt,
                        url, QVImageCacheTypeMemory);
        ASSERT_TRUE(cached(url, QVImageCacheTypeMemory));
        view->setImage(before);
        Recorder recorder;
        set(url, recorder, c.options);
        if (c.fast) {
            ASSERT_EQ(recorder.reports().size(), 1u) << "called synchronously";
            EXPECT_EQ(recorder.reports()[0].from, QVWebImageFromMemoryFast);
            // Compared by pointer against "before", so any image set by the call counts as shown.
            EXPECT_EQ(view->image() != before, c.shown);
            EXPECT_EQ(host.requestCount(path), 0u);
        } else {
            // The host serves green while the cache holds red, so a green final image shows the
            // answer came over the network.
            const Report end = recorder.waitForEnd();
            EXPECT_EQ(end.from, QVWebImageFromRemote);
            EXPECT_TRUE(shows(end.image.image, kGreen));
            EXPECT_EQ(view->image(), end.image.image);
            EXPECT_EQ(host.requestCount(path), 1u);
        }
    }
}

TEST_F(WebImageView, PlaceholderShowsUntilTheImageArrives) {
    // The response is held at the point holdAt names, so the request stays open until releaseChunk
    // lets it go.
    auto held = image(pngOf(kGreen, 32));
    held.holdAt = {60};
    host.serve("/a.png", held);
    Recorder recorder;
    set(host.url("/a.png"), recorder);
    // While the answer is held, the placeholder is already in the view and the URL is already
    // recorded.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(QV_imageURL(view), ns::URL::URLWithString(host.url("/a.png")));
    host.releaseChunk("/a.png");
    const Report end = recorder.waitForEnd();
    EXPECT_EQ(end.from, QVWebImageFromRemote);
    EXPECT_EQ(view->image(), end.image.image);
    EXPECT_TRUE(shows(view->image(), kGreen));
}

// The short form takes no manager argument; the checks go to the shared cache and the shared
// manager's queue.
TEST_F(WebImageView, ShortFormsUseTheSharedManager) {
    const std::string url = serve("/shared.png", pngOf(kGreen));
    QV_setImageWithURL_placeholder(view, url, placeholder);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_TRUE(RunLoop::runUntil([&] { return shows(view->image(), kGreen); }, testkit::kWait));
    // This gives the store into the shared cache a little longer after the image shows; it need
    // not land in the same turn.
    EXPECT_TRUE(RunLoop::runUntil(
        [&] { return QVImageCache::sharedCache()->containsImageForKey(url, QVImageCacheTypeMemory); }, 10))
        << "stored in the shared cache";
    // Drains the shared manager's queue so no operation from this test runs into the next one.
    QVWebImageManager::sharedManager()->queue->waitUntilAllOperationsAreFinished();
}

TEST_F(WebImageView, NoURLCancelsTheEarlierRequestAndShowsThePlaceholder) {
    // Asserts that the string really fails to parse, so the loop's second case is a true "no URL"
    // rather than a bad host.
    ASSERT_FALSE(ns::URL::URLWithString("http://exa mple.example/a b.png"));
    // Both an absent URL and one that does not parse should act alike: cancel the earlier request,
    // clear the URL and show the placeholder.
    for (const QVWebImageURLArgument& none :
         {QVWebImageURLArgument(std::nullopt), QVWebImageURLArgument("http://exa mple.example/a b.png")}) {
        auto held = image(pngOf(kGreen, 32));
        held.holdAt = {60};
        host.serve("/held.png", held);
        // Cleared each round so the placeholder seen afterwards comes from this round's calls.
        view->setImage(nullptr);
        Recorder earlier, later;
        set(host.url("/held.png"), earlier);
        set(none, later);
        EXPECT_EQ(view->image(), placeholder);
        EXPECT_FALSE(QV_imageURL(view));
        // The earlier request is cancelled without an image, even though its answer is still held
        // at the host.
        const Report end = earlier.waitForEnd();
        EXPECT_EQ(end.stage, QVWebImageStageCancelled);
        EXPECT_FALSE(end.image);
        // Releasing the host, draining the network thread and idling the loop give any late answer
        // every chance to arrive before checking that none did.
        host.releaseAll();
        drainNetworkThread();
        RunLoop::runUntilIdle();
        EXPECT_TRUE(later.reports().empty()) << "no completion for no URL";
        EXPECT_EQ(view->image(), placeholder);
    }
}

// Without a URL the placeholder shows, unless told not to.
TEST_F(WebImageView, NoURLShowsThePlaceholderUnlessToldNot) {
    auto before = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed));
    // Each pair is an option and whether the placeholder replaces the view's current image.
    for (const auto& [options, shown] :
         {std::pair<QVWebImageOptions, bool>{0, true}, {QVWebImageOptionNoPlaceholder, false}}) {
        view->setImage(before);
        Recorder recorder;
        set(QVWebImageURLArgument(std::nullopt), recorder, options);
        // Streaming options makes a failure name the case that broke.
        EXPECT_EQ(view->image(), shown ? placeholder : before) << options;
    }
}

TEST_F(WebImageView, ANewerRequestSupersedesTheEarlierOne) {
    auto held = image(pngOf(kRed, 32));
    held.holdAt = {60};
    host.serve("/first.png", held);
    const std::string second = serve("/second.png", pngOf(kGreen));
    Recorder first, newest;
    set(host.url("/first.png"), first);
    // Waits until the first request reaches the host, so the second one overtakes a request in
    // flight rather than one not yet started.
    ASSERT_TRUE(RunLoop::runUntil([&] { return host.requestCount("/first.png") == 1; }, testkit::kWait));
    set(second, newest);
    // The newer request finishes while the first is still held, so the finish cannot come from the
    // first answer.
    EXPECT_EQ(newest.waitForEnd().stage, QVWebImageStageFinished);
    host.releaseAll();
    const Report superseded = first.waitForEnd();
    EXPECT_EQ(superseded.stage, QVWebImageStageCancelled);
    // A superseded request is reported with no source, image or error.
    EXPECT_EQ(superseded.from, QVWebImageFromNone);
    EXPECT_FALSE(superseded.image);
    EXPECT_FALSE(superseded.error);
    EXPECT_TRUE(shows(view->image(), kGreen));
    EXPECT_EQ(QV_imageURL(view), ns::URL::URLWithString(second));

    // Cancelling after the load finished still clears the recorded URL.
    QV_cancelCurrentImageRequest(view);
    EXPECT_FALSE(QV_imageURL(view));
}

TEST_F(WebImageView, RequestsInQuickSuccessionLeaveOnlyTheNewestImage) {
    const std::vector<cg::RGBA8> colours = {kRed, kGreen, kBlue, kRed, kGreen};
    // One recorder per request, so each report can be matched to its own request.
    std::vector<Recorder> recorders(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        set(serve("/quick" + std::to_string(i) + ".png", pngOf(colours[i])), recorders[i]);
    EXPECT_EQ(recorders.back().waitForEnd().stage, QVWebImageStageFinished);
    // Every request but the last is expected to end cancelled; i + 1 < size stops one short of the
    // newest.
    for (std::size_t i = 0; i + 1 < colours.size(); ++i) {
        const Report end = recorders[i].waitForEnd();
        EXPECT_EQ(end.stage, QVWebImageStageCancelled) << i;
    }
    // The last colour in the list is green, and only that image may remain.
    EXPECT_TRUE(shows(view->image(), colours.back()));
}

TEST_F(WebImageView, OptionsDecideWhatTheViewShows) {
    struct Case {
        const char* name;
        QVWebImageOptions options;
        bool placeholderShown;
        bool imageShown;
    };
    // The four combinations of manual-set and no-placeholder; manual-set keeps the answer out of
    // the view, and no-placeholder keeps the earlier image in place while loading.
    const Case cases[] = {
        {"plain", 0, true, true},
        {"manual-set", QVWebImageOptionManualSet, true, false},
        {"no-placeholder", QVWebImageOptionNoPlaceholder, false, true},
        {"manual-no-placeholder", QVWebImageOptionManualSet | QVWebImageOptionNoPlaceholder, false, false},
    };
    auto before = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setImage(before);
        Recorder recorder;
        set(serve(std::string("/") + c.name + ".png", pngOf(kGreen)), recorder, c.options);
        // Checked straight after the call, before any answer can arrive.
        EXPECT_EQ(view->image(), c.placeholderShown ? placeholder : before);
        const Report end = recorder.waitForEnd();
        EXPECT_TRUE(shows(end.image.image, kGreen)) << "the completion always gets the image";
        if (c.imageShown) {
            EXPECT_EQ(view->image(), end.image.image);
        } else {
            // With manual-set the view keeps whatever it had right after the call, either the
            // placeholder or "before".
            EXPECT_EQ(view->image(), c.placeholderShown ? placeholder : before);
        }
    }
}

TEST_F(WebImageView, FadesInOverTheRightTime) {
    ns::Clock::useManualClock();  // the transition stays on the layer while the clock stands still
    // A progressive image served scan by scan, so partial images reach the view before the full
    // one.
    const auto served = progressiveInScans();
    host.serve("/p.jpg", served);
    Recorder recorder;
    set(host.url("/p.jpg"), recorder, QVWebImageOptionFade | QVWebImageOptionProgressive);
    // No fade is on the layer before any image has been set.
    EXPECT_FALSE(layerOf(view)->animationForKey(QVWebImageSetting::kFadeAnimationKey));
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return recorder.count(QVWebImageStageProgress) >= 1; }, testkit::kWait));
    auto fade = std::dynamic_pointer_cast<ui::Transition>(layerOf(view)->animationForKey("QVWebImageFade"));
    ASSERT_TRUE(fade) << "a partial image fades in";
    EXPECT_EQ(fade->type, "fade");
    EXPECT_EQ(fade->timingFunction, "easeInEaseOut");
    // A partial image fades over 0.4 s with ease-in-ease-out; the final image, checked below,
    // fades over 0.2 s.
    EXPECT_DOUBLE_EQ(fade->duration, 0.4);
    // Lets the remaining scans through so the load can finish.
    host.releaseAll();
    recorder.waitForEnd();
    fade = std::dynamic_pointer_cast<ui::Transition>(layerOf(view)->animationForKey("QVWebImageFade"));
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.2);

    // A highlighted view's image does not fade, nor does its highlighted image when not highlighted.
    auto other = std::make_shared<ui::ImageView>();
    // A highlighted view receiving a plain image must not fade, even with the fade option set.
    other->highlighted = true;
    Recorder quiet;
    set(serve("/q.png", pngOf(kGreen)), quiet, QVWebImageOptionFade, other);
    EXPECT_TRUE(quiet.waitForEnd().image);
    EXPECT_FALSE(layerOf(other)->animationForKey("QVWebImageFade"));
    // Restores the real clock for the tests that follow.
    ns::Clock::useRealClock();
}

TEST_F(WebImageView, HighlightedImageLoadsBesideTheImage) {
    const std::string normal = serve("/n.png", pngOf(kRed)), highlighted = serve("/h.png", pngOf(kGreen));
    Recorder a, b;
    set(normal, a);
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, highlighted, nullptr, 0, manager, {}, {}, b.block());
    // Both loads must finish, because a highlighted-image load runs beside the image load and does
    // not replace it.
    EXPECT_EQ(a.waitForEnd().stage, QVWebImageStageFinished)
        << "the two requests do not supersede each other";
    EXPECT_EQ(b.waitForEnd().stage, QVWebImageStageFinished);
    EXPECT_TRUE(shows(view->image(), kRed));
    EXPECT_TRUE(shows(view->highlightedImage, kGreen));
    EXPECT_EQ(QV_imageURL(view), ns::URL::URLWithString(normal));
    EXPECT_EQ(QV_highlightedImageURL(view), ns::URL::URLWithString(highlighted));
    // Cancelling the highlighted request clears only the highlighted URL.
    QV_cancelCurrentHighlightedImageRequest(view);
    EXPECT_FALSE(QV_highlightedImageURL(view));
    EXPECT_TRUE(QV_imageURL(view));
}

TEST_F(WebImageView, AnimatedImagesPlayInAnAnimatedImageView) {
    auto animated = std::make_shared<QVAnimatedImageView>();
    Recorder recorder;
    set(serve("/a.gif", gifOf({kRed, kGreen, kBlue}), "image/gif"), recorder, 0, animated);
    const Report end = recorder.waitForEnd();
    ASSERT_TRUE(end.image.animatedImage);
    ASSERT_TRUE(animated->animatedImage());
    // Three frames, one for each colour passed to gifOf.
    EXPECT_EQ(animated->animatedImage()->animatedImageFrameCount(), 3u);
}

TEST_F(WebImageView, LayerContentsLoadFromAURL) {
    auto layer = std::make_shared<ui::Layer>();
    Recorder recorder;
    CALayer_QVWebImage::QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        layer, serve("/l.png", pngOf(kGreen)), placeholder, QVWebImageOptionFade, manager, {}, {},
        recorder.block());
    // A layer takes the image's CGImage as its contents, so comparisons go through CGImage().
    EXPECT_EQ(layer->contents, placeholder->CGImage());
    const Report end = recorder.waitForEnd();
    EXPECT_EQ(layer->contents, end.image.image->CGImage());
    EXPECT_TRUE(layer->animationForKey("QVWebImageFade")) << "a layer fades whatever its state";
    EXPECT_EQ(CALayer_QVWebImage::QV_imageURL(layer), ns::URL::URLWithString(host.url("/l.png")));
}

TEST_F(WebImageView, AnnotationViewsTakeTheImageAndItsSize) {
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        auto annotation = std::make_shared<mk::AnnotationView>();
        annotation->highlighted = highlighted;
        // to_string of a bool gives "0" or "1", so each round has its own path.
        const std::string url = serve("/pin" + std::to_string(highlighted) + ".png", pngOf(kGreen, 12));
        Recorder recorder;
        MKAnnotationView_QVWebImage::
            QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
                annotation, url, placeholder, QVWebImageOptionFade, manager, {}, {}, recorder.block());
        EXPECT_EQ(annotation->image(), placeholder);
        EXPECT_EQ(MKAnnotationView_QVWebImage::QV_imageURL(annotation), ns::URL::URLWithString(url));
        const Report end = recorder.waitForEnd();
        EXPECT_EQ(annotation->image(), end.image.image);
        // The annotation view is resized to the image's size, which differs from the 4×4
        // placeholder.
        EXPECT_EQ(annotation->frame().size, end.image.image->size());
        EXPECT_EQ(layerOf(annotation)->animationForKey("QVWebImageFade") != nullptr, !highlighted)
            << "fades only when not highlighted";
        // Cancelling clears the annotation's recorded URL.
        MKAnnotationView_QVWebImage::QV_cancelCurrentImageRequest(annotation);
        EXPECT_FALSE(MKAnnotationView_QVWebImage::QV_imageURL(annotation));
    }
}

// A failed load leaves the placeholder in the view: a report without an image puts nothing there.
TEST_F(WebImageView, AFailedLoadLeavesThePlaceholder) {
    // "/missing.png" is never served, so the host answers 404.
    Recorder recorder;
    set(host.url("/missing.png"), recorder);
    EXPECT_EQ(view->image(), placeholder);
    const Report end = recorder.waitForEnd();
    ASSERT_TRUE(end.error);
    EXPECT_EQ(end.error->code, 404);
    EXPECT_EQ(view->image(), placeholder);
}

// Only the fade option makes the image fade in.
TEST_F(WebImageView, WithoutTheFadeOptionNothingFades) {
    // Holds the clock so an added fade could not finish and vanish before the check.
    ns::Clock::useManualClock();  // a transition would stay on the layer while the clock stands still
    Recorder recorder;
    set(serve("/unfaded.png", pngOf(kGreen)), recorder, 0);
    EXPECT_TRUE(recorder.waitForEnd().image);
    EXPECT_EQ(view->image(), recorder.reports().back().image.image);
    EXPECT_FALSE(layerOf(view)->animationForKey(QVWebImageSetting::kFadeAnimationKey));
    // Ends the manual clock through the testkit helper so later tests run on real time.
    testkit::endManualClock();
}

// A new request with the fade option cuts the view's running fade short, unless the view is set by hand.
TEST_F(WebImageView, ANewRequestEndsTheRunningFadeUnlessTheViewIsSetByHand) {
    ns::Clock::useManualClock();  // the running fade stays on the layer while the clock stands still
    struct Case {
        const char* name;
        QVWebImageOptions options;
        bool fadeKept;
    };
    const Case cases[] = {
        {"fade", QVWebImageOptionFade, false},
        {"fade-set-by-hand", QVWebImageOptionFade | QVWebImageOptionManualSet, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A long transition under the fade key stands in for a fade still running from an earlier
        // load.
        auto running = std::make_shared<ui::Transition>();
        running->type = "fade";
        running->duration = 10;
        layerOf(view)->addAnimation(running, QVWebImageSetting::kFadeAnimationKey);
        Recorder recorder;
        set(serve(std::string("/after-") + c.name + ".png", pngOf(kGreen)), recorder, c.options);
        // Compared by pointer to "running": a new fade request must remove it, unless manual-set
        // leaves the view alone.
        EXPECT_EQ(layerOf(view)->animationForKey(QVWebImageSetting::kFadeAnimationKey) == running,
                  c.fadeKept);
        EXPECT_TRUE(recorder.waitForEnd().image);
        // Cleared so the next case starts without a fade on the layer.
        layerOf(view)->removeAnimationForKey(QVWebImageSetting::kFadeAnimationKey);
    }
    testkit::endManualClock();
}

// An answer already on its way to the main thread when a newer request comes is reported as cancelled
// and leaves the view to the newer request.
TEST_F(WebImageView, AnAnswerOvertakenOnItsWayIsCancelledAndNotShown) {
    // The older request is served at once, while the newer one is held so it cannot finish before
    // the checks.
    const std::string older = serve("/older.png", pngOf(kRed));
    auto held = image(pngOf(kGreen, 32));
    held.holdAt = {60};
    host.serve("/newer.png", held);
    Recorder first, second;
    set(older, first);
    // The older request runs to its end while the main loop stands still: its answer waits there.
    auto ended = std::async(std::launch::async, [&] {
        QVWebImageSetter::setterQueue()->sync([] {});
        queue->waitUntilAllOperationsAreFinished();
    });
    // Bounded by the test wait so a stuck queue fails the test instead of hanging it.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(static_cast<int>(testkit::kWait))),
              std::future_status::ready);
    EXPECT_TRUE(first.reports().empty()) << "not told before the main loop turns";
    set(host.url("/newer.png"), second);
    const Report overtaken = first.waitForEnd();
    EXPECT_EQ(overtaken.stage, QVWebImageStageCancelled);
    EXPECT_FALSE(overtaken.image);
    EXPECT_FALSE(overtaken.error);
    // Idles the loop so anything still queued has run before the view is checked.
    RunLoop::runUntilIdle();
    // The placeholder comes from the newer call; the older answer never replaced it.
    EXPECT_EQ(view->image(), placeholder) << "the older image never shows";
    host.releaseChunk("/newer.png");
    EXPECT_EQ(second.waitForEnd().stage, QVWebImageStageFinished);
    EXPECT_TRUE(shows(view->image(), kGreen));
}

// The same fixture with a button added for the button tests.
class WebImageButton : public WebImageView {
protected:
    std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>();
};

TEST_F(WebImageButton, EachStateOfTheMaskGetsItsOwnRequest) {
    using namespace UIButton_QVWebImage;
    struct Case {
        const char* name;
        unsigned mask;
        std::vector<unsigned> states;
    };
    // Each list is what QVWebImageButtonStates must give for the mask: 5 yields highlighted and
    // selected, 8 yields nothing, and a mask of only 0x10000 falls back to normal.
    const Case cases[] = {
        {"normal", ui::ControlStateNormal, {ui::ControlStateNormal}},
        {"highlighted-or-selected", 5, {ui::ControlStateHighlighted, ui::ControlStateSelected}},
        {"focused-only", 8, {}},
        {"high-bits-only", 0x10000, {ui::ControlStateNormal}},
        {"all-three", 7, {1, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the splitting on its own, before any request depends on it.
        EXPECT_EQ(QVWebImageButtonStates(c.mask), c.states);
        auto b = std::make_shared<ui::Button>();
        const std::string path = std::string("/") + c.name + ".png";
        const std::string url = serve(path, pngOf(kGreen));
        Recorder images, backgrounds;
        // The fade option is passed for images on purpose; the check further down shows that
        // buttons do not fade anyway.
        QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
            b, url, c.mask, placeholder, QVWebImageOptionFade, manager, {}, {}, images.block());
        QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
            b, url, c.mask, placeholder, 0, manager, {}, {}, backgrounds.block());
        // Each state gets its own request, so both recorders must see as many finished reports as
        // the mask has states.
        ASSERT_TRUE(RunLoop::runUntil(
            [&] {
                return images.count(QVWebImageStageFinished) == c.states.size() &&
                       backgrounds.count(QVWebImageStageFinished) == c.states.size();
            },
            10));
        for (unsigned state : c.states) {
            EXPECT_TRUE(shows(b->imageForState(state), kGreen)) << state;
            EXPECT_TRUE(shows(b->backgroundImageForState(state), kGreen)) << state;
        }
        EXPECT_FALSE(layerOf(b)->animationForKey("QVWebImageFade")) << "buttons never fade";
        // A mask with no states makes no request and leaves no URL behind.
        if (c.states.empty()) {
            EXPECT_EQ(host.requestCount(path), 0u);
            EXPECT_FALSE(QV_imageURLForState(b, ui::ControlStateNormal));
        }
    }
}

TEST_F(WebImageButton, URLsAndCancelsGoByState) {
    using namespace UIButton_QVWebImage;
    const std::string highlighted = serve("/h.png", pngOf(kRed)), selected = serve("/s.png", pngOf(kGreen));
    Recorder a, b;
    QV_setImageWithURL_forState_placeholder_options_completion(
        button, highlighted, ui::ControlStateHighlighted, nullptr, 0, a.block());
    QV_setBackgroundImageWithURL_forState_placeholder_options_completion(
        button, selected, ui::ControlStateSelected, nullptr, 0, b.block());
    // With mask 5 holding highlighted and selected, the highlighted URL is the one returned.
    EXPECT_EQ(QV_imageURLForState(button, 5), ns::URL::URLWithString(highlighted)) << "highlighted wins";
    EXPECT_FALSE(QV_imageURLForState(button, ui::ControlStateSelected));
    // Mask 12 finds the selected background's URL, but mask 6 finds nothing.
    EXPECT_EQ(QV_backgroundImageURLForState(button, 12), ns::URL::URLWithString(selected));
    EXPECT_FALSE(QV_backgroundImageURLForState(button, 6)) << "disabled comes before selected";
    EXPECT_FALSE(QV_backgroundImageURLForState(button, ui::ControlStateNormal));
    a.waitForEnd();
    b.waitForEnd();
    // Cancelling the selected background clears only that URL; the highlighted image's URL stays.
    QV_cancelBackgroundImageRequestForState(button, ui::ControlStateSelected);
    EXPECT_FALSE(QV_backgroundImageURLForState(button, ui::ControlStateSelected));
    EXPECT_TRUE(QV_imageURLForState(button, ui::ControlStateHighlighted));
    QVImageCache::sharedCache();
    // These calls used the shared manager, so its queue is drained before the test ends.
    QVWebImageManager::sharedManager()->queue->waitUntilAllOperationsAreFinished();
}

// Without a placeholder a layer is emptied until its image comes.
TEST_F(WebImageView, ALayerWithoutAPlaceholderIsEmptiedUntilItsImageComes) {
    auto layer = std::make_shared<ui::Layer>();
    // Filled beforehand, so emptied contents show that the call cleared them.
    layer->contents = placeholder->CGImage();
    Recorder recorder;
    CALayer_QVWebImage::QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        layer, serve("/empty-first.png", pngOf(kGreen)), nullptr, 0, manager, {}, {}, recorder.block());
    EXPECT_FALSE(layer->contents);
    const Report end = recorder.waitForEnd();
    ASSERT_TRUE(end.image);
    EXPECT_EQ(layer->contents, end.image.image->CGImage());
}

// A still (here the placeholder) set into an animated image view takes the place of the animation it
// was playing, for its image and its highlighted image alike.
TEST_F(WebImageView, AStillTakesThePlaceOfTheAnimationAnAnimatedImageViewPlayed) {
    // The animated view sits in a visible key window, and the loop asserts it is animating before
    // the still goes in.
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 100, 100));
    window->makeKeyAndVisible();
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        const std::string url = serve("/still" + std::to_string(highlighted) + ".png", pngOf(kGreen));
        auto animated = std::make_shared<QVAnimatedImageView>();
        animated->setHighlighted(highlighted);
        window->addSubview(animated);
        const std::string bytes = gifOf({kRed, kGreen});
        // Decoded at scale 1, then cast to QVAnimatedImage for the animated setters.
        auto gif = QVImage::imageWithData(ns::Data(bytes.begin(), bytes.end()), 1);
        ASSERT_TRUE(gif);
        if (highlighted)
            animated->setHighlightedImage(std::static_pointer_cast<QVAnimatedImage>(gif));
        else
            animated->setImage(std::static_pointer_cast<QVAnimatedImage>(gif));
        ASSERT_TRUE(animated->isAnimating());
        Recorder recorder;
        if (highlighted)
            QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
                animated, url, placeholder, 0, manager, {}, {}, recorder.block());
        else
            set(url, recorder, 0, animated);
        EXPECT_EQ(highlighted ? animated->highlightedImage : animated->image(), placeholder);
        // Setting the placeholder stops the animation, whether the image or the highlighted image
        // was playing.
        EXPECT_FALSE(animated->isAnimating());
        EXPECT_EQ(recorder.waitForEnd().stage, QVWebImageStageFinished);
        // Taken out of the window so the next round's view is the only one there.
        animated->removeFromSuperview();
    }
}

// A button never given a URL has none for any state, and cancelling its requests is quiet; so is
// cancelling a state that has no request beside one that has.
TEST_F(WebImageButton, CancellingAStateWithoutARequestIsQuiet) {
    using namespace UIButton_QVWebImage;
    // Cancelling on a button that never had a URL must do nothing visible.
    QV_cancelImageRequestForState(button, ui::ControlStateNormal);
    QV_cancelBackgroundImageRequestForState(button, ui::ControlStateHighlighted);
    EXPECT_FALSE(QV_imageURLForState(button, ui::ControlStateNormal));
    EXPECT_FALSE(QV_backgroundImageURLForState(button, ui::ControlStateHighlighted));

    const std::string url = serve("/only-highlighted.png", pngOf(kRed));
    Recorder recorder;
    QV_setImageWithURL_forState_placeholder_options_completion(button, url, ui::ControlStateHighlighted,
                                                               nullptr, 0, recorder.block());
    // Cancelling the normal state leaves the highlighted request and its URL alone.
    QV_cancelImageRequestForState(button, ui::ControlStateNormal);
    EXPECT_EQ(QV_imageURLForState(button, ui::ControlStateHighlighted), ns::URL::URLWithString(url));
    EXPECT_EQ(recorder.waitForEnd().stage, QVWebImageStageFinished);
    QVImageCache::sharedCache();
    QVWebImageManager::sharedManager()->queue->waitUntilAllOperationsAreFinished();
}

class WebImageSetterTest : public WebImageTest {};

// A request starts only while its sentinel is current. One overtaken before it starts is cancelled at
// once (its completion, if any, told so) and answers the current sentinel; one overtaken while it was
// being made is cancelled and answers a sentinel no result will match.
TEST_F(WebImageSetterTest, OnlyTheCurrentRequestIsInstalled) {
    const auto url = ns::URL::URLWithString(serve("/setter.png", pngOf(kGreen)));
    for (bool withCompletion : {true, false}) {
        SCOPED_TRACE(withCompletion);
        QVWebImageSetter setter;
        // The sentinel from cancelWithNewURL goes stale at once, because cancel moves the setter
        // past it before the request starts.
        const std::int32_t overtaken = setter.cancelWithNewURL(url);
        setter.cancel();
        Recorder recorder;
        // A stale sentinel makes no request and answers the setter's current sentinel.
        const std::int32_t answered = setter.setOperationWithSentinel(
            overtaken, url, 0, manager, {}, {}, withCompletion ? recorder.block() : nullptr);
        EXPECT_EQ(answered, setter.sentinel());
        // The completion is told of the cancel only when one is given; a null completion gets
        // nothing.
        EXPECT_EQ(recorder.reports().size(), withCompletion ? 1u : 0u);
        if (withCompletion) EXPECT_EQ(recorder.reports().front().stage, QVWebImageStageCancelled);
    }

    QVWebImageSetter setter;
    // The manager calls this filter while the request is made, so cancelling here moves the
    // sentinel mid-request.
    manager->headersFilter = [&](const ns::URL&, const std::optional<ns::HTTPHeaderFields>& headers) {
        setter.cancel();  // a newer call comes while the request is made
        return headers;
    };
    Recorder recorder;
    const std::int32_t answered = setter.setOperationWithSentinel(setter.cancelWithNewURL(url), url, 0,
                                                                  manager, {}, {}, recorder.block());
    // Cleared so later uses of the manager no longer call into this setter.
    manager->headersFilter = nullptr;
    // A request overtaken while it was being made answers a sentinel that no longer matches, and
    // leaves no URL set.
    EXPECT_NE(answered, setter.sentinel());
    EXPECT_FALSE(setter.imageURL());
}

// A state's image and background image each go to their own place.
TEST_F(WebImageButton, ImageAndBackgroundImageGoEachToTheirOwnPlace) {
    using namespace UIButton_QVWebImage;
    Recorder image, background;
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, serve("/fore.png", pngOf(kRed)), ui::ControlStateNormal, nullptr, 0, manager, {}, {},
        image.block());
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, serve("/back.png", pngOf(kGreen)), ui::ControlStateNormal, nullptr, 0, manager, {}, {},
        background.block());
    EXPECT_EQ(image.waitForEnd().stage, QVWebImageStageFinished);
    EXPECT_EQ(background.waitForEnd().stage, QVWebImageStageFinished);
    // Red went to the image and green to the background, so a swap of the two would show.
    EXPECT_TRUE(shows(button->imageForState(ui::ControlStateNormal), kRed));
    EXPECT_TRUE(shows(button->backgroundImageForState(ui::ControlStateNormal), kGreen));
}

}  // namespace
