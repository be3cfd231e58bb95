/*
 * Tests the image effect functions of UIImage_QVWebImage by comparing chosen pixels and sizes of
 * their results with expected values: geometry (resize, crop, inset, flip, rotate), tint,
 * grayscale, rounded corners and borders, blur with tint and mask, small GIF frame expansion,
 * alpha detection and drawing into a rectangle. Most tests are tables: each row builds its image
 * or picture up front, and a loop checks it and prints the row's name on failure. The helpers
 * build a 4x2 red and blue source, probe pixels of a result, and list every pixel in an area that
 * differs from a colour. Drawing tests run through drawnAtScaleOne, which begins and ends the
 * image context around each drawing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/image/QVImageEffects.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using namespace UIImage_QVWebImage;

using fixtures::kBlue;
using fixtures::kClear;
using fixtures::kGreen;
using fixtures::kRed;
using fixtures::kWhite;
using fixtures::nearPixel;

// Channels as "r,g,b,a", used in failure messages and, in the pass-through test, as an exact
// comparison with no tolerance.
std::string rgbaText(cg::RGBA8 c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

// A 4x2 pixel image at scale 1: left half red, right half blue.
ImagePtr halves() {
    std::vector<cg::RGBA8> px;
    // Pixels are pushed row by row, so index y*4+x holds (x, y); columns 0-1 are red and 2-3 blue
    // in both rows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) px.push_back(x < 2 ? kRed : kBlue);
    // At scale 1 a point is a pixel, so the sizes and rectangles passed in points by the tests
    // below map directly onto these 4x2 pixels.
    return ui::Image::imageWithCGImage(cg::Image::fromRGBA(4, 2, px), 1);
}

// One expected colour at a pixel (not point) coordinate of the result's bitmap.
struct Probe {
    int x, y;
    cg::RGBA8 colour;
};

// ASSERT inside this void helper returns only from the helper, so a null or wrongly sized result
// skips its own probes while the calling loop goes on to the next case.
void expectPixels(const ImagePtr& image, int width, int height, std::initializer_list<Probe> probes,
                  const std::string& name) {
    ASSERT_TRUE(image) << name;
    ASSERT_EQ(image->CGImage()->width(), width) << name;
    ASSERT_EQ(image->CGImage()->height(), height) << name;
    for (const Probe& p : probes) {
        const cg::RGBA8 got = image->CGImage()->pixel(p.x, p.y);
        // Probes go through nearPixel with 3, looser than the 0 that pixelsOtherThan passes.
        EXPECT_TRUE(nearPixel(got, p.colour, 3))
            << name << " at " << p.x << "," << p.y << ": " << rgbaText(got);
    }
}

// Worked numbers: aspect fit of 4x2 into 4x4 scales by min(4/4, 4/2) = 1 and centres the 4x2 in
// rows 1-2, leaving rows 0 and 3 clear; aspect fill into 2x2 scales by max(2/4, 2/2) = 1 and
// centres 4 columns in 2, so source columns 1-2 (red, blue) show.
TEST(ImageEffects, GeometryByTable) {
    const auto src = halves();
    // Every image is made while the array is built, before any check runs. Top left puts the 4x2
    // at (0,0) of 6x4, so (4,0) and (0,2) are clear; bottom right puts it at (2,2), so (2,2) is
    // source (0,0) red.
    const struct {
        const char* name;
        ImagePtr image;
        int width, height;
        // Crop {1,0,2,2} keeps source columns 1-2. Insets of -1 grow 4x2 to 6x4 with a green rim,
        // so (1,1) is source (0,0). Insets {0,1,0,1} take one column from left and right, leaving
        // the red and blue middle.
        std::initializer_list<Probe> probes;
    } cases[] = {
        {"resize stretched", QV_imageByResizeToSize(src, {8, 2}), 8, 2, {{0, 0, kRed}, {7, 1, kBlue}}},
        {"aspect fit",
         QV_imageByResizeToSize(src, {4, 4}, ui::ContentMode::ScaleAspectFit),
         4,
         4,
         {{0, 0, kClear}, {0, 1, kRed}, {3, 2, kBlue}, {3, 3, kClear}}},
        {"aspect fill",
         QV_imageByResizeToSize(src, {2, 2}, ui::ContentMode::ScaleAspectFill),
         2,
         2,
         {{0, 0, kRed}, {1, 1, kBlue}}},
        {"top left",
         QV_imageByResizeToSize(src, {6, 4}, ui::ContentMode::TopLeft),
         6,
         4,
         {{0, 0, kRed}, {3, 1, kBlue}, {4, 0, kClear}, {0, 2, kClear}}},
        {"bottom right",
         QV_imageByResizeToSize(src, {6, 4}, ui::ContentMode::BottomRight),
         6,
         4,
         {{2, 2, kRed}, {5, 3, kBlue}, {1, 3, kClear}, {5, 1, kClear}}},
        {"crop", QV_imageByCropToRect(src, {1, 0, 2, 2}), 2, 2, {{0, 0, kRed}, {1, 1, kBlue}}},
        {"inset with colour",
         QV_imageByInsetEdge(src, {-1, -1, -1, -1}, ui::Color::greenColor()),
         6,
         4,
         {{0, 0, kGreen}, {1, 1, kRed}, {4, 2, kBlue}, {5, 3, kGreen}}},
        {"inset", QV_imageByInsetEdge(src, {0, 1, 0, 1}, std::nullopt), 2, 2, {{0, 0, kRed}, {1, 0, kBlue}}},
        {"flip horizontal", QV_imageByFlipHorizontal(src), 4, 2, {{0, 0, kBlue}, {3, 1, kRed}}},
        {"flip vertical", QV_imageByFlipVertical(src), 4, 2, {{0, 0, kRed}, {3, 1, kBlue}}},
        {"rotate 180", QV_imageByRotate180(src), 4, 2, {{0, 0, kBlue}, {3, 1, kRed}}},
        {"rotate left", QV_imageByRotateLeft90(src), 2, 4, {{0, 0, kBlue}, {1, 3, kRed}}},
        {"rotate right", QV_imageByRotateRight90(src), 2, 4, {{0, 0, kRed}, {1, 3, kBlue}}},
        {"rotate unfitted", QV_imageByRotate(src, std::numbers::pi / 2, false), 4, 2, {{0, 0, kClear}}},
        {"tint", QV_imageByTintColor(src, ui::Color::greenColor()), 4, 2, {{0, 0, kGreen}, {3, 1, kGreen}}},
        {"grayscale",
         QV_imageByGrayscale(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kRed))),
         2,
         2,
         {{0, 0, {54, 54, 54, 255}}}},
        {"colour",
         QV_imageWithColor(ui::Color::blueColor(), {2, 1}),
         2 * int(ui::Screen::mainScreen().scale()),
         int(ui::Screen::mainScreen().scale()),
         {{0, 0, kBlue}}},
    };
    // Flip vertical leaves this source as it was, since both rows are alike. Unfitted rotation
    // keeps the 4x2 canvas, so the turned content misses corner (0,0). The colour image's pixel
    // size is its point size times the main screen's scale.
    for (const auto& c : cases) expectPixels(c.image, c.width, c.height, c.probes, c.name);
}

// Each call here gets an input without area or without content and must answer null.
TEST(ImageEffects, RefusedInputs) {
    const auto src = halves();
    EXPECT_FALSE(QV_imageByCropToRect(src, {0, 0, 0, 2}));
    // Left and right insets of 2 each take all 4 points of width.
    EXPECT_FALSE(QV_imageByInsetEdge(src, {1, 2, 1, 2}, std::nullopt));
    EXPECT_FALSE(QV_imageByResizeToSize(src, {0, 2}));
    EXPECT_FALSE(QV_imageWithColor(ui::Color::redColor(), {0, 1}));
    // A size with no drawing given is refused as well.
    EXPECT_FALSE(QV_imageWithSize({2, 2}, nullptr));
    // The capture is set up before the blur so that the blur's error line is recorded.
    ns::LogCapture log(true);
    // One pixel at scale 2 is 0.5 x 0.5 points, under the blur's one-point minimum, hence the
    // logged "(0.50 x 0.50)".
    auto tiny = ui::Image::imageWithCGImage(fixtures::solid(1, 1, kRed), 2);
    EXPECT_FALSE(QV_imageByBlurLight(tiny));
    EXPECT_TRUE(
        log.contains("UIImage+QVAdd error: invalid size: (0.50 x 0.50). Both dimensions must be >= 1:"));
}

TEST(ImageEffects, RoundedCornersAndBorders) {
    auto square = ui::Image::imageWithCGImage(fixtures::solid(20, 20, kRed), 1);
    auto rounded = QV_imageByRoundCornerRadius(square, 8);
    // With radius 8 on a 20x20 square, corner pixels fall outside the arcs while (10,0), mid top
    // edge, stays red.
    expectPixels(rounded, 20, 20, {{0, 0, kClear}, {19, 19, kClear}, {10, 10, kRed}, {10, 0, kRed}},
                 "all corners");
    auto topOnly = QV_imageByRoundCornerRadius(square, 8, ui::RectCornerTopLeft | ui::RectCornerTopRight, 0,
                                               std::nullopt, cg::LineJoin::Miter);
    // Only the top corners are rounded, so both bottom corners keep their red.
    expectPixels(topOnly, 20, 20, {{0, 0, kClear}, {19, 0, kClear}, {0, 19, kRed}, {19, 19, kRed}},
                 "top corners");
    auto bordered = QV_imageByRoundCornerRadius(square, 0, 2, ui::Color::blueColor());
    // The probes expect column 0 clear and column 2 blue, so the 2-point border does not begin at
    // the outermost pixel.
    expectPixels(bordered, 20, 20, {{0, 10, kClear}, {2, 10, kBlue}, {10, 10, kRed}}, "border");
    // A border of 10 is half of the 20-point side, which leaves nothing drawn.
    auto empty = QV_imageByRoundCornerRadius(square, 4, 10, ui::Color::blueColor());
    expectPixels(empty, 20, 20, {{10, 10, kClear}, {0, 0, kClear}}, "border too wide");
}

TEST(ImageEffects, BlurSpreadsColourAndKeepsSize) {
    std::vector<cg::RGBA8> px(16 * 16, kWhite);
    // Columns 8-15 become black, giving a sharp vertical edge between columns 7 and 8.
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) px[y * 16 + x] = {0, 0, 0, 255};
    auto image = ui::Image::imageWithCGImage(cg::Image::fromRGBA(16, 16, px), 1);
    // Radius 2, no tint, saturation 1 and no mask: only the blur should change pixels.
    auto blurred = QV_imageByBlurRadius(image, 2, std::nullopt, cg::BlendMode::Normal, 1, nullptr);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), image->size());
    // Column 7 is the last white one beside the edge, so blurring pulls it between the bounds;
    // column 0 lies seven pixels from the black and must stay white.
    const auto edge = blurred->CGImage()->pixel(7, 8), far = blurred->CGImage()->pixel(0, 8);
    EXPECT_GT(edge.r, 60);
    EXPECT_LT(edge.r, 200) << "the edge is mixed";
    EXPECT_TRUE(nearPixel(far, kWhite, 3)) << rgbaText(far);
    // The dark variant must darken even the far white pixel, which plain blur left white.
    auto dark = QV_imageByBlurDark(image);
    ASSERT_TRUE(dark);
    EXPECT_LT(dark->CGImage()->pixel(0, 8).r, 120) << "dark tint over white";
}

// One box pass of the smallest box spreads a point by one pixel each way, so how far a single white
// pixel spreads counts the passes: 1 below a radius of 0.5, 2 below 1.5, else 3.
TEST(ImageEffects, BlurPassesFollowTheRadius) {
    // A 15-pixel black row with one white pixel at index 7, so seven pixels lie on each side of
    // it.
    std::vector<cg::RGBA8> px(15, {0, 0, 0, 255});
    px[7] = kWhite;
    auto image = ui::Image::imageWithCGImage(cg::Image::fromRGBA(15, 1, px), 1);
    const std::pair<double, int> cases[] = {{0.3, 1},  {0.49, 1}, {0.5, 2}, {1.0, 2},
                                            {1.49, 2}, {1.5, 3},  {2.5, 3}};
    for (const auto& [radius, passes] : cases) {
        auto blurred = QV_imageByBlurRadius(image, radius, std::nullopt, cg::BlendMode::Normal, 1, nullptr);
        ASSERT_TRUE(blurred) << radius;
        int reach = 0;
        while (reach < 7 && blurred->CGImage()->pixel(8 + reach, 0).r > 0) ++reach;
        EXPECT_EQ(reach, passes) << "radius " << radius;
    }
}

TEST(ImageEffects, MaskKeepsTheOriginalOutsideIt) {
    auto image = ui::Image::imageWithCGImage(fixtures::solid(4, 4, kRed), 1);
    std::vector<cg::RGBA8> maskPx(16, kClear);
    // Only the top row of the mask is white; rows 1-3 are clear.
    for (int x = 0; x < 4; ++x) maskPx[x] = kWhite;  // top row only
    auto mask = ui::Image::imageWithCGImage(cg::Image::fromRGBA(4, 4, maskPx), 1);
    // Radius 0 with saturation 0 greys only the masked top row, to 54 in each channel for pure
    // red; row 3 lies outside the mask and must stay red.
    auto result = QV_imageByBlurRadius(image, 0, std::nullopt, cg::BlendMode::Normal, 0, mask);
    expectPixels(result, 4, 4, {{0, 0, {54, 54, 54, 255}}, {0, 3, kRed}}, "masked grayscale");
    // An opaque blue tint with Normal blend covers the red wholly, with no blur and saturation
    // left at 1.
    auto tinted = QV_imageByBlurRadius(image, 0, ui::Color::colorWithRed(0, 0, 1, 1), cg::BlendMode::Normal,
                                       1, nullptr);
    expectPixels(tinted, 4, 4, {{1, 1, kBlue}}, "tint only");
}

TEST(ImageEffects, SmallGifRepeatsFramesByTheCommonStep) {
    const struct {
        double a, b, c;
        std::size_t frames;
        double duration;
    } cases[] = {{0.04, 0.08, 0.04, 4, 0.16},
                 {0.05, 0.1, 0.05, 9, 0.2},
                 {0.01, 0.1, 0.1, 3, 0.3},
                 {0.02, 0.04, 0.02, 4, 0.08}};
    for (const auto& c : cases) {
        const ns::Data gif = *img::codec::encodeGIF({{fixtures::solid(2, 2, kRed), c.a},
                                                     {fixtures::solid(2, 2, kGreen), c.b},
                                                     {fixtures::solid(2, 2, kBlue), c.c}},
                                                    0);
        auto image = QV_imageWithSmallGIFData(gif, 2);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->images().size(), c.frames) << c.a;
        EXPECT_NEAR(image->duration(), c.duration, 1e-9) << c.a;
    }
    // A GIF of one frame yields an image with an empty frame list.
    auto single =
        QV_imageWithSmallGIFData(*img::codec::encodeGIF({{fixtures::solid(2, 2, kRed), 0.1}}, 0), 1);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->images().empty());
}

// Only the four kinds with alpha have an alpha channel; skipped bytes are none.
TEST(ImageEffects, AlphaChannelByKind) {
    using cg::AlphaInfo;
    const struct {
        AlphaInfo kind;
        int bitsPerPixel;
        bool alpha;
    } cases[] = {{AlphaInfo::None, 24, false},
                 {AlphaInfo::PremultipliedLast, 32, true},
                 {AlphaInfo::First, 32, true},
                 {AlphaInfo::NoneSkipLast, 32, false}};
    for (const auto& c : cases) {
        auto image = ui::Image::imageWithCGImage(fixtures::greyOfKind(c.kind, c.bitsPerPixel));
        ASSERT_TRUE(image) << static_cast<int>(c.kind);
        EXPECT_EQ(QV_hasAlphaChannel(image), c.alpha) << static_cast<int>(c.kind);
    }
    // A null image answers false.
    EXPECT_FALSE(QV_hasAlphaChannel(nullptr));
}

// Runs the drawing in a clear image context of the size at scale 1 and answers its picture.
ImagePtr drawnAtScaleOne(ui::Size size, const std::function<void()>& draw) {
    // opaque is false so the context starts fully transparent; scale 1 lets the probes use point
    // coordinates as pixels.
    ui::GraphicsBeginImageContextWithOptions(size, false, 1);
    draw();
    ImagePtr picture = ui::GraphicsGetImageFromCurrentImageContext();
    // The picture is taken before the context is ended, and each begin is paired with this end.
    ui::GraphicsEndImageContext();
    return picture;
}

// The pixels of a picture whose colour is not `colour`, as "x,y" names.
std::vector<std::string> pixelsOtherThan(const ImagePtr& picture, cg::RGBA8 colour, ui::Rect area) {
    std::vector<std::string> others;
    // The area's bounds are cut to ints; each differing pixel is named, so a failure shows exactly
    // which ones, and an empty list means the whole area matched.
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y)
        for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x)
            if (!nearPixel(picture->CGImage()->pixel(x, y), colour, 0))
                others.push_back(std::to_string(x) + "," + std::to_string(y));
    return others;
}

// An image less than a hundredth of a point across has no aspect to keep: fitted or filled, it is put
// nowhere rather than stretched by thousands. From a hundredth on it fills as any other.
TEST(ImageEffects, AnImageWithoutSizeKeepsNoAspect) {
    using ui::ContentMode;
    const struct {
        const char* name;
        int width, height;
        double scale;
        ContentMode mode;
        bool drawn;
    } cases[] = {
        {"narrow, filled", 1, 100, 200, ContentMode::ScaleAspectFill, false},
        {"narrow, fitted", 1, 100, 200, ContentMode::ScaleAspectFit, false},
        {"flat, filled", 100, 1, 200, ContentMode::ScaleAspectFill, false},
        {"flat, fitted", 100, 1, 200, ContentMode::ScaleAspectFit, false},
        {"a hundredth wide, filled", 1, 100, 100, ContentMode::ScaleAspectFill, true},
        {"a hundredth high, filled", 100, 1, 100, ContentMode::ScaleAspectFill, true},
    };
    for (const auto& c : cases) {
        auto image = ui::Image::imageWithCGImage(fixtures::solid(c.width, c.height, kRed), c.scale);
        auto picture = drawnAtScaleOne({10, 10}, [&] {
            QV_drawInRect(image, {0, 0, 10, 10}, c.mode, false);
        });
        ASSERT_TRUE(picture) << c.name;
        // Drawn cases must leave every pixel red; the others must leave every pixel clear.
        if (c.drawn)
            EXPECT_EQ(pixelsOtherThan(picture, kRed, {0, 0, 10, 10}), std::vector<std::string>{}) << c.name;
        else
            EXPECT_EQ(pixelsOtherThan(picture, kClear, {0, 0, 10, 10}), std::vector<std::string>{}) << c.name;
    }
}

// A target without width draws nothing, whatever its height says, and leaves the context able to draw
// what comes after.
TEST(ImageEffects, NothingIsDrawnIntoARectangleWithoutWidth) {
    const auto src = halves();
    for (double height :
         {5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        for (bool clips : {false, true}) {
            auto picture = drawnAtScaleOne({4, 4}, [&] {
                QV_drawInRect(src, {1, 0, 0, height}, ui::ContentMode::ScaleToFill, clips);
                // The green fill after the call lets the test see whether later drawing still
                // reaches the context.
                ui::RectFill({0, 2, 4, 2}, ui::Color::greenColor());
            });
            ASSERT_TRUE(picture);
            const std::string name = "height " + std::to_string(height) + (clips ? ", clipped" : "");
            // Rows 0-1 must stay clear and rows 2-3 be wholly green.
            EXPECT_EQ(pixelsOtherThan(picture, kClear, {0, 0, 4, 2}), std::vector<std::string>{}) << name;
            EXPECT_EQ(pixelsOtherThan(picture, kGreen, {0, 2, 4, 2}), std::vector<std::string>{}) << name;
        }
    }
}

// Sizes at or below zero give nothing, however far below; a fraction of a point is an image.
TEST(ImageEffects, SizesWithoutAreaGiveNothing) {
    const auto src = halves();
    // Negated at the "inset, endless" case to give an infinite left inset.
    const double far = -std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::function<ImagePtr()> make;
        bool made;
    } cases[] = {
        {"colour, no width",
         [] {
             return QV_imageWithColor(ui::Color::redColor(), {0, 1});
         },
         false},
        {"colour, negative width",
         [] {
             return QV_imageWithColor(ui::Color::redColor(), {-1, 1});
         },
         false},
        {"colour, endlessly negative width",
         [&] {
             return QV_imageWithColor(ui::Color::redColor(), {far, 1});
         },
         false},
        {"colour, no height",
         [] {
             return QV_imageWithColor(ui::Color::redColor(), {1, 0});
         },
         false},
        {"colour, half a point",
         [] {
             return QV_imageWithColor(ui::Color::redColor(), {0.5, 0.5});
         },
         true},
        {"crop, no width",
         [&] {
             return QV_imageByCropToRect(src, {1, 0, 0, 2});
         },
         false},
        {"crop, negative width",
         [&] {
             // Width -1 from x = 2 spans negatively, which must still be refused rather than
             // flipped.
             return QV_imageByCropToRect(src, {2, 0, -1, 2});
         },
         false},
        {"crop, endlessly negative width",
         [&] {
             return QV_imageByCropToRect(src, {1, 0, far, 2});
         },
         false},
        {"crop, negative height",
         [&] {
             return QV_imageByCropToRect(src, {0, 1, 2, -1});
         },
         false},
        {"crop, half a pixel",
         [&] {
             return QV_imageByCropToRect(src, {1, 0, 0.5, 0.5});
         },
         true},
        {"inset, no width left",
         [&] {
             return QV_imageByInsetEdge(src, {0, 2, 0, 2}, std::nullopt);
         },
         false},
        {"inset, less than none",
         [&] {
             return QV_imageByInsetEdge(src, {0, 3, 0, 3}, std::nullopt);
         },
         false},
        {"inset, endless",
         [&] {
             return QV_imageByInsetEdge(src, {0, -far, 0, 0}, std::nullopt);
         },
         false},
        {"inset, half a point left",
         [&] {
             // Insets of 1.75 on each side of 4 points leave 0.5 point of width, which still makes
             // an image.
             return QV_imageByInsetEdge(src, {0, 1.75, 0, 1.75}, std::nullopt);
         },
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.make() != nullptr, c.made) << c.name;
}

// Blurring needs at least a point each way: less either way is refused with a log line naming the size.
TEST(ImageEffects, BlurNeedsAPointEachWay) {
    const struct {
        int width, height;
        const char* logged;  // nullptr: blurred
    } cases[] = {{1, 4, "(0.50 x 2.00)"}, {4, 1, "(2.00 x 0.50)"}, {2, 2, nullptr}};
    for (const auto& c : cases) {
        ns::LogCapture log(true);
        // Scale 2 halves the point size: 1x4 pixels is 0.50 x 2.00 points, under a point wide.
        auto image = ui::Image::imageWithCGImage(fixtures::solid(c.width, c.height, kRed), 2);
        auto blurred = QV_imageByBlurRadius(image, 1, std::nullopt, cg::BlendMode::Normal, 1, nullptr);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        if (!c.logged) {
            EXPECT_TRUE(blurred) << name;
            EXPECT_FALSE(log.contains("invalid size")) << name;
            continue;
        }
        EXPECT_FALSE(blurred) << name;
        // The log names the size in points with two decimals, as in the table.
        EXPECT_TRUE(log.contains(std::string("UIImage+QVAdd error: invalid size: ") + c.logged)) << name;
    }
}

// With neither blur nor a change of saturation, and no tint, the picture is the receiver's own: an
// opaque one gains no alpha channel, a faint colour is not rounded through premultiplied alpha.
TEST(ImageEffects, WithoutBlurOrSaturationThePixelsStayAsTheyAre) {
    // One non-premultiplied pixel of 200, 100, 50 with alpha 3. Premultiplying gives 200*3/255 =
    // 2.35, stored as 2, and undoing that gives 2*255/3 = 170, so any trip through premultiplied
    // alpha would show.
    const auto faint = cg::Image::create(
        1, 1, 4, cg::ImageFormat{8, 32, static_cast<std::uint32_t>(cg::AlphaInfo::Last), cg::ColorModel::RGB},
        ns::Data{200, 100, 50, 3});
    const std::shared_ptr<cg::Image> bitmaps[] = {fixtures::greyOfKind(cg::AlphaInfo::None, 24), faint};
    for (const auto& bitmap : bitmaps) {
        ASSERT_TRUE(bitmap);
        auto image = ui::Image::imageWithCGImage(bitmap, 1);
        auto result = QV_imageByBlurRadius(image, 0, std::nullopt, cg::BlendMode::Normal, 1, nullptr);
        ASSERT_TRUE(result);
        const std::string name = "alpha kind " + std::to_string(static_cast<int>(bitmap->alphaInfo()));
        // An opaque source must not gain an alpha channel, and one with alpha must keep it.
        EXPECT_EQ(QV_hasAlphaChannel(result), QV_hasAlphaChannel(image)) << name;
        EXPECT_EQ(rgbaText(result->CGImage()->pixel(0, 0)), rgbaText(bitmap->pixel(0, 0))) << name;
    }
}

// A border of half the shorter side or more leaves nothing of the image and draws no border: the
// picture is transparent. Just under half, the border still covers the middle.
TEST(ImageEffects, ABorderOfHalfTheImageLeavesItTransparent) {
    const struct {
        int width, height;
        double radius, border;
        bool drawn;
    } cases[] = {{20, 20, 0, 10, false},
                 {20, 20, 4, 10, false},
                 {20, 10, 0, 5, false},
                 {20, 20, 0, 11, false},
                 {20, 20, 0, 9, true}};
    for (const auto& c : cases) {
        auto image = ui::Image::imageWithCGImage(fixtures::solid(c.width, c.height, kRed), 1);
        auto bordered = QV_imageByRoundCornerRadius(image, c.radius, c.border, ui::Color::blueColor());
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                                 std::to_string(c.radius) + " border " + std::to_string(c.border);
        ASSERT_TRUE(bordered) << name;
        const ui::Rect all(0, 0, c.width, c.height);
        if (c.drawn)
            EXPECT_TRUE(nearPixel(bordered->CGImage()->pixel(c.width / 2, c.height / 2), kBlue, 3)) << name;
        else
            EXPECT_EQ(pixelsOtherThan(bordered, kClear, all), std::vector<std::string>{}) << name;
    }
}

}  // namespace

// Crop rectangles with huge, infinite or NaN values: huge or infinite extents are clipped to the
// image's edge, while a far-off origin or any NaN yields no image.
TEST(ImageEffects, ACropPastIntStopsAtTheEdgeAndNaNCropsNothing) {
    const auto src = halves();
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        ui::Rect rect;
        // {1,0,1e300,2} stops at the right edge, giving 4-1 = 3 by 2; {0,1,inf,inf} keeps only row
        // 1 at full width, giving 4 by 1.
        int width, height;  // 0: no image
    } cases[] = {{{1, 0, 1e300, 2}, 3, 2}, {{0, 1, inf, inf}, 4, 1}, {{-1e300, 0, 2, 2}, 0, 0},
                 {{nan, 0, 2, 2}, 0, 0},   {{0, 0, nan, 2}, 0, 0},   {{0, nan, 2, 2}, 0, 0},
                 {{0, 0, 2, nan}, 0, 0}};
    for (const auto& c : cases) {
        const auto part = QV_imageByCropToRect(src, c.rect);
        // A zero width in the table stands for a refused crop, so the null check must agree with
        // it before any size is read.
        ASSERT_EQ(part != nullptr, c.width > 0) << c.rect.origin.x << "," << c.rect.size.width;
        if (!part) continue;
        EXPECT_EQ(part->CGImage()->width(), c.width) << c.rect.origin.x << "," << c.rect.size.width;
        EXPECT_EQ(part->CGImage()->height(), c.height) << c.rect.origin.x << "," << c.rect.size.width;
    }
}
