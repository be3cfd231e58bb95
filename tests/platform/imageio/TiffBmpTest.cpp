// TIFF and BMP: files laid out byte by byte here (so each case states its pixels independently of
// our writers), the pixel budget, damaged data, and round trips through the destination.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"

using namespace img;

namespace {

const cg::RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

void put16(ns::Data& d, unsigned v, bool big) {
    if (big)
        d.insert(d.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else
        d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void put32(ns::Data& d, std::uint32_t v, bool big) {
    put16(d, big ? v >> 16 : v & 0xFFFF, big);
    put16(d, big ? v & 0xFFFF : v >> 16, big);
}

// An uncompressed 8-bit grayscale TIFF with one strip; orientation 0 leaves the tag out.
ns::Data grayTiff(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& samples,
                  int orientation, bool big) {
    ns::Data d;
    d.insert(d.end(), big ? std::initializer_list<std::uint8_t>{'M', 'M', 0, 42}
                          : std::initializer_list<std::uint8_t>{'I', 'I', 42, 0});
    put32(d, 8, big);
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
    };
    std::vector<Entry> entries = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                  {259, 3, 1},     {262, 3, 1},      {273, 4, 0},
                                  {277, 3, 1},     {278, 4, height}, {279, 4, 0}};
    if (orientation) entries.insert(entries.begin() + 6, {274, 3, static_cast<std::uint32_t>(orientation)});
    const std::uint32_t stripAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    put16(d, static_cast<unsigned>(entries.size()), big);
    for (Entry e : entries) {
        if (e.tag == 273) e.value = stripAt;
        if (e.tag == 279) e.value = static_cast<std::uint32_t>(samples.size());
        put16(d, e.tag, big);
        put16(d, e.type, big);
        put32(d, 1, big);
        if (e.type == 3) {  // a SHORT sits in the first two bytes of the value field
            put16(d, e.value, big);
            put16(d, 0, big);
        } else {
            put32(d, e.value, big);
        }
    }
    put32(d, 0, big);  // no next page
    d.insert(d.end(), samples.begin(), samples.end());
    return d;
}

// A little-endian file of `count` pages, each a directory of the same single-valued entries (tag,
// type, value), after `head` (which names the first directory, placed right after it).
ns::Data pages(ns::Data head, const std::vector<std::array<std::uint32_t, 3>>& entries, std::size_t count) {
    ns::Data d{'I', 'I', 42, 0};
    put32(d, static_cast<std::uint32_t>(8 + head.size()), false);
    d.insert(d.end(), head.begin(), head.end());
    for (std::size_t page = 0; page < count; ++page) {
        put16(d, static_cast<unsigned>(entries.size()), false);
        for (const auto& [tag, type, value] : entries) {
            put16(d, tag, false);
            put16(d, type, false);
            put32(d, 1, false);
            put32(d, value, false);  // little-endian: a SHORT sits in the first two bytes
        }
        put32(d, page + 1 < count ? static_cast<std::uint32_t>(d.size() + 4) : 0, false);
    }
    return d;
}

// `count` one-pixel gray pages, all over one sample (and a byte keeping directories on even offsets).
ns::Data onePixelPages(std::size_t count) {
    return pages({0x80, 0},
                 {{256, 3, 1},
                  {257, 3, 1},
                  {258, 3, 8},
                  {262, 3, 1},
                  {273, 4, 8},
                  {277, 3, 1},
                  {278, 3, 1},
                  {279, 4, 1}},
                 count);
}

// `count` pages of width x height 1-bit samples (all 0, black), Deflate-compressed, all over one strip.
ns::Data blackDeflatePages(std::size_t count, std::uint32_t width, std::uint32_t height) {
    const std::vector<std::uint8_t> rows(std::size_t{(width + 7) / 8} * height);
    uLongf length = compressBound(static_cast<uLong>(rows.size()));
    ns::Data strip(length);
    EXPECT_EQ(compress2(strip.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
    strip.resize(length + length % 2);  // directories on even offsets
    return pages(std::move(strip),
                 {{256, 4, width},
                  {257, 4, height},
                  {258, 3, 1},
                  {259, 3, 8},
                  {262, 3, 1},
                  {273, 4, 8},
                  {277, 3, 1},
                  {278, 4, height},
                  {279, 4, static_cast<std::uint32_t>(length)}},
                 count);
}

// A 24-bit BMP; rows given top to bottom, stored bottom up unless topDown (negative height).
ns::Data bmp24(int width, int height, const std::vector<cg::RGBA8>& pixels, bool topDown) {
    const int stride = (width * 3 + 3) / 4 * 4;
    ns::Data d{'B', 'M'};
    put32(d, static_cast<std::uint32_t>(54 + stride * height), false);
    put32(d, 0, false);
    put32(d, 54, false);
    put32(d, 40, false);
    put32(d, static_cast<std::uint32_t>(width), false);
    put32(d, static_cast<std::uint32_t>(topDown ? -height : height), false);
    put16(d, 1, false);
    put16(d, 24, false);
    for (int i = 0; i < 6; ++i) put32(d, 0, false);
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const cg::RGBA8 p = pixels[static_cast<std::size_t>(y * width + x)];
            d.insert(d.end(), {p.b, p.g, p.r});
        }
        d.insert(d.end(), static_cast<std::size_t>(stride - width * 3), 0);
    }
    return d;
}

cg::RGBA8 gray(std::uint8_t v) {
    return {v, v, v, 255};
}

}  // namespace

TEST(ImgTiff, DecodesGrayInBothByteOrdersWithOrientation) {
    const std::vector<std::uint8_t> samples = {0, 64, 128, 255, 10, 20};  // 3 x 2
    for (bool big : {false, true}) {
        for (int orientation : {0, 1, 6, 8}) {
            auto source = ImageSource::createWithData(grayTiff(3, 2, samples, orientation, big));
            ASSERT_TRUE(source);
            EXPECT_EQ(source->type(), TypeTIFF);
            ASSERT_EQ(source->count(), 1u) << source->error();
            auto image = source->createImageAtIndex(0);
            ASSERT_EQ(image->width(), 3);
            ASSERT_EQ(image->height(), 2);
            // Rows come out as stored, whatever the orientation says.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixel(i % 3, i / 3), gray(samples[i])) << i;
            ns::Dictionary props = source->propertiesAtIndex(0);
            EXPECT_EQ(props[PropertyPixelWidth].intValue(), 3);
            EXPECT_EQ(props[PropertyPixelHeight].intValue(), 2);
            EXPECT_EQ(props[PropertyDepth].intValue(), 8);
            EXPECT_FALSE(props[PropertyHasAlpha].boolValue());
            EXPECT_EQ(props[PropertyColorModel].stringValue(), "Gray");
            if (orientation) {
                EXPECT_EQ(props[PropertyOrientation].intValue(), orientation);
                EXPECT_EQ(props[PropertyTIFFDictionary][PropertyTIFFOrientation].intValue(), orientation);
            } else {
                EXPECT_TRUE(props[PropertyOrientation].isNil());
            }
        }
    }
}

// Found by audit: 130,000 one-pixel pages in a 13-MB file took 32 s and 690 MB, a frame each. The
// first 1,000 pages are read and the rest left out.
TEST(ImgTiff, RegressionAtMost1000PagesAreRead) {
    for (const std::size_t count :
         {std::size_t{999}, std::size_t{1000}, std::size_t{1001}, std::size_t{130000}}) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_TRUE(codec::decodeTIFF(onePixelPages(count), frames, error)) << count << ": " << error;
        ASSERT_EQ(frames.size(), std::min<std::size_t>(count, 1000)) << count;
        EXPECT_EQ(frames.back().image->pixel(0, 0), gray(0x80)) << count;
    }
}

TEST(ImgTiff, RefusesSizesBeyondTheBudgetAndDamagedData) {
    auto huge = ImageSource::createWithData(grayTiff(100000, 100000, {1, 2, 3, 4}, 0, false));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->count(), 0u);
    EXPECT_NE(huge->error().find("pixel budget"), std::string::npos) << huge->error();

    const ns::Data whole = grayTiff(3, 2, {0, 1, 2, 3, 4, 5}, 0, false);
    for (std::size_t keep : {std::size_t{4}, std::size_t{8}, std::size_t{30}, whole.size() - 3}) {
        auto cut = ImageSource::createWithData(ns::Data(whole.begin(), whole.begin() + keep));
        ASSERT_TRUE(cut) << keep;
        EXPECT_EQ(cut->count(), 0u) << keep;
        EXPECT_FALSE(cut->error().empty()) << keep;
    }
}

// Found by audit: four 8192 x 8192 bilevel pages in 9 kB of file passed the budget page by page and
// the pixels in all, and were kept as 1 GB of RGBA (40 s, 1.4 GB under the sanitizers). The pages'
// decoded bytes are counted from their directories, and the file refused before any page is decoded.
TEST(ImgTiff, RegressionPagesTogetherWithinTheDecodedBytes) {
    const ns::Data four = blackDeflatePages(4, 8192, 8192);
    ASSERT_LT(four.size(), 16u * 1024);
    auto source = ImageSource::createWithData(four);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 0u);
    EXPECT_NE(source->error().find("256 MB"), std::string::npos) << source->error();

    // Three 4 x 2 pages: 24 pixels, 96 bytes; the bytes and the pixels at each edge.
    const ns::Data three = blackDeflatePages(3, 4, 2);
    const struct {
        std::uint64_t total, bytes;
        bool decoded;
    } cases[] = {{24, 96, true}, {24, 95, false}, {23, 96, false}, {kAnimationPixelBudget, 31, false}};
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_EQ(codec::decodeTIFF(three, frames, error, {kPixelBudget, c.total, c.bytes}), c.decoded)
            << c.total << " " << c.bytes << ": " << error;
        ASSERT_EQ(frames.size(), c.decoded ? 3u : 0u) << c.total << " " << c.bytes;
        if (c.decoded) EXPECT_EQ(frames[2].image->pixel(3, 1), gray(0));
        if (!c.decoded) EXPECT_NE(error.find("pixel budget"), std::string::npos) << error;
    }
}

TEST(ImgTiff, RoundTripsPagesWithAndWithoutAlpha) {
    cg::ImageFormat rgb;
    rgb.bitsPerPixel = 24;
    rgb.bitmapInfo = static_cast<std::uint32_t>(cg::AlphaInfo::None);
    auto opaque = cg::Image::create(2, 2, 6, rgb, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    auto translucent = cg::Image::fromRGBA(2, 1, {cg::RGBA8{255, 0, 0, 0}, cg::RGBA8{0, 0, 255, 255}});
    auto destination = ImageDestination::createWithData(TypeTIFF, 2);
    ASSERT_TRUE(destination);
    destination->addImage(opaque);
    destination->addImage(translucent);
    auto data = destination->finalize();
    ASSERT_TRUE(data);
    auto source = ImageSource::createWithData(*data);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 2u) << source->error();
    auto first = source->createImageAtIndex(0);
    EXPECT_EQ(first->pixel(0, 0), kRed);
    EXPECT_EQ(first->pixel(1, 0), kGreen);
    EXPECT_EQ(first->pixel(0, 1), kBlue);
    EXPECT_EQ(first->pixel(1, 1), kWhite);
    EXPECT_FALSE(source->propertiesAtIndex(0)[PropertyHasAlpha].boolValue());
    auto second = source->createImageAtIndex(1);
    EXPECT_EQ(second->width(), 2);
    EXPECT_EQ(second->pixel(0, 0).a, 0);
    EXPECT_EQ(second->pixel(1, 0), kBlue);
    EXPECT_TRUE(source->propertiesAtIndex(1)[PropertyHasAlpha].boolValue());
    EXPECT_EQ(source->propertiesAtIndex(1)[PropertyColorModel].stringValue(), "RGB");
}

TEST(ImgBmp, DecodesBottomUpAndTopDownRows) {
    // Width 3 gives each row a padding byte.
    const std::vector<cg::RGBA8> pixels = {kRed, kGreen, kBlue, kWhite, gray(7), gray(200)};
    for (bool topDown : {false, true}) {
        auto source = ImageSource::createWithData(bmp24(3, 2, pixels, topDown));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), TypeBMP);
        ASSERT_EQ(source->count(), 1u) << source->error();
        auto image = source->createImageAtIndex(0);
        ASSERT_EQ(image->width(), 3);
        ASSERT_EQ(image->height(), 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(image->pixel(i % 3, i / 3), pixels[i]) << i << " top down " << topDown;
        ns::Dictionary props = source->propertiesAtIndex(0);
        EXPECT_EQ(props[PropertyPixelWidth].intValue(), 3);
        EXPECT_EQ(props[PropertyPixelHeight].intValue(), 2);
        EXPECT_EQ(props[PropertyColorModel].stringValue(), "RGB");
    }
}

TEST(ImgBmp, RefusesSizesBeyondTheBudgetOtherKindsAndDamagedData) {
    ns::Data huge = bmp24(1, 1, {kRed}, false);
    huge[18] = huge[19] = huge[22] = huge[23] = 0;
    huge[20] = huge[24] = 0x01;  // 65536 x 65536
    auto refused = ImageSource::createWithData(huge);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->count(), 0u);
    EXPECT_NE(refused->error().find("pixel budget"), std::string::npos) << refused->error();

    ns::Data icon = bmp24(1, 1, {kRed}, false);
    icon[0] = 'C', icon[1] = 'I';
    auto other = ImageSource::createWithData(icon);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->type(), TypeBMP);
    EXPECT_EQ(other->count(), 0u);
    EXPECT_FALSE(other->error().empty());

    const ns::Data whole = bmp24(4, 4, std::vector<cg::RGBA8>(16, kBlue), false);
    for (std::size_t keep : {std::size_t{2}, std::size_t{20}, std::size_t{40}, whole.size() - 10}) {
        auto cut = ImageSource::createWithData(ns::Data(whole.begin(), whole.begin() + keep));
        ASSERT_TRUE(cut) << keep;
        EXPECT_EQ(cut->count(), 0u) << keep;
        EXPECT_FALSE(cut->error().empty()) << keep;
    }
}

TEST(ImgBmp, RoundTripsOpaquePixels) {
    auto image = cg::Image::fromRGBA(3, 2, {kRed, kGreen, kBlue, kWhite, gray(7), gray(200)});
    auto destination = ImageDestination::createWithData(TypeBMP, 1);
    ASSERT_TRUE(destination);
    destination->addImage(image);
    auto data = destination->finalize();
    ASSERT_TRUE(data);
    ASSERT_GT(data->size(), 2u);
    EXPECT_EQ((*data)[0], 'B');
    EXPECT_EQ((*data)[1], 'M');
    auto source = ImageSource::createWithData(*data);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 1u) << source->error();
    auto back = source->createImageAtIndex(0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back->pixel(i % 3, i / 3), image->pixel(i % 3, i / 3)) << i;
}
