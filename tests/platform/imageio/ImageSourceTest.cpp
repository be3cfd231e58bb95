#include <gif_lib.h>
#include <gtest/gtest.h>
#include <algorithm>

#include "platform/imageio/ImageSource.h"
#include "testkit/TestData.h"
#include "tests/platform/imageio/Encoders.h"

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

// Frames are drawn on one canvas when asked for, in any order: asking for an earlier frame replays
// the animation from its start, so every frame comes out as it would in sequence.
TEST(ImgImageSource, GifFramesComeOutRightInAnyOrder) {
    // Frame 1 paints pixel 0 blue over frame 0's red; frame 2 is transparent there.
    auto source = ImageSource::createWithData(testimg::gif(2, 1, {{0, 0}, {1, 2}, {2, 1}}, 5));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3u);
    const std::pair<std::size_t, std::pair<cg::RGBA8, cg::RGBA8>> asked[] = {
        {2, {blue, blue}}, {0, {red, red}}, {1, {blue, red}}, {2, {blue, blue}}, {1, {blue, red}},
    };
    for (const auto& [index, expected] : asked) {
        auto image = source->createImageAtIndex(index);
        ASSERT_TRUE(image) << index;
        EXPECT_EQ(image->pixel(0, 0), expected.first) << "frame " << index;
        EXPECT_EQ(image->pixel(1, 0), expected.second) << "frame " << index;
    }
    EXPECT_FALSE(source->createImageAtIndex(3));
}

// Found by fuzzing: many one-pixel frames on a 4096 x 4096 canvas, within the budget; each frame
// comes out as one copy of the shared canvas.
TEST(ImgImageSource, ManySmallFramesOnALargeCanvasAreDrawnOneByOne) {
    auto source = ImageSource::createWithData(kxtest::testData("gif_4096x4096_small_frames_drawn.gif"));
    ASSERT_TRUE(source);
    ASSERT_GT(source->count(), 1u) << source->error();
    for (std::size_t i = 0; i < source->count(); ++i) {
        auto image = source->createImageAtIndex(i);
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(image->width(), 4096) << i;
    }
}

// Frames are handed out at the canvas' size, each a copy of it: found by fuzzing, sixteen one-pixel
// frames on a 4096 x 4096 canvas in a 427-byte file passed the pixels in all and cost a gigabyte of
// copies. The frames count in bytes at the canvas' size, so the file is refused before any is drawn;
// four such frames (256 MB) are within the budget.
TEST(ImgImageSource, RegressionGifFramesCountInBytesAtTheCanvasSize) {
    auto sixteen = ImageSource::createWithData(kxtest::testData("gif_4096x4096_16_one_pixel_frames.gif"));
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->count(), 0u);
    EXPECT_NE(sixteen->error().find("256 MB"), std::string::npos) << sixteen->error();

    for (const auto& [count, decoded] : {std::pair{4, true}, {5, false}}) {
        std::vector<testimg::GifFrame> frames;
        for (int i = 0; i < count; ++i) frames.push_back({i, 4095 - i, 1, 1, {1}});
        auto source = ImageSource::createWithData(testimg::gifFrames(4096, 4096, frames, 5));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), decoded ? std::size_t(count) : 0u) << count << ": " << source->error();
    }

    // The edges of the bytes, with frames at the canvas' size (4 x 4: 64 bytes each) and larger.
    const ns::Data small =
        testimg::gifFrames(4, 4, {{0, 0, 1, 1, {1}}, {3, 3, 1, 1, {0}}, {1, 2, 1, 1, {1}}}, 5);
    const ns::Data large = kxtest::testData("gif_frames_larger_than_the_canvas.gif");  // 4 of 16 x 16
    const struct {
        const ns::Data& data;
        std::uint64_t bytes;
        std::size_t frames;
    } cases[] = {{small, 192, 3}, {small, 191, 0}, {large, 4096, 4}, {large, 4095, 0}};
    for (const auto& c : cases) {
        std::vector<ImageSource::Frame> frames;
        ns::Dictionary container;
        std::string error;
        EXPECT_EQ(codec::decodeGIF(c.data, frames, container, error,
                                   {kPixelBudget, kAnimationPixelBudget, c.bytes}),
                  c.frames > 0)
            << c.bytes << error;
        EXPECT_EQ(frames.size(), c.frames) << c.bytes;
        if (!c.frames) EXPECT_NE(error.find("pixel budget"), std::string::npos) << error;
    }
}

// Found by audit: 200,000 one-pixel frames in a 3.4-MB file took ten minutes and 1.1 GB under the
// sanitizers, each frame costing its record, colours and properties whatever its size. The first
// 5,000 frames are read and the rest left out.
TEST(ImgImageSource, RegressionAtMost5000GifFramesAreRead) {
    for (const std::size_t count : {std::size_t{4999}, std::size_t{5000}, std::size_t{5001}}) {
        const std::vector<testimg::GifFrame> frames(count, {0, 0, 1, 1, {1}});
        auto source = ImageSource::createWithData(testimg::gifFrames(1, 1, frames, 5));
        ASSERT_TRUE(source);
        ASSERT_EQ(source->count(), std::min<std::size_t>(count, 5000)) << count << ": " << source->error();
        auto last = source->createImageAtIndex(source->count() - 1);
        ASSERT_TRUE(last) << count;
        EXPECT_EQ(last->pixel(0, 0), blue) << count;
    }
}

// Each disposal, frames reaching past the canvas' edge, asked for in any order: restoring puts back
// only what the frame covered.
TEST(ImgImageSource, GifDisposalsInAnyOrder) {
    const std::vector<testimg::GifFrame> frames = {
        {0, 0, 3, 1, {0, 0, 0}, DISPOSE_DO_NOT}, {1, 0, 3, 1, {1, 1, 1}, DISPOSE_PREVIOUS},
        {2, 0, 1, 1, {1}, DISPOSE_BACKGROUND},   {0, 0, 1, 1, {1}, DISPOSE_PREVIOUS},
        {1, 0, 1, 1, {2}, DISPOSAL_UNSPECIFIED},
    };
    auto source = ImageSource::createWithData(testimg::gifFrames(3, 1, frames, 5));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 5u) << source->error();
    const std::vector<cg::RGBA8> expected[] = {
        {red, red, red}, {red, blue, blue}, {red, red, blue}, {blue, red, clear}, {red, red, clear}};
    for (std::size_t index : {4, 1, 3, 0, 2, 2, 4, 3}) {
        auto image = source->createImageAtIndex(index);
        ASSERT_TRUE(image) << index;
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image->pixel(x, 0), expected[index][x]) << index << " at " << x;
    }
}

// Found by audit: the frames' sum counted each at the canvas' size, but a frame larger than its
// canvas keeps its own rows: four 16 x 16 frames (1024 pixels kept) on a 2 x 2 canvas passed a total
// of 512. Each frame counts with the larger of the two.
TEST(ImgImageSource, RegressionGifFramesLargerThanTheirCanvasCountAtTheirOwnSize) {
    const ns::Data data = kxtest::testData("gif_frames_larger_than_the_canvas.gif");
    for (const auto& [total, decoded] : {std::pair{std::uint64_t{512}, false}, {std::uint64_t{1024}, true}}) {
        std::vector<ImageSource::Frame> frames;
        ns::Dictionary container;
        std::string error;
        EXPECT_EQ(codec::decodeGIF(data, frames, container, error, {256, total}), decoded) << total << error;
        EXPECT_EQ(frames.size(), decoded ? 4u : 0u) << total;
        if (!decoded) EXPECT_NE(error.find("pixel budget"), std::string::npos) << error;
    }
}

// Headers announcing more pixels than the budget are refused before anything is allocated; the
// regression inputs once read outside their buffer or allocated gigabytes.
TEST(ImgImageSource, RefusesImagesBeyondThePixelBudget) {
    const std::pair<const char*, const char*> files[] = {
        {"png_32768x32768_tiny.png", TypePNG},
        {"gif_4096x4096_20frames.gif", TypeGIF},
    };
    for (const auto& [file, type] : files) {
        auto source = ImageSource::createWithData(kxtest::testData(file));
        ASSERT_TRUE(source) << file;
        EXPECT_EQ(source->type(), type);
        EXPECT_EQ(source->count(), 0u) << file;
        EXPECT_NE(source->error().find("pixel budget"), std::string::npos) << file << ": " << source->error();
    }
    std::string why;
    const struct {
        std::uint64_t width, height;
        bool fits;
    } sizes[] = {{8192, 8192, true},           {8192, 8193, false}, {kPixelBudget, 1, true},
                 {kPixelBudget + 1, 1, false}, {1, 0, false},       {0, 1, false},
                 {1u << 31, 1u << 31, false}};
    for (const auto& s : sizes)
        EXPECT_EQ(withinPixelBudget(s.width, s.height, why), s.fits) << s.width << "x" << s.height;
}

TEST(ImgImageSource, ExifOffsetsBeyondTheBlockAreIgnored) {
    auto source = ImageSource::createWithData(kxtest::testData("jpeg_exif_ifd_wrap.jpg"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->count() == 0 || source->propertiesAtIndex(0)[PropertyOrientation].isNil());

    // "Exif\0\0", a little-endian TIFF header, then the first IFD's offset.
    auto exif = [](std::uint32_t ifd, std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> b{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(ifd >> (8 * i)));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    // One entry: tag 0x0112 (orientation), type short, count 1, value 6.
    const std::vector<std::uint8_t> entry{1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0};
    const struct {
        std::uint32_t ifd;
        int orientation;
    } cases[] = {{8, 6}, {0xFFFFFFFFu, 0}, {0xFFFFFFFEu, 0}, {0xFFFFFFF7u, 0}, {9, 0}};
    for (const auto& c : cases) {
        auto block = exif(c.ifd, entry);
        EXPECT_EQ(codec::exifOrientation(block.data(), block.size()), c.orientation) << std::hex << c.ifd;
    }
}

// libjpeg decodes a cut file to the end in gray and only warns; that is reported as an error.
TEST(ImgImageSource, ATruncatedJpegIsAnError) {
    std::vector<cg::RGBA8> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {static_cast<std::uint8_t>(i * 7), 90, static_cast<std::uint8_t>(i), 255};
    for (bool progressive : {false, true}) {
        ns::Data whole = testimg::jpeg(64, 64, pixels, progressive);
        ASSERT_EQ(ImageSource::createWithData(whole)->count(), 1u);
        ns::Data cut(whole.begin(), whole.begin() + whole.size() * 3 / 4);
        auto source = ImageSource::createWithData(cut);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 0u) << "progressive " << progressive;
        EXPECT_NE(source->error().find("Premature end"), std::string::npos) << source->error();
    }
}

namespace {

// Every frame of `source`, asked for in `order`, as its rows of pixels.
std::vector<std::vector<cg::RGBA8>> framesAsked(const ImageSource& source,
                                                const std::vector<std::size_t>& order) {
    std::vector<std::vector<cg::RGBA8>> frames(source.count());
    for (std::size_t index : order) {
        auto image = source.createImageAtIndex(index);
        if (!image) continue;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) frames[index].push_back(image->pixel(x, y));
    }
    return frames;
}

}  // namespace

// Found by audit: asking for a frame before the last one drawn replayed the animation from frame 0,
// so 400 frames asked last first drew 80,000 frames. The canvas is kept before every eighth frame:
// any frame asked for again, or one before it, draws at most eight frames, with the same pixels.
TEST(ImgImageSource, RegressionGifFramesAskedBackwardsStartFromARestorePoint) {
    // Frames of every disposal at places that move, some past the canvas' edges.
    std::vector<testimg::GifFrame> frames;
    for (int i = 0; i < 40; ++i) {
        const int left = i * 3 % 7, top = i * 5 % 6, width = 1 + i % 4, height = 1 + i * 7 % 5;
        std::vector<unsigned char> indices(static_cast<std::size_t>(width * height));
        for (std::size_t p = 0; p < indices.size(); ++p) indices[p] = static_cast<unsigned char>((i + p) % 3);
        frames.push_back({left, top, width, height, std::move(indices), i % 4});
    }
    const ns::Data data = testimg::gifFrames(6, 5, frames, 5);
    std::vector<std::size_t> inOrder(frames.size()), lastFirst, scattered;
    for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
    lastFirst.assign(inOrder.rbegin(), inOrder.rend());
    for (std::size_t i = 0; i < inOrder.size(); ++i) scattered.push_back(i * 17 % inOrder.size());
    auto source = [&] {
        auto s = ImageSource::createWithData(data);
        EXPECT_EQ(s->count(), frames.size()) << s->error();
        return s;
    };
    const auto expected = framesAsked(*source(), inOrder);
    ASSERT_EQ(expected.back().size(), 30u);
    EXPECT_EQ(framesAsked(*source(), scattered), expected);

    auto backwards = source();
    const std::uint64_t before = codec::gifFramesDrawn();
    ASSERT_TRUE(backwards->createImageAtIndex(39));
    EXPECT_EQ(codec::gifFramesDrawn() - before, 40u) << "the first time, every frame up to it";
    for (std::size_t index : lastFirst) {
        const std::uint64_t drawn = codec::gifFramesDrawn();
        auto image = backwards->createImageAtIndex(index);
        EXPECT_LE(codec::gifFramesDrawn() - drawn, 8u) << index;
        ASSERT_TRUE(image);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(image->pixel(x, y), expected[index][static_cast<std::size_t>(y * 6 + x)]) << index;
    }
    // From frame 0, frame 15 starts at the point before frame 8 and frame 39 at the one before frame 32.
    for (const auto& [index, drawn] :
         {std::pair<std::size_t, std::uint64_t>{15, 8}, {16, 1}, {39, 8}, {7, 8}}) {
        const std::uint64_t start = codec::gifFramesDrawn();
        ASSERT_TRUE(backwards->createImageAtIndex(index));
        EXPECT_EQ(codec::gifFramesDrawn() - start, drawn) << index;
    }
}

// Each restore point is kept once, however the frames are asked for. Here frame 10 keeps the point
// before frame 8; frame 5 starts again from the blank canvas; frame 20 starts from that point, drawing
// frame 8 anew, and keeps the one before frame 16, from which frame 17 starts. Each frame adds a pixel
// that stays, so a frame drawn from the wrong point misses some.
TEST(ImgImageSource, GifRestorePointsAreKeptOnceWhateverTheOrderAsked) {
    std::vector<testimg::GifFrame> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back({i % 8, i / 8, 1, 1, {static_cast<unsigned char>(i % 2)}, DISPOSE_DO_NOT});
    const ns::Data data = testimg::gifFrames(8, 3, frames, 5);
    std::vector<std::size_t> inOrder(frames.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
    const auto expected = framesAsked(*ImageSource::createWithData(data), inOrder);
    ASSERT_EQ(expected[23].size(), 24u);
    EXPECT_EQ(std::count(expected[17].begin(), expected[17].end(), clear), 6);
    const std::vector<std::size_t> order = {10, 5, 20, 17, 9, 23};
    const auto asked = framesAsked(*ImageSource::createWithData(data), order);
    for (std::size_t index : order) EXPECT_EQ(asked[index], expected[index]) << index;
}

// A restore point is one more canvas kept before every eighth frame, and counts in the decoded bytes:
// nine one-pixel frames on a 4 x 4 canvas cost ten canvases of 64 bytes.
TEST(ImgImageSource, GifRestorePointsCountInTheDecodedBytes) {
    for (const auto& [count, bytes, decoded] :
         {std::tuple{9, 640, true}, {9, 639, false}, {8, 512, true}, {8, 511, false}}) {
        const std::vector<testimg::GifFrame> frames(static_cast<std::size_t>(count), {1, 1, 1, 1, {1}});
        std::vector<ImageSource::Frame> decodedFrames;
        ns::Dictionary container;
        std::string error;
        EXPECT_EQ(codec::decodeGIF(testimg::gifFrames(4, 4, frames, 5), decodedFrames, container, error,
                                   {kPixelBudget, kAnimationPixelBudget, std::uint64_t(bytes)}),
                  decoded)
            << count << " frames in " << bytes << " bytes: " << error;
        if (!decoded) EXPECT_NE(error.find("pixel budget"), std::string::npos) << error;
    }
}

// A frame restored to what it covered saves and restores only the rows and columns on the canvas;
// these reach far below the bottom and start past the right edge (beyond the canvas' buffer).
TEST(ImgImageSource, GifRestoreToPreviousClipsToTheCanvas) {
    const std::vector<testimg::GifFrame> frames = {
        {0, 0, 3, 2, {0, 0, 0, 0, 0, 0}, DISPOSE_DO_NOT},
        {1, 1, 2, 9, std::vector<unsigned char>(18, 1), DISPOSE_PREVIOUS},
        {5, 0, 2, 2, {1, 1, 1, 1}, DISPOSE_PREVIOUS},
        {0, 1, 1, 1, {1}, DISPOSAL_UNSPECIFIED},
    };
    auto source = ImageSource::createWithData(testimg::gifFrames(3, 2, frames, 5));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 4u) << source->error();
    const std::vector<cg::RGBA8> expected[] = {
        {red, red, red, red, red, red},
        {red, red, red, red, blue, blue},
        {red, red, red, red, red, red},
        {red, red, red, blue, red, red},
    };
    for (std::size_t index : {3, 1, 2, 0, 3}) {
        auto image = source->createImageAtIndex(index);
        ASSERT_TRUE(image) << index;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(image->pixel(i % 3, i / 3), expected[index][i]) << index << " at " << i;
    }
}
