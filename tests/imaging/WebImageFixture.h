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
#include "testkit/images/ImageHost.h"

namespace webimage {

inline const cg::RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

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

struct Report {
    QVCachedImage image;
    std::optional<ns::URL> url;
    QVWebImageFromType from;
    QVWebImageStage stage;
    std::optional<ns::Error> error;
    std::string threadName;
};

// Collects reports from whatever thread makes them.
class Recorder {
public:
    QVWebImageCompletionBlock block() {
        return [this](const QVCachedImage& image, const std::optional<ns::URL>& url, QVWebImageFromType from,
                      QVWebImageStage stage, const std::optional<ns::Error>& error) {
            std::lock_guard lock(mutex_);
            reports_.push_back({image, url, from, stage, error, ns::Thread::current()->name()});
        };
    }
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(reports_,
                                   [](const Report& r) { return r.stage != QVWebImageStageProgress; });
    }
    // Spins the main loop until a Finished or Cancelled report came, and answers it.
    Report waitForEnd() const {
        EXPECT_TRUE(ns::RunLoop::runUntil([this] { return ended(); }, 20));
        std::lock_guard lock(mutex_);
        for (const auto& r : reports_)
            if (r.stage != QVWebImageStageProgress) return r;
        return {};
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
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
    void TearDown() override { host.releaseAll(); }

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
        return ns::RunLoop::runUntil([&] { return cache->containsImageForKey(url, type); }, 10);
    }

    testkit::ImageHost host;
    std::shared_ptr<QVImageCache> cache;
    std::shared_ptr<ns::OperationQueue> queue;
    std::shared_ptr<QVWebImageManager> manager;
};

}  // namespace webimage
