/*
 * Tests for the image encoder and its helpers: creation and quality defaults per format,
 * delay-to-fraction conversion, round trips through the decoder for PNG, JPEG, TIFF, BMP, JPEG
 * 2000 and ICO, upright copies for each orientation, pixel buffer layouts, and animated GIF and
 * PNG output with canvas size, delays and loop counts. Further tests cover frames read from files,
 * re-encoding a decoder's frames, and the choice between PNG and JPEG by alpha. Most tests build
 * tiny solid or two-pixel bitmaps, encode them, then decode the bytes or parse the PNG chunks to
 * check the result. The album tests spin the run loop because their completions arrive later, on
 * the main queue.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/image/QVImage.h"
#include "imaging/image/QVImageDecoder.h"
#include "imaging/image/QVImageEncoder.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/AssetsLibrary.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using fixtures::kBlue;
using fixtures::kClear;
using fixtures::kGreen;
using fixtures::kRed;
using fixtures::nearPixel;

// Wraps a solid w by h bitmap of colour c, the usual frame source in these tests.
std::shared_ptr<ui::Image> uiImage(int w, int h, cg::RGBA8 c) {
    return ui::Image::imageWithCGImage(fixtures::solid(w, h, c));
}

// A 2x1 bitmap: red on the left, blue on the right.
std::shared_ptr<cg::Image> twoPixels() {
    return cg::Image::fromRGBA(2, 1, {kRed, kBlue});
}

// Plain init() throws, and an unknown type, the out-of-range value 10 and WebP all yield no
// encoder. JPEG starts lossy at 0.9, PNG lossless at 1.0.
TEST(ImageEncoder, CreationByTypeAndQualityDefaults) {
    EXPECT_THROW(QVImageEncoder::init(), ns::Exception);
    // Capture starts before the failed creations so the message for value 10 can be found
    // afterwards.
    ns::LogCapture log(true);
    EXPECT_FALSE(QVImageEncoder::initWithType(QVImageFormatUnknown));
    EXPECT_FALSE(QVImageEncoder::initWithType(static_cast<QVImageFormat>(10)));
    EXPECT_TRUE(log.contains("Unsupported image type:10"));
    EXPECT_FALSE(QVImageEncoder::initWithType(QVImageFormatWebP));
    auto jpeg = QVImageEncoder::initWithType(QVImageFormatJPEG);
    EXPECT_DOUBLE_EQ(jpeg->quality(), 0.9);
    EXPECT_FALSE(jpeg->lossless());
    auto png = QVImageEncoder::initWithType(QVImageFormatPNG);
    EXPECT_DOUBLE_EQ(png->quality(), 1.0);
    EXPECT_TRUE(png->lossless());
    // setQuality clamps into 0 to 1: 1.5 reads back as 1.0 and -1 as 0.0.
    png->setQuality(1.5);
    EXPECT_DOUBLE_EQ(png->quality(), 1.0);
    png->setQuality(-1);
    EXPECT_DOUBLE_EQ(png->quality(), 0.0);
    EXPECT_FALSE(png->encode()) << "no entries";
}

// QVDelayToFraction writes its result through the two output arguments. The table expects a zero
// delay to become 1/255, the same as 1/255 s itself. It expects anything from 254.9 s up, 300
// included, to cap at 255/1, and 0.007 s to give 1/143, since 1/0.007 is about 142.9.
TEST(ImageEncoder, DelayFractions) {
    const struct {
        double seconds;
        std::uint16_t num, den;
    } cases[] = {{0.1, 1, 10},    {0.5, 1, 2},         {1, 1, 1},      {0, 1, 255},
                 {0.04, 1, 25},   {3, 3, 1},           {300, 255, 1},  {255, 255, 1},
                 {254.9, 255, 1}, {1.0 / 255, 1, 255}, {0.007, 1, 143}};
    // The seconds value is streamed into each failure so the failing case can be told apart.
    for (const auto& c : cases) {
        std::uint16_t num = 0, den = 0;
        QVDelayToFraction(c.seconds, num, den);
        EXPECT_EQ(num, c.num) << c.seconds;
        EXPECT_EQ(den, c.den) << c.seconds;
    }
}

// PNG must keep both pixels exactly. JPEG is given three 16x16 frames, but only the first, green,
// one comes back, within 4 per channel at the centre pixel.
TEST(ImageEncoder, PngAndJpegRoundTrips) {
    auto png = QVImageEncoder::encodeImage(ui::Image::imageWithCGImage(twoPixels()), QVImageFormatPNG, 1);
    ASSERT_TRUE(png);
    EXPECT_EQ(QVSniffImageType(*png), QVImageFormatPNG);
    auto decoded = QVImageDecoder::decoderWithData(png, 1)->frameAtIndex(0, false)->image->CGImage();
    EXPECT_EQ(decoded->pixel(0, 0), kRed);
    EXPECT_EQ(decoded->pixel(1, 0), kBlue);

    auto encoder = QVImageEncoder::initWithType(QVImageFormatJPEG);
    for (auto c : {kGreen, kRed, kBlue}) encoder->addImage(uiImage(16, 16, c), 0.1);
    auto jpeg = encoder->encode();
    ASSERT_TRUE(jpeg);
    auto decoder = QVImageDecoder::decoderWithData(jpeg, 1);
    ASSERT_EQ(decoder->frameCount(), 1u) << "JPEG keeps only the first image";
    EXPECT_TRUE(nearPixel(decoder->frameAtIndex(0, false)->image->CGImage()->pixel(8, 8), kGreen, 4));
    // The encoder keeps its entries after encode(), so this second encode reuses the same three
    // images at quality 0.1 and must come out smaller than the 0.9 default.
    encoder->setQuality(0.1);
    EXPECT_LT(encoder->encode()->size(), jpeg->size());
}

// TIFF is lossless, alpha included; BMP keeps the colours; either writes only the first entry.
TEST(ImageEncoder, TiffAndBmpRoundTrips) {
    // Alpha 128 tests that TIFF keeps partial transparency, and kClear tests full transparency.
    const cg::RGBA8 halfGreen{0, 255, 0, 128};
    const struct {
        QVImageFormat type;
        std::shared_ptr<cg::Image> image;
    } cases[] = {{QVImageFormatTIFF, cg::Image::fromRGBA(3, 1, {kRed, halfGreen, kClear})},
                 {QVImageFormatBMP, cg::Image::fromRGBA(3, 1, {kRed, kGreen, kBlue})}};
    for (const auto& c : cases) {
        auto encoder = QVImageEncoder::initWithType(c.type);
        ASSERT_TRUE(encoder);
        // Both formats start at quality 1.0, unlike JPEG's 0.9.
        EXPECT_DOUBLE_EQ(encoder->quality(), 1.0);
        encoder->addImage(ui::Image::imageWithCGImage(c.image), 0.1);
        // This second, 1x1 entry must be dropped: the decoder sees one frame, and it is still 3
        // pixels wide.
        encoder->addImage(uiImage(1, 1, kBlue), 0.1);
        auto data = encoder->encode();
        ASSERT_TRUE(data) << c.type;
        EXPECT_EQ(QVSniffImageType(*data), c.type);
        auto decoder = QVImageDecoder::decoderWithData(data, 1);
        ASSERT_EQ(decoder->frameCount(), 1u) << c.type;
        auto decoded = decoder->frameAtIndex(0, false)->image->CGImage();
        ASSERT_EQ(decoded->width(), 3);
        // Every pixel must match its source within 1 per channel.
        for (int x = 0; x < 3; ++x)
            EXPECT_TRUE(nearPixel(decoded->pixel(x, 0), c.image->pixel(x, 0), 1)) << c.type << " pixel " << x;
    }
}

// JPEG 2000 and ICO have writers (JPEG 2000 lossless at quality 1, lossy below); ICNS has none and
// says so in the log.
TEST(ImageEncoder, Jpeg2000AndIcoRoundTripsIcnsIsRefused) {
    // At quality 1.0 both formats must return the three pixels exactly.
    auto image = cg::Image::fromRGBA(3, 1, {kRed, kGreen, kBlue});
    for (QVImageFormat type : {QVImageFormatJPEG2000, QVImageFormatICO}) {
        auto data = QVImageEncoder::encodeImage(ui::Image::imageWithCGImage(image), type, 1.0);
        ASSERT_TRUE(data) << type;
        EXPECT_EQ(QVSniffImageType(*data), type);
        auto decoder = QVImageDecoder::decoderWithData(data, 1);
        ASSERT_TRUE(decoder) << type;
        auto decoded = decoder->frameAtIndex(0, false)->image->CGImage();
        ASSERT_EQ(decoded->width(), 3);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded->pixel(x, 0), image->pixel(x, 0)) << type << " pixel " << x;
    }
    // Left at its 0.9 default, JPEG 2000 is lossy. A 64x64 green square must still decode within 8
    // per channel at (10, 10).
    auto jpeg2000 = QVImageEncoder::initWithType(QVImageFormatJPEG2000);
    EXPECT_DOUBLE_EQ(jpeg2000->quality(), 0.9);
    jpeg2000->addImage(uiImage(64, 64, kGreen), 0);
    auto lossy = jpeg2000->encode();
    ASSERT_TRUE(lossy);
    auto decoder = QVImageDecoder::decoderWithData(lossy, 1);
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(nearPixel(decoder->frameAtIndex(0, false)->image->CGImage()->pixel(10, 10), kGreen, 8));

    // Capture starts before the ICNS encoder is made. Creating it succeeds, but encode() fails and
    // only the log says why.
    ns::LogCapture log(true);
    auto icns = QVImageEncoder::initWithType(QVImageFormatICNS);
    ASSERT_TRUE(icns);
    icns->addImage(uiImage(2, 2, kRed), 0);
    EXPECT_FALSE(icns->encode());
    EXPECT_TRUE(log.contains("no ICNS encoder"));
}

// Each row gives the upright copy's size, its top-left pixel and its bottom-right pixel. For
// example, Right turns the red-blue 2x1 bitmap into a 1x2 column with red on top.
TEST(ImageEncoder, UprightCopyTurnsEveryOrientation) {
    // The 2x1 bitmap (red, blue) shown in each orientation, read top-left first.
    const struct {
        ui::ImageOrientation orientation;
        int width, height;
        cg::RGBA8 first, second;
    } cases[] = {
        {ui::ImageOrientation::Up, 2, 1, kRed, kBlue},
        {ui::ImageOrientation::Down, 2, 1, kBlue, kRed},
        {ui::ImageOrientation::UpMirrored, 2, 1, kBlue, kRed},
        {ui::ImageOrientation::DownMirrored, 2, 1, kRed, kBlue},
        {ui::ImageOrientation::Left, 1, 2, kBlue, kRed},
        {ui::ImageOrientation::Right, 1, 2, kRed, kBlue},
        {ui::ImageOrientation::LeftMirrored, 1, 2, kRed, kBlue},
        {ui::ImageOrientation::RightMirrored, 1, 2, kBlue, kRed},
    };
    for (const auto& c : cases) {
        // A fresh bitmap for each case keeps one orientation's copy from affecting the next.
        auto upright = QVUprightImageCopy(twoPixels(), c.orientation, 0x2002);
        ASSERT_TRUE(upright) << int(c.orientation);
        ASSERT_EQ(upright->width(), c.width) << int(c.orientation);
        ASSERT_EQ(upright->height(), c.height) << int(c.orientation);
        EXPECT_EQ(upright->pixel(0, 0), c.first) << int(c.orientation);
        // This is the last pixel: (1, 0) for the 2x1 results and (0, 1) for the 1x2 ones.
        EXPECT_EQ(upright->pixel(c.width - 1, c.height - 1), c.second) << int(c.orientation);
    }
}

// One pixel (200, 100, 50, alpha 128). Straight output keeps red 200 in byte 0 and alpha 128 in
// byte 3.
TEST(ImageEncoder, PixelBufferLayouts) {
    auto half = cg::Image::fromRGBA(1, 1, {{200, 100, 50, 128}});
    auto straight = QVImageToPixelBuffer(half, 3);  // RGBA, straight
    ASSERT_TRUE(straight);
    EXPECT_NEAR(straight->data[0], 200, 2);
    EXPECT_NEAR(straight->data[3], 128, 1);
    // Premultiplied red is 200 × 128 / 255 ≈ 100.4, so byte 1 should read about 100.
    auto premultiplied = QVImageToPixelBuffer(half, 2);  // ARGB, premultiplied
    ASSERT_TRUE(premultiplied);
    EXPECT_NEAR(premultiplied->data[1], 100, 2);
    // Kinds 0 and 7 are refused, while 1 to 6 must work with the default, 32-bit little and 32-bit
    // big byte orders. A 16-bit byte order fails even with the valid kind 2.
    EXPECT_FALSE(QVImageToPixelBuffer(half, 0));
    EXPECT_FALSE(QVImageToPixelBuffer(half, 7));
    for (std::uint32_t kind = 1; kind <= 6; ++kind)
        for (std::uint32_t order :
             {cg::BitmapByteOrderDefault, cg::BitmapByteOrder32Little, cg::BitmapByteOrder32Big})
            EXPECT_TRUE(QVImageToPixelBuffer(half, kind | order)) << kind << " " << order;
    EXPECT_FALSE(QVImageToPixelBuffer(half, 2 | cg::BitmapByteOrder16Little));
}

// Empty bytes are no frame: alone they encode to nothing, and beside a frame they leave it a still
// (a GIF frame without delay, a plain PNG rather than an animation).
TEST(ImageEncoder, EmptyBytesAreNoFrame) {
    // For both formats, an encoder holding only empty bytes produces nothing. Once a real 4x4
    // frame is added, the output has one frame with zero duration, so the empty entry never
    // counted as a frame.
    for (QVImageFormat type : {QVImageFormatGIF, QVImageFormatPNG}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto encoder = QVImageEncoder::initWithType(type);
        encoder->addImageWithData({}, 0.1);
        EXPECT_FALSE(encoder->encode());
        encoder->addImage(uiImage(4, 4, kRed), 0.1);
        auto data = encoder->encode();
        ASSERT_TRUE(data);
        auto decoder = QVImageDecoder::decoderWithData(*data, 1);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->frameCount(), 1u);
        EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(0), 0);
    }
}

// A GIF of one frame is a still: it carries no delay.
TEST(ImageEncoder, AOneFrameGifKeepsNoDelay) {
    // The 0.5 s delay given here must read back as 0, because a single-frame GIF is written as a
    // still.
    auto encoder = QVImageEncoder::initWithType(QVImageFormatGIF);
    encoder->addImage(uiImage(4, 4, kRed), 0.5);
    auto gif = encoder->encode();
    ASSERT_TRUE(gif);
    auto decoder = QVImageDecoder::decoderWithData(*gif, 1);
    ASSERT_EQ(decoder->frameCount(), 1u);
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(0), 0);
}

// A turned still is encoded upright, in every format that takes one frame.
TEST(ImageEncoder, ATurnedStillIsEncodedUpright) {
    // The 2x1 bitmap tagged Right shows as 1 wide and 2 tall. Decoding each format at that size
    // shows the pixels themselves were turned.
    auto turned = ui::Image::imageWithCGImage(twoPixels(), 1, ui::ImageOrientation::Right);
    for (QVImageFormat type : {QVImageFormatPNG, QVImageFormatGIF, QVImageFormatBMP}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto data = QVImageEncoder::encodeImage(turned, type, 1);
        ASSERT_TRUE(data);
        auto frame = QVImageDecoder::decoderWithData(*data, 1)->frameAtIndex(0, true);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->image->CGImage()->width(), 1u);
        EXPECT_EQ(frame->image->CGImage()->height(), 2u);
    }
}

// The canvas is as wide as the widest frame and as tall as the tallest; a first frame short of it in
// either direction is put on a canvas of full size.
TEST(ImageEncoder, TheFirstFrameIsPutOnTheWholeCanvas) {
    // The first frame is narrower (10x20), shorter (20x10) or both (10x10) than the 20x20 second
    // frame. The APNG header must read 20x20 every time.
    const struct { int firstW, firstH; } cases[] = {{10, 20}, {20, 10}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstW) + "x" + std::to_string(c.firstH));
        auto encoder = QVImageEncoder::initWithType(QVImageFormatPNG);
        encoder->addImage(uiImage(c.firstW, c.firstH, kRed), 0.1);
        encoder->addImage(uiImage(20, 20, kBlue), 0.1);
        auto apng = encoder->encode();
        ASSERT_TRUE(apng);
        auto info = QVParsePNGChunks(apng->data(), apng->size());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->header.width, 20u);
        EXPECT_EQ(info->header.height, 20u);
    }
}

// Loop count 2 and three delays. The middle frame comes from PNG bytes rather than an image
// object, and the negative delay on the last frame must read back as 0.
TEST(ImageEncoder, GifKeepsEveryFrameDelayAndLoop) {
    auto encoder = QVImageEncoder::initWithType(QVImageFormatGIF);
    encoder->setLoopCount(2);
    encoder->addImage(uiImage(4, 4, kRed), 0.2);
    encoder->addImageWithData(fixtures::png(fixtures::solid(4, 4, kGreen)), 0.5);
    encoder->addImage(uiImage(4, 4, kBlue), -1);
    auto gif = encoder->encode();
    ASSERT_TRUE(gif);
    auto decoder = QVImageDecoder::decoderWithData(gif, 1);
    ASSERT_EQ(decoder->frameCount(), 3u);
    EXPECT_EQ(decoder->loopCount(), 2u);
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(0), 0.2);
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(1), 0.5);
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(2), 0);
    // Pixel (2, 2) of the decoded middle frame must be the green from the PNG bytes.
    EXPECT_EQ(decoder->frameAtIndex(1, true)->image->CGImage()->pixel(2, 2), kGreen);
}

// A 10x10 red frame is followed by a 20x20 blue one, so the canvas is 20 wide and the first frame,
// also the default image, is padded to 20. The delays follow the DelayFractions table: 0.04 s
// becomes 1/25 and 3 s becomes 3/1.
TEST(ImageEncoder, AnimatedPngOnTheLargestCanvas) {
    auto encoder = QVImageEncoder::initWithType(QVImageFormatPNG);
    encoder->setLoopCount(4);
    encoder->addImage(uiImage(10, 10, kRed), 0.04);
    encoder->addImage(uiImage(20, 20, kBlue), 3);
    auto apng = encoder->encode();
    ASSERT_TRUE(apng);
    auto info = QVParsePNGChunks(apng->data(), apng->size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->header.width, 20u);
    ASSERT_EQ(info->frames.size(), 2u);
    EXPECT_TRUE(info->firstFrameIsDefaultImage);
    EXPECT_EQ(info->frames[0].width, 20u);
    EXPECT_EQ(info->frames[0].delayNum, 1);
    EXPECT_EQ(info->frames[0].delayDen, 25);
    EXPECT_EQ(info->frames[1].delayNum, 3);
    EXPECT_EQ(info->frames[1].delayDen, 1);
    EXPECT_EQ(info->frames[1].disposeOp, 1);
    auto decoder = QVImageDecoder::decoderWithData(apng, 1);
    ASSERT_EQ(decoder->frameCount(), 2u);
    EXPECT_EQ(decoder->loopCount(), 4u);
    auto first = decoder->frameAtIndex(0, true)->image->CGImage();
    // Pixel (15, 15) falls outside the 10x10 red area, so the padded canvas must be transparent
    // there.
    EXPECT_EQ(first->pixel(0, 0), kRed) << "the first frame sits at the top left";
    EXPECT_EQ(first->pixel(15, 15), kClear);
    EXPECT_EQ(decoder->frameAtIndex(1, true)->image->CGImage()->pixel(15, 15), kBlue);
}

// The same PNG file added twice makes a two-frame APNG. encodeToFile() writes GIF bytes that are
// sniffed back from disk.
TEST(ImageEncoder, FramesFromFilesAreReadAndAMissingFileFailsTheAnimation) {
    const std::string path = ns::TemporaryDirectory() + "frame.png";
    ASSERT_TRUE(ns::writeToFile(fixtures::png(fixtures::solid(3, 3, kGreen)), path, true));
    auto encoder = QVImageEncoder::initWithType(QVImageFormatPNG);
    encoder->addImageWithFile(path, 0.1);
    encoder->addImageWithFile(path, 0.1);
    auto apng = encoder->encode();
    ASSERT_TRUE(apng);
    EXPECT_EQ(QVImageDecoder::decoderWithData(apng, 1)->frameCount(), 2u);
    // Entries persist across encode(), so this missing file is a third entry after the two good
    // ones, and the whole encode must fail.
    encoder->addImageWithFile(ns::TemporaryDirectory() + "missing.png", 0.1);
    EXPECT_FALSE(encoder->encode()) << "no shorter animation";
    const std::string out = ns::TemporaryDirectory() + "out.gif";
    auto gif = QVImageEncoder::initWithType(QVImageFormatGIF);
    gif->addImageWithFile(path, 0.1);
    ASSERT_TRUE(gif->encodeToFile(out));
    EXPECT_EQ(QVSniffImageType(*ns::dataWithContentsOfFile(out)), QVImageFormatGIF);
}

// The source is a two-frame GIF with delays 0.3 and 0.6. Re-encoding it as PNG must keep both
// frames, the second frame's 0.6 s delay and its blue pixels.
TEST(ImageEncoder, ReencodesADecodersFrames) {
    auto decoder = QVImageDecoder::decoderWithData(
        *img::codec::encodeGIF({{fixtures::solid(4, 4, kRed), 0.3}, {fixtures::solid(4, 4, kBlue), 0.6}}, 0),
        1);
    auto apng = QVImageEncoder::encodeImageWithDecoder(decoder, QVImageFormatPNG, 1);
    ASSERT_TRUE(apng);
    auto again = QVImageDecoder::decoderWithData(apng, 1);
    ASSERT_EQ(again->frameCount(), 2u);
    EXPECT_DOUBLE_EQ(again->frameDurationAtIndex(1), 0.6);
    EXPECT_EQ(again->frameAtIndex(1, true)->image->CGImage()->pixel(0, 0), kBlue);
    // A null decoder yields no data rather than a crash.
    EXPECT_FALSE(QVImageEncoder::encodeImageWithDecoder(nullptr, QVImageFormatPNG, 1));
}

// Pictures with alpha are stored as PNG, those without as JPEG.
TEST(ImageEncoder, DataRepresentationByAlpha) {
    using cg::AlphaInfo;
    // greyOfKind builds a grey bitmap with the given alpha info and bits per pixel. Kinds that
    // store real alpha are expected as PNG, and None and the NoneSkip kinds as JPEG.
    const struct {
        AlphaInfo kind;
        int bitsPerPixel;
        QVImageFormat stored;
    } cases[] = {{AlphaInfo::None, 24, QVImageFormatJPEG},
                 {AlphaInfo::PremultipliedLast, 32, QVImageFormatPNG},
                 {AlphaInfo::First, 32, QVImageFormatPNG},
                 {AlphaInfo::NoneSkipLast, 32, QVImageFormatJPEG},
                 {AlphaInfo::NoneSkipFirst, 32, QVImageFormatJPEG}};
    for (const auto& c : cases) {
        auto image = ui::Image::imageWithCGImage(fixtures::greyOfKind(c.kind, c.bitsPerPixel));
        ASSERT_TRUE(image) << static_cast<int>(c.kind);
        auto data = UIImage_QVImageCoder::QV_imageDataRepresentation(image);
        ASSERT_TRUE(data) << static_cast<int>(c.kind);
        EXPECT_EQ(QVSniffImageType(*data), c.stored) << static_cast<int>(c.kind);
    }
    // A 2x2 bitmap made directly from sixteen 0x80 bytes with an explicit format is expected as
    // JPEG. The solid red fixture is expected as PNG.
    auto opaque = ui::Image::imageWithCGImage(
        cg::Image::create(2, 2, 8, cg::ImageFormat{8, 32, 0x2006, cg::ColorModel::RGB}, ns::Data(16, 0x80)));
    EXPECT_EQ(QVSniffImageType(*UIImage_QVImageCoder::QV_imageDataRepresentation(opaque)), QVImageFormatJPEG);
    EXPECT_EQ(QVSniffImageType(*UIImage_QVImageCoder::QV_imageDataRepresentation(uiImage(2, 2, kRed))),
              QVImageFormatPNG);
}

}  // namespace

namespace {

// A two-frame GIF is saved as a QVImage. The completion must run on the main queue without error,
// and it must give a URL tagged ext=GIF whose file holds the original GIF bytes, not a re-encoded
// copy.
TEST(PhotoAlbum, SavesTheStoredBytesAndAnswersOnTheMainThread) {
    const ns::Data gif =
        *img::codec::encodeGIF({{fixtures::solid(2, 2, kRed), 0.1}, {fixtures::solid(2, 2, kBlue), 0.1}}, 0);
    auto image = QVImage::imageWithData(gif, 1);
    std::optional<std::string> url;
    bool onMain = false, answered = false;
    image->saveToAlbumWithCompletionBlock(
        [&](std::optional<std::string> assetURL, std::optional<ns::Error> error) {
            url = assetURL;
            onMain = dispatch::Queue::current()->isMain();
            answered = !error;
        });
    // The completion arrives later, so the run loop is spun until the URL is set or the
    // testkit::kWait limit passes.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return url.has_value(); }, testkit::kWait));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(answered);
    EXPECT_NE(url->find("ext=GIF"), std::string::npos) << *url;
    auto path = img::AssetsLibrary::pathForAssetURL(*url);
    ASSERT_TRUE(path);
    EXPECT_EQ(*ns::dataWithContentsOfFile(*path), gif) << "the bytes unchanged";

    // Bytes that are not an image must fail with AssetsLibraryWriteDataEncodingError, again
    // delivered through the run loop.
    std::optional<ns::Error> failure;
    UIImage_QVImageCoder::QV_saveDataToAlbum(ns::dataFromString("not an image"),
                                             [&](auto, std::optional<ns::Error> error) { failure = error; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return failure.has_value(); }, testkit::kWait));
    EXPECT_EQ(failure->code, img::AssetsLibraryWriteDataEncodingError);
    // An asset id that climbs directories with ../ must not resolve to a path.
    EXPECT_FALSE(img::AssetsLibrary::pathForAssetURL("assets-library://asset/asset.JPG?id=../../x&ext=JPG"));
}

}  // namespace
