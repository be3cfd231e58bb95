#include <gtest/gtest.h>

#include <limits>

#include "platform/graphics/Image.h"

using namespace cg;

TEST(CgImage, RefusesSizesAndBuffersThatDoNotHoldTheRows) {
    const ImageFormat argb;
    ImageFormat noComponentBits, noPixelBits;
    noComponentBits.bitsPerComponent = 0;
    noPixelBits.bitsPerPixel = 0;
    struct Case {
        int width, height, bytesPerRow;
        ImageFormat format;
        std::size_t bytes;
        bool made;
    } cases[] = {
        {2, 2, 8, argb, 16, true},
        {0, 2, 8, argb, 16, false},
        {2, 0, 8, argb, 16, false},
        {2, 2, 8, noComponentBits, 16, false},
        {2, 2, 8, noPixelBits, 16, false},
        {2, 2, 7, argb, 16, false},  // rows one byte too short for two pixels
        {2, 2, 8, argb, 15, false},  // the last row one byte short
    };
    for (const Case& c : cases)
        EXPECT_EQ(Image::create(c.width, c.height, c.bytesPerRow, c.format,
                                std::vector<std::uint8_t>(c.bytes, 0xFF)) != nullptr,
                  c.made)
            << c.width << "x" << c.height << " row " << c.bytesPerRow << " bytes " << c.bytes;

    EXPECT_FALSE(Image::fromRGBA(2, 1, {{1, 2, 3, 255}})) << "one pixel for two";
    EXPECT_FALSE(Image::fromRGBA(0, 1, {}));
}

TEST(CgImage, PixelsOutsideTheImageAreTransparent) {
    const RGBA8 red{255, 0, 0, 255};
    auto image = Image::fromRGBA(2, 2, {red, red, red, red});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 1), red);
    const int outside[][2] = {{2, 0}, {-1, 1}, {0, 2}, {1, -1}};
    for (const auto& at : outside) EXPECT_EQ(image->pixel(at[0], at[1]), RGBA8{}) << at[0] << "," << at[1];
}

TEST(CgImage, CropsAreClippedToTheImage) {
    const RGBA8 a{255, 0, 0, 255}, b{0, 255, 0, 255}, c{0, 0, 255, 255}, d{255, 255, 255, 255};
    auto image = Image::fromRGBA(2, 2, {a, b, c, d});
    ASSERT_TRUE(image);
    struct Case {
        int x, y, w, h;
        RGBA8 only;
    } cases[] = {
        {-1, -1, 2, 2, a},
        {1, 1, 5, 5, d},
        {1, 0, std::numeric_limits<int>::max(), 1, b},
        {0, 1, 1, std::numeric_limits<int>::max(), c},
    };
    for (const Case& k : cases) {
        auto part = image->cropped(k.x, k.y, k.w, k.h);
        ASSERT_TRUE(part) << k.x << "," << k.y;
        EXPECT_EQ(part->width(), 1);
        EXPECT_EQ(part->height(), 1);
        EXPECT_EQ(part->pixel(0, 0), k.only) << k.x << "," << k.y;
    }
    EXPECT_FALSE(image->cropped(2, 0, 1, 1));
    EXPECT_FALSE(image->cropped(0, 0, 0, 2));
}
