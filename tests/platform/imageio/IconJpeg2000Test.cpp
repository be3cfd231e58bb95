// ICO, ICNS and JPEG 2000 from small fixture files; the checks that keep gdk-pixbuf's loaders from
// allocating what a file announces before the pixel budget applies; and the writers of these formats.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "testkit/TestData.h"
#include "tests/platform/imageio/Jpeg2000HeaderWithin.h"

using namespace img;

namespace icon_test {
namespace {

const cg::RGBA8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

void putLE32(ns::Data& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putBE32(ns::Data& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void appendBE32(ns::Data& d, std::uint32_t v) {
    d.insert(d.end(), 4, 0);
    putBE32(d, d.size() - 4, v);
}

void putBE16(ns::Data& d, std::size_t at, unsigned v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v);
}
void appendLE32(ns::Data& d, std::uint32_t v) {
    d.insert(d.end(), 4, 0);
    putLE32(d, d.size() - 4, v);
}

// What one decode did: its frames, its reason, how many gdk-pixbuf loaders and JPEG 2000 readers
// it started.
struct Outcome {
    std::vector<ImageSource::Frame> frames;
    std::string error;
    bool decoded = false;
    std::uint64_t loaders = 0;
    std::uint64_t allocated = 0;  // images the loaders allocated
    std::uint64_t readers = 0;
};

template <typename Decode>
Outcome run(Decode decode) {
    Outcome o;
    const std::uint64_t before = codec::pixbufLoadersStarted(),
                        allocatedBefore = codec::pixbufImagesAllocated(),
                        readersBefore = codec::jpeg2000ReadersStarted();
    o.decoded = decode(o.frames, o.error);
    o.loaders = codec::pixbufLoadersStarted() - before;
    o.allocated = codec::pixbufImagesAllocated() - allocatedBefore;
    o.readers = codec::jpeg2000ReadersStarted() - readersBefore;
    return o;
}

Outcome bmp(const ns::Data& d) {
    return run([&](auto& f, auto& e) { return codec::decodeBMP(d, f, e); });
}
Outcome ico(const ns::Data& d, PixelBudget budget = {}) {
    return run([&](auto& f, auto& e) { return codec::decodeICO(d, f, e, budget); });
}
Outcome icns(const ns::Data& d, PixelBudget budget = {}) {
    return run([&](auto& f, auto& e) { return codec::decodeICNS(d, f, e, budget); });
}

// A 1 x 1 BMP with a 40-byte header, 8-bit run-length rows (so the rows' length is not checked up
// front) and one palette colour, padded to `size` bytes.
ns::Data runLengthBmp(std::size_t size) {
    ns::Data d(size, 0);
    d[0] = 'B', d[1] = 'M';
    putLE32(d, 2, static_cast<std::uint32_t>(size));
    putLE32(d, 10, 58);
    putLE32(d, 14, 40);
    putLE32(d, 18, 1);
    putLE32(d, 22, 1);
    d[26] = 1, d[28] = 8;
    putLE32(d, 30, 1);
    putLE32(d, 46, 1);
    return d;
}

// The header is read first under a deadline, so that a reader that loops fails the test instead of
// hanging it; the decode reads it again.
Outcome jpeg2000(const ns::Data& d, PixelBudget budget = {}) {
    std::optional<codec::Jpeg2000Layout> layout;
    if (const auto read = jpeg2000_test::readLayoutWithin(d, layout); !read) {
        ADD_FAILURE() << read.message();
        Outcome o;
        o.error = read.message();
        return o;
    }
    return run([&](auto& f, auto& e) { return codec::decodeJPEG2000(d, f, e, budget); });
}

// An icon file whose directory lists `entries` (offset and length within `blob`, which follows the
// directory), each with the fields of `entry` (the size, colours, planes and depth of a 32-bit icon).
ns::Data icoOver(const ns::Data& blob, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                 const ns::Data& entry = {2, 2, 0, 0, 1, 0, 32, 0}) {
    ns::Data d{0, 0, 1, 0, 0, 0};
    d[4] = static_cast<std::uint8_t>(entries.size());
    d[5] = static_cast<std::uint8_t>(entries.size() >> 8);
    const auto directory = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const auto& [offset, length] : entries) {
        d.insert(d.end(), entry.begin(), entry.end());
        appendLE32(d, length);
        appendLE32(d, directory + offset);
    }
    d.insert(d.end(), blob.begin(), blob.end());
    return d;
}

// The fixture's 3 x 1 PNG icon with a private chunk of `padding` bytes before its data.
ns::Data paddedPng(std::size_t padding) {
    ns::Data png = kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico");
    png.erase(png.begin(), png.begin() + 102);  // its PNG icon, 3 x 1
    ns::Data chunk;
    appendBE32(chunk, static_cast<std::uint32_t>(padding));
    chunk.insert(chunk.end(), {'p', 'r', 'I', 'v'});
    chunk.insert(chunk.end(), padding, 0);
    appendBE32(chunk, static_cast<std::uint32_t>(
                          crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(padding + 4))));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    return png;
}

// ---- JPEG 2000 ----

ns::Data jp2Box(const char* type, const ns::Data& body) {
    ns::Data d;
    appendBE32(d, static_cast<std::uint32_t>(body.size() + 8));
    d.insert(d.end(), type, type + 4);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// A code stream's main header alone, SOC and SIZ: a width x height image in tiles of tileWidth x
// tileHeight, with `components` 8-bit components. The data ends there, so what the checks let through
// the library refuses as damaged once it has read the header.
ns::Data codeStreamHeader(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth,
                          std::uint32_t tileHeight, unsigned components) {
    ns::Data d{0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0};
    putBE16(d, 4, 38 + 3 * components);
    for (std::uint32_t v : {width, height, 0u, 0u, tileWidth, tileHeight, 0u, 0u}) appendBE32(d, v);
    d.insert(d.end(), {static_cast<std::uint8_t>(components >> 8), static_cast<std::uint8_t>(components)});
    for (unsigned i = 0; i < components; ++i) d.insert(d.end(), {7, 1, 1});
    return d;
}

// The 4 x 3 gray code stream whose rows hold 0, 1 and 2 (palette indices).
ns::Data grayIndexStream() {
    const ns::Data file = kxtest::testData("jpeg2000_4x3_pclr_rgb.jp2");
    const char jp2c[] = "jp2c";
    const auto at = std::search(file.begin(), file.end(), jp2c, jp2c + 4);
    return ns::Data(at + 4, file.end());
}

// A palette of three entries with `columns` 8-bit columns, and its component mapping (every
// column through the palette from component 0).
ns::Data paletteBox(unsigned columns) {
    ns::Data body{0, 3, static_cast<std::uint8_t>(columns)};
    body.insert(body.end(), columns, 7);
    for (unsigned i = 0; i < 3 * columns; ++i) body.push_back(static_cast<std::uint8_t>(i * 40));
    return jp2Box("pclr", body);
}
ns::Data mappingBox(unsigned columns) {
    ns::Data body;
    for (unsigned i = 0; i < columns; ++i) body.insert(body.end(), {0, 0, 1, static_cast<std::uint8_t>(i)});
    return jp2Box("cmap", body);
}

// A JP2 file around the 4 x 3 gray stream: `inHeader` boxes in its header box, `before` and
// `after` boxes at the top level before and after the header box.
ns::Data jp2Of(const ns::Data& inHeader, const ns::Data& before = {}, const ns::Data& after = {}) {
    ns::Data ihdr;
    appendBE32(ihdr, 3);
    appendBE32(ihdr, 4);
    ihdr.insert(ihdr.end(), {0, 1, 7, 7, 0, 0});
    ns::Data header = jp2Box("ihdr", ihdr);
    const ns::Data colr = jp2Box("colr", {1, 0, 0, 0, 0, 0, 16});
    header.insert(header.end(), colr.begin(), colr.end());
    header.insert(header.end(), inHeader.begin(), inHeader.end());
    ns::Data d = jp2Box("jP  ", {'\r', '\n', 0x87, '\n'});
    for (const ns::Data& part : {jp2Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), before,
                                 jp2Box("jp2h", header), after, jp2Box("jp2c", grayIndexStream())})
        d.insert(d.end(), part.begin(), part.end());
    return d;
}

// A box whose length is given in 64 bits (its 32-bit length 1), with no body of its own: what
// follows it is the next box when `length` is 16.
ns::Data extendedBox(std::uint64_t length) {
    ns::Data d;
    appendBE32(d, 1);
    d.insert(d.end(), {'x', 'm', 'l', ' '});
    appendBE32(d, static_cast<std::uint32_t>(length >> 32));
    appendBE32(d, static_cast<std::uint32_t>(length));
    return d;
}

ns::Data join(const ns::Data& a, const ns::Data& b) {
    ns::Data d = a;
    d.insert(d.end(), b.begin(), b.end());
    return d;
}

// An ICNS file of the given elements (type, body).
ns::Data icnsOf(const std::vector<std::pair<std::string, ns::Data>>& elements) {
    ns::Data d{'i', 'c', 'n', 's', 0, 0, 0, 0};
    for (const auto& [type, body] : elements) {
        d.insert(d.end(), type.begin(), type.end());
        appendBE32(d, static_cast<std::uint32_t>(body.size() + 8));
        d.insert(d.end(), body.begin(), body.end());
    }
    putBE32(d, 4, static_cast<std::uint32_t>(d.size()));
    return d;
}

}  // namespace

// Found by fuzzing: BMP headers whose own length is gigabytes made the loader grow its buffer to it.
TEST(ImgPixbufLoader, RegressionBmpsAreRefusedBeforeTheLoaderStarts) {
    for (const char* file : {"bmp_34_bytes_asks_3_6_GB.bmp", "bmp_asks_4_3_GB_through_the_decoder.bmp"}) {
        const ns::Data data = kxtest::testData(file);
        const Outcome o = bmp(data);
        EXPECT_FALSE(o.decoded) << file;
        EXPECT_EQ(o.loaders, 0u) << file;
        EXPECT_NE(o.error.find("beyond the data"), std::string::npos) << file << ": " << o.error;
        const std::uint64_t before = codec::pixbufLoadersStarted();
        auto source = ImageSource::createWithData(data);
        ASSERT_TRUE(source) << file;
        EXPECT_EQ(source->type(), TypeBMP);
        EXPECT_EQ(source->count(), 0u);
        EXPECT_FALSE(source->error().empty());
        EXPECT_EQ(codec::pixbufLoadersStarted(), before) << file;
    }
}

// Each size the header gives for its own parts may reach the end of the data, never beyond.
TEST(ImgPixbufLoader, BmpPartsMustLieWithinTheData) {
    const std::size_t size = 64;
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        bool started;
    } cases[] = {
        {"plain", 0, 0, true},
        {"header to the end", 14, size - 14, true},
        {"header past the end", 14, size - 13, false},
        {"oldest header", 14, 12, true},
        {"header shorter than any", 14, 11, false},
        {"pixels at the end", 10, size, true},
        {"pixels past the end", 10, size + 1, false},
        {"palette to the end", 46, size / 4, true},
        {"palette past the end", 46, size / 4 + 1, false},
    };
    for (const auto& c : cases) {
        ns::Data d = runLengthBmp(size);
        if (c.at) putLE32(d, c.at, c.value);
        if (c.at == 14 && c.value == 12) putLE32(d, 18, 0x00010001);  // the old header's 16-bit 1 x 1
        const Outcome o = bmp(d);
        EXPECT_EQ(o.loaders, c.started ? 1u : 0u) << c.what << ": " << o.error;
        if (!c.started) EXPECT_NE(o.error.find("beyond the data"), std::string::npos) << c.what;
    }
}

TEST(ImgIco, EveryIconIsAFrameAtItsOwnSize) {
    auto source = ImageSource::createWithData(kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), TypeICO);
    ASSERT_EQ(source->count(), 2u) << source->error();
    auto bitmap = source->createImageAtIndex(0);
    ASSERT_EQ(bitmap->width(), 2);
    ASSERT_EQ(bitmap->height(), 2);
    EXPECT_EQ(bitmap->pixel(0, 0), kRed);
    EXPECT_EQ(bitmap->pixel(1, 0), kGreen);
    EXPECT_EQ(bitmap->pixel(0, 1), kBlue);
    EXPECT_EQ(bitmap->pixel(1, 1), kWhite);
    EXPECT_EQ(source->propertiesAtIndex(0)[PropertyPixelWidth].intValue(), 2);
    auto png = source->createImageAtIndex(1);
    ASSERT_EQ(png->width(), 3);
    ASSERT_EQ(png->height(), 1);
    EXPECT_EQ(png->pixel(2, 0), kBlue);
    EXPECT_EQ(source->propertiesAtIndex(1)[PropertyPixelWidth].intValue(), 3);
}

// The bitmap icon (2 x 2) is held to the budget by the loader's announced size (a refused loader
// allocates nothing), the PNG icon (3 x 1) by its header, and all icons together (7 pixels) by the
// total.
TEST(ImgIco, IconsAreHeldToThePixelBudgetOneByOneAndTogether) {
    const ns::Data data = kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico");
    const struct {
        PixelBudget budget;
        std::size_t frames;
        std::uint64_t loaders, allocated;
    } cases[] = {{{4, 7}, 2, 1, 1}, {{3, 7}, 1, 1, 0}, {{2, 7}, 0, 1, 0}, {{4, 6}, 0, 0, 0}};
    for (const auto& c : cases) {
        const Outcome o = ico(data, c.budget);
        EXPECT_EQ(o.frames.size(), c.frames) << c.budget.image << "/" << c.budget.total << ": " << o.error;
        EXPECT_EQ(o.loaders, c.loaders) << c.budget.image << "/" << c.budget.total;
        EXPECT_EQ(o.allocated, c.allocated) << c.budget.image << "/" << c.budget.total;
        EXPECT_EQ(o.decoded, c.frames > 0);
        if (c.frames == 0) EXPECT_NE(o.error.find("pixel budget"), std::string::npos) << o.error;
    }
}

// Found by audit: two PNG headers announcing 2^32-1 x 2^32-1 and 2 x (2^32-5) pixels wrapped the
// 64-bit sum of all icons, so that the three 2 x 2 bitmap icons after them (12 pixels, beyond a
// total of 8) passed. Each icon is held to the image budget before it counts, and the sum to the
// total without wrapping.
TEST(ImgIco, RegressionAnnouncedSizesCannotWrapTheSum) {
    const ns::Data data = kxtest::testData("ico_png_sizes_wrap_the_sum.ico");
    const Outcome over = ico(data, {4, 8});
    EXPECT_FALSE(over.decoded);
    EXPECT_TRUE(over.frames.empty());
    EXPECT_EQ(over.loaders, 0u);
    EXPECT_NE(over.error.find("pixel budget"), std::string::npos) << over.error;
    // Within the total, the bitmap icons are read and the PNG headers left out.
    const Outcome fits = ico(data, {4, 12});
    EXPECT_TRUE(fits.decoded) << fits.error;
    EXPECT_EQ(fits.frames.size(), 3u);
}

TEST(ImgIco, IconsOutsideTheFileAreLeftOutAndDamagedFilesRefused) {
    ns::Data data = kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico");
    ns::Data beyond = data;
    putLE32(beyond, 6 + 12, 0x7FFFFFF0);  // the bitmap icon's offset
    const Outcome pngOnly = ico(beyond);
    ASSERT_EQ(pngOnly.frames.size(), 1u) << pngOnly.error;
    EXPECT_EQ(pngOnly.frames[0].image->width(), 3);
    EXPECT_EQ(pngOnly.loaders, 0u);

    // The bitmap icon's 64 bytes: its 40-byte header, then colours used (4 bytes each) up to its end.
    for (const auto& [colours, started] : {std::pair{6u, 1u}, {7u, 0u}, {0x40000000u, 0u}}) {
        ns::Data palette = data;
        putLE32(palette, 38 + 32, colours);
        EXPECT_EQ(ico(palette).loaders, started) << colours;
    }

    for (std::size_t keep : {std::size_t{4}, std::size_t{20}}) {
        const Outcome cut = ico(ns::Data(data.begin(), data.begin() + keep));
        EXPECT_FALSE(cut.decoded) << keep;
        EXPECT_FALSE(cut.error.empty()) << keep;
    }
}

// Found by audit: each entry copied and decoded its own bytes, so 65,535 entries naming one small
// icon made one file decode it 65,535 times. The bytes of the file are read at most once: entries
// naming the same bytes share one decoded frame, entries whose bytes overlap another's (before or
// after it, in the directory's order) are left out; touching ranges are not overlaps.
TEST(ImgIco, EntriesSharingBytesAreDecodedOnceAndOverlappingOnesLeftOut) {
    ns::Data blob = kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico");
    blob.erase(blob.begin(), blob.begin() + 38);  // the 2 x 2 bitmap (64 bytes), then the PNG (71)
    const std::uint32_t png = 71;
    const struct {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
        std::vector<int> widths;  // of the frames
        std::uint64_t loaders;
    } cases[] = {
        {"touching", {{0, 64}, {64, png}}, {2, 3}, 1},
        {"png first, touching", {{64, png}, {0, 64}}, {3, 2}, 1},
        {"three sharing a bitmap", {{0, 64}, {0, 64}, {0, 64}}, {2, 2, 2}, 1},
        {"sharing a png around a bitmap", {{64, png}, {0, 64}, {64, png}}, {3, 2, 3}, 1},
        {"same start, one byte longer", {{0, 64}, {0, 65}}, {2}, 1},
        {"png inside the bitmap's bytes", {{0, 64 + png}, {64, png}}, {2}, 1},
        {"bitmap reaching into the png", {{64, png}, {0, 65}}, {3}, 0},
    };
    for (const auto& c : cases) {
        const Outcome o = ico(icoOver(blob, c.entries));
        ASSERT_EQ(o.frames.size(), c.widths.size()) << c.what << ": " << o.error;
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_EQ(o.frames[i].image->width(), c.widths[i]) << c.what << " frame " << i;
        EXPECT_EQ(o.loaders, c.loaders) << c.what;
    }
    const Outcome shared = ico(icoOver(blob, {{0, 64}, {0, 64}}));
    ASSERT_EQ(shared.frames.size(), 2u);
    EXPECT_EQ(shared.frames[0].image, shared.frames[1].image);
    EXPECT_EQ(shared.frames[1].properties[PropertyPixelWidth].intValue(), 2);
}

// The case found: 65,535 entries naming one small PNG padded with a 100-kB private chunk (a 1.1-MB
// file) took 20 s and 0.5 GB. At most 256 entries are read, and these share one decode.
TEST(ImgIco, RegressionAtMost256EntriesAreRead) {
    const ns::Data png = paddedPng(100'000);
    for (const std::size_t count :
         {std::size_t{255}, std::size_t{256}, std::size_t{257}, std::size_t{65535}}) {
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(
            count, {0, static_cast<std::uint32_t>(png.size())});
        const Outcome o = ico(icoOver(png, entries));
        ASSERT_EQ(o.frames.size(), std::min<std::size_t>(count, 256)) << count << ": " << o.error;
        EXPECT_EQ(o.frames.front().image->width(), 3) << count;
        EXPECT_EQ(o.frames.front().image, o.frames.back().image) << count;
    }
}

TEST(ImgIcns, DecodesRunLengthAndPngIcons) {
    auto rle = ImageSource::createWithData(kxtest::testData("icon_16x16_red_green.icns"));
    ASSERT_TRUE(rle);
    EXPECT_EQ(rle->type(), TypeICNS);
    ASSERT_EQ(rle->count(), 1u) << rle->error();
    auto image = rle->createImageAtIndex(0);
    ASSERT_EQ(image->width(), 16);
    EXPECT_EQ(image->pixel(0, 5), kRed);
    EXPECT_EQ(image->pixel(15, 5), kGreen);

    auto png = ImageSource::createWithData(kxtest::testData("icon_png_4x2_white.icns"));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->count(), 1u) << png->error();
    EXPECT_EQ(png->createImageAtIndex(0)->width(), 4);
    EXPECT_EQ(png->createImageAtIndex(0)->pixel(3, 1), kWhite);
}

// The PNG icon (4 x 2) is held to the budget by its header; layouts the loader would read past, loop
// on or hand to an unknown reader are refused before it starts.
TEST(ImgIcns, BudgetAndLayoutAreCheckedBeforeTheLoaderStarts) {
    const ns::Data png = kxtest::testData("icon_png_4x2_white.icns");
    const Outcome fits = icns(png, {8, 8});
    EXPECT_TRUE(fits.decoded) << fits.error;
    EXPECT_EQ(fits.loaders, 1u);
    const Outcome over = icns(png, {7, 8});
    EXPECT_FALSE(over.decoded);
    EXPECT_EQ(over.loaders, 0u);
    EXPECT_NE(over.error.find("pixel budget"), std::string::npos) << over.error;

    ns::Data emptyElement = icnsOf({{"is32", {}}});
    putBE32(emptyElement, 12, 0);  // an element of length 0: the loader would never move on
    ns::Data longElement = icnsOf({{"is32", {1, 2, 3}}});
    putBE32(longElement, 12, 100);
    ns::Data shortFile = icnsOf({{"is32", {1, 2, 3}}});
    putBE32(shortFile, 4, static_cast<std::uint32_t>(shortFile.size() + 1));
    ns::Data shorterThanItsHeader = icnsOf({{"is32", {1, 2, 3}}});
    putBE32(shorterThanItsHeader, 4, 4);  // a file length that does not even cover "icns" and itself
    const ns::Data mask(256, 255);
    const ns::Data cases[] = {
        emptyElement,
        longElement,
        shortFile,
        shorterThanItsHeader,
        icnsOf({{"is32", {0x7F, 1, 2}}, {"s8mk", mask}}),  // a run of 128 bytes with 2 present
        icnsOf({{"it32", {0, 0}}}),
        // Runs that stop one pixel short at the element's end: the next byte belongs to the mask.
        icnsOf({{"is32", {0xFF, 1, 0xFB, 1, 0xFF, 2, 0xFB, 2, 0xFF, 3, 0xFA, 3}}, {"s8mk", mask}}),
        icnsOf({{"ic08", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Outcome o = icns(cases[i]);
        EXPECT_FALSE(o.decoded) << i;
        EXPECT_EQ(o.loaders, 0u) << i << ": " << o.error;
        EXPECT_FALSE(o.error.empty()) << i;
    }
}

TEST(ImgJpeg2000, DecodesFilesAndCodeStreams) {
    for (const char* file : {"jpeg2000_4x3_rgb_rows.jp2", "jpeg2000_4x3_rgb_rows.j2k"}) {
        auto source = ImageSource::createWithData(kxtest::testData(file));
        ASSERT_TRUE(source) << file;
        EXPECT_EQ(source->type(), TypeJPEG2000);
        ASSERT_EQ(source->count(), 1u) << file << ": " << source->error();
        auto image = source->createImageAtIndex(0);
        ASSERT_EQ(image->width(), 4);
        ASSERT_EQ(image->height(), 3);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(image->pixel(x, 0), kRed) << file;
            EXPECT_EQ(image->pixel(x, 1), kGreen) << file;
            EXPECT_EQ(image->pixel(x, 2), kBlue) << file;
        }
        EXPECT_EQ(source->propertiesAtIndex(0)[PropertyPixelHeight].intValue(), 3);
    }
}

TEST(ImgJpeg2000, HeaderSizeIsHeldToTheBudgetAndDamageRefused) {
    const ns::Data stream = kxtest::testData("jpeg2000_4x3_rgb_rows.j2k");
    for (const auto& [budget, decoded] :
         {std::pair{PixelBudget{12, 12}, true}, {PixelBudget{11, 11}, false}}) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_EQ(codec::decodeJPEG2000(stream, frames, error, budget), decoded)
            << budget.image << ": " << error;
        if (!decoded) EXPECT_NE(error.find("pixel budget"), std::string::npos) << error;
    }
    ns::Data huge = stream;
    putBE32(huge, 8, 0x10000);   // the image's width
    putBE32(huge, 12, 0x10000);  // and height
    putBE32(huge, 24, 0x10000);  // one tile
    putBE32(huge, 28, 0x10000);
    auto refused = ImageSource::createWithData(huge);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->count(), 0u);
    EXPECT_NE(refused->error().find("pixel budget"), std::string::npos) << refused->error();
    for (std::size_t keep : {std::size_t{12}, std::size_t{40}}) {
        auto cut = ImageSource::createWithData(ns::Data(stream.begin(), stream.begin() + keep));
        ASSERT_TRUE(cut) << keep;
        EXPECT_EQ(cut->count(), 0u) << keep;
        EXPECT_FALSE(cut->error().empty()) << keep;
    }
}

// Found by audit: a palette (with its component mapping) is applied only while decoding, so the
// components decoded may differ from those the header announced; a JP2 file's colour space too is
// known only then. What the pixel loop cannot read (more than four components, a 64-bit column,
// CMYK) is refused; palettes it can read are shown.
TEST(ImgJpeg2000, RegressionComponentsAreCheckedAsDecodedNotAsAnnounced) {
    const struct {
        const char* file;
        const char* refusal;  // nullptr: decodes
        cg::RGBA8 rows[3];    // the first pixel of each row when decoded
    } cases[] = {
        {"jpeg2000_4x3_pclr_six_columns.jp2", "colour layout", {}},
        {"jpeg2000_4x3_pclr_64_bit_column.jp2", "depth", {}},
        {"jpeg2000_4x4_cmyk.jp2", "colour layout", {}},  // named CMYK only once decoded
        {"jpeg2000_4x3_pclr_rgb.jp2", nullptr, {kRed, kGreen, kBlue}},
        {"jpeg2000_4x3_pclr_rgba_cdef.jp2", nullptr, {kRed, {0, 255, 0, 128}, {0, 0, 255, 0}}},
    };
    for (const auto& c : cases) {
        auto source = ImageSource::createWithData(kxtest::testData(c.file));
        ASSERT_TRUE(source) << c.file;
        if (c.refusal) {
            EXPECT_EQ(source->count(), 0u) << c.file;
            EXPECT_NE(source->error().find(c.refusal), std::string::npos)
                << c.file << ": " << source->error();
            continue;
        }
        ASSERT_EQ(source->count(), 1u) << c.file << ": " << source->error();
        auto image = source->createImageAtIndex(0);
        ASSERT_EQ(image->width(), 4) << c.file;
        ASSERT_EQ(image->height(), 3) << c.file;
        for (int y = 0; y < 3; ++y) EXPECT_EQ(image->pixel(0, y), c.rows[y]) << c.file << " row " << y;
    }
}

// Found by audit: OpenJPEG allocates while it reads the header (coding parameters for every tile and
// component: 36 GB for 255 x 255 one-pixel tiles of 512 components, 1 GB and 30 s for 4 components)
// and while it applies a palette (a plane for every column: 4.3 GB for a 2048 x 2048 picture with 255
// columns, from 1.8 kB). Our own reader of the main header and the palette boxes refuses, before
// the library starts, more components than the pixel loop draws (before or after the palette), tile
// grids out of proportion to the picture (one tile for each 64 x 64 pixels, or 256 tiles for smaller
// pictures) and planes beyond four at the budget. The fixtures are of the same shapes, small enough
// that a broken check costs little.
TEST(ImgJpeg2000, RegressionHeaderIsBoundedBeforeTheLibraryStarts) {
    const ns::Data rgba = kxtest::testData("jpeg2000_4x3_pclr_rgba_cdef.jp2");  // 1 plane, 4 columns
    const ns::Data rgb = kxtest::testData("jpeg2000_4x3_pclr_rgb.jp2");         // 1 plane, 3 columns
    // Outside the header box the library reads a palette once it has met the header box or any box
    // it does not know.
    const ns::Data fiveColumns = join(paletteBox(5), mappingBox(5)),
                   unknown = jp2Box("xml ", {'<', 'a', '/', '>'});
    const struct {
        const char* what;
        ns::Data data;
        PixelBudget budget;
        const char* refusal;  // before the library; nullptr: handed to it
        bool decodes;
    } cases[] = {
        {"4 components", codeStreamHeader(4, 4, 4, 4, 4), {}, nullptr, false},
        {"5 components", codeStreamHeader(4, 4, 4, 4, 5), {}, "colour layout", false},
        {"512 components, 1-pixel tiles", codeStreamHeader(32, 32, 1, 1, 512), {}, "colour layout", false},
        {"256 1-pixel tiles", codeStreamHeader(256, 1, 1, 1, 4), {}, nullptr, false},
        {"257 1-pixel tiles", codeStreamHeader(257, 1, 1, 1, 4), {}, "tile grid", false},
        {"32 x 32 1-pixel tiles", codeStreamHeader(32, 32, 1, 1, 4), {}, "tile grid", false},
        {"512 tiles of 64 x 64", codeStreamHeader(2048, 1024, 64, 64, 3), {}, nullptr, false},
        {"513 tiles of 76 x 54", codeStreamHeader(2048, 1024, 76, 54, 3), {}, "tile grid", false},
        {"4 columns", jp2Of(join(paletteBox(4), mappingBox(4))), {}, nullptr, true},
        {"5 columns", jp2Of(join(paletteBox(5), mappingBox(5))), {}, "colour layout", false},
        {"255 columns", jp2Of(join(paletteBox(255), mappingBox(255))), {}, "colour layout", false},
        {"255 columns, no mapping (not applied)", jp2Of(paletteBox(255)), {}, nullptr, true},
        {"5 columns after the header box", jp2Of({}, {}, fiveColumns), {}, "colour layout", false},
        {"5 columns after an unknown box", jp2Of({}, join(unknown, fiveColumns)), {}, "colour layout", false},
        {"3 columns, 48 samples of 48", rgb, {12, 12}, nullptr, true},
        {"4 columns, 60 samples of 60", rgba, {15, 15}, nullptr, true},
        {"4 columns, 60 samples of 56", rgba, {14, 14}, "more samples", false},
    };
    for (const auto& c : cases) {
        const Outcome o = jpeg2000(c.data, c.budget);
        EXPECT_EQ(o.readers, c.refusal ? 0u : 1u) << c.what << ": " << o.error;
        EXPECT_EQ(o.decoded, c.decodes) << c.what << ": " << o.error;
        if (c.refusal) EXPECT_NE(o.error.find(c.refusal), std::string::npos) << c.what << ": " << o.error;
        if (!c.refusal && !c.decodes)
            EXPECT_NE(o.error.find("damaged"), std::string::npos) << c.what << ": " << o.error;
    }
}

// Headers our reader cannot follow are refused as damaged before the library starts.
TEST(ImgJpeg2000, DamagedHeadersAreRefusedBeforeTheLibraryStarts) {
    const ns::Data stream = kxtest::testData("jpeg2000_4x3_rgb_rows.j2k");
    const auto with = [](ns::Data d, std::size_t at, std::uint32_t value, bool wide) {
        wide ? putBE32(d, at, value) : putBE16(d, at, value);
        return d;
    };
    const ns::Data header = codeStreamHeader(4, 4, 4, 4, 1);
    ns::Data jp2 = jp2Of({});
    const std::size_t jp2h = 12 + 20;  // after the signature and file type boxes
    const std::size_t jp2c = jp2.size() - grayIndexStream().size() - 8;
    const ns::Data noStream(jp2.begin(), jp2.begin() + static_cast<std::ptrdiff_t>(jp2c));
    const ns::Data cases[] = {
        with(stream, 4, static_cast<std::uint32_t>(stream.size() - 3), false),  // SIZ beyond the data
        with(header, 40, 0, false),                                             // no components
        with(header, 4, 38 + 2, false),                                         // a component cut short
        with(header, 24, 0, true),                                              // tiles 0 wide
        with(with(header, 16, 4, true), 32, 4, true),  // image starting at its end, its tiles with it
        with(header, 32, 1, true),                     // tiles starting after it
        with(stream, 2, 0xFF52, false),                // no SIZ after SOC
        with(with(header, 20, 4, true), 36, 4, true),  // image starting at its last row
        with(header, 28, 0, true),                     // tiles 0 high
        with(header, 36, 1, true),                     // tiles starting below it
        with(with(header, 16, 2, true), 24, 2, true),  // the first tile column ending where it starts
        with(with(header, 20, 2, true), 28, 2, true),  // the first tile row ending where it starts
        with(jp2, jp2c + 8, 0xFF4E, false),            // a stream box with no SOC
        with(header, 43, 1, false),                    // sampled every 0 columns
        with(header, 43, 0x0100, false),               // sampled every 0 rows
        with(jp2, jp2h, static_cast<std::uint32_t>(jp2.size() - jp2h + 1), true),  // header box too long
        with(jp2, jp2h + 8, 100, true),  // a box in the header box longer than it
        noStream,
        join(noStream, {0, 0}),                               // then a box header cut short
        join(noStream, {0, 0, 0, 1, 'x', 'm', 'l', ' ', 0}),  // then a 64-bit length cut short
        join(noStream, jp2Box("pclr", {})),                   // then a palette with no column count
        // 64-bit lengths inside the box's own 16-byte header, at the top level and in the header box
        jp2Of({}, extendedBox(0)),
        jp2Of({}, extendedBox(8)),
        jp2Of({}, extendedBox(15)),
        jp2Of(extendedBox(0)),
        jp2Of(extendedBox(8)),
        jp2Of(extendedBox(15)),
    };
    EXPECT_TRUE(jpeg2000(stream).decoded);
    EXPECT_TRUE(jpeg2000(jp2).decoded);
    EXPECT_TRUE(jpeg2000(jp2Of({}, extendedBox(16))).decoded);  // an empty box
    EXPECT_TRUE(jpeg2000(jp2Of(extendedBox(16))).decoded);
    EXPECT_TRUE(jpeg2000(with(jp2, jp2c, 0, true)).decoded);  // the stream box's length 0: to the end
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Outcome o = jpeg2000(ns::Data(cases[i]));  // a copy holds no bytes past its end
        EXPECT_EQ(o.readers, 0u) << i << ": " << o.error;
        EXPECT_EQ(o.error, "damaged JPEG 2000 header") << i;
    }
}

// Decoding applies the first palette, and a component mapping that follows it: a second palette, or
// a mapping before the palette, does not make its columns count.
TEST(ImgJpeg2000, OnlyTheFirstPaletteAndAMappingAfterItCount) {
    const struct {
        const char* what;
        ns::Data data;
        bool refused;
    } cases[] = {
        {"5 columns, mapped", jp2Of(join(paletteBox(5), mappingBox(5))), true},
        {"3 columns, then a palette of 5", jp2Of(join(join(paletteBox(3), paletteBox(5)), mappingBox(3))),
         false},
        {"a mapping, then 5 columns", jp2Of(join(mappingBox(5), paletteBox(5))), false},
    };
    for (const auto& c : cases) {
        const Outcome o = jpeg2000(c.data);
        EXPECT_EQ(o.readers, c.refused ? 0u : 1u) << c.what << ": " << o.error;
        if (c.refused)
            EXPECT_NE(o.error.find("colour layout"), std::string::npos) << c.what << ": " << o.error;
    }
}

// Chroma sampled at half the size in each direction is spread over the image.
TEST(ImgJpeg2000, SubsampledComponentsCoverTheImage) {
    auto source = ImageSource::createWithData(kxtest::testData("jpeg2000_8x8_sycc_halved_chroma.jp2"));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 1u) << source->error();
    auto image = source->createImageAtIndex(0);
    EXPECT_EQ(image->width(), 8);
    EXPECT_EQ(image->height(), 8);
}

TEST(ImgIconJpeg2000Writers, IcoAndJpeg2000RoundTripAndIcnsIsRefused) {
    auto image = cg::Image::fromRGBA(3, 2, {kRed, kGreen, kBlue, kWhite, cg::RGBA8{0, 0, 0, 0}, kRed});
    for (const char* type : {TypeICO, TypeJPEG2000}) {
        auto destination = ImageDestination::createWithData(type, 1);
        ASSERT_TRUE(destination) << type;
        destination->addImage(image, ns::Dictionary{{DestinationLossyCompressionQuality, 1.0}});
        auto data = destination->finalize();
        ASSERT_TRUE(data) << type;
        auto source = ImageSource::createWithData(*data);
        ASSERT_TRUE(source) << type;
        EXPECT_EQ(source->type(), type);
        ASSERT_EQ(source->count(), 1u) << type << ": " << source->error();
        auto decoded = source->createImageAtIndex(0);
        ASSERT_EQ(decoded->width(), 3);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(decoded->pixel(i % 3, i / 3), image->pixel(i % 3, i / 3)) << type << i;
    }
    // Lossy JPEG 2000 keeps the size.
    auto lossy = ImageDestination::createWithData(TypeJPEG2000, 1);
    lossy->addImage(cg::Image::fromRGBA(40, 40, std::vector<cg::RGBA8>(1600, kGreen)),
                    ns::Dictionary{{DestinationLossyCompressionQuality, 0.5}});
    auto lossyData = lossy->finalize();
    ASSERT_TRUE(lossyData);
    auto lossySource = ImageSource::createWithData(*lossyData);
    ASSERT_EQ(lossySource->count(), 1u) << lossySource->error();
    EXPECT_EQ(lossySource->createImageAtIndex(0)->width(), 40);

    ns::LogCapture log(true);
    EXPECT_FALSE(ImageDestination::createWithData(TypeICNS, 1));
    EXPECT_TRUE(log.contains("no ICNS encoder")) << testing::PrintToString(log.lines());
    auto tooLarge = ImageDestination::createWithData(TypeICO, 1);
    tooLarge->addImage(cg::Image::fromRGBA(257, 1, std::vector<cg::RGBA8>(257, kRed)));
    EXPECT_FALSE(tooLarge->finalize());
    EXPECT_TRUE(log.contains("ico writer refused")) << testing::PrintToString(log.lines());
}

}  // namespace icon_test
