// JPEG inside TIFF: a stream of more than one scan (progressive, or one scan per component) is held
// whole by libjpeg as coefficients while its strip or tile decodes, even when the page is read a row
// at a time; those count with the decoded pages against the budget's bytes. Streams made here with
// libjpeg, pages laid out byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/imageio/ImageSource.h"
#include "tests/platform/imageio/Encoders.h"
#include "tests/platform/imageio/PeakResident.h"
#include "tests/platform/imageio/TiffLayout.h"

using namespace img;
using testimg::JpegScans;

namespace tiff_jpeg_test {
namespace {

// Squares of 16 x 16 pixels (one colour unit of a stream whose colour is at half size) of one colour
// each, so that their middles come back within a few levels.
cg::RGBA8 squareAt(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t sx = x / 16, sy = y / 16;
    return {static_cast<std::uint8_t>(sx * 40 + sy * 16), static_cast<std::uint8_t>(sy * 56 + 30),
            static_cast<std::uint8_t>((sx ^ sy) * 24), 255};
}

// With `tables`, those go there, and the stream leaves them out. `top`: the page's row the stream starts
// at, for a strip after the first.
ns::Data squaresJpeg(std::uint32_t width, std::uint32_t height, JpegScans scans, ns::Data* tables = nullptr,
                     std::uint32_t top = 0) {
    return testimg::jpegRows(
        static_cast<int>(width), static_cast<int>(height),
        [top](int y, std::vector<std::uint8_t>& rgb) {
            for (std::uint32_t x = 0; x < rgb.size() / 3; ++x) {
                const cg::RGBA8 p = squareAt(x, top + static_cast<std::uint32_t>(y));
                rgb[x * 3] = p.r, rgb[x * 3 + 1] = p.g, rgb[x * 3 + 2] = p.b;
            }
        },
        scans, tables);
}

// A 264 x 136 page decodes to 140.25 kB, and a stream of it in several scans holds 8 x 8 blocks of
// 128 bytes in whole units of colour (16 x 16 pixels): 34 x 18 blocks of luma and 17 x 9 of each colour.
constexpr std::uint64_t kPage = 264 * 136 * 4, kCoefficients = (34 * 18 + 2 * 17 * 9) * 128;

enum class Layout { Strip, Tile, OldStyleStrip };

// `count` YCbCr pages of width x height, each the same one strip or tile of `jpeg` (compression 7), or
// an old-style JPEG strip (compression 6) whose stream the interchange-format tags also name.
ns::Data jpegPages(ns::Data jpeg, std::uint32_t width, std::uint32_t height, Layout layout,
                   std::size_t count = 1) {
    const auto length = static_cast<std::uint32_t>(jpeg.size());
    jpeg.resize(jpeg.size() + jpeg.size() % 2);  // directories on even offsets
    const std::uint32_t compression = layout == Layout::OldStyleStrip ? 6 : 7;
    std::vector<std::array<std::uint32_t, 3>> entries = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression}, {262, 3, 6}};
    if (layout == Layout::Tile) {
        entries.insert(entries.end(),
                       {{277, 3, 3}, {322, 4, width}, {323, 4, height}, {324, 4, 8}, {325, 4, length}});
    } else {
        entries.insert(entries.end(), {{273, 4, 8}, {277, 3, 3}, {278, 4, height}, {279, 4, length}});
    }
    if (layout == Layout::OldStyleStrip) entries.insert(entries.end(), {{513, 4, 8}, {514, 4, length}});
    return tifflayout::pages(std::move(jpeg), entries, count);
}

// The middle of every square of `image` is within a few levels of squareAt.
void expectSquares(const cg::Image& image, const std::string& what) {
    for (int y = 8; y < image.height(); y += 16) {
        for (int x = 8; x < image.width(); x += 16) {
            const cg::RGBA8 got = image.pixel(x, y), want = squareAt(x, y);
            ASSERT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 6)
                << what << " at " << x << "," << y;
        }
    }
}

const char* nameOf(JpegScans scans) {
    return scans == JpegScans::Baseline      ? "baseline"
           : scans == JpegScans::Progressive ? "progressive"
                                             : "per component";
}

}  // namespace

// Found by audit: a page in one JPEG strip over 16 MB was read a row at a time, but libjpeg held the
// coefficients of the whole strip when its stream was progressive: an 8192 x 8192 page took 526 MB
// against 340 MB for a baseline stream. The coefficients of a stream of several scans count with the
// decoded pages, before the library is asked: kPage and kCoefficients at the edge.
TEST(ImgTiff, RegressionJpegStreamsInSeveralScansCountTheirCoefficients) {
    const struct {
        JpegScans scans;
        Layout layout;
        std::size_t pages;
        std::uint64_t bytes;
        bool decoded;
    } cases[] = {
        {JpegScans::Baseline, Layout::Strip, 1, kPage, true},
        {JpegScans::Progressive, Layout::Strip, 1, kPage + kCoefficients, true},
        {JpegScans::Progressive, Layout::Strip, 1, kPage + kCoefficients - 1, false},
        {JpegScans::OnePerComponent, Layout::Strip, 1, kPage + kCoefficients, true},
        {JpegScans::OnePerComponent, Layout::Strip, 1, kPage + kCoefficients - 1, false},
        {JpegScans::Progressive, Layout::Tile, 1, kPage + kCoefficients, true},
        {JpegScans::Progressive, Layout::Tile, 1, kPage + kCoefficients - 1, false},
        // The second page's coefficients count beside both pages.
        {JpegScans::Progressive, Layout::Strip, 2, 2 * kPage + kCoefficients, true},
        {JpegScans::Progressive, Layout::Strip, 2, 2 * kPage + kCoefficients - 1, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(nameOf(c.scans)) +
                                 (c.layout == Layout::Tile ? " tile" : " strip") + ", " +
                                 std::to_string(c.pages) + " pages in " + std::to_string(c.bytes);
        const ns::Data file = jpegPages(squaresJpeg(264, 136, c.scans), 264, 136, c.layout, c.pages);
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_EQ(codec::decodeTIFF(file, frames, error, {kPixelBudget, kAnimationPixelBudget, c.bytes}),
                  c.decoded)
            << what << ": " << error;
        if (!c.decoded) {
            EXPECT_NE(error.find("in several JPEG scans"), std::string::npos) << what << ": " << error;
            continue;
        }
        ASSERT_EQ(frames.size(), c.pages) << what;
        for (const auto& frame : frames) expectSquares(*frame.image, what);
    }
}

// The refusal gives what the page needs and what the budget leaves in one unit, rounded alike, the
// largest that tells them apart.
TEST(ImgTiff, JpegCoefficientsRefusedGiveTheNeedAndTheRoomInOneUnit) {
    const struct {
        std::uint64_t room;
        const char* need;
        const char* left;
    } cases[] = {
        {0, "needs 114 kB", "more than the 0 kB"},
        {100000, "needs 114 kB", "more than the 97 kB"},
        {kCoefficients - 1, "needs 117504 bytes", "more than the 117503 bytes"},
    };
    const ns::Data file = jpegPages(squaresJpeg(264, 136, JpegScans::Progressive), 264, 136, Layout::Strip);
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_FALSE(
            codec::decodeTIFF(file, frames, error, {kPixelBudget, kAnimationPixelBudget, kPage + c.room}));
        EXPECT_NE(error.find(c.need), std::string::npos) << c.room << ": " << error;
        EXPECT_NE(error.find(c.left), std::string::npos) << c.room << ": " << error;
    }
}

// The strips of a page are counted by the largest: here a baseline strip, then a progressive one, then
// a shorter progressive one at the foot of the page (34 x 8 blocks of luma and 17 x 4 of each colour,
// then 34 x 2 and 17 x 1).
TEST(ImgTiff, JpegStripsOfAPageCountTheirLargestStream) {
    const std::uint32_t heights[] = {64, 64, 8};
    const JpegScans scans[] = {JpegScans::Baseline, JpegScans::Progressive, JpegScans::Progressive};
    constexpr std::uint64_t largest = (34 * 8 + 2 * 17 * 4) * 128;
    ns::Data head;
    std::vector<std::uint32_t> offsets, counts;
    std::uint32_t top = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const ns::Data stream = squaresJpeg(264, heights[i], scans[i], nullptr, top);
        offsets.push_back(static_cast<std::uint32_t>(8 + head.size()));
        counts.push_back(static_cast<std::uint32_t>(stream.size()));
        head.insert(head.end(), stream.begin(), stream.end());
        top += heights[i];
    }
    head.resize(head.size() + head.size() % 2);
    const ns::Data file = tifflayout::page(head, {{256, 4, {264}},
                                                  {257, 4, {136}},
                                                  {258, 3, {8}},
                                                  {259, 3, {7}},
                                                  {262, 3, {6}},
                                                  {273, 4, offsets},
                                                  {277, 3, {3}},
                                                  {278, 4, {64}},
                                                  {279, 4, counts}});
    for (const std::uint64_t bytes : {kPage + largest, kPage + largest - 1}) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const bool decoded = bytes == kPage + largest;
        EXPECT_EQ(codec::decodeTIFF(file, frames, error, {kPixelBudget, kAnimationPixelBudget, bytes}),
                  decoded)
            << bytes << ": " << error;
        if (decoded) expectSquares(*frames.at(0).image, "three strips");
    }
}

// The old-style JPEG compression hands libjpeg one scan of its own making and holds no coefficients; it
// refuses a progressive stream before decoding anything.
TEST(ImgTiff, OldStyleJpegStripsDecodeBaselineAndRefuseProgressiveStreams) {
    for (const JpegScans scans : {JpegScans::Baseline, JpegScans::Progressive}) {
        const ns::Data file = jpegPages(squaresJpeg(256, 128, scans), 256, 128, Layout::OldStyleStrip);
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const bool decoded = codec::decodeTIFF(file, frames, error);
        EXPECT_EQ(decoded, scans == JpegScans::Baseline) << nameOf(scans) << ": " << error;
        if (decoded) expectSquares(*frames.at(0).image, nameOf(scans));
    }
}

// A writer may keep the tables of a page's streams apart (the JPEGTables entry) and leave them out of
// each strip's stream: those are counted from their own headers too, and decode with the tables.
TEST(ImgTiff, JpegStreamsWithTheirTablesApartCountTheirCoefficients) {
    ns::Data tables;
    ns::Data stream = squaresJpeg(264, 136, JpegScans::Progressive, &tables);
    const std::uint8_t quantization[] = {0xFF, 0xDB};  // the marker of a quantization table
    ASSERT_EQ(std::search(stream.begin(), stream.end(), std::begin(quantization), std::end(quantization)),
              stream.end());
    const auto length = static_cast<std::uint32_t>(stream.size());
    stream.resize(stream.size() + stream.size() % 2);
    const ns::Data file =
        tifflayout::page(stream, {{256, 4, {264}},
                                  {257, 4, {136}},
                                  {258, 3, {8}},
                                  {259, 3, {7}},
                                  {262, 3, {6}},
                                  {273, 4, {8}},
                                  {277, 3, {3}},
                                  {278, 4, {136}},
                                  {279, 4, {length}},
                                  {347, 7, std::vector<std::uint32_t>(tables.begin(), tables.end())}});
    for (const std::uint64_t bytes : {kPage + kCoefficients, kPage + kCoefficients - 1}) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const bool decoded = bytes == kPage + kCoefficients;
        EXPECT_EQ(codec::decodeTIFF(file, frames, error, {kPixelBudget, kAnimationPixelBudget, bytes}),
                  decoded)
            << bytes << ": " << error;
        if (decoded) expectSquares(*frames.at(0).image, "tables apart");
    }
}

// A strip named past the end of the file, or running past it, is read no further than the file and
// refuses the page; here the stream that runs past it is cut short before its first scan, so that its
// header is looked for up to the end.
TEST(ImgTiff, JpegStripsPastTheEndOfTheFileRefuseThePage) {
    const ns::Data stream = squaresJpeg(64, 32, JpegScans::Progressive);
    for (const std::uint32_t tag : {273u, 279u}) {
        ns::Data file = jpegPages(tag == 279 ? ns::Data(stream.begin(), stream.begin() + 100) : stream, 64,
                                  32, Layout::Strip);
        // The directory follows the strip: its entries start 2 bytes in, 12 bytes each, the value at 8.
        const std::size_t directory = file.size() - 4 - 9 * 12 - 2;
        for (std::size_t entry = directory + 2; entry < file.size() - 4; entry += 12)
            if (file[entry] == (tag & 0xFF) && file[entry + 1] == tag >> 8)
                file[entry + 10] = 0x10;  // the value grows by a megabyte
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_FALSE(codec::decodeTIFF(file, frames, error)) << tag;
        EXPECT_FALSE(error.empty()) << tag;
    }
}

// The page of the audit, measured: a progressive stream of 8192 x 8192 pixels in one strip is refused
// before libjpeg holds its 192 MB of coefficients (the page alone takes the whole budget), while the
// same page as a baseline stream decodes a row at a time, and a 4096 x 4096 progressive page (64 MB of
// pixels, 48 of coefficients) decodes. The rise of this process' resident memory at its height stays
// within what the budget counted, the strip read whole, and the sanitizers' eighth in shadow.
TEST(ImgTiffHeavy, AProgressivePageOnlyDecodesWithItsCoefficientsWithinTheBudget) {
    const struct {
        std::uint32_t size;
        JpegScans scans;
        bool decoded;
        std::uint64_t counted;  // pixels and coefficients
    } cases[] = {
        {8192, JpegScans::Progressive, false, 0},
        {8192, JpegScans::Baseline, true, 8192ull * 8192 * 4},
        {4096, JpegScans::Progressive, true, 4096ull * 4096 * 4 + 4096ull * 4096 * 3 / 2 / 64 * 128}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.size) + " " + nameOf(c.scans);
        const ns::Data file = jpegPages(squaresJpeg(c.size, c.size, c.scans), c.size, c.size, Layout::Strip);
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const std::int64_t marked = peakresident::mark();
        const std::uint64_t before = codec::tiffPagesReadByRows();
        EXPECT_EQ(codec::decodeTIFF(file, frames, error), c.decoded) << what << ": " << error;
        const std::int64_t rise = peakresident::riseSince(marked);
        std::printf("%s: %zu-byte file, resident memory rose %lld MB at its height\n", what.c_str(),
                    file.size(), static_cast<long long>(rise >> 20));
        EXPECT_LE(static_cast<std::uint64_t>(std::max<std::int64_t>(rise, 0)),
                  c.counted * 9 / 8 + file.size() + (16 << 20))
            << what;
        if (!c.decoded) {
            EXPECT_NE(error.find("192 MB for the coefficients of each of its strips"), std::string::npos)
                << error;
            continue;
        }
        EXPECT_EQ(codec::tiffPagesReadByRows() - before, 1u) << what;
        ASSERT_EQ(frames.size(), 1u);
        expectSquares(*frames[0].image, what);
    }
}

}  // namespace tiff_jpeg_test
