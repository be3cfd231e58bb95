// Pages whose JPEG strips or tiles name the same or overlapping bytes: a few megabytes of file can name
// a stream thousands of times over. Counting the coefficients of such a page, and refusing it, costs
// about what reading the file once does. Each page here is laid out byte by byte; its decoding is timed
// in this thread's CPU time, so that the machine's load does not count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/imageio/ImageSource.h"
#include "tests/platform/imageio/TiffLayout.h"

using namespace img;

namespace tiff_jpeg_overlap_test {
namespace {

// The header of a progressive gray stream of side x side pixels, up to its first scan, with `gap` zero
// bytes before that scan (libjpeg looks through them for a marker). No tables: libtiff fails the strip
// once it decodes, after reading this header as the count does.
ns::Data progressiveHeader(std::size_t gap, std::uint16_t side = 8) {
    const auto hi = static_cast<std::uint8_t>(side >> 8), lo = static_cast<std::uint8_t>(side);
    ns::Data d{0xFF, 0xD8,                                            // start of image
               0xFF, 0xC2, 0, 11, 8, hi, lo, hi, lo, 1, 1, 0x11, 0};  // one component
    d.resize(d.size() + gap);
    d.insert(d.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0});  // its first scan
    return d;
}

enum class Layout { GrayStrips, GrayTiles, PlanesApart };

// A JPEG page over `head` (at offset 8): gray, in strips of one row each or tiles of 16 x 16 pixels, or
// RGB in strips of one row of each plane, the planes stored apart; their offsets and byte counts as
// given.
ns::Data jpegPage(const ns::Data& head, Layout layout, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> counts) {
    const bool apart = layout == Layout::PlanesApart;
    std::vector<tifflayout::Field> fields = {
        {256, 4, {width}},
        {257, 4, {height}},
        {258, 3, apart ? std::vector<std::uint32_t>{8, 8, 8} : std::vector<std::uint32_t>{8}},
        {259, 3, {7}},
        {262, 3, {apart ? 2u : 1u}},
        {277, 3, {apart ? 3u : 1u}},
        {284, 3, {apart ? 2u : 1u}}};
    if (layout == Layout::GrayTiles) {
        fields.insert(
            fields.end(),
            {{322, 4, {16}}, {323, 4, {16}}, {324, 4, std::move(offsets)}, {325, 4, std::move(counts)}});
    } else {
        fields.insert(fields.end(),
                      {{273, 4, std::move(offsets)}, {278, 4, {1}}, {279, 4, std::move(counts)}});
    }
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    return tifflayout::page(head, fields);
}

// `count` strips or tiles all naming `stream` from its start, each with the byte count that `extra`
// adds to the stream's size.
ns::Data sharedStream(const ns::Data& stream, Layout layout, std::uint32_t width, std::uint32_t height,
                      std::uint32_t count, std::uint32_t (*extra)(std::uint32_t)) {
    std::vector<std::uint32_t> counts(count);
    for (std::uint32_t i = 0; i < count; ++i)
        counts[i] = static_cast<std::uint32_t>(stream.size()) + extra(i);
    return jpegPage(stream, layout, width, height, std::vector<std::uint32_t>(count, 8), std::move(counts));
}

// `count` streams that start apart and run into one tail: each is a start-of-image marker and a
// segment skipped whole up to the same place, where `gap` zero bytes come before the frame and the
// first scan. Each stream reads the whole gap.
ns::Data convergingStreams(std::uint32_t count, std::size_t gap) {
    ns::Data head;
    std::vector<std::uint32_t> offsets, counts;
    const ns::Data tail = progressiveHeader(gap);
    const std::size_t end = 6 * count + tail.size() - 2;  // the tail's start-of-image marker is left out
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto length = static_cast<std::uint32_t>(6 * (count - i) - 4);  // up to the tail
        head.insert(head.end(), {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
        offsets.push_back(8 + 6 * i);
        counts.push_back(static_cast<std::uint32_t>(end - 6 * i));
    }
    head.insert(head.end(), tail.begin() + 2, tail.end());
    return jpegPage(head, Layout::GrayStrips, 8, count, std::move(offsets), std::move(counts));
}

// `count` strips of `start`'s bytes each, one after another: gray strips of a row each, or a row of
// each of three planes stored apart.
ns::Data stripsOfTheirOwn(const ns::Data& start, Layout layout, std::uint32_t count) {
    ns::Data head;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(8 + head.size()));
        head.insert(head.end(), start.begin(), start.end());
    }
    const std::uint32_t height = layout == Layout::PlanesApart ? count / 3 : count;
    return jpegPage(head, layout, 8, height, std::move(offsets),
                    std::vector<std::uint32_t>(count, static_cast<std::uint32_t>(start.size())));
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

ns::Data zerosAfterStartOfImage(std::size_t zeros) {
    ns::Data d{0xFF, 0xD8};
    d.resize(d.size() + zeros);
    return d;
}

constexpr const char* kDamaged = "damaged TIFF data";
constexpr const char* kOverlapping = "name overlapping or damaged streams";

}  // namespace

// Found by trying: every strip's stream was read for its header as far as its byte count went, once for
// each strip naming it, and libjpeg looked through the whole stream for a marker each time: a page of
// 16,000 strips naming one 4 MiB run of zeros took most of a minute to refuse. A stream is now read
// once however many strips name it, the count ends at the first stream libtiff fails on, and headers
// that together read more than the file holds refuse the page.
TEST(ImgTiff, RegressionPagesNamingOneStreamOverAndOverAreRefusedInTimeLinearInTheirSize) {
    const auto none = [](std::uint32_t) { return 0u; };
    const auto own = [](std::uint32_t i) { return i; };
    const struct {
        const char* what;
        ns::Data file;
        const char* error;  // a part of the refusal: libtiff's at the first strip, or the count's
    } cases[] = {
        {"16,000 strips naming one 4 MiB run of zeros",
         sharedStream(zerosAfterStartOfImage(4 << 20), Layout::GrayStrips, 8, 16000, 16000, none), kDamaged},
        {"16,000 strips naming one 1 MiB run of zeros, each to its own length",
         sharedStream(zerosAfterStartOfImage(1 << 20), Layout::GrayStrips, 8, 16000, 16000, own), kDamaged},
        {"16,000 strips naming a header with 1 MiB of zeros before its scan, each to its own length",
         sharedStream(progressiveHeader(1 << 20), Layout::GrayStrips, 8, 16000, 16000, own), kDamaged},
        {"4,000 tiles naming one 4 MiB run of zeros",
         sharedStream(zerosAfterStartOfImage(4 << 20), Layout::GrayTiles, 1280, 800, 4000, none), kDamaged},
        // libtiff reads planes stored apart a row of strips at a time, and not always every plane: a
        // stream it cannot read does not end the count, and each length of it is read again.
        {"15,000 strips of planes apart naming one 1 MiB run of zeros",
         sharedStream(zerosAfterStartOfImage(1 << 20), Layout::PlanesApart, 8, 5000, 15000, none), kDamaged},
        {"15,000 strips of planes apart naming one 1 MiB run of zeros, each to its own length",
         sharedStream(zerosAfterStartOfImage(1 << 20), Layout::PlanesApart, 8, 5000, 15000, own),
         kOverlapping},
        {"a million strips, each its own start-of-image marker",
         stripsOfTheirOwn({0xFF, 0xD8}, Layout::GrayStrips, 1000000), kDamaged},
        // Each of these streams is read, and libjpeg unwinds an error for each: 25 microseconds with
        // the sanitizers.
        {"60,000 strips of planes apart, each a start-of-image marker and a segment running 64 kB past it",
         stripsOfTheirOwn({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}, Layout::PlanesApart, 60000), kOverlapping},
        {"10,000 strips apart running into one header with 1 MiB of zeros before its scan",
         convergingStreams(10000, 1 << 20), kOverlapping},
    };
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        std::string error;
        const double before = threadSeconds();
        EXPECT_FALSE(codec::decodeTIFF(c.file, frames, error)) << c.what;
        const double spent = threadSeconds() - before;
        std::printf("%s: %zu bytes refused in %.3f s of CPU time (%s)\n", c.what, c.file.size(), spent,
                    error.c_str());
        // Counted once, each of these takes a few hundredths of a second with the sanitizers on; read
        // again for every strip, from 0.8 s (the million strips) to most of a minute.
        EXPECT_LT(spent, 0.5) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// libtiff reads planes stored apart a row of strips at a time, every plane's strip of a row before the
// next row: a stream it cannot read in the first plane comes after the first rows of the others, which
// are counted. Here the second plane's first strip holds 2 MiB of coefficients (a 1024 x 1024 stream)
// where 1 MiB is left: after a strip of the first plane cut to its start-of-image marker, and after one
// naming the same large stream, cut short, whose header is read again at its whole length.
TEST(ImgTiff, JpegStripsOfPlanesApartCountTheRowsLibtiffDecodesFirst) {
    ns::Data head = progressiveHeader(0);
    const auto large = static_cast<std::uint32_t>(8 + head.size());
    const ns::Data stream = progressiveHeader(0, 1024);
    head.insert(head.end(), stream.begin(), stream.end());
    head.resize(head.size() + 8192);                        // room to read a stream that cannot be read
    using Strip = std::pair<std::uint32_t, std::uint32_t>;  // offset, byte count
    const Strip small{8, 25}, whole{large, 25};
    for (const auto& [what, second] : {std::pair<const char*, Strip>{"a start-of-image marker", {8, 2}},
                                       {"the large stream cut short", {large, 10}}}) {
        // Strips 0 and 1 are the first plane's rows, 2 and 3 the second's, 4 and 5 the third's.
        std::vector<std::uint32_t> offsets, counts;
        for (const Strip& strip : {small, second, whole, small, small, small}) {
            offsets.push_back(strip.first);
            counts.push_back(strip.second);
        }
        const ns::Data file =
            jpegPage(head, Layout::PlanesApart, 8, 2, std::move(offsets), std::move(counts));
        std::vector<ImageSource::Frame> frames;
        std::string error;
        EXPECT_FALSE(codec::decodeTIFF(file, frames, error,
                                       {kPixelBudget, kAnimationPixelBudget, 8 * 2 * 4 + (1 << 20)}));
        EXPECT_NE(error.find("needs 2 MB for the coefficients"), std::string::npos) << what << ": " << error;
    }
}

}  // namespace tiff_jpeg_overlap_test
