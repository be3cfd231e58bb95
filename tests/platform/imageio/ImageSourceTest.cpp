#include <gtest/gtest.h>

#include "Encoders.h"
#include "platform/imageio/ImageSource.h"

using namespace img;

namespace {
const cg::RGBA8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, clear{0, 0, 0, 0}, blue{0, 0, 255, 255};
}

TEST(ImgImageSource, DecodesPngKeepingAlphaAndInterlace) {
    for (bool interlaced : {false, true}) {
        auto source =
            ImageSource::createWithData(testimg::png(2, 2, {red, clear, green, blue}, true, interlaced));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), TypePNG);
        ASSERT_EQ(source->count(), 1u);
        auto image = source->createImageAtIndex(0);
        EXPECT_EQ(image->alphaInfo(), cg::AlphaInfo::Last);
        EXPECT_EQ(image->pixel(0, 0), red);
        EXPECT_EQ(image->pixel(1, 0).a, 0);
        EXPECT_EQ(image->pixel(0, 1), green);
        ns::Dictionary props = source->propertiesAtIndex(0);
        EXPECT_EQ(props[PropertyPixelWidth].intValue(), 2);
        EXPECT_EQ(props[PropertyPNGDictionary][PropertyPNGInterlaceType].intValue(), interlaced ? 1 : 0);
    }
    auto opaque = ImageSource::createWithData(testimg::png(1, 1, {blue}, false))->createImageAtIndex(0);
    EXPECT_EQ(opaque->bitsPerPixel(), 24);
    EXPECT_EQ(opaque->alphaInfo(), cg::AlphaInfo::None);
}

TEST(ImgImageSource, DecodesJpegWithOrientationAndProgressiveFlag) {
    std::vector<cg::RGBA8> pixels(16 * 16, red);
    auto source = ImageSource::createWithData(testimg::jpeg(16, 16, pixels, true, 6));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 1u);
    ns::Dictionary props = source->propertiesAtIndex(0);
    EXPECT_EQ(props[PropertyOrientation].intValue(), 6);
    EXPECT_TRUE(props[PropertyJFIFDictionary][PropertyJFIFIsProgressive].boolValue());
    cg::RGBA8 p = source->createImageAtIndex(0)->pixel(8, 8);
    EXPECT_NEAR(p.r, 254, 3);
    EXPECT_NEAR(p.g, 0, 3);

    auto baseline = ImageSource::createWithData(testimg::jpeg(8, 8, std::vector<cg::RGBA8>(64, blue), false));
    EXPECT_FALSE(
        baseline->propertiesAtIndex(0)[PropertyJFIFDictionary][PropertyJFIFIsProgressive].boolValue());
    EXPECT_TRUE(baseline->propertiesAtIndex(0)[PropertyOrientation].isNil());
}

TEST(ImgImageSource, DecodesAnimatedGifFramesOnTheCanvas) {
    // Frame 2 is transparent at its first pixel, so frame 1's red shows through there.
    auto source = ImageSource::createWithData(testimg::gif(2, 1, {{0, 1}, {2, 0}}, 0, 3));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), TypeGIF);
    ASSERT_EQ(source->count(), 2u);
    EXPECT_EQ(source->createImageAtIndex(0)->pixel(1, 0), blue);
    EXPECT_EQ(source->createImageAtIndex(1)->pixel(0, 0), red);
    EXPECT_EQ(source->createImageAtIndex(1)->pixel(1, 0), red);
    ns::Value gif = source->propertiesAtIndex(1)[PropertyGIFDictionary];
    EXPECT_DOUBLE_EQ(gif[PropertyGIFDelayTime].doubleValue(), 0.1) << "a zero delay shows as 0.1 s";
    EXPECT_DOUBLE_EQ(gif[PropertyGIFUnclampedDelayTime].doubleValue(), 0);
    EXPECT_EQ(source->properties()[PropertyGIFDictionary][PropertyGIFLoopCount].intValue(), 3);
}

TEST(ImgImageSource, RefusesUnknownAndSurvivesDamagedData) {
    EXPECT_FALSE(ImageSource::createWithData({}));
    EXPECT_FALSE(ImageSource::createWithData(ns::dataFromString("not an image")));
    const ns::Data samples[] = {testimg::png(4, 4, std::vector<cg::RGBA8>(16, red), true),
                                testimg::jpeg(8, 8, std::vector<cg::RGBA8>(64, red), false),
                                testimg::gif(2, 1, {{0, 1}}, 5)};
    for (const ns::Data& whole : samples) {
        ns::Data cut(whole.begin(), whole.begin() + whole.size() / 2);
        auto source = ImageSource::createWithData(cut);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 0u) << source->type();
        EXPECT_FALSE(source->error().empty());
        EXPECT_FALSE(source->createImageAtIndex(0));
    }
}
