/*
 * Loads two hundred PNGs at once into image views through the shared manager, with progressive,
 * failure-blacklist and network-indicator options. Every fourth view first asks for a stale URL
 * and then immediately for its real one. The test expects each real request to finish from the
 * network with the view showing its own colour, each stale request to end Cancelled, and the
 * network activity count to return to zero.
 */
#include <gtest/gtest.h>

#include "WebImageFixture.h"
#include "imaging/web/UIImageView_QVWebImage.h"
#include "testkit/MainLoop.h"

namespace {

using namespace webimage;
using ns::RunLoop;

class WebImageLoad : public WebImageTest {};

// Many views at once, every fourth one asked twice in a row: each ends with its own newest picture.
TEST_F(WebImageLoad, TwoHundredImagesAtOnce) {
    constexpr int kViews = 200;
    const cg::RGBA8 colours[] = {kRed, kGreen, kBlue};
    std::vector<std::shared_ptr<ui::ImageView>> views;
    std::vector<Recorder> recorders(kViews), superseded(kViews);
    std::vector<cg::RGBA8> expected;
    for (int i = 0; i < kViews; ++i) {
        const cg::RGBA8 colour = colours[i % 3];
        // Colours cycle red, green, blue, and the sizes run from 8 to 12 pixels.
        const std::string url = serve("/many/" + std::to_string(i) + ".png", pngOf(colour, 8 + i % 5));
        auto view = std::make_shared<ui::ImageView>();
        const QVWebImageOptions options =
            QVWebImageOptionNetworkIndicator | QVWebImageOptionProgressive | QVWebImageOptionBlacklistFailed;
        // Fifty views, those whose index is a multiple of 4, get a stale request that their next
        // call supersedes.
        if (i % 4 == 0)
            UIImageView_QVWebImage::
                QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
                    view, serve("/stale/" + std::to_string(i) + ".png", pngOf(kRed)), nullptr, options,
                    manager, {}, {}, superseded[i].block());
        UIImageView_QVWebImage::QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
            view, url, nullptr, options, manager, {}, {}, recorders[i].block());
        views.push_back(view);
        expected.push_back(colour);
    }
    // The wait uses a limit of 120, because two hundred loads take longer than the shared waits
    // allow.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] { return std::ranges::all_of(recorders, [](const Recorder& r) { return r.ended(); }); }, 120));
    for (int i = 0; i < kViews; ++i) {
        SCOPED_TRACE(i);
        const Report end = recorders[i].waitForEnd();
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        EXPECT_EQ(end.from, QVWebImageFromRemote);
        EXPECT_TRUE(shows(views[i]->image(), expected[i]));
        if (i % 4 == 0) {
            EXPECT_EQ(superseded[i].waitForEnd().stage, QVWebImageStageCancelled);
        }
    }
    queue->waitUntilAllOperationsAreFinished();
    // The network-indicator option counts active loads, and that count must return to zero once
    // the queue has drained.
    EXPECT_TRUE(RunLoop::runUntil([] { return QVWebImageManager::currentNetworkActivityCount() == 0; },
                                  testkit::kWait));
}

}  // namespace
