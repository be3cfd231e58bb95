#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <fstream>

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include "imaging/cache/QVCache.h"
#include "imaging/cache/QVImageCache.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "testkit/MainLoop.h"
#include "testkit/TestDevice.h"
#include "tests/imaging/ImageFixtures.h"
#include "tests/imaging/TrimWait.h"

namespace {

using ns::RunLoop;

using fixtures::kBlue;
using fixtures::kRed;

class ImageCache : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        cache = QVImageCache::initWithPath(ns::TemporaryDirectory() +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(cache);
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    std::shared_ptr<QVImageCache> cache;
};

// The shared cache is made once per process, in the caches folder of the home at its first use: the
// check runs in a process of its own, where no test before it made the cache in another home.
TEST_F(ImageCache, SharedCacheLivesInTheCachesFolder) {
    if (!kxtest::isChild("first-shared-cache")) {
        EXPECT_EQ(kxtest::runCurrentTestAs("first-shared-cache", ns::HomeDirectory()), 0);
        return;
    }
    auto shared = QVImageCache::sharedCache();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, QVImageCache::sharedCache());
    const auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    EXPECT_EQ(shared->diskCache()->path(), caches.front() + "/com.corvane.QVkit/images");
    EXPECT_DOUBLE_EQ(shared->memoryCache()->ageLimit(), 43200);
    EXPECT_THROW(QVImageCache::init(), ns::Exception);
    EXPECT_FALSE(QVImageCache::initWithPath(""));
}

// A path where no folder can be made gives no cache, rather than one without its disk tier.
TEST_F(ImageCache, APathThatCannotBeAFolderMakesNoCache) {
    const std::string file = ns::HomeDirectory() + "/a-file";
    std::ofstream(file) << "not a folder";
    EXPECT_FALSE(QVImageCache::initWithPath(file));
}

TEST_F(ImageCache, BytesComeBackWithTheImagesScale) {
    const ns::Data png = fixtures::png(fixtures::solid(4, 4, kRed));
    auto image = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed), 3);
    cache->setImage(image, png, "with-image", QVImageCacheTypeDisk);
    cache->setImage({}, png, "bytes-only", QVImageCacheTypeDisk);
    auto stored = cache->getImageDataForKey("with-image");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, png) << "the bytes themselves are stored";
    auto back = cache->getImageForKey("with-image", QVImageCacheTypeDisk);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.image->scale(), 3);
    EXPECT_EQ(back.image->CGImage()->pixel(1, 1), kRed);
    EXPECT_FALSE(cache->memoryCache()->containsObjectForKey("with-image"))
        << "disk-only lookups stay on disk";
    EXPECT_EQ(cache->getImageForKey("bytes-only", QVImageCacheTypeDisk).image->scale(),
              ui::Screen::mainScreen().scale());
    cache->setAllowAnimatedImage(false);
    EXPECT_EQ(cache->getImageForKey("bytes-only", QVImageCacheTypeDisk).image->scale(),
              ui::Screen::mainScreen().scale())
        << "a still decoded from bytes without a scale takes the screen's too";
    cache->setAllowAnimatedImage(true);
    EXPECT_TRUE(cache->getImageForKey("with-image"));
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("with-image")) << "copied into memory";
}

// A scale other than the screen's travels beside the image's bytes.
TEST_F(ImageCache, AnImagesOwnScaleTravelsBesideItsBytes) {
    const ns::Data png = fixtures::png(fixtures::solid(4, 4, kRed));
    for (double scale : {1.0, 2.0}) {
        ASSERT_NE(scale, ui::Screen::mainScreen().scale());
        const std::string key = "scale-" + std::to_string(scale);
        cache->setImage(ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed), scale), png, key,
                        QVImageCacheTypeDisk);
        auto back = cache->getImageForKey(key, QVImageCacheTypeDisk);
        ASSERT_TRUE(back);
        EXPECT_EQ(back.image->scale(), scale);
    }
}

// A still read back from disk is decoded for display exactly when the cache says so.
TEST_F(ImageCache, StillsFromDiskFollowTheDecodeForDisplaySwitch) {
    cache->setImage({}, fixtures::png(fixtures::solid(3, 3, kBlue)), "key", QVImageCacheTypeDisk);
    cache->setAllowAnimatedImage(false);
    for (bool decode : {true, false, true}) {
        cache->setDecodeForDisplay(decode);
        auto back = cache->getImageForKey("key", QVImageCacheTypeDisk);
        ASSERT_TRUE(back);
        EXPECT_EQ(UIImage_QVImageCoder::QV_isDecodedForDisplay(back.image), decode);
    }
}

// The disk tier of an image cache takes image bytes only.
TEST_F(ImageCache, TheDiskTierTakesOnlyImageBytes) {
    cache->diskCache()->setObject(ns::Value("not image bytes"), "text");
    EXPECT_FALSE(cache->diskCache()->containsObjectForKey("text"));
    EXPECT_EQ(cache->diskCache()->totalCount(), 0);
}

TEST_F(ImageCache, NoImageAndNoBytesStoresNothing) {
    cache->setImage({}, ns::Data{}, "empty", QVImageCacheTypeAll);
    cache->setImage({}, std::nullopt, "nil", QVImageCacheTypeAll);
    cache->setImage(ui::Image::imageWithCGImage(fixtures::solid(1, 1, kRed)), std::nullopt, "",
                    QVImageCacheTypeAll);
    RunLoop::runUntilIdle();
    EXPECT_FALSE(cache->containsImageForKey("empty"));
    EXPECT_FALSE(cache->containsImageForKey("nil"));
    EXPECT_EQ(cache->diskCache()->totalCount(), 0);
}

// Removal reaches only the tiers asked for.
TEST_F(ImageCache, RemovalKeepsTheTiersNotAskedFor) {
    auto ready =
        UIImage_QVImageCoder::QV_imageByDecoded(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kBlue)));
    cache->setImage(ready, fixtures::png(fixtures::solid(2, 2, kBlue)), "key", QVImageCacheTypeAll);
    ASSERT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
    ASSERT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeDisk));
    cache->removeImageForKey("key", QVImageCacheTypeDisk);
    EXPECT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
    EXPECT_FALSE(cache->containsImageForKey("key", QVImageCacheTypeDisk));
    cache->removeImageForKey("key", QVImageCacheTypeNone);
    EXPECT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
}

// Empty bytes beside an image count as no bytes: the image itself is encoded for the disk tier.
TEST_F(ImageCache, EmptyBytesBesideAnImageStoreTheImagesOwn) {
    auto image = ui::Image::imageWithCGImage(fixtures::solid(3, 3, kRed), 2);
    cache->setImage(image, ns::Data{}, "key", QVImageCacheTypeDisk);
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return cache->diskCache()->containsObjectForKey("key"); }, testkit::kWait));
    auto back = cache->getImageForKey("key", QVImageCacheTypeDisk);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.image->scale(), 2);
    EXPECT_EQ(back.image->CGImage()->pixel(2, 2), kRed);
}

TEST_F(ImageCache, ImageAloneIsDecodedIntoMemoryAndEncodedToDisk) {
    auto image = ui::Image::imageWithCGImage(fixtures::solid(5, 5, kBlue), 2);
    cache->setImage(image, "key");
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            return cache->memoryCache()->containsObjectForKey("key") &&
                   cache->diskCache()->containsObjectForKey("key");
        },
        10));
    auto fromMemory = cache->getImageForKey("key", QVImageCacheTypeMemory);
    EXPECT_TRUE(UIImage_QVImageCoder::QV_isDecodedForDisplay(fromMemory.image));
    EXPECT_EQ(cache->memoryCache()->totalCost(), QVImageCache::imageCost(image));
    auto fromDisk = cache->getImageForKey("key", QVImageCacheTypeDisk);
    EXPECT_EQ(fromDisk.image->scale(), 2);
    EXPECT_EQ(fromDisk.image->CGImage()->pixel(4, 4), kBlue);
    cache->removeImageForKey("key", QVImageCacheTypeMemory);
    EXPECT_FALSE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
    EXPECT_TRUE(cache->containsImageForKey("key"));
}

TEST_F(ImageCache, CallbackLookupCopiesDiskHitsIntoMemoryAndAnswersOnTheMainQueue) {
    cache->setImage({}, fixtures::png(fixtures::solid(2, 2, kRed)), "key", QVImageCacheTypeDisk);
    QVImageCacheType from = QVImageCacheTypeAll;
    bool onMain = false, answered = false;
    cache->getImageForKey("key", QVImageCacheTypeDisk,
                          [&](const QVCachedImage& image, QVImageCacheType type) {
                              from = image ? type : QVImageCacheTypeAll;
                              onMain = dispatch::Queue::current()->isMain();
                              answered = true;
                          });
    ASSERT_TRUE(RunLoop::runUntil([&] { return answered; }, testkit::kWait));
    EXPECT_EQ(from, QVImageCacheTypeDisk);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("key"));
    answered = false;
    cache->getImageForKey("missing", QVImageCacheTypeAll,
                          [&](const QVCachedImage& image, QVImageCacheType type) {
                              from = image ? QVImageCacheTypeAll : type;
                              answered = true;
                          });
    ASSERT_TRUE(RunLoop::runUntil([&] { return answered; }, testkit::kWait));
    EXPECT_EQ(from, QVImageCacheTypeNone);
}

// A lookup nobody waits for reads nothing: its disk hit is not copied into memory, and no answer
// comes back to the main queue. Lookups asked after it, each answered before the next, give it time
// to show.
TEST_F(ImageCache, ALookupWithoutACallbackDoesNothing) {
    const ns::Data png = fixtures::png(fixtures::solid(2, 2, kRed));
    cache->setImage({}, png, "unasked", QVImageCacheTypeDisk);
    cache->setImage({}, png, "asked", QVImageCacheTypeDisk);
    cache->getImageForKey("unasked", QVImageCacheTypeAll, nullptr);
    for (int i = 0; i < 3; ++i) {
        bool answered = false;
        cache->getImageForKey("asked", QVImageCacheTypeDisk,
                              [&](const QVCachedImage&, QVImageCacheType) { answered = true; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return answered; }, testkit::kWait));
    }
    RunLoop::runUntilIdle();
    EXPECT_FALSE(cache->memoryCache()->containsObjectForKey("unasked"));
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("asked"));
}

// The callback lookup reads only the tiers it is asked for.
TEST_F(ImageCache, CallbackLookupReadsOnlyTheTiersAskedFor) {
    cache->setImage(QVCachedImage(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kBlue))), std::nullopt,
                    "in-memory", QVImageCacheTypeMemory);
    cache->setImage({}, fixtures::png(fixtures::solid(2, 2, kRed)), "on-disk", QVImageCacheTypeDisk);
    // A picture not yet decoded for display reaches memory once a worker has decoded it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return cache->memoryCache()->containsObjectForKey("in-memory"); },
                                  testkit::kShortWait));
    const struct {
        const char* key;
        QVImageCacheType asked, from;
    } cases[] = {
        {"in-memory", QVImageCacheTypeDisk, QVImageCacheTypeNone},
        {"on-disk", QVImageCacheTypeMemory, QVImageCacheTypeNone},
        {"in-memory", QVImageCacheTypeMemory, QVImageCacheTypeMemory},
        {"on-disk", QVImageCacheTypeDisk, QVImageCacheTypeDisk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " asked " + std::to_string(c.asked));
        std::optional<QVImageCacheType> from;
        cache->getImageForKey(c.key, c.asked, [&](const QVCachedImage& image, QVImageCacheType type) {
            from = image ? type : QVImageCacheTypeNone;
        });
        ASSERT_TRUE(RunLoop::runUntil([&] { return from.has_value(); }, testkit::kWait));
        EXPECT_EQ(*from, c.from);
    }
}

TEST_F(ImageCache, BytesCallbackGetsTheStoredBytes) {
    const ns::Data png = fixtures::png(fixtures::solid(2, 2, kRed));
    cache->setImage({}, png, "key", QVImageCacheTypeDisk);
    for (const char* key : {"key", "missing"}) {
        SCOPED_TRACE(key);
        bool answered = false;
        std::shared_ptr<QVImageCacheData> data;
        cache->getImageDataForKey(key, [&](std::shared_ptr<QVImageCacheData> got) {
            data = std::move(got);
            answered = true;
        });
        ASSERT_TRUE(RunLoop::runUntil([&] { return answered; }, testkit::kWait));
        if (std::string(key) == "key") {
            ASSERT_TRUE(data);
            EXPECT_EQ(data->bytes, png);
        } else {
            EXPECT_FALSE(data);
        }
    }
}

TEST_F(ImageCache, AnimatedBytesComeBackAsAnimatedImages) {
    const ns::Data gif =
        *img::codec::encodeGIF({{fixtures::solid(2, 2, kRed), 0.1}, {fixtures::solid(2, 2, kBlue), 0.1}}, 0);
    cache->setImage({}, gif, "gif", QVImageCacheTypeDisk);
    auto image = cache->getImageForKey("gif", QVImageCacheTypeDisk);
    ASSERT_TRUE(image.animatedImage);
    EXPECT_EQ(image.animatedImage->animatedImageFrameCount(), 2u);
    cache->setAllowAnimatedImage(false);
    auto still = cache->getImageForKey("gif", QVImageCacheTypeDisk);
    EXPECT_TRUE(still);
    EXPECT_FALSE(still.animatedImage);
}

// Each tier answers for itself: an image in memory alone is no disk entry, and the other way round.
TEST_F(ImageCache, EachTierAnswersForItself) {
    auto decodedImage =
        UIImage_QVImageCoder::QV_imageByDecoded(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kBlue)));
    cache->setImage(decodedImage, std::nullopt, "memory", QVImageCacheTypeMemory);
    cache->setImage({}, fixtures::png(fixtures::solid(2, 2, kRed)), "disk", QVImageCacheTypeDisk);
    const struct {
        const char* key;
        QVImageCacheType type;
        bool found;
    } cases[] = {{"memory", QVImageCacheTypeMemory, true}, {"memory", QVImageCacheTypeDisk, false},
                 {"memory", QVImageCacheTypeAll, true},    {"disk", QVImageCacheTypeMemory, false},
                 {"disk", QVImageCacheTypeDisk, true},     {"disk", QVImageCacheTypeAll, true},
                 {"memory", QVImageCacheTypeNone, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(cache->containsImageForKey(c.key, c.type), c.found) << c.key << " " << c.type;
        EXPECT_EQ(static_cast<bool>(cache->getImageForKey(c.key, c.type)), c.found) << c.key << " " << c.type;
    }
}

// The memory tier holds any number of images of any cost, and gives way to the system: a memory
// warning or going to the background empties it while the disk tier keeps everything.
TEST_F(ImageCache, MemoryTierIsUnboundedButEmptiesOnAMemoryWarningOrInTheBackground) {
    EXPECT_EQ(cache->memoryCache()->countLimit(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cache->memoryCache()->costLimit(), std::numeric_limits<std::uint64_t>::max());
    const ns::Data png = fixtures::png(fixtures::solid(2, 2, kRed));
    for (const char* notification : {ui::ApplicationDidReceiveMemoryWarningNotification,
                                     ui::ApplicationDidEnterBackgroundNotification}) {
        cache->setImage({}, png, "key", QVImageCacheTypeDisk);
        ASSERT_TRUE(cache->getImageForKey("key"));
        ASSERT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
        ns::NotificationCenter::defaultCenter().postNotificationName(notification);
        EXPECT_FALSE(cache->containsImageForKey("key", QVImageCacheTypeMemory)) << notification;
        EXPECT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeDisk)) << notification;
    }
}

TEST_F(ImageCache, ImageCost) {
    EXPECT_EQ(QVImageCache::imageCost({}), 1u);
    EXPECT_EQ(QVImageCache::imageCost(ui::Image::imageWithCGImage(fixtures::solid(3, 2, kRed))), 3u * 4 * 2);
}

// Bytes on disk that decode to nothing are a miss, for stills and animations alike; and the disk tier
// stores only image bytes, whatever else a caller hands it.
TEST_F(ImageCache, BytesThatDoNotDecodeAreAMiss) {
    cache->setImage({}, ns::dataFromString("not an image at all"), "junk", QVImageCacheTypeDisk);
    ASSERT_TRUE(cache->containsImageForKey("junk", QVImageCacheTypeDisk));
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        cache->setAllowAnimatedImage(animated);
        EXPECT_FALSE(cache->getImageForKey("junk", QVImageCacheTypeDisk));
    }
    cache->diskCache()->setObject(ns::Value("text"), "text");
    EXPECT_FALSE(cache->diskCache()->containsObjectForKey("text"));
}

// An animated image given alone goes to disk as the bytes it came from, every frame with it.
TEST_F(ImageCache, AnAnimatedImageGoesToDiskAsItsOwnBytes) {
    const ns::Data gif =
        *img::codec::encodeGIF({{fixtures::solid(2, 2, kRed), 0.1}, {fixtures::solid(2, 2, kBlue), 0.1}}, 0);
    cache->setImage({}, gif, "gif", QVImageCacheTypeDisk);
    auto animated = cache->getImageForKey("gif", QVImageCacheTypeDisk);
    ASSERT_TRUE(animated.animatedImage);
    cache->setImage(animated, std::nullopt, "copy", QVImageCacheTypeDisk);
    ASSERT_TRUE(RunLoop::runUntil([&] { return cache->diskCache()->containsObjectForKey("copy"); },
                                  testkit::kShortWait));
    auto stored = cache->getImageDataForKey("copy");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, gif);
}

TEST_F(ImageCache, MemoryEntriesExpireAfterTwelveHoursButDiskEntriesStay) {
    cache->setImage({}, fixtures::png(fixtures::solid(2, 2, kRed)), "key", QVImageCacheTypeDisk);
    ASSERT_TRUE(cache->getImageForKey("key"));
    ASSERT_TRUE(cache->memoryCache()->containsObjectForKey("key"));
    ns::Clock::advance(43200 - 10);
    RunLoop::runUntilIdle();
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("key"));
    ns::Clock::advance(20);
    EXPECT_TRUE(
        fixtures::spinWithTheClockMoving([&] { return !cache->memoryCache()->containsObjectForKey("key"); }));
    EXPECT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeDisk));
}

TEST(NamedCache, MemoryFirstThenDisk) {
    ns::LogCapture log(true);
    EXPECT_FALSE(QVCache::init());
    EXPECT_TRUE(log.contains("Use \"initWithName\" or \"initWithPath\" to create QVCache instance."));
    EXPECT_FALSE(QVCache::initWithName(""));
    auto cache = QVCache::initWithName("objects");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->name(), "objects");
    EXPECT_EQ(cache->memoryCache()->name(), "objects");
    cache->setObject(ns::Value("value"), "key");
    cache->memoryCache()->removeAllObjects();
    EXPECT_EQ(cache->objectForKey("key").stringValue(), "value");
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("key")) << "a disk hit is copied into memory";
    cache->setObject(ns::Value(), "key");
    EXPECT_FALSE(cache->containsObjectForKey("key"));
    EXPECT_NE(cache->description().find("(objects)"), std::string::npos);
}

// The cache is named after its folder's last component, however the path is spelled; there is no
// cache without a folder its disk tier can open.
TEST(NamedCache, NamedAfterItsFolderAndNoneWithoutOne) {
    const std::string home = ns::HomeDirectory();
    const struct {
        std::string path;
        const char* name;
    } cases[] = {{home + "/plain", "plain"}, {home + "/slash/", "slash"}, {home + "/slashes//", "slashes"}};
    for (const auto& c : cases) {
        auto cache = QVCache::initWithPath(c.path);
        ASSERT_TRUE(cache) << c.path;
        EXPECT_EQ(cache->name(), c.name) << c.path;
    }
    std::ofstream(home + "/a-file") << "not a folder";
    EXPECT_FALSE(QVCache::initWithPath(home + "/a-file"));
    EXPECT_FALSE(QVCache::initWithPath(""));
}

// What memory holds answers without the disk; what only the disk holds is found there and copied into
// memory; a miss leaves memory as it was. The same for the forms that answer through a block.
TEST(NamedCache, EachTierAnswersAndOnlyDiskHitsAreCopiedIntoMemory) {
    auto cache = QVCache::initWithPath(ns::HomeDirectory() + "/tiers");
    ASSERT_TRUE(cache);
    const std::string memoryOnly = "memory", diskOnly = "disk", missing = "missing";
    const struct {
        const std::string& key;
        const char* value;  // nullptr: not found
    } cases[] = {{memoryOnly, "in memory"}, {diskOnly, "on disk"}, {missing, nullptr}};
    const auto reset = [&] {
        cache->removeAllObjects();
        cache->memoryCache()->setObject(ns::Value("in memory"), memoryOnly, 0);
        cache->diskCache()->setObject(ns::Value("on disk"), diskOnly);
    };

    reset();
    for (const auto& c : cases) EXPECT_EQ(cache->containsObjectForKey(c.key), c.value != nullptr) << c.key;
    for (const auto& c : cases) {
        EXPECT_EQ(cache->objectForKey(c.key), c.value ? ns::Value(c.value) : ns::Value()) << c.key;
        EXPECT_EQ(cache->memoryCache()->containsObjectForKey(c.key), c.value != nullptr) << c.key;
    }

    reset();
    // Without a block there is nobody to answer.
    cache->containsObjectForKey(memoryOnly, nullptr);
    cache->objectForKey(memoryOnly, nullptr);
    for (const auto& c : cases) {
        std::mutex lock;
        std::optional<bool> contained;
        std::optional<ns::Value> found;
        cache->containsObjectForKey(c.key, [&](const std::string&, bool answer) {
            std::lock_guard<std::mutex> guard(lock);
            contained = answer;
        });
        cache->objectForKey(c.key, [&](const std::string&, const ns::Value& answer) {
            std::lock_guard<std::mutex> guard(lock);
            found = answer;
        });
        ASSERT_TRUE(RunLoop::runUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return contained && found;
            },
            testkit::kShortWait))
            << c.key;
        EXPECT_EQ(*contained, c.value != nullptr) << c.key;
        EXPECT_EQ(*found, c.value ? ns::Value(c.value) : ns::Value()) << c.key;
        EXPECT_EQ(cache->memoryCache()->containsObjectForKey(c.key), c.value != nullptr) << c.key;
    }

    // A store through the block form puts the object into memory at once, and a nil one takes it out.
    std::atomic<int> stored{0};
    cache->setObject(ns::Value("again"), diskOnly, [&] { ++stored; });
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey(diskOnly));
    cache->setObject(ns::Value(), memoryOnly, [&] { ++stored; });
    EXPECT_FALSE(cache->memoryCache()->containsObjectForKey(memoryOnly));
    ASSERT_TRUE(RunLoop::runUntil([&] { return stored.load() == 2; }, testkit::kShortWait));
    EXPECT_EQ(cache->objectForKey(diskOnly), ns::Value("again"));
    EXPECT_FALSE(cache->containsObjectForKey(memoryOnly));
}

// An object stored into memory while the disk is still being read for the same key stays: the older
// disk copy does not replace it.
TEST(NamedCache, ADiskAnswerDoesNotReplaceWhatMemoryGotMeanwhile) {
    auto cache = QVCache::initWithPath(ns::HomeDirectory() + "/raced");
    ASSERT_TRUE(cache);
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool reached = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    cache->diskCache()->setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Data> {
        return ns::dataFromString(object.stringValue());
    });
    cache->diskCache()->setCustomUnarchiveBlock([gate](const ns::Data& data) {
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->reached = true;
        gate->changed.notify_all();
        gate->changed.wait_for(guard, std::chrono::seconds(30), [&] { return gate->open; });
        return ns::Value(std::string(data.begin(), data.end()));
    });
    cache->diskCache()->setObject(ns::Value("older"), "key");

    std::atomic<bool> answered{false};
    cache->objectForKey("key", [&](const std::string&, const ns::Value&) { answered = true; });
    {
        std::unique_lock<std::mutex> guard(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(guard, std::chrono::seconds(30), [&] { return gate->reached; }));
    }
    cache->memoryCache()->setObject(ns::Value("newer"), "key", 0);
    {
        std::lock_guard<std::mutex> guard(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE(RunLoop::runUntil([&] { return answered.load(); }, testkit::kShortWait));
    EXPECT_EQ(cache->objectForKey("key"), ns::Value("newer"));
}

// Storing neither an image nor bytes leaves what memory holds for the key as it was.
// Bytes that do not decode, as an animated image or as a still one, take the key's image out of memory.
TEST_F(ImageCache, BytesThatDoNotDecodeClearTheMemoryEntry) {
    auto ready =
        UIImage_QVImageCoder::QV_imageByDecoded(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kBlue)));
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        cache->setAllowAnimatedImage(animated);
        cache->setImage(ready, std::nullopt, "key", QVImageCacheTypeMemory);
        ASSERT_TRUE(cache->containsImageForKey("key", QVImageCacheTypeMemory));
        cache->setImage({}, ns::dataFromString("not an image"), "key", QVImageCacheTypeMemory);
        EXPECT_TRUE(RunLoop::runUntil(
            [&] { return !cache->containsImageForKey("key", QVImageCacheTypeMemory); }, testkit::kShortWait));
    }
}

TEST_F(ImageCache, StoringNothingLeavesTheMemoryEntryAlone) {
    auto decodedImage =
        UIImage_QVImageCoder::QV_imageByDecoded(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kBlue)));
    const ns::Data png = fixtures::png(fixtures::solid(2, 2, kRed));
    for (const auto& nothing : {std::optional<ns::Data>(), std::optional<ns::Data>(ns::Data{})}) {
        SCOPED_TRACE(nothing ? "no bytes" : "nil");
        cache->setImage(decodedImage, std::nullopt, "kept", QVImageCacheTypeMemory);
        ASSERT_TRUE(cache->containsImageForKey("kept", QVImageCacheTypeMemory));
        cache->setImage({}, nothing, "kept", QVImageCacheTypeMemory);
        // Bytes stored after it are decoded in the background behind whatever that call queued.
        cache->setImage({}, png, "after", QVImageCacheTypeMemory);
        ASSERT_TRUE(RunLoop::runUntil([&] { return cache->memoryCache()->containsObjectForKey("after"); },
                                      testkit::kShortWait));
        EXPECT_TRUE(cache->containsImageForKey("kept", QVImageCacheTypeMemory));
        cache->removeImageForKey("after", QVImageCacheTypeAll);
    }
}

// An image that no codec can write (wider than the PNG and JPEG writers take) stores nothing on disk.
TEST_F(ImageCache, AnImageNoCodecCanWriteStoresNothingOnDisk) {
    auto wide = ui::Image::imageWithCGImage(fixtures::solid(1000001, 1, kRed), 1);
    ASSERT_TRUE(wide);
    ASSERT_FALSE(UIImage_QVImageCoder::QV_imageDataRepresentation(wide));
    cache->setImage(wide, std::nullopt, "wide", QVImageCacheTypeDisk);
    // The encoding runs in the background and lets the image go when it is over.
    ASSERT_TRUE(RunLoop::runUntil([&] { return wide.use_count() == 1; }, testkit::kWait));
    EXPECT_FALSE(cache->containsImageForKey("wide", QVImageCacheTypeDisk));
}

}  // namespace
