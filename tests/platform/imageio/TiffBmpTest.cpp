// TIFF and BMP: files laid out byte by byte here (so each case states its pixels independently of
// our writers), the pixel budget, damaged data, and round trips through the destination.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "tests/platform/imageio/TiffLayout.h"

using namespace img;
using namespace tifflayout;

namespace {

const cg::RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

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

// An opaque pixel that changes every 64 columns (so that large pages compress well) and every row;
// stored in 16-bit samples, each the 8-bit value twice, it reads back exactly.
cg::RGBA8 patternAt(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>((x >> 6) * 37 + y * 11), static_cast<std::uint8_t>((x >> 6) ^ y),
            static_cast<std::uint8_t>(y * 3), 255};
}

// Rows of `rowBytes` made by `row(y, bytes)`, Deflate-compressed as they are made.
ns::Data deflateRows(std::size_t rowBytes, std::uint32_t height,
                     const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& row) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<std::uint8_t> bytes(rowBytes), chunk(1 << 16);
    ns::Data out;
    for (std::uint32_t y = 0; y < height; ++y) {
        row(y, bytes);
        z.next_in = bytes.data();
        z.avail_in = static_cast<uInt>(bytes.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), z.next_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    return out;
}

// The 16-bit samples of patternAt, each 8-bit value twice: all four channels of a pixel, or one.
void rgba16Row(std::uint32_t y, std::vector<std::uint8_t>& row) {
    for (std::uint32_t x = 0; x < row.size() / 8; ++x) {
        const cg::RGBA8 p = patternAt(x, y);
        const std::uint8_t samples[] = {p.r, p.r, p.g, p.g, p.b, p.b, p.a, p.a};
        std::memcpy(row.data() + std::size_t{x} * 8, samples, 8);
    }
}
void channel16Row(std::uint32_t y, int channel, std::vector<std::uint8_t>& row) {
    for (std::uint32_t x = 0; x < row.size() / 2; ++x) {
        const cg::RGBA8 p = patternAt(x, y);
        const std::uint8_t value = channel == 0 ? p.r : channel == 1 ? p.g : channel == 2 ? p.b : p.a;
        row[std::size_t{x} * 2] = row[std::size_t{x} * 2 + 1] = value;
    }
}

// One page of width x height RGBA pixels in 16-bit samples (patternAt), Deflate-compressed into a
// single strip, or into a single tile of its size; the rows are compressed as they are made.
ns::Data rgba16Page(std::uint32_t width, std::uint32_t height, bool tiled) {
    ns::Data strip = deflateRows(std::size_t{width} * 8, height, rgba16Row);
    const auto length = static_cast<std::uint32_t>(strip.size());
    strip.resize(strip.size() + strip.size() % 2);  // directories on even offsets
    std::vector<std::array<std::uint32_t, 3>> entries = {{256, 4, width}, {257, 4, height}, {258, 3, 16},
                                                         {259, 3, 8},     {262, 3, 2},      {277, 3, 4}};
    if (tiled) {
        entries.insert(entries.end(), {{322, 4, width}, {323, 4, height}, {324, 4, 8}, {325, 4, length}});
    } else {
        entries.insert(entries.begin() + 5, {273, 4, 8});
        entries.insert(entries.end(), {{278, 4, height}, {279, 4, length}});
    }
    entries.push_back({338, 3, 2});  // unassociated alpha
    return pages(std::move(strip), entries, 1);
}

// As rgba16Page, in one strip for each of its planes stored apart: red, green, blue and (with `alpha`)
// alpha.
ns::Data planarRgb16Page(std::uint32_t width, std::uint32_t height, bool alpha) {
    const int planes = alpha ? 4 : 3;
    ns::Data strips;
    std::vector<std::uint32_t> offsets, lengths;
    for (int channel = 0; channel < planes; ++channel) {
        const ns::Data plane = deflateRows(std::size_t{width} * 2, height, [&](std::uint32_t y, auto& row) {
            channel16Row(y, channel, row);
        });
        offsets.push_back(static_cast<std::uint32_t>(8 + strips.size()));
        lengths.push_back(static_cast<std::uint32_t>(plane.size()));
        strips.insert(strips.end(), plane.begin(), plane.end());
    }
    strips.resize(strips.size() + strips.size() % 2);
    std::vector<Field> fields = {{256, 4, {width}},
                                 {257, 4, {height}},
                                 {258, 3, {16}},
                                 {259, 3, {8}},
                                 {262, 3, {2}},
                                 {273, 4, offsets},
                                 {277, 3, {static_cast<std::uint32_t>(planes)}},
                                 {278, 4, {height}},
                                 {279, 4, lengths},
                                 {284, 3, {2}}};  // planes stored apart
    if (alpha) fields.push_back({338, 3, {2}});
    return page(strips, fields);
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

// Found by audit: libtiff decodes a page through a buffer of one whole strip, which the budget did not
// count: an 8192 x 8192 RGBA page of 16-bit samples in one strip (a 522-kB file) took 800 MB, 512 of
// them the strip's. Strips over 16 MB are read a row at a time; tiles over it (which libtiff cannot
// read by rows) refuse the page. At the edge: 2048 x 1024 pixels of 8 bytes are 16 MB.
TEST(ImgTiff, RegressionStripsOver16MBAreReadByRowsAndSuchTilesRefused) {
    const struct {
        std::uint32_t height;
        bool tiled, decoded, byRows;
    } cases[] = {{1024, false, true, false},
                 {1025, false, true, true},
                 {1024, true, true, false},
                 {1040, true, false, false}};
    for (const auto& c : cases) {
        const ns::Data page = rgba16Page(2048, c.height, c.tiled);
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const std::uint64_t before = codec::tiffPagesReadByRows();
        EXPECT_EQ(codec::decodeTIFF(page, frames, error), c.decoded) << c.height << " " << c.tiled << error;
        EXPECT_EQ(codec::tiffPagesReadByRows() - before, c.byRows ? 1u : 0u) << c.height << " " << c.tiled;
        if (!c.decoded) {
            EXPECT_NE(error.find("17 MB to decode each of its tiles"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        const auto& image = frames[0].image;
        ASSERT_EQ(image->height(), static_cast<int>(c.height));
        for (std::uint32_t y : {0u, 1u, 511u, c.height - 1})
            for (std::uint32_t x = 0; x < 2048; x += 31)
                ASSERT_EQ(image->pixel(static_cast<int>(x), static_cast<int>(y)), patternAt(x, y))
                    << x << "," << y << " of " << c.height << (c.tiled ? " tiled" : "");
    }
}

// libtiff's whole-image reader decodes a page of planes stored apart through one strip of each plane
// at once, and such a page cannot be read a row at a time: past 16 MB for its planes together it is
// refused with its reason. At the edge: four planes of 2048 x 1024 16-bit samples are 16 MB, and three
// of 2048 x 1365 just under.
TEST(ImgTiff, PlanesStoredApartCountTogetherAndPast16MBRefuseThePage) {
    const struct {
        bool alpha;
        std::uint32_t height;
        bool decoded;
    } cases[] = {{true, 1024, true}, {true, 1025, false}, {false, 1365, true}, {false, 1366, false}};
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const std::uint64_t before = codec::tiffPagesReadByRows();
        EXPECT_EQ(codec::decodeTIFF(planarRgb16Page(2048, c.height, c.alpha), frames, error), c.decoded)
            << c.height << (c.alpha ? " with alpha: " : ": ") << error;
        EXPECT_EQ(codec::tiffPagesReadByRows(), before) << c.height;
        if (!c.decoded) {
            EXPECT_NE(error.find("17 MB to decode each of its strips, more than the 16 MB allowed"),
                      std::string::npos)
                << error;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        const auto& image = frames[0].image;
        for (std::uint32_t y : {0u, 1u, 511u, c.height - 1})
            for (std::uint32_t x = 0; x < 2048; x += 31)
                ASSERT_EQ(image->pixel(static_cast<int>(x), static_cast<int>(y)), patternAt(x, y))
                    << x << "," << y << " of " << c.height;
    }
}

// Found by audit: a strip of 16 MB or less whose Deflate data was damaged half-way decoded
// "successfully" with blank rows (the whole-image reader went on past the error), while the same damage
// in a larger strip, read a row at a time, failed the page. Both fail it now.
TEST(ImgTiff, RegressionADamagedStripFailsThePageWholeOrByRows) {
    for (const std::uint32_t height : {1024u, 1025u}) {
        ns::Data page = rgba16Page(2048, height, false);
        // The strip runs from offset 8 to the directory at the end: its middle is damaged.
        for (std::size_t i = 0; i < 64; ++i) page[page.size() / 2 + i] ^= 0xFF;
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_FALSE(codec::decodeTIFF(page, frames, error)) << height;
        EXPECT_TRUE(frames.empty()) << height;
        EXPECT_FALSE(error.empty()) << height;
    }
}

// The page of the audit itself: it decodes a row at a time, its strip never held whole.
TEST(ImgTiffHeavy, AnRGBAPageOf16BitSamplesInOneStripDecodesByRows) {
    const ns::Data page = rgba16Page(8192, 8192, false);
    const std::uint64_t before = codec::tiffPagesReadByRows();
    auto source = ImageSource::createWithData(page);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 1u) << source->error();
    EXPECT_EQ(codec::tiffPagesReadByRows() - before, 1u);
    auto image = source->createImageAtIndex(0);
    for (std::uint32_t y : {0u, 4097u, 8191u})
        for (std::uint32_t x : {0u, 1u, 5000u, 8191u})
            EXPECT_EQ(image->pixel(static_cast<int>(x), static_cast<int>(y)), patternAt(x, y))
                << x << "," << y;
}

namespace {

// `count` one-pixel pages as onePixelPages, each with `unknown` more entries of tags nothing defines.
ns::Data pagesWithUnknownTags(std::size_t count, std::uint32_t unknown) {
    std::vector<std::array<std::uint32_t, 3>> entries = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {262, 3, 1},
                                                         {273, 4, 8}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
    for (std::uint32_t i = 0; i < unknown; ++i) entries.push_back({60000 + i, 3, i});
    return pages({0x80, 0}, entries, count);
}

}  // namespace

// Found by audit: each directory was read twice (once counting the pages, once reading them), and
// libtiff takes about 0.2 s for a directory of 4,000 tags it does not know: forty such pages in a
// 2-MB file took 16 s. Each directory is read once, and the directories of a file hold at most 32,000
// entries together; past that the file is refused before libtiff reads any.
TEST(ImgTiff, RegressionDirectoriesHoldAtMost32000EntriesTogether) {
    const struct {
        std::size_t pages;
        std::uint32_t unknown;
        bool decoded;
    } cases[] = {{40, 3992, false}, {1000, 24, true}, {1000, 25, false}, {1, 31993, false}};
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_EQ(codec::decodeTIFF(pagesWithUnknownTags(c.pages, c.unknown), frames, error), c.decoded)
            << c.pages << " x " << c.unknown << ": " << error;
        EXPECT_EQ(frames.size(), c.decoded ? c.pages : 0u) << c.pages << " x " << c.unknown;
        if (!c.decoded) EXPECT_NE(error.find("32000 entries"), std::string::npos) << error;
    }
}

// The first `keep` bytes of `data`, in a buffer of just that size (so that reading past it is caught).
ns::Data firstBytes(const ns::Data& data, std::size_t keep) {
    return ns::Data(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
}

// The chain of directories ends where it comes back to one already read (held: a directory naming
// itself is one page), or at a directory that cannot be read; the pages before are kept.
TEST(ImgTiff, DirectoryChainsEndAtALoopOrAnUnreadableDirectory) {
    // Directories of 8 entries (102 bytes) from offset 10.
    constexpr std::size_t kSecond = 10 + 102;
    ns::Data itself = onePixelPages(1);
    itself[itself.size() - 4] = 10;  // the page's directory starts at 10
    ns::Data loop = onePixelPages(3);
    loop[loop.size() - 4] = 10;  // the third page names the first
    const ns::Data three = onePixelPages(3), two = onePixelPages(2);
    const ns::Data cut =
        firstBytes(three, three.size() - 20);  // the third directory's entries run past the end
    const ns::Data unlinked = firstBytes(two, two.size() - 2);  // the second page's link is cut short
    ns::Data beyond = onePixelPages(2);
    beyond[beyond.size() - 1] = 0x70;  // the second page names a directory far past the end
    ns::Data unreadable = onePixelPages(3);
    unreadable[kSecond + 2 + 4 * 12] = 0x2C;  // the second page's strip offsets (273) become tag 300
    ns::Data sizeless = onePixelPages(3);
    sizeless[kSecond + 2] = 0xFE, sizeless[kSecond + 3] = 0;  // the second page's width (256) becomes 254
    const std::pair<const ns::Data&, std::size_t> files[] = {
        {itself, 1}, {loop, 3}, {cut, 2}, {unlinked, 2}, {beyond, 2}, {unreadable, 1}, {sizeless, 1}};
    for (const auto& [data, count] : files) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_TRUE(codec::decodeTIFF(data, frames, error)) << count << ": " << error;
        ASSERT_EQ(frames.size(), count);
        EXPECT_EQ(frames.back().image->pixel(0, 0), gray(0x80)) << count;
    }
    // A page naming itself counts once against the budget: five such 4096 x 4096 pages would not fit.
    ns::Data large = blackDeflatePages(1, 4096, 4096);
    std::copy_n(large.begin() + 4, 4, large.end() - 4);
    std::vector<ImageSource::Frame> frames;
    std::string error;
    EXPECT_TRUE(codec::decodeTIFF(large, frames, error)) << error;
    EXPECT_EQ(frames.size(), 1u);
}

// A BigTIFF (64-bit offsets) one-pixel gray page, walked as a classic file is; a header cut short is
// refused.
TEST(ImgTiff, DecodesABigTiffPage) {
    ns::Data d{'I', 'I', 43, 0, 8, 0, 0, 0};
    auto put64 = [&](std::uint64_t v) {
        put32(d, static_cast<std::uint32_t>(v), false);
        put32(d, static_cast<std::uint32_t>(v >> 32), false);
    };
    put64(18);                     // the first directory, after the sample
    d.insert(d.end(), {0x80, 0});  // the sample, and a byte keeping the directory even
    const std::uint32_t entries[][3] = {{256, 3, 1},   {257, 3, 1}, {258, 3, 8}, {262, 3, 1},
                                        {273, 16, 16}, {277, 3, 1}, {278, 3, 1}, {279, 16, 1}};
    put64(std::size(entries));
    for (const auto& [tag, type, value] : entries) {
        put16(d, tag, false);
        put16(d, type, false);
        put64(1);
        put64(value);
    }
    put64(0);
    std::vector<ImageSource::Frame> frames;
    std::string error;
    ASSERT_TRUE(codec::decodeTIFF(d, frames, error)) << error;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].image->pixel(0, 0), gray(0x80));
    for (std::size_t keep : {8, 12, 15}) {
        frames.clear();
        EXPECT_FALSE(codec::decodeTIFF(firstBytes(d, keep), frames, error)) << keep;
        EXPECT_TRUE(frames.empty()) << keep;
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
