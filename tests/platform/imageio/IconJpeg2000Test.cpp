// ICO, ICNS and JPEG 2000 from small fixture files; the checks that keep gdk-pixbuf's loaders from
// allocating what a file announces before the pixel budget applies; and the writers of these formats.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "testkit/TestData.h"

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

// What one decode did: its frames, its reason, and how many gdk-pixbuf loaders it started.
struct Outcome {
    std::vector<ImageSource::Frame> frames;
    std::string error;
    bool decoded = false;
    std::uint64_t loaders = 0;
    std::uint64_t allocated = 0;  // images the loaders allocated
};

template <typename Decode>
Outcome run(Decode decode) {
    Outcome o;
    const std::uint64_t before = codec::pixbufLoadersStarted(),
                        allocatedBefore = codec::pixbufImagesAllocated();
    o.decoded = decode(o.frames, o.error);
    o.loaders = codec::pixbufLoadersStarted() - before;
    o.allocated = codec::pixbufImagesAllocated() - allocatedBefore;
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
