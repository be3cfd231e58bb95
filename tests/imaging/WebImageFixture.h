// What the web-image suites share: the stand-in image host, a manager over a fresh cache, pictures
// of one colour in each format, and a recorder of completion reports made from any thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "imaging/cache/QVImageCache.h"
#include "imaging/web/QVWebImageManager.h"
#include "imaging/web/QVWebImageOperation.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"
#include "testkit/images/ImageHost.h"

namespace webimage {

using fixtures::kBlue;
using fixtures::kGreen;
using fixtures::kRed;

inline std::string text(const ns::Data& data) {
    return std::string(data.begin(), data.end());
}
inline std::string pngOf(cg::RGBA8 colour, int size = 8) {
    return text(fixtures::png(fixtures::solid(size, size, colour)));
}
inline std::string jpegOf(cg::RGBA8 colour, int size = 16) {
    return text(*img::codec::encodeJPEG(*fixtures::solid(size, size, colour), 0.9));
}
inline std::string gifOf(std::vector<cg::RGBA8> colours) {
    std::vector<img::codec::GifFrame> frames;
    for (auto c : colours) frames.push_back({fixtures::solid(8, 8, c), 0.1});
    return text(*img::codec::encodeGIF(frames, 0));
}

// The colour at the middle of a report's image (close enough for JPEG).
inline bool shows(const std::shared_ptr<ui::Image>& image, cg::RGBA8 colour) {
    if (!image || !image->CGImage()) return false;
    const auto& bitmap = *image->CGImage();
    const cg::RGBA8 p = bitmap.pixel(bitmap.width() / 2, bitmap.height() / 2);
    auto near = [](int a, int b) { return std::abs(a - b) < 24; };
    return near(p.r, colour.r) && near(p.g, colour.g) && near(p.b, colour.b) && near(p.a, colour.a);
}

inline testkit::ImageHost::Image image(std::string body, std::string contentType = "image/png") {
    testkit::ImageHost::Image made;
    made.body = std::move(body);
    made.contentType = std::move(contentType);
    return made;
}

// A progressive JPEG of noise, held back at the start of each scan after the first: every chunk the
// host lets go completes one more scan.
inline testkit::ImageHost::Image progressiveInScans(int size = 64) {
    auto made = image(text(fixtures::progressiveJpeg(*fixtures::noise(size, size))), "image/jpeg");
    const std::string& body = made.body;
    std::vector<std::size_t> scans;
    for (std::size_t at = body.find("\xFF\xDA"); at != std::string::npos; at = body.find("\xFF\xDA", at + 2))
        scans.push_back(at);
    made.holdAt.assign(scans.begin() + 1, scans.end());
    return made;
}

// A baseline JPEG held back in four chunks.
inline testkit::ImageHost::Image baselineInChunks(int size = 64) {
    auto made = image(text(*img::codec::encodeJPEG(*fixtures::noise(size, size), 0.9)), "image/jpeg");
    const std::size_t n = made.body.size();
    made.holdAt = {n / 4, n / 2, 3 * n / 4};
    return made;
}

struct Report {
    QVCachedImage image;
    std::optional<ns::URL> url;
    QVWebImageFromType from;
    QVWebImageStage stage;
    std::optional<ns::Error> error;
    std::string threadName;
};

// Collects reports from whatever thread makes them; its blocks stay valid after it is gone.
class Recorder {
public:
    QVWebImageCompletionBlock block() {
        return [state = state_](const QVCachedImage& image, const std::optional<ns::URL>& url,
                                QVWebImageFromType from, QVWebImageStage stage,
                                const std::optional<ns::Error>& error) {
            std::lock_guard lock(state->mutex);
            state->reports.push_back({image, url, from, stage, error, ns::Thread::current()->name()});
        };
    }
    std::size_t count(QVWebImageStage stage) const {
        std::lock_guard lock(state_->mutex);
        return static_cast<std::size_t>(
            std::ranges::count_if(state_->reports, [&](const Report& r) { return r.stage == stage; }));
    }
    std::vector<Report> reports() const {
        std::lock_guard lock(state_->mutex);
        return state_->reports;
    }
    bool ended() const { return count(QVWebImageStageFinished) + count(QVWebImageStageCancelled) > 0; }
    // Spins the main loop until a Finished or Cancelled report came, and answers it.
    Report waitForEnd() const {
        EXPECT_TRUE(ns::RunLoop::runUntil([this] { return ended(); }, testkit::kLongWait));
        std::lock_guard lock(state_->mutex);
        for (const auto& r : state_->reports)
            if (r.stage != QVWebImageStageProgress) return r;
        return {};
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Report> reports;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Returns once the network thread has run everything posted to it so far.
inline void drainNetworkThread() {
    QVWebImageOperation::networkThread()->perform([] {}, true, {ns::DefaultRunLoopMode});
}

class WebImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = QVImageCache::initWithPath(ns::TemporaryDirectory() + "web-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(cache);
        queue = ns::OperationQueue::create();
        manager = QVWebImageManager::initWithCache(cache, queue);
    }
    void TearDown() override {
        host.releaseAll();
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
    }

    // Serves a picture and answers its URL.
    std::string serve(const std::string& path, std::string body, std::string contentType = "image/png") {
        host.serve(path, image(std::move(body), std::move(contentType)));
        return host.url(path);
    }
    std::shared_ptr<QVWebImageOperation> request(const std::string& url, QVWebImageOptions options,
                                                 Recorder& recorder, QVWebImageProgressBlock progress = {},
                                                 QVWebImageTransformBlock transform = {}) {
        return manager->requestImageWithURL(ns::URL::URLWithString(url), options, std::move(progress),
                                            std::move(transform), recorder.block());
    }
    // The cache's store runs after the report: wait for it.
    bool cached(const std::string& url, QVImageCacheType type) {
        return ns::RunLoop::runUntil([&] { return cache->containsImageForKey(url, type); }, testkit::kWait);
    }

    testkit::ImageHost host;
    std::shared_ptr<QVImageCache> cache;
    std::shared_ptr<ns::OperationQueue> queue;
    std::shared_ptr<QVWebImageManager> manager;
};

}  // namespace webimage
