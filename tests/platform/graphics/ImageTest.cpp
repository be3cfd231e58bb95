/*
 * Checks cg::Image construction, pixel reads and cropping, and checks readRow against readPixel
 * over many bitmap layouts. Creation must refuse any size, format or buffer that cannot hold
 * height rows of width pixels. Pixels outside the image read as transparent. Crops are clipped to
 * the image, and a crop with nothing left gives null.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/graphics/Image.h"

using namespace cg;

TEST(CgImage, RefusesSizesAndBuffersThatDoNotHoldTheRows) {
    // In the default format two pixels take 8 bytes, so a 2 x 2 image needs rows of 8 bytes and 16
    // bytes in all.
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
    // Each buffer is filled with 0xFF; only whether an image was made is compared.
    for (const Case& c : cases)
        EXPECT_EQ(Image::create(c.width, c.height, c.bytesPerRow, c.format,
                                std::vector<std::uint8_t>(c.bytes, 0xFF)) != nullptr,
                  c.made)
            << c.width << "x" << c.height << " row " << c.bytesPerRow << " bytes " << c.bytes;

    // fromRGBA needs exactly width * height pixels.
    EXPECT_FALSE(Image::fromRGBA(2, 1, {{1, 2, 3, 255}})) << "one pixel for two";
    EXPECT_FALSE(Image::fromRGBA(0, 1, {}));
}

TEST(CgImage, PixelsOutsideTheImageAreTransparent) {
    const RGBA8 red{255, 0, 0, 255};
    auto image = Image::fromRGBA(2, 2, {red, red, red, red});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 1), red);
    // Each coordinate lies one past a different edge.
    const int outside[][2] = {{2, 0}, {-1, 1}, {0, 2}, {1, -1}};
    for (const auto& at : outside) EXPECT_EQ(image->pixel(at[0], at[1]), RGBA8{}) << at[0] << "," << at[1];
}

TEST(CgImage, CropsAreClippedToTheImage) {
    const RGBA8 a{255, 0, 0, 255}, b{0, 255, 0, 255}, c{0, 0, 255, 255}, d{255, 255, 255, 255};
    // The pixels go row by row: a and b on the top row, c and d below.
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
    // Each crop leaves one pixel. For (-1, -1, 2, 2) only (0, 0) remains, and for (1, 1, 5, 5)
    // only (1, 1). Sizes of INT_MAX must still clip to one column or row.
    for (const Case& k : cases) {
        auto part = image->cropped(k.x, k.y, k.w, k.h);
        ASSERT_TRUE(part) << k.x << "," << k.y;
        EXPECT_EQ(part->width(), 1);
        EXPECT_EQ(part->height(), 1);
        EXPECT_EQ(part->pixel(0, 0), k.only) << k.x << "," << k.y;
    }
    // A crop wholly past the right edge, or one of zero width, yields null.
    EXPECT_FALSE(image->cropped(2, 0, 1, 1));
    EXPECT_FALSE(image->cropped(0, 0, 0, 2));
}

// Rows are read as their pixels are, one by one, in every layout: the four-byte RGB layouts (read
// without a call a pixel) in both byte orders, with clear and over-bright premultiplied pixels, and
// layouts read pixel by pixel.
TEST(CgImage, RowsReadAsTheirPixels) {
    // The list holds every alpha layout in each byte order at 8 bits per component and 32 per
    // pixel. It adds 24-bit RGB, 16 bits per component, gray with alpha, and CMYK.
    std::vector<ImageFormat> formats;
    for (AlphaInfo alpha :
         {AlphaInfo::None, AlphaInfo::PremultipliedLast, AlphaInfo::PremultipliedFirst, AlphaInfo::Last,
          AlphaInfo::First, AlphaInfo::NoneSkipLast, AlphaInfo::NoneSkipFirst, AlphaInfo::Only})
        for (std::uint32_t order : {BitmapByteOrderDefault, BitmapByteOrder32Little, BitmapByteOrder32Big})
            formats.push_back({8, 32, static_cast<std::uint32_t>(alpha) | order, ColorModel::RGB});
    formats.push_back({8, 24, static_cast<std::uint32_t>(AlphaInfo::None), ColorModel::RGB});
    formats.push_back({16, 64, static_cast<std::uint32_t>(AlphaInfo::PremultipliedLast), ColorModel::RGB});
    formats.push_back({8, 16, static_cast<std::uint32_t>(AlphaInfo::Last), ColorModel::Monochrome});
    formats.push_back({8, 32, static_cast<std::uint32_t>(AlphaInfo::None), ColorModel::CMYK});
    constexpr int kWidth = 7, kHeight = 3;
    for (const ImageFormat& format : formats) {
        // For 32 bits per pixel a row takes 7 * 4 + 5 = 33 bytes; for 24 bits it takes 21 + 5 =
        // 26.
        const int bytesPerRow = kWidth * format.bitsPerPixel / 8 + 5;  // rows padded past their pixels
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytesPerRow) * kHeight);
        for (std::size_t i = 0; i < data.size(); ++i)  // zeros, full bytes and values above others
            data[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : i * 37 % 256);
        // The rows -1 and kHeight lie outside the image, so readRow must match readPixel there
        // too.
        for (int y = -1; y <= kHeight; ++y) {
            // The 0xAA fill makes any byte readRow leaves unwritten show up as a mismatch.
            std::vector<std::uint8_t> row(kWidth * 4, 0xAA);
            readRow(data.data(), bytesPerRow, format, kWidth, kHeight, y, row.data());
            for (int x = 0; x < kWidth; ++x) {
                const RGBA8 expected = readPixel(data.data(), bytesPerRow, format, kWidth, kHeight, x, y);
                const RGBA8 read{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
                EXPECT_EQ(read, expected) << "format " << format.bitmapInfo << "/" << format.bitsPerPixel
                                          << " at " << x << "," << y;
            }
        }
    }
}
