#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WebImageFixture.h"
#include "imaging/image/QVImageCoder.h"
#include "platform/dispatch/Queue.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"

namespace {

using namespace webimage;
using ns::RunLoop;

class WebImageOperation : public WebImageTest {};

TEST_F(WebImageOperation, LooksInMemoryThenOnDiskThenOnTheNetwork) {
    struct Case {
        const char* name;
        QVImageCacheType preloaded;  // where the picture already is
        QVWebImageFromType from;
        std::size_t downloads;
    };
    const Case cases[] = {
        {"memory", QVImageCacheTypeMemory, QVWebImageFromMemory, 0},
        {"disk", QVImageCacheTypeDisk, QVWebImageFromDisk, 0},
        {"network", QVImageCacheTypeNone, QVWebImageFromRemote, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name + ".png";
        const std::string url = serve(path, pngOf(kGreen));
        if (c.preloaded != QVImageCacheTypeNone) {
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
        EXPECT_EQ(host.requestCount(path), c.downloads);
        // Whatever was found ends up in memory; a download is written to both tiers with its bytes.
        EXPECT_TRUE(cached(url, QVImageCacheTypeMemory));
        if (c.preloaded == QVImageCacheTypeNone) {
            ASSERT_TRUE(cached(url, QVImageCacheTypeDisk));
            EXPECT_EQ(text(cache->getImageDataForKey(url)->bytes), pngOf(kGreen));
        }
    }
}

}  // namespace
