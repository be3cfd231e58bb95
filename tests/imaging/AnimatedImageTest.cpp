/*
 * Tests frame-based images: QVImage decoded from PNG, GIF or ICO bytes, QVFrameImage built from
 * files or data, and QVSpriteSheetImage cutting one bitmap into rectangles. They check frame and
 * loop counts, per-frame durations and byte sizes, lookups past the last frame, scale handling,
 * archiving and contents rectangles. Fixtures build small solid-colour bitmaps and encode them in
 * memory, so the colour of a pixel shows which frame came back. Expected byte sizes are width
 * times height times four, taken from the fixture sizes.
 */
#include <gtest/gtest.h>

#include "imaging/image/QVFrameImage.h"
#include "imaging/image/QVImage.h"
#include "imaging/image/QVSpriteSheetImage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "platform/ui/Screen.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using fixtures::kBlue;
using fixtures::kGreen;
using fixtures::kRed;

// Red and blue frames take the given delay while green always takes 0.02, so delay cases vary only
// frames 0 and 2; the last argument 2 is read back as the loop count in
// GifFramesDurationsAndPreloading.
ns::Data threeFrameGif(double delay) {
    return *img::codec::encodeGIF({{fixtures::solid(4, 2, kRed), delay},
                                   {fixtures::solid(4, 2, kGreen), 0.02},
                                   {fixtures::solid(4, 2, kBlue), delay}},
                                  2);
}

TEST(QVImage, StillImageIsAPlainImage) {
    // A still PNG reports zero frames, no animated data and no frame memory, and keeps the scale
    // it was given.
    auto image = QVImage::imageWithData(fixtures::png(fixtures::solid(3, 3, kRed)), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->animatedImageFrameCount(), 0u);
    EXPECT_FALSE(image->animatedImageData());
    EXPECT_EQ(image->animatedImageMemorySize(), 0u);
    EXPECT_EQ(image->animatedImageType(), QVImageFormatPNG);
    EXPECT_EQ(image->image()->scale(), 2);
    EXPECT_TRUE(UIImage_QVImageCoder::QV_isDecodedForDisplay(image->image()));
    // Empty bytes and bytes that are no image both give null.
    EXPECT_FALSE(QVImage::imageWithData({}, 1));
    EXPECT_FALSE(QVImage::imageWithData(ns::dataFromString("not an image at all"), 1));
}

TEST(QVImage, GifFramesDurationsAndPreloading) {
    const ns::Data gif = threeFrameGif(0);
    auto image = QVImage::imageWithData(gif, 1);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->animatedImageFrameCount(), 3u);
    EXPECT_EQ(image->animatedImageLoopCount(), 2u);
    // 4 wide by 2 high at 4 bytes per pixel is 32 bytes; three frames make 96.
    EXPECT_EQ(image->animatedImageBytesPerFrame(), 4u * 4 * 2);
    EXPECT_EQ(image->animatedImageMemorySize(), 3u * 4 * 4 * 2);
    // A delay of 0 plays as 0.1, compared at float precision.
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(0), static_cast<double>(0.1f)) << "a delay of 0";
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(1), 0.02);
    EXPECT_EQ(image->animatedImageFrameAtIndex(1)->CGImage()->pixel(0, 0), kGreen);
    EXPECT_FALSE(image->animatedImageFrameAtIndex(3));
    image->setPreloadAllAnimatedImageFrames(true);
    auto preloaded = image->animatedImageFrameAtIndex(2);
    // A second preload request must not rebuild the list: the same frame object comes back.
    image->setPreloadAllAnimatedImageFrames(true);
    EXPECT_EQ(image->animatedImageFrameAtIndex(2), preloaded) << "preloaded once, served from the list";
    image->setPreloadAllAnimatedImageFrames(false);
    // With preloading off the frame is built anew, so the pointer differs.
    EXPECT_NE(image->animatedImageFrameAtIndex(2), preloaded);
    // Asked with or without true, the image returns the original GIF bytes unchanged.
    EXPECT_EQ(*image->dataRepresentation(), gif);
    EXPECT_EQ(*image->dataRepresentation(true), gif);
}

// One icon file of the icons of single-icon files, in order.
ns::Data iconFile(const std::vector<ns::Data>& singles) {
    // Six-byte icon header: reserved zero, type 1 and the icon count, each little-endian; the
    // count fills only the low byte.
    ns::Data out{0, 0, 1, 0, static_cast<std::uint8_t>(singles.size()), 0};
    ns::Data bodies;
    for (const ns::Data& one : singles) {
        // Each directory entry is 16 bytes, so a body starts after the header, all entries and
        // earlier bodies: for three icons the first is at 6 + 48 = 54.
        const std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * singles.size() + bodies.size());
        // Bytes 6 to 17 of a single-icon file are its entry without the 4-byte offset, which is
        // rewritten next.
        out.insert(out.end(), one.begin() + 6, one.begin() + 18);  // the entry up to its offset
        // Writes the new offset little-endian, low byte first.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(at >> shift));
        // A single-icon file's body starts at 22, after its header and its one entry.
        bodies.insert(bodies.end(), one.begin() + 22, one.end());
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

// An icon file's icons differ in size: the frame buffer is sized by the largest, not the first
// (a 1 x 1 first icon let the buffer take hundreds of large ones for a budget of 4-byte frames).
TEST(QVImage, BytesPerFrameIsThatOfTheLargestFrame) {
    // The 1 x 1 icon comes first and the 8 x 4 one is largest, so the first frame is 1 wide while
    // bytes per frame are 8 * 4 * 4 = 128 and memory is 3 * 128 = 384.
    const ns::Data ico = iconFile({*img::codec::encodeICO(*fixtures::solid(1, 1, kRed)),
                                   *img::codec::encodeICO(*fixtures::solid(8, 4, kGreen)),
                                   *img::codec::encodeICO(*fixtures::solid(2, 2, kBlue))});
    auto image = QVImage::imageWithData(ico, 1);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->animatedImageFrameCount(), 3u);
    EXPECT_EQ(image->image()->CGImage()->width(), 1);
    EXPECT_EQ(image->animatedImageBytesPerFrame(), 8u * 4 * 4);
    EXPECT_EQ(image->animatedImageMemorySize(), 3u * 8 * 4 * 4);
}

TEST(QVImage, ArchivesItsDataAndScale) {
    // Called before both archiving and decoding.
    QVImage::registerArchiving();
    const ns::Data gif = threeFrameGif(0.1);
    auto image = QVImage::imageWithData(gif, 3);
    const ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::static_pointer_cast<ns::Object>(image)));
    auto back =
        std::dynamic_pointer_cast<QVImage>(ns::KeyedUnarchiver::unarchiveObjectWithData(archive).object());
    ASSERT_TRUE(back);
    // The round trip restores the exact GIF bytes and the scale of 3.
    EXPECT_EQ(*back->animatedImageData(), gif);
    EXPECT_EQ(back->image()->scale(), 3);
}

// Delays of ten milliseconds or less play at a tenth of a second; longer ones as they are.
TEST(QVImage, DelaysOfTenMillisecondsOrLessPlayAtATenth) {
    const struct {
        double delay, played;
    } cases[] = {{0.01, static_cast<double>(0.1f)}, {0.02, 0.02}, {0.5, 0.5}};
    for (const auto& c : cases) {
        auto image = QVImage::imageWithData(threeFrameGif(c.delay), 1);
        ASSERT_TRUE(image);
        EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(0), c.played) << c.delay;
    }
}

// Bytes given without a scale (none or a negative one) take the screen's.
TEST(QVImage, NoScaleMeansTheScreens) {
    const ns::Data png = fixtures::png(fixtures::solid(3, 3, kRed));
    // Zero and a negative scale both fall back to the main screen's scale.
    for (double scale : {0.0, -2.0}) {
        auto image = QVImage::imageWithData(png, scale);
        ASSERT_TRUE(image) << scale;
        EXPECT_EQ(image->image()->scale(), ui::Screen::mainScreen().scale()) << scale;
    }
}

// A bundle image without a scale suffix is the scale-one one, found when no other scale is there.
TEST(QVImage, ANamedImageWithoutASuffixIsScaleOne) {
    // Found with or without the .png extension, at scale 1 either way.
    for (const char* name : {"load_bg", "load_bg.png"}) {
        auto image = QVImage::imageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->image()->scale(), 1) << name;
    }
}

// A dot in a folder's name, or the one before a hidden file's name, starts no extension.
TEST(QVImage, ScaleFromPath) {
    // The suffix must be @, a number and x right before the extension or the end, so @2x5, @2ax,
    // @1.5.2x and @23 give 1; a dot in a folder such as v.2 or before a hidden name such as .icon
    // does not count as an extension.
    const struct {
        const char* path;
        double scale;
    } cases[] = {
        {"/a/icon@2x.png", 2}, {"/a/icon@1.5x.png", 1.5}, {"/a/ab@2x.png", 2},    {"ab@2x.png", 1},
        {"abc@3x", 3},         {"/a/icon.png", 1},        {"/a/icon@x.png", 1},   {"", 1},
        {"/a/dir/", 1},        {"/a/icon@2x5.png", 1},    {"/a/icon@2ax.png", 1}, {"/a/icon@1.5.2x.png", 1},
        {"/a/v.2/icon@2x", 2}, {"/a/.b/icon@2x.png", 2},  {"/a/.icon@2x", 2},     {".icon@3x", 3},
        {"/a/icon@23.png", 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(QVImageScaleFromPath(c.path), c.scale) << c.path;
}

TEST(QVFrameImage, FromFilesAndData) {
    const std::string dir = ns::TemporaryDirectory();
    std::vector<std::string> paths;
    // Both files carry @2x, so the image takes scale 2 from their paths.
    for (auto [name, colour] : {std::pair{"f0@2x.png", kRed}, std::pair{"f1@2x.png", kBlue}}) {
        ASSERT_TRUE(ns::writeToFile(fixtures::png(fixtures::solid(2, 2, colour)), dir + name, true));
        paths.push_back(dir + name);
    }
    // One duration, 0.25, applies to every frame; loop count 3.
    auto image = QVFrameImage::initWithImagePaths(paths, 0.25, 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->animatedImageFrameCount(), 2u);
    EXPECT_EQ(image->animatedImageLoopCount(), 3u);
    EXPECT_EQ(image->image()->scale(), 2);
    // 2 by 2 at 4 bytes per pixel gives 16.
    EXPECT_EQ(image->animatedImageBytesPerFrame(), 16u);
    EXPECT_EQ(image->animatedImageFrameAtIndex(1)->CGImage()->pixel(0, 0), kBlue);
    EXPECT_FALSE(image->animatedImageFrameAtIndex(2));
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(1), 0.25);
    // A frame past the last one has duration 0.
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(2), 0);
    // Three paths with two durations are refused.
    EXPECT_FALSE(
        QVFrameImage::initWithImagePaths({paths[0], paths[1], paths[0]}, std::vector<double>{0.1, 0.1}, 0));
    auto fromData = QVFrameImage::initWithImageDataArray({fixtures::png(fixtures::solid(2, 2, kGreen))},
                                                         std::vector<double>{0.5}, 0);
    ASSERT_TRUE(fromData);
    EXPECT_EQ(fromData->animatedImageFrameAtIndex(0)->CGImage()->pixel(1, 1), kGreen);
    EXPECT_EQ(fromData->animatedImageFrameCount(), 1u);
    EXPECT_FALSE(fromData->animatedImageFrameAtIndex(1));
    auto twoFromData = QVFrameImage::initWithImageDataArray(
        {fixtures::png(fixtures::solid(2, 2, kGreen)), fixtures::png(fixtures::solid(2, 2, kBlue))}, 0.5, 0);
    ASSERT_TRUE(twoFromData);
    EXPECT_EQ(twoFromData->animatedImageFrameCount(), 2u);
    EXPECT_EQ(twoFromData->animatedImageFrameAtIndex(1)->CGImage()->pixel(1, 1), kBlue);
    const ns::Data green = fixtures::png(fixtures::solid(2, 2, kGreen));
    // Two images with one duration are refused, as are empty data or path lists.
    EXPECT_FALSE(QVFrameImage::initWithImageDataArray({green, green}, std::vector<double>{0.5}, 0));
    EXPECT_FALSE(QVFrameImage::initWithImageDataArray({}, 0.5, 0));
    EXPECT_FALSE(QVFrameImage::initWithImagePaths({}, 0.5, 0));
}

TEST(QVSpriteSheetImage, ContentsRectangles) {
    auto sheet = ui::Image::imageWithCGImage(fixtures::solid(100, 50, kRed));
    // The sheet is 100 by 50; the third rectangle, at x 200, lies wholly off it.
    auto image = QVSpriteSheetImage::initWithSpriteSheetImage(
        sheet, {cg::Rect(0, 0, 50, 50), cg::Rect(50, 0, 50, 50), cg::Rect(200, 0, 50, 50)}, {0.1, 0.2, 0.3},
        0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->animatedImageFrameCount(), 3u);
    // Frames share the one sheet bitmap, so no per-frame bytes are counted and every frame is the
    // sheet image itself.
    EXPECT_EQ(image->animatedImageBytesPerFrame(), 0u);
    EXPECT_EQ(image->animatedImageFrameAtIndex(2), image->image());
    // (50, 0, 50, 50) over a 100 by 50 sheet is (0.5, 0, 0.5, 1) in unit terms.
    EXPECT_EQ(image->contentsRectForCALayerAtIndex(1), cg::Rect(0.5, 0, 0.5, 1));
    EXPECT_EQ(image->contentsRectForCALayerAtIndex(2), cg::Rect(0, 0, 1, 1)) << "outside the sheet";
    EXPECT_EQ(image->contentsRectForCALayerAtIndex(3), cg::Rect(0, 0, 1, 1));
    // The raw rectangle past the last frame is the empty rectangle, while the layer rectangle
    // falls back to the whole unit.
    EXPECT_EQ(image->animatedImageContentsRectAtIndex(9), cg::Rect());
    EXPECT_TRUE(UIImage_QVImageCoder::QV_isDecodedForDisplay(image->image()));
    // One rectangle with two durations is refused.
    EXPECT_FALSE(QVSpriteSheetImage::initWithSpriteSheetImage(sheet, {cg::Rect(0, 0, 1, 1)}, {0.1, 0.2}, 0));
}

// A rectangle in the sheet's points as a unit contents rectangle, cut to the sheet: the whole unit
// rectangle when the sheet has (next to) no width or height, or when nothing of the rectangle with an
// area lies on the sheet.
TEST(QVSpriteSheetImage, UnitContentsRectangles) {
    // Cutting at the edge keeps 75 to 100 of 75 to 125, giving x 0.75 and width 0.25; a sheet 0.01
    // wide counts as having no width, while one 0.015625 wide does not, so 0.0078125 of it is 0.5
    // and 2 of 4 is 0.5.
    const cg::Rect unit(0, 0, 1, 1);
    const struct {
        const char* name;
        cg::Rect rect;
        cg::Size size;
        cg::Rect expected;
    } cases[] = {
        {"right half", cg::Rect(50, 0, 50, 50), {100, 50}, cg::Rect(0.5, 0, 0.5, 1)},
        {"cut at the edge", cg::Rect(75, 0, 50, 50), {100, 50}, cg::Rect(0.75, 0, 0.25, 1)},
        {"beside the sheet", cg::Rect(100, 0, 50, 50), {100, 50}, unit},
        {"no width", cg::Rect(25, 0, 0, 50), {100, 50}, unit},
        {"sheet of a hundredth wide", cg::Rect(0, 0, 0.005, 2), {0.01, 4}, unit},
        {"sheet of a hundredth high", cg::Rect(0, 0, 2, 0.005), {4, 0.01}, unit},
        {"sheet of a 64th wide", cg::Rect(0, 0, 0.0078125, 2), {0.015625, 4}, cg::Rect(0, 0, 0.5, 0.5)},
        {"sheet of a 64th high", cg::Rect(0, 0, 2, 0.0078125), {4, 0.015625}, cg::Rect(0, 0, 0.5, 0.5)},
    };
    for (const auto& c : cases) EXPECT_EQ(QVUnitContentsRect(c.rect, c.size), c.expected) << c.name;
}

// Lookups past the last frame answer nothing; a sheet needs a bitmap and one duration per rectangle.
TEST(QVSpriteSheetImage, FramesEndAtTheLastRectangle) {
    auto sheet = ui::Image::imageWithCGImage(fixtures::solid(100, 50, kRed));
    auto image = QVSpriteSheetImage::initWithSpriteSheetImage(
        sheet, {cg::Rect(0, 0, 50, 50), cg::Rect(50, 0, 50, 50)}, {0.1, 0.2}, 0);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(1), 0.2);
    EXPECT_DOUBLE_EQ(image->animatedImageDurationAtIndex(2), 0);
    // The raw rectangle stays in the sheet's points, unscaled.
    EXPECT_EQ(image->animatedImageContentsRectAtIndex(1), cg::Rect(50, 0, 50, 50));
    EXPECT_EQ(image->animatedImageContentsRectAtIndex(2), cg::Rect());
    EXPECT_EQ(image->contentsRectForCALayerAtIndex(2), cg::Rect(0, 0, 1, 1));

    const struct {
        const char* name;
        std::shared_ptr<ui::Image> sheet;
        std::vector<cg::Rect> rects;
        std::vector<double> durations;
    } refused[] = {
        {"no sheet", nullptr, {cg::Rect(0, 0, 1, 1)}, {0.1}},
        {"no frames", sheet, {}, {}},
        {"a duration short", sheet, {cg::Rect(0, 0, 1, 1), cg::Rect(1, 0, 1, 1)}, {0.1}},
    };
    // A missing sheet, no rectangles, or fewer durations than rectangles each give null.
    for (const auto& c : refused)
        EXPECT_FALSE(QVSpriteSheetImage::initWithSpriteSheetImage(c.sheet, c.rects, c.durations, 0))
            << c.name;
}

}  // namespace
