/*
 * Tests for the image decoding layer: format sniffing from leading bytes, copies prepared for
 * display, and the incremental decoder that takes growing data through updateData and then serves
 * frames, sizes, durations and properties. Each test builds its input with the fixtures helpers or
 * loads a stored test file, then checks the decoder's answers against known colours with a small
 * tolerance. Animated PNG tests check the decoder's compositing: dispose and blend ops,
 * restore-to-previous and clearing must give the same canvas whether frames are asked in order,
 * backwards or by jumps. Other tests check refusals of oversized or malformed input, and that a
 * refused update leaves the decoder unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/image/QVImageDecoder.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/ImageSource.h"
#include "platform/storage/Sandbox.h"
#include "testkit/TestData.h"
#include "testkit/TestDevice.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using fixtures::ApngFrame;

using fixtures::kBlue;
using fixtures::kClear;
using fixtures::kGreen;
using fixtures::kRed;
// White at half opacity, used by the frame drawn with source blending, whose composite must show
// this value itself rather than a mix with the red under it.
const cg::RGBA8 kHalfWhite{255, 255, 255, 128};

// Pads the given signature bytes with zeros to 16 bytes, the length sniffing needs. The last
// sniffing case shows that 15 bytes are refused even with a full PNG signature: 8 signature bytes
// plus 7 zeros.
ns::Data withHead(std::initializer_list<std::uint8_t> head) {
    ns::Data d(head);
    d.resize(16, 0);
    return d;
}

// Compares colours channel by channel with a tolerance of 2, so small rounding in conversion does
// not fail a test: 126 and 130 both pass against 128, 131 does not.
void expectNear(cg::RGBA8 actual, cg::RGBA8 expected, const std::string& where) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    EXPECT_TRUE(near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b) &&
                near(actual.a, expected.a))
        << where << ": got " << int(actual.r) << "," << int(actual.g) << "," << int(actual.b) << ","
        << int(actual.a);
}

// Each case feeds one byte signature and names the format it must sniff to. Near misses must sniff
// as Unknown: RIFF followed by WAVE, the third JPEG byte changed, the last byte of the 9-byte JPEG
// 2000 box changed, and a PNG signature in only 15 bytes.
TEST(ImageType, SniffsEverySignature) {
    const struct {
        ns::Data data;
        QVImageFormat type;
    } cases[] = {
        {withHead({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), QVImageFormatPNG},
        {withHead({'i', 'c', 'n', 's'}), QVImageFormatICNS},
        {withHead({'G', 'I', 'F', '8', '9', 'a'}), QVImageFormatGIF},
        {withHead({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), QVImageFormatWebP},
        {withHead({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), QVImageFormatUnknown},
        {withHead({0, 0, 1, 0}), QVImageFormatICO},
        {withHead({0, 0, 2, 0}), QVImageFormatICO},
        {withHead({0x49, 0x49, 0x2A, 0}), QVImageFormatTIFF},
        {withHead({0x4D, 0x4D, 0, 0x2A}), QVImageFormatTIFF},
        {withHead({'B', 'A'}), QVImageFormatBMP},
        {withHead({'B', 'M'}), QVImageFormatBMP},
        {withHead({'C', 'I'}), QVImageFormatBMP},
        {withHead({'C', 'P'}), QVImageFormatBMP},
        {withHead({'I', 'C'}), QVImageFormatBMP},
        {withHead({'P', 'I'}), QVImageFormatBMP},
        {withHead({0xFF, 0x4F}), QVImageFormatJPEG2000},
        {withHead({0xFF, 0xD8, 0xFF}), QVImageFormatJPEG},
        {withHead({0xFF, 0xD8, 0xFE}), QVImageFormatUnknown},
        {withHead({0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D}), QVImageFormatJPEG2000},
        {withHead({0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0A}), QVImageFormatUnknown},
        {ns::Data{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0, 0}, QVImageFormatUnknown},
    };
    // The failure message prints the first two bytes, which is enough to tell the cases apart when
    // one fails.
    for (const auto& c : cases)
        EXPECT_EQ(QVSniffImageType(c.data), c.type) << int(c.data[0]) << "," << int(c.data[1]);
    // A format with a known UTI maps to it. WebP maps to an empty string, and no WebP decoder is
    // reported, which matches the WebP test at the end of the file.
    EXPECT_EQ(QVUTIForImageType(QVImageFormatPNG), "public.png");
    EXPECT_EQ(QVUTIForImageType(QVImageFormatWebP), "");
    EXPECT_FALSE(QVWebPDecoderPresent());
}

// A copy for display is premultiplied with alpha first when the picture has alpha, and skips the
// alpha byte when it has none; a plain copy keeps the layout as it is.
TEST(ImageCoder, CopiesForDisplayKeepAlphaOnlyWhereThePictureHasIt) {
    using cg::AlphaInfo;
    // Each case gives the source layout, its bits per pixel and the alpha layout a display copy
    // must end up with.
    const struct {
        AlphaInfo kind;
        int bitsPerPixel;
        AlphaInfo copied;
    } cases[] = {{AlphaInfo::None, 24, AlphaInfo::NoneSkipFirst},
                 {AlphaInfo::PremultipliedLast, 32, AlphaInfo::PremultipliedFirst},
                 {AlphaInfo::Last, 32, AlphaInfo::PremultipliedFirst},
                 {AlphaInfo::First, 32, AlphaInfo::PremultipliedFirst},
                 {AlphaInfo::NoneSkipLast, 32, AlphaInfo::NoneSkipFirst},
                 {AlphaInfo::NoneSkipFirst, 32, AlphaInfo::NoneSkipFirst}};
    for (const auto& c : cases) {
        // A 24-bit source has 3 bytes per pixel, so its 2x2 picture has rows of 6 bytes and a
        // 12-byte buffer of 0x80. A 32-bit one has rows of 8 bytes and a 16-byte buffer.
        const int bytes = c.bitsPerPixel / 8;
        const cg::ImageFormat format{8, c.bitsPerPixel, static_cast<std::uint32_t>(c.kind),
                                     cg::ColorModel::RGB};
        auto image = cg::Image::create(2, 2, 2 * bytes, format, std::vector<std::uint8_t>(4 * bytes, 0x80));
        ASSERT_TRUE(image) << static_cast<int>(c.kind);
        // With true the copy is converted for display. The cases show layouts with alpha ending as
        // PremultipliedFirst and layouts without alpha as NoneSkipFirst.
        auto copy = QVCopyImageForDisplay(image, true);
        ASSERT_TRUE(copy) << static_cast<int>(c.kind);
        EXPECT_EQ(copy->alphaInfo(), c.copied) << static_cast<int>(c.kind);
        // With false the copy must keep the source's bitmap info exactly, alpha layout and byte
        // order included.
        auto plain = QVCopyImageForDisplay(image, false);
        ASSERT_TRUE(plain) << static_cast<int>(c.kind);
        EXPECT_EQ(plain->bitmapInfo(), image->bitmapInfo()) << static_cast<int>(c.kind);
    }
    // A null image gives an empty result, not a crash.
    EXPECT_FALSE(QVCopyImageForDisplay(nullptr, true));
}

// The mark of an image decoded for display: set on the decoded copy (which keeps scale and
// orientation), never on the original; an animation of two or more pictures counts as decoded.
TEST(ImageCoder, DecodedForDisplayMarks) {
    using namespace UIImage_QVImageCoder;
    // Scale 2 and orientation Right are set so the test can check that decoding carries both over
    // to the copy.
    auto plain = ui::Image::imageWithCGImage(fixtures::solid(2, 2, kRed), 2, ui::ImageOrientation::Right);
    // Decoding makes a new image object; the pixel check shows the colour survives the conversion.
    auto decoded = QV_imageByDecoded(plain);
    ASSERT_TRUE(decoded);
    EXPECT_NE(decoded, plain);
    EXPECT_EQ(decoded->scale(), 2);
    EXPECT_EQ(decoded->imageOrientation(), ui::ImageOrientation::Right);
    expectNear(decoded->CGImage()->pixel(1, 1), kRed, "decoded copy");
    // Asking again for an image that is already marked returns the same object, so repeated calls
    // do no extra work.
    EXPECT_EQ(QV_imageByDecoded(decoded), decoded) << "decoded once";
    EXPECT_FALSE(QV_imageByDecoded(nullptr));
    // The mark is read from each case: only the decoded copy and a multi-picture animation count,
    // while null, the original and a one-picture animation do not.
    const struct {
        const char* name;
        std::shared_ptr<ui::Image> image;
        bool marked;
    } cases[] = {
        {"none", nullptr, false},
        {"original", plain, false},
        {"decoded", decoded, true},
        {"animation of one",
         ui::Image::animatedImageWithImages({ui::Image::imageWithCGImage(fixtures::solid(1, 1, kRed))}, 1),
         false},
        {"animation of two",
         ui::Image::animatedImageWithImages({ui::Image::imageWithCGImage(fixtures::solid(1, 1, kRed)),
                                             ui::Image::imageWithCGImage(fixtures::solid(1, 1, kBlue))},
                                            1),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(QV_isDecodedForDisplay(c.image), c.marked) << c.name;
}

// The format is sniffed only once more than 16 bytes have arrived: a 16-byte prefix leaves it
// Unknown with no frames, and 17 bytes fix it as PNG.
TEST(ImageDecoder, FormatIsFixedByTheFirstUpdateLongerThan16Bytes) {
    const ns::Data png = fixtures::png(fixtures::solid(3, 2, kRed));
    QVImageDecoder decoder(2);
    EXPECT_TRUE(decoder.updateData(ns::Data(png.begin(), png.begin() + 16), false));
    EXPECT_EQ(decoder.type(), QVImageFormatUnknown);
    EXPECT_EQ(decoder.frameCount(), 0u);
    EXPECT_TRUE(decoder.updateData(ns::Data(png.begin(), png.begin() + 17), false));
    EXPECT_EQ(decoder.type(), QVImageFormatPNG);
    // Once data has been taken, a shorter buffer is refused.
    EXPECT_FALSE(decoder.updateData(ns::Data(png.begin(), png.begin() + 10), false)) << "shorter data";
    ns::Data changed = png;
    changed[0] = 'G', changed[1] = 'I', changed[2] = 'F', changed[3] = '8';
    // The first four bytes are rewritten so the same data now sniffs as a different format, and
    // that update is refused.
    EXPECT_FALSE(decoder.updateData(changed, false)) << "format changed";
    // The final update gives the one 3x2 frame. A further update after finalising is refused.
    EXPECT_TRUE(decoder.updateData(png, true));
    EXPECT_EQ(decoder.frameCount(), 1u);
    EXPECT_EQ(decoder.width(), 3u);
    EXPECT_EQ(decoder.height(), 2u);
    EXPECT_FALSE(decoder.updateData(png, true)) << "already final";
    // The frame takes the decoder's scale of 2 and is marked decoded because it was asked for
    // display. Index 1 is past the single frame and gives no frame.
    auto frame = decoder.frameAtIndex(0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image->scale(), 2);
    EXPECT_TRUE(UIImage_QVImageCoder::QV_isDecodedForDisplay(frame->image));
    expectNear(frame->image->CGImage()->pixel(2, 1), kRed, "pixel");
    EXPECT_FALSE(decoder.frameAtIndex(1, true));
}

// An update refused because its format differs, though it is marked final, must not finalise the
// decoder or replace its data.
TEST(ImageDecoder, ARefusedUpdateLeavesTheDecoderAsItWas) {
    const ns::Data png = fixtures::png(fixtures::solid(3, 2, kRed));
    ns::Data changed = png;
    changed[0] = 'G', changed[1] = 'I', changed[2] = 'F', changed[3] = '8';
    QVImageDecoder decoder(1);
    ASSERT_TRUE(decoder.updateData(png, false));
    EXPECT_FALSE(decoder.updateData(changed, true)) << "format changed";
    EXPECT_FALSE(decoder.isFinalized());
    EXPECT_EQ(decoder.data(), png) << "the frames still describe the data held";
    // Because the refused call changed nothing, the decoder still accepts its own data as final
    // and decodes the red picture.
    EXPECT_TRUE(decoder.updateData(png, true)) << "the decoder still takes the rest of its own data";
    auto frame = decoder.frameAtIndex(0, true);
    ASSERT_TRUE(frame);
    expectNear(frame->image->CGImage()->pixel(2, 1), kRed, "pixel");
}

// Scales of 0 and -2 become 1, while 0.5 and 3 are kept. Both the decoder and the frame images it
// makes must report the kept value.
TEST(ImageDecoder, AScaleOfZeroOrLessIsOne) {
    const struct { double given, kept; } cases[] = {{0, 1}, {-2, 1}, {0.5, 0.5}, {3, 3}};
    for (const auto& c : cases) {
        QVImageDecoder decoder(c.given);
        EXPECT_DOUBLE_EQ(decoder.scale(), c.kept) << c.given;
        ASSERT_TRUE(decoder.updateData(fixtures::png(fixtures::solid(2, 2, kRed)), true));
        EXPECT_DOUBLE_EQ(decoder.frameAtIndex(0, false)->image->scale(), c.kept) << c.given;
    }
}

// Returns the first n bytes of data; callers pass n no larger than the data's size.
ns::Data prefix(const ns::Data& data, std::size_t n) {
    return ns::Data(data.begin(), data.begin() + n);
}

// A 32x64 noise PNG is fed first as 50 bytes, then half, then whole, to check the rows that can be
// shown at each step.
TEST(ImageDecoder, PngFedInPiecesShowsTheRowsReceived) {
    const ns::Data png = fixtures::png(fixtures::noise(32, 64));
    QVImageDecoder decoder(1);
    // 50 bytes cover the 8-byte signature and the 25-byte header chunk. That is enough for one
    // frame of the right width, but a frame with no pixels yet, so its first pixel is fully
    // transparent.
    ASSERT_TRUE(decoder.updateData(prefix(png, 50), false));
    EXPECT_EQ(decoder.frameCount(), 1u) << "the header is enough for a first, empty picture";
    EXPECT_EQ(decoder.width(), 32u);
    EXPECT_EQ(decoder.frameAtIndex(0, true)->image->CGImage()->pixel(0, 0).a, 0);
    EXPECT_EQ(decoder.imageProperties(), ns::Dictionary{})
        << "a picture still arriving has no properties yet";
    // With half the bytes, the top row matches the source noise while the bottom row, at y 63, is
    // still transparent. There is still no second frame.
    ASSERT_TRUE(decoder.updateData(prefix(png, png.size() / 2), false));
    auto half = decoder.frameAtIndex(0, true)->image->CGImage();
    EXPECT_EQ(half->pixel(5, 0), fixtures::noise(32, 64)->pixel(5, 0)) << "first rows decoded";
    EXPECT_EQ(half->pixel(5, 63).a, 0) << "last rows not yet";
    EXPECT_FALSE(decoder.frameAtIndex(1, true));
    ASSERT_TRUE(decoder.updateData(png, true));
    EXPECT_EQ(decoder.frameAtIndex(0, true)->image->CGImage()->pixel(5, 63),
              fixtures::noise(32, 64)->pixel(5, 63));
}

// A progressive JPEG of 64x64 noise is fed at 20 bytes, a third, two thirds and whole. 20 bytes
// are too few for any frame.
TEST(ImageDecoder, ProgressiveJpegFedInPiecesShowsTheScansReceived) {
    const ns::Data jpeg = fixtures::progressiveJpeg(*fixtures::noise(64, 64));
    QVImageDecoder decoder(1);
    ASSERT_TRUE(decoder.updateData(prefix(jpeg, 20), false));
    EXPECT_EQ(decoder.frameCount(), 0u) << "no header yet";
    // At each partial length, one full-width frame must exist and its properties must flag the
    // JPEG as progressive.
    for (std::size_t part : {jpeg.size() / 3, jpeg.size() * 2 / 3}) {
        ASSERT_TRUE(decoder.updateData(prefix(jpeg, part), false));
        ASSERT_EQ(decoder.frameCount(), 1u) << part;
        auto frame = decoder.frameAtIndex(0, true);
        ASSERT_TRUE(frame) << part;
        EXPECT_EQ(frame->image->CGImage()->width(), 64);
        auto props = decoder.framePropertiesAtIndex(0);
        EXPECT_TRUE((*props)[img::PropertyJFIFDictionary][img::PropertyJFIFIsProgressive].boolValue());
    }
    ASSERT_TRUE(decoder.updateData(jpeg, true));
    EXPECT_EQ(decoder.frameCount(), 1u);
    EXPECT_TRUE(decoder.frameAtIndex(0, true));
}

// Indexed by EXIF orientation value: 1 to 8 map to the eight orientations. Values 0 and 9 are out
// of range and both give Up.
TEST(ImageDecoder, JpegOrientationComesFromExif) {
    const ui::ImageOrientation expected[] = {
        ui::ImageOrientation::Up,           ui::ImageOrientation::Up,
        ui::ImageOrientation::UpMirrored,   ui::ImageOrientation::Down,
        ui::ImageOrientation::DownMirrored, ui::ImageOrientation::LeftMirrored,
        ui::ImageOrientation::Right,        ui::ImageOrientation::RightMirrored,
        ui::ImageOrientation::Left,         ui::ImageOrientation::Up};
    // Each value is decoded from a fresh decoder. The frame width stays 8, the stored width before
    // any rotation. A frame not asked for display is not marked decoded.
    for (int orientation = 0; orientation <= 9; ++orientation) {
        auto decoder = QVImageDecoder::decoderWithData(
            fixtures::jpegWithOrientation(fixtures::solid(8, 4, kBlue), orientation), 1);
        ASSERT_TRUE(decoder) << orientation;
        EXPECT_EQ(decoder->type(), QVImageFormatJPEG);
        auto frame = decoder->frameAtIndex(0, false);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->image->imageOrientation(), expected[orientation]) << orientation;
        EXPECT_EQ(frame->width, 8u);
        EXPECT_FALSE(UIImage_QVImageCoder::QV_isDecodedForDisplay(frame->image));
    }
}

// Three GIF frames with delays of 0.5, 0.02 and 0 seconds and a loop count of 3. The delays must
// come back exactly as written, with no minimum applied.
TEST(ImageDecoder, GifKeepsUnclampedDelaysAndLoopCount) {
    const ns::Data gif = *img::codec::encodeGIF({{fixtures::solid(4, 4, kRed), 0.5},
                                                 {fixtures::solid(4, 4, kGreen), 0.02},
                                                 {fixtures::solid(4, 4, kBlue), 0}},
                                                3);
    QVImageDecoder decoder(1);
    // Before the data is final, only one frame is shown and the loop count reads 0.
    ASSERT_TRUE(decoder.updateData(gif, false));
    EXPECT_EQ(decoder.frameCount(), 1u) << "unfinished data shows one frame";
    EXPECT_EQ(decoder.loopCount(), 0u);
    ASSERT_TRUE(decoder.updateData(gif, true));
    ASSERT_EQ(decoder.frameCount(), 3u);
    EXPECT_EQ(decoder.loopCount(), 3u);
    EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(0), 0.5);
    EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(1), 0.02);
    EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(2), 0);
    // Index 3 is past the last frame: its duration reads 0 and it has no properties.
    EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(3), 0);
    expectNear(decoder.frameAtIndex(1, true)->image->CGImage()->pixel(0, 0), kGreen, "frame 1");
    ASSERT_TRUE(decoder.framePropertiesAtIndex(2));
    EXPECT_FALSE(decoder.framePropertiesAtIndex(3));
}

// Every page of a TIFF is a frame of its own size; the canvas takes the first page's size, and data
// still arriving shows at most one frame.
TEST(ImageDecoder, TiffPagesAreFrames) {
    // Two pages, 4x2 red and 2x2 blue, are encoded into one TIFF.
    const ns::Data tiff =
        *img::codec::encodeTIFF({fixtures::solid(4, 2, kRed), fixtures::solid(2, 2, kBlue)});
    QVImageDecoder decoder(1);
    // 20 bytes are enough to sniff TIFF but may give at most one frame.
    ASSERT_TRUE(decoder.updateData(ns::Data(tiff.begin(), tiff.begin() + 20), false));
    EXPECT_EQ(decoder.type(), QVImageFormatTIFF);
    EXPECT_LE(decoder.frameCount(), 1u);
    ASSERT_TRUE(decoder.updateData(tiff, true));
    ASSERT_EQ(decoder.frameCount(), 2u);
    // The canvas is the first page's 4x2. A TIFF has no loop count and no frame durations, so both
    // read 0.
    EXPECT_EQ(decoder.width(), 4u);
    EXPECT_EQ(decoder.height(), 2u);
    EXPECT_EQ(decoder.loopCount(), 0u);
    EXPECT_DOUBLE_EQ(decoder.frameDurationAtIndex(1), 0);
    auto first = decoder.frameAtIndex(0, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 4u);
    expectNear(first->image->CGImage()->pixel(3, 1), kRed, "page 0");
    auto second = decoder.frameAtIndex(1, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 2u);
    expectNear(second->image->CGImage()->pixel(1, 1), kBlue, "page 1");
    auto properties = decoder.framePropertiesAtIndex(1);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)[img::PropertyPixelWidth].intValue(), 2);
    // Drawn on the canvas, the smaller page keeps its top-left corner there.
    auto extended = decoder.frameAtIndex(1, true)->image->CGImage();
    ASSERT_EQ(extended->width(), 4);
    expectNear(extended->pixel(0, 0), kBlue, "extended page 1");
    EXPECT_EQ(extended->pixel(3, 1).a, 0);
}

TEST(ImageDecoder, BmpDecodesOneFrame) {
    // A 5x3 green BMP is decoded whole in one call. Its pixel at (4,2) is compared exactly, with
    // no tolerance.
    auto decoder = QVImageDecoder::decoderWithData(img::codec::encodeBMP(*fixtures::solid(5, 3, kGreen)), 1);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->type(), QVImageFormatBMP);
    ASSERT_EQ(decoder->frameCount(), 1u);
    auto frame = decoder->frameAtIndex(0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 5u);
    EXPECT_EQ(frame->height, 3u);
    EXPECT_EQ(frame->image->CGImage()->pixel(4, 2), kGreen);
}

// Found by fuzzing: a BMP whose header claims a length of 4 GB; refused before any loader starts.
TEST(ImageDecoder, BmpAnnouncingGigabytesIsRefusedBeforeTheLoaderStarts) {
    // The count of pixbuf loaders started is read before and after; it must not change, so the
    // refusal happens before any loader is created.
    const std::uint64_t before = img::codec::pixbufLoadersStarted();
    auto data = kxtest::testData("bmp_asks_4_3_GB_through_the_decoder.bmp");
    // Creating a decoder from the data fails, yet feeding the same data to a decoder is accepted:
    // the type is recognised as BMP but no frame is produced.
    EXPECT_FALSE(QVImageDecoder::decoderWithData(data, 1));
    QVImageDecoder decoder(1);
    EXPECT_TRUE(decoder.updateData(data, true));
    EXPECT_EQ(decoder.type(), QVImageFormatBMP);
    EXPECT_EQ(decoder.frameCount(), 0u);
    EXPECT_EQ(img::codec::pixbufLoadersStarted(), before);
}

// A 2x2 bitmap icon (red, green / blue, white) and a 3x1 PNG icon (blue): every icon is a frame, at
// its own size even when decoded for display.
TEST(ImageDecoder, IcoIconsAreFramesNeverExtendedToACanvas) {
    // The first icon sets the decoder's size to 2 wide. Its bottom-right pixel must be white.
    auto decoder = QVImageDecoder::decoderWithData(kxtest::testData("icon_2x2_bitmap_and_3x1_png.ico"), 1);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->type(), QVImageFormatICO);
    ASSERT_EQ(decoder->frameCount(), 2u);
    EXPECT_EQ(decoder->width(), 2u);
    auto first = decoder->frameAtIndex(0, true);
    ASSERT_TRUE(first);
    expectNear(first->image->CGImage()->pixel(1, 1), fixtures::kWhite, "bitmap icon");
    // The second icon is 3x1 and keeps that size even for display, unlike TIFF pages, which are
    // extended to the canvas.
    auto second = decoder->frameAtIndex(1, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 3u);
    EXPECT_EQ(second->height, 1u);
    ASSERT_EQ(second->image->CGImage()->width(), 3);
    ASSERT_EQ(second->image->CGImage()->height(), 1);
    expectNear(second->image->CGImage()->pixel(2, 0), kBlue, "PNG icon");
}

// Canvas 4x4: frame 0 red (the default image); frame 1 blue top-left, over, cleared afterwards;
// frame 2 green bottom-right, over, restored afterwards; frame 3 half white bottom-left, source.
ns::Data animatedPNG(std::uint32_t sequenceSkip = 0) {
    // Each ApngFrame gives the image, x, y, dispose, blend, delay numerator and delay denominator.
    // So frame 0 lasts 1/10 s, frame 1 2/0 s (read as 2/100 = 0.02), frame 2 3/10 s and frame 3
    // 1/1 s. The default image is the first frame, the animation loops 7 times, and sequenceSkip
    // can break the chunk sequence numbers.
    return fixtures::apng(fixtures::solid(4, 4, kRed),
                          {ApngFrame{fixtures::solid(4, 4, kRed), 0, 0, 0, 0, 1, 10},
                           ApngFrame{fixtures::solid(2, 2, kBlue), 0, 0, 1, 1, 2, 0},
                           ApngFrame{fixtures::solid(2, 2, kGreen), 2, 2, 2, 1, 3, 10},
                           ApngFrame{fixtures::solid(2, 2, kHalfWhite), 0, 2, 0, 0, 1, 1}},
                          true, 7, sequenceSkip);
}

// Expected quadrants (top-left, top-right, bottom-left, bottom-right) of each composite.
const cg::RGBA8 kComposites[4][4] = {{kRed, kRed, kRed, kRed},
                                     {kBlue, kRed, kRed, kRed},
                                     {kClear, kRed, kRed, kGreen},
                                     {kClear, kRed, kHalfWhite, kRed}};

// A frame asked for display is the whole 4x4 composite at offset 0 with no disposal left to apply.
// Its four corner pixels are checked against kComposites, one per quadrant.
void expectComposite(QVImageDecoder& decoder, std::size_t index) {
    auto frame = decoder.frameAtIndex(index, true);
    ASSERT_TRUE(frame) << index;
    EXPECT_EQ(frame->width, 4u);
    EXPECT_EQ(frame->offsetX, 0u);
    EXPECT_EQ(frame->dispose, QVFrameDisposalNone);
    const auto& image = *frame->image->CGImage();
    ASSERT_EQ(image.width(), 4);
    const int corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
    for (int q = 0; q < 4; ++q)
        expectNear(image.pixel(corners[q][0], corners[q][1]), kComposites[index][q],
                   "frame " + std::to_string(index) + " quadrant " + std::to_string(q));
}

// Composites are asked forwards, backwards and by jumps to 2 and 0. Each must match whatever was
// asked before, so the decoder cannot rely on the previous request's canvas.
TEST(AnimatedPNG, ComposesEveryDisposeAndBlendInOrderAndByJumps) {
    const ns::Data data = animatedPNG();
    auto decoder = QVImageDecoder::decoderWithData(data, 1);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->frameCount(), 4u);
    EXPECT_EQ(decoder->loopCount(), 7u);
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(0), 0.1);
    // The frame's delay of 2 over a denominator of 0 is read as 2/100 seconds.
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(1), 0.02) << "a denominator of 0 means 100";
    EXPECT_DOUBLE_EQ(decoder->frameDurationAtIndex(3), 1);
    for (std::size_t i = 0; i < 4; ++i) expectComposite(*decoder, i);
    for (std::size_t i = 4; i-- > 0;) expectComposite(*decoder, i);
    expectComposite(*decoder, 2);
    expectComposite(*decoder, 0);
}

// Without display, frame 2 is given as stored: 2 wide at x 2, with its own dispose and blend.
TEST(AnimatedPNG, FrameWithoutDisplayKeepsItsOwnRectangle) {
    auto decoder = QVImageDecoder::decoderWithData(animatedPNG(), 1);
    ASSERT_TRUE(decoder);
    auto frame = decoder->frameAtIndex(2, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 2u);
    EXPECT_EQ(frame->offsetX, 2u);
    // The frame sits at y 2 from the top on a 4-high canvas with a height of 2, so from the bottom
    // its offset is 4 - 2 - 2 = 0.
    EXPECT_EQ(frame->offsetY, 0u) << "measured from the bottom";
    EXPECT_EQ(frame->dispose, QVFrameDisposalPrevious);
    EXPECT_EQ(frame->blend, QVFrameBlendingOver);
}

// Two broken animations: a skipped sequence number, and a 2-wide frame at x 3 on a 4-wide canvas
// (3 + 2 = 5 > 4). Both fall back to the red default image as one frame.
TEST(AnimatedPNG, MalformedAnimationsDecodeAsStillImages) {
    ns::Data outside = fixtures::apng(
        fixtures::solid(4, 4, kRed),
        {ApngFrame{fixtures::solid(4, 4, kRed)}, ApngFrame{fixtures::solid(2, 2, kBlue), 3, 0}}, true);
    const struct {
        const char* name;
        ns::Data data;
    } cases[] = {{"sequence number skipped", animatedPNG(1)}, {"frame leaves the canvas", outside}};
    for (const auto& c : cases) {
        auto decoder = QVImageDecoder::decoderWithData(c.data, 1);
        ASSERT_TRUE(decoder) << c.name;
        EXPECT_EQ(decoder->frameCount(), 1u) << c.name;
        expectNear(decoder->frameAtIndex(0, true)->image->CGImage()->pixel(0, 0), kRed, c.name);
    }
}

// One frame equal to the default image is decoded as a still PNG, so image properties exist,
// unlike the animated case below, where they are absent.
TEST(AnimatedPNG, OneFrameThatIsTheDefaultImageIsAStillPNG) {
    auto decoder = QVImageDecoder::decoderWithData(
        fixtures::apng(fixtures::solid(3, 3, kGreen), {ApngFrame{fixtures::solid(3, 3, kGreen)}}, true), 1);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->frameCount(), 1u);
    EXPECT_TRUE(decoder->imageProperties());
}

// With the default image left out of the animation, the two frames are the blue and the green
// pictures, and the red default image is not shown.
TEST(AnimatedPNG, DefaultImageOutsideTheAnimationIsNotAFrame) {
    auto decoder = QVImageDecoder::decoderWithData(
        fixtures::apng(fixtures::solid(2, 2, kRed),
                       {ApngFrame{fixtures::solid(2, 2, kBlue)}, ApngFrame{fixtures::solid(2, 2, kGreen)}},
                       false),
        1);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->frameCount(), 2u);
    expectNear(decoder->frameAtIndex(0, true)->image->CGImage()->pixel(1, 1), kBlue, "frame 0");
    expectNear(decoder->frameAtIndex(1, true)->image->CGImage()->pixel(1, 1), kGreen, "frame 1");
}

// An animation is read from its chunks only once the data is whole: until then the first picture
// shows as a plain PNG, with the image source's properties, which the animation's frames lack.
TEST(AnimatedPNG, FramesComeOnceTheDataIsWhole) {
    const ns::Data data = animatedPNG();
    QVImageDecoder decoder(1);
    // Before the data is final, one red frame with properties is shown. After the final update,
    // four composed frames replace it and neither frame nor image properties remain.
    ASSERT_TRUE(decoder.updateData(data, false));
    EXPECT_EQ(decoder.frameCount(), 1u);
    EXPECT_TRUE(decoder.framePropertiesAtIndex(0));
    expectNear(decoder.frameAtIndex(0, true)->image->CGImage()->pixel(3, 3), kRed, "still arriving");
    ASSERT_TRUE(decoder.updateData(data, true));
    ASSERT_EQ(decoder.frameCount(), 4u);
    EXPECT_FALSE(decoder.framePropertiesAtIndex(0));
    EXPECT_FALSE(decoder.imageProperties());
    expectComposite(decoder, 2);
}

// Frame 1 (blue top-left, over) builds on frame 0 (red); frame 2 covers the canvas in green and
// restores the canvas afterwards; frame 3 (blue bottom-right, over) must show frame 1's canvas, not a
// start from frame 2, also when asked for first.
TEST(AnimatedPNG, AWholeCanvasFrameRestoredAfterwardsIsNoStartingPoint) {
    // Frame fields here are image, x, y, dispose and blend: frame 1 is blue over the top-left;
    // frame 2 is green over the whole canvas, restored afterwards; frame 3 is blue over the
    // bottom-right.
    auto decoder =
        QVImageDecoder::decoderWithData(fixtures::apng(fixtures::solid(4, 4, kRed),
                                                       {ApngFrame{fixtures::solid(4, 4, kRed)},
                                                        ApngFrame{fixtures::solid(2, 2, kBlue), 0, 0, 0, 1},
                                                        ApngFrame{fixtures::solid(4, 4, kGreen), 0, 0, 2, 0},
                                                        ApngFrame{fixtures::solid(2, 2, kBlue), 2, 2, 0, 1}},
                                                       true),
                                        1);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->frameCount(), 4u);
    // Top-left, top-right and bottom-right of each composite; asked by a jump, then in order.
    const cg::RGBA8 expected[4][3] = {
        {kRed, kRed, kRed}, {kBlue, kRed, kRed}, {kGreen, kGreen, kGreen}, {kBlue, kRed, kBlue}};
    // Frame 3 is asked first, so the decoder must rebuild frame 1's canvas rather than start from
    // frame 2's full green picture. It is asked again last to check the result holds after the
    // others.
    for (std::size_t index : {3, 1, 2, 3}) {
        auto frame = decoder->frameAtIndex(index, true);
        ASSERT_TRUE(frame) << index;
        const auto& image = *frame->image->CGImage();
        const int corners[3][2] = {{0, 0}, {3, 0}, {3, 3}};
        for (int q = 0; q < 3; ++q)
            expectNear(image.pixel(corners[q][0], corners[q][1]), expected[index][q],
                       "frame " + std::to_string(index) + " corner " + std::to_string(q));
    }
}

// A frame drawn from the top-left corner that falls short of the canvas in one direction only is not
// a whole-canvas frame: the previous picture shows where it does not reach.
TEST(AnimatedPNG, AFrameShortOfTheCanvasInOneDirectionBuildsOnThePreviousPicture) {
    // One frame is full width and half height, the other half width and full height. Each leaves
    // one corner uncovered, and that corner must still show the previous red.
    const struct {
        const char* name;
        int width, height;
        int outside[2];  // a corner the frame does not reach
    } cases[] = {{"full width, half height", 4, 2, {3, 3}}, {"full height, half width", 2, 4, {3, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = QVImageDecoder::decoderWithData(
            fixtures::apng(fixtures::solid(4, 4, kRed),
                           {ApngFrame{fixtures::solid(4, 4, kRed)},
                            ApngFrame{fixtures::solid(c.width, c.height, kBlue)}},
                           true),
            1);
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->frameCount(), 2u);
        auto frame = decoder->frameAtIndex(1, true);
        ASSERT_TRUE(frame);
        const auto& image = *frame->image->CGImage();
        expectNear(image.pixel(0, 0), kBlue, "inside the frame");
        expectNear(image.pixel(c.outside[0], c.outside[1]), kRed, "outside the frame");
    }
}

// A whole-canvas frame drawn over the canvas lets the previous picture show through its clear pixels.
TEST(AnimatedPNG, AWholeCanvasFrameDrawnOverShowsWhatIsUnderIt) {
    // A fully transparent 4x4 frame blended over the red canvas must leave the red visible at
    // (2,2).
    auto decoder = QVImageDecoder::decoderWithData(
        fixtures::apng(
            fixtures::solid(4, 4, kRed),
            {ApngFrame{fixtures::solid(4, 4, kRed)}, ApngFrame{fixtures::solid(4, 4, kClear), 0, 0, 0, 1}},
            true),
        1);
    ASSERT_TRUE(decoder);
    auto frame = decoder->frameAtIndex(1, true);
    ASSERT_TRUE(frame);
    expectNear(frame->image->CGImage()->pixel(2, 2), kRed, "under the clear frame");
}

// A whole-canvas frame that is cleared or restored afterwards leaves the next frame the canvas as it
// was meant to be, whatever the order of asking: in order, by a jump to it, or by a jump past it.
TEST(AnimatedPNG, AWholeCanvasFrameClearedOrRestoredAfterwardsLeavesTheRightCanvas) {
    // Case one clears red after frame 0, so later frames are drawn over transparency. Case two
    // restores after the blue frame, so frame 2's green lands on the red of frame 0.
    const struct {
        const char* name;
        std::vector<ApngFrame> frames;
        // Top-left, top-right, bottom-left and bottom-right of each composite.
        cg::RGBA8 expected[3][4];
    } cases[] = {
        {"red cleared, then blue top-left and green bottom-right over it",
         {ApngFrame{fixtures::solid(4, 4, kRed), 0, 0, 1, 0},
          ApngFrame{fixtures::solid(2, 2, kBlue), 0, 0, 0, 1},
          ApngFrame{fixtures::solid(2, 2, kGreen), 2, 2, 0, 1}},
         {{kRed, kRed, kRed, kRed}, {kBlue, kClear, kClear, kClear}, {kBlue, kClear, kClear, kGreen}}},
        {"red, blue restored, then green top-left over it",
         {ApngFrame{fixtures::solid(4, 4, kRed)}, ApngFrame{fixtures::solid(4, 4, kBlue), 0, 0, 2, 0},
          ApngFrame{fixtures::solid(2, 2, kGreen), 0, 0, 0, 1}},
         {{kRed, kRed, kRed, kRed}, {kBlue, kBlue, kBlue, kBlue}, {kGreen, kRed, kRed, kRed}}},
    };
    // Three orders of asking: in order, starting at frame 1, and jumping to 2 before going back to
    // 0 and 1. A fresh decoder is made for each order, so no cache carries over between them.
    const std::vector<std::size_t> orders[] = {{0, 1, 2}, {1, 2}, {2, 0, 1}};
    for (const auto& c : cases) {
        const ns::Data data = fixtures::apng(fixtures::solid(4, 4, kRed), c.frames, true);
        for (const auto& order : orders) {
            auto decoder = QVImageDecoder::decoderWithData(data, 1);
            ASSERT_TRUE(decoder) << c.name;
            ASSERT_EQ(decoder->frameCount(), 3u) << c.name;
            std::string asked = std::string(c.name) + ", asked ";
            for (std::size_t index : order) {
                asked += std::to_string(index);
                auto frame = decoder->frameAtIndex(index, true);
                ASSERT_TRUE(frame) << asked;
                const auto& image = *frame->image->CGImage();
                const int corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
                for (int q = 0; q < 4; ++q)
                    expectNear(image.pixel(corners[q][0], corners[q][1]), c.expected[index][q],
                               asked + ", corner " + std::to_string(q));
            }
        }
    }
}

// Frames of an animation that needs no blending, asked without display, are left as they are: whole
// frames that replace the canvas, and whole frames drawn over a canvas cleared after each.
TEST(AnimatedPNG, FramesAskedWithoutDisplayAreNotMarkedDecoded) {
    // Dispose and blend are both 0 (replace, nothing after) or both 1 (clear after, drawn over).
    // In both, frame 1 alone is the whole picture.
    const struct {
        const char* name;
        std::uint8_t dispose, blend;
    } cases[] = {{"replacing", 0, 0}, {"drawn over, cleared after", 1, 1}};
    for (const auto& c : cases) {
        auto decoder = QVImageDecoder::decoderWithData(
            fixtures::apng(fixtures::solid(4, 4, kRed),
                           {ApngFrame{fixtures::solid(4, 4, kRed), 0, 0, c.dispose, c.blend},
                            ApngFrame{fixtures::solid(4, 4, kBlue), 0, 0, c.dispose, c.blend}},
                           true),
            1);
        ASSERT_TRUE(decoder) << c.name;
        // The same frame is asked without and then with display: the pixel is blue both times, but
        // only the display request is marked decoded.
        for (const bool display : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (display ? ", for display" : ""));
            auto frame = decoder->frameAtIndex(1, display);
            ASSERT_TRUE(frame);
            expectNear(frame->image->CGImage()->pixel(2, 2), kBlue, "frame 1");
            EXPECT_EQ(UIImage_QVImageCoder::QV_isDecodedForDisplay(frame->image), display);
        }
    }
}

// A text chunk between the frames and the end chunk goes into every frame's picture, whose data is
// put in once.
TEST(AnimatedPNG, ChunksAfterTheFramesAreKeptInEveryFrame) {
    // The animation is rebuilt chunk by chunk from the signature, with a tEXt chunk (keyword k,
    // text v) put just before IEND.
    ns::Data data = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& c : fixtures::chunksOf(fixtures::apng(
             fixtures::solid(4, 4, kRed),
             {ApngFrame{fixtures::solid(4, 4, kRed)}, ApngFrame{fixtures::solid(4, 4, kBlue)}}, true))) {
        if (c.type == "IEND") fixtures::putChunk(data, "tEXt", ns::Data{'k', 0, 'v'});
        fixtures::putChunk(data, c.type.c_str(), c.data);
    }
    auto decoder = QVImageDecoder::decoderWithData(data, 1);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->frameCount(), 2u);
    for (std::size_t index : {0, 1}) {
        auto frame = decoder->frameAtIndex(index, false);
        ASSERT_TRUE(frame) << index;
        expectNear(frame->image->CGImage()->pixel(2, 2), index == 0 ? kRed : kBlue,
                   "frame " + std::to_string(index));
    }
}

// A frame's picture is read from its own data chunks only. Here the frame's chunk holds a bare
// compressed-stream header and the default image's data that follows it is, read on from there, the
// rest of a valid 64x1 stream (its first stored block swallows the default image's own headers, and a
// closing empty block sits among that image's pixels): taken into the frame, it would complete it.
TEST(AnimatedPNG, AFramePictureEndsWithItsOwnDataChunks) {
    // Writes a deflate stored-block header: one byte holding the last-block bit, then the 16-bit
    // length and its ones' complement, each low byte first.
    auto storedBlock = [](ns::Data& out, bool last, std::uint16_t length) {
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length)),
            out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length)),
            out.push_back(static_cast<std::uint8_t>(~length >> 8));
    };
    // The 64x254 canvas: one stored block of its 254 rows of 1 + 256 bytes.
    ns::Data raw(254 * 257, 0);
    // Two header bytes plus the first 255 raw bytes make the 257 bytes that the frame stream, read
    // on into the canvas stream, takes as one 64x1 row.
    ns::Data frameRaw = {0x01, 0x01};  // what the frame reads of the canvas stream's block header
    frameRaw.insert(frameRaw.end(), raw.begin(), raw.begin() + 255);
    // Adler-32 starts at 1. The checksum covers the 257 bytes the frame would decode.
    const std::uint32_t frameSum = static_cast<std::uint32_t>(adler32(1, frameRaw.data(), 257));
    ns::Data close;  // the frame stream's end: an empty last block and the frame's checksum
    storedBlock(close, true, 0);
    fixtures::putBE32(close, frameSum);
    // The closing block and checksum go at offset 255 of the raw rows, right after the 255 bytes
    // the frame consumed. There they are just pixel bytes of the canvas's first row.
    std::copy(close.begin(), close.end(), raw.begin() + 255);
    ns::Data canvasStream = {0x78, 0x01};
    // The canvas stream is one last stored block with all 65278 raw bytes, followed by their
    // checksum.
    storedBlock(canvasStream, true, static_cast<std::uint16_t>(raw.size()));
    canvasStream.insert(canvasStream.end(), raw.begin(), raw.end());
    fixtures::putBE32(canvasStream, static_cast<std::uint32_t>(adler32(1, raw.data(), raw.size())));
    // The same 257 bytes as a complete stream on its own, with the same checksum, so the frame
    // decodes without reading past its chunk.
    ns::Data wholeFrame = {0x78, 0x01};
    storedBlock(wholeFrame, true, 257);
    wholeFrame.insert(wholeFrame.end(), frameRaw.begin(), frameRaw.end());
    fixtures::putBE32(wholeFrame, frameSum);

    // Only the first case may give a picture. The second holds just the stream header and depends
    // on bytes that belong to the canvas data.
    const struct {
        const char* name;
        ns::Data frameStream;
        bool picture;
    } cases[] = {{"whole stream in the frame's chunk", wholeFrame, true},
                 {"rest of the stream in the image data after it", ns::Data{0x78, 0x01}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::Data data = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        ns::Data ihdr;
        // A 64x254 header with bit depth 8, colour type 6 (RGBA) and zeros for compression, filter
        // and interlace.
        fixtures::putBE32(ihdr, 64), fixtures::putBE32(ihdr, 254);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        fixtures::putChunk(data, "IHDR", ihdr);
        ns::Data actl;
        // One frame and 0 plays. The frame control takes sequence number 0 and its data chunk 1.
        // Both come before IDAT, so the default image is not part of the animation.
        fixtures::putBE32(actl, 1), fixtures::putBE32(actl, 0);
        fixtures::putChunk(data, "acTL", actl);
        fixtures::putChunk(data, "fcTL", fixtures::fcTL(0, ApngFrame{fixtures::solid(64, 1, kBlue)}));
        ns::Data fdat;
        fixtures::putBE32(fdat, 1);
        fdat.insert(fdat.end(), c.frameStream.begin(), c.frameStream.end());
        fixtures::putChunk(data, "fdAT", fdat);
        fixtures::putChunk(data, "IDAT", canvasStream);
        fixtures::putChunk(data, "IEND", {});
        QVImageDecoder decoder(1);
        ASSERT_TRUE(decoder.updateData(data, true));
        ASSERT_EQ(decoder.frameCount(), 1u) << "an animation of one frame";
        auto frame = decoder.frameAtIndex(0, false);
        // The frame is counted in both cases, but a picture exists only when its own data chunk
        // holds the whole stream.
        EXPECT_EQ(frame.has_value(), c.picture);
        if (frame) EXPECT_EQ(frame->image->CGImage()->width(), 64);
    }
}

TEST(PNGChunks, OversizedCanvasIsRefused) {
    ns::Data data = fixtures::png(fixtures::solid(1, 1, kRed));
    // Bytes 16 to 28 are the 13-byte IHDR payload: 8 signature bytes, 4 length bytes and 4 type
    // bytes come before it, and its CRC ends at byte 33.
    ns::Data ihdr(data.begin() + 16, data.begin() + 29);
    // Width and height are both written as 65536, so the canvas is 65536 * 65536 = 4294967296
    // pixels.
    ihdr[0] = 0, ihdr[1] = 0x01, ihdr[2] = 0, ihdr[3] = 0;  // 65536 wide
    ihdr[4] = 0, ihdr[5] = 0x01, ihdr[6] = 0, ihdr[7] = 0;  // 65536 high
    ns::Data big(data.begin(), data.begin() + 8);
    fixtures::putChunk(big, "IHDR", ihdr);
    // The rest of the original file after the old header chunk is appended, so only the size
    // differs.
    big.insert(big.end(), data.begin() + 33, data.end());
    EXPECT_FALSE(QVParsePNGChunks(big.data(), big.size()));
    EXPECT_FALSE(QVImageDecoder::decoderWithData(big, 1));
    // 31 bytes stop inside the header chunk, which ends at byte 33, so parsing fails.
    EXPECT_FALSE(QVParsePNGChunks(data.data(), 31));
}

// A canvas of exactly the pixel limit is taken; one pixel more is refused.
TEST(PNGChunks, ACanvasOfExactlyThePixelLimitIsTaken) {
    const ns::Data data = fixtures::png(fixtures::solid(1, 1, kRed));
    // The height stays 1, so the pixel count equals the width, tried at the limit and one above
    // it.
    for (const std::uint64_t width : {QVImageMaxCanvasPixels, QVImageMaxCanvasPixels + 1}) {
        ns::Data ihdr(data.begin() + 16, data.begin() + 29);
        // The width is written big-endian into the first four payload bytes, taking shifts of 24,
        // 16, 8 and 0.
        for (int i = 0; i < 4; ++i) ihdr[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        ns::Data canvas(data.begin(), data.begin() + 8);
        fixtures::putChunk(canvas, "IHDR", ihdr);
        canvas.insert(canvas.end(), data.begin() + 33, data.end());
        EXPECT_EQ(static_cast<bool>(QVParsePNGChunks(canvas.data(), canvas.size())),
                  width == QVImageMaxCanvasPixels)
            << width;
    }
}

// The missing decoder is logged once per process: the check runs in a process of its own, where no
// test before it met a WebP image.
TEST(ImageDecoder, WebPIsRecognisedButNotDecoded) {
    // The parent run starts this same test again as a child named first-webp and only checks that
    // it exits with 0. The child takes the branch below.
    if (!kxtest::isChild("first-webp")) {
        EXPECT_EQ(kxtest::runCurrentTestAs("first-webp", ns::HomeDirectory()), 0);
        return;
    }
    // Log capture is turned on before the first WebP image this process meets, so the one-time
    // message is caught.
    ns::LogCapture log(true);
    ns::Data webp = withHead({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
    // Grown to 40 bytes so the data is long enough to be sniffed as WebP. Creating a decoder then
    // fails and the missing decoder is logged.
    webp.resize(40);
    EXPECT_FALSE(QVImageDecoder::decoderWithData(webp, 1));
    EXPECT_TRUE(log.contains("WebP is not available"));
}

}  // namespace
