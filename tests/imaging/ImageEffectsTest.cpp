#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>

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

std::string rgbaText(cg::RGBA8 c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

// A 4x2 pixel image at scale 1: left half red, right half blue.
ImagePtr halves() {
    std::vector<cg::RGBA8> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) px.push_back(x < 2 ? kRed : kBlue);
    return ui::Image::imageWithCGImage(cg::Image::fromRGBA(4, 2, px), 1);
}

struct Probe {
    int x, y;
    cg::RGBA8 colour;
};

void expectPixels(const ImagePtr& image, int width, int height, std::initializer_list<Probe> probes,
                  const std::string& name) {
    ASSERT_TRUE(image) << name;
    ASSERT_EQ(image->CGImage()->width(), width) << name;
    ASSERT_EQ(image->CGImage()->height(), height) << name;
    for (const Probe& p : probes) {
        const cg::RGBA8 got = image->CGImage()->pixel(p.x, p.y);
        EXPECT_TRUE(nearPixel(got, p.colour, 3))
            << name << " at " << p.x << "," << p.y << ": " << rgbaText(got);
    }
}

TEST(ImageEffects, GeometryByTable) {
    const auto src = halves();
    const struct {
        const char* name;
        ImagePtr image;
        int width, height;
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
    for (const auto& c : cases) expectPixels(c.image, c.width, c.height, c.probes, c.name);
}

TEST(ImageEffects, RefusedInputs) {
    const auto src = halves();
    EXPECT_FALSE(QV_imageByCropToRect(src, {0, 0, 0, 2}));
    EXPECT_FALSE(QV_imageByInsetEdge(src, {1, 2, 1, 2}, std::nullopt));
    EXPECT_FALSE(QV_imageByResizeToSize(src, {0, 2}));
    EXPECT_FALSE(QV_imageWithColor(ui::Color::redColor(), {0, 1}));
    EXPECT_FALSE(QV_imageWithSize({2, 2}, nullptr));
    ns::LogCapture log(true);
    auto tiny = ui::Image::imageWithCGImage(fixtures::solid(1, 1, kRed), 2);
    EXPECT_FALSE(QV_imageByBlurLight(tiny));
    EXPECT_TRUE(
        log.contains("UIImage+QVAdd error: invalid size: (0.50 x 0.50). Both dimensions must be >= 1:"));
}

TEST(ImageEffects, RoundedCornersAndBorders) {
    auto square = ui::Image::imageWithCGImage(fixtures::solid(20, 20, kRed), 1);
    auto rounded = QV_imageByRoundCornerRadius(square, 8);
    expectPixels(rounded, 20, 20, {{0, 0, kClear}, {19, 19, kClear}, {10, 10, kRed}, {10, 0, kRed}},
                 "all corners");
    auto topOnly = QV_imageByRoundCornerRadius(square, 8, ui::RectCornerTopLeft | ui::RectCornerTopRight, 0,
                                               std::nullopt, cg::LineJoin::Miter);
    expectPixels(topOnly, 20, 20, {{0, 0, kClear}, {19, 0, kClear}, {0, 19, kRed}, {19, 19, kRed}},
                 "top corners");
    auto bordered = QV_imageByRoundCornerRadius(square, 0, 2, ui::Color::blueColor());
    expectPixels(bordered, 20, 20, {{0, 10, kClear}, {2, 10, kBlue}, {10, 10, kRed}}, "border");
    auto empty = QV_imageByRoundCornerRadius(square, 4, 10, ui::Color::blueColor());
    expectPixels(empty, 20, 20, {{10, 10, kClear}, {0, 0, kClear}}, "border too wide");
}

TEST(ImageEffects, BlurSpreadsColourAndKeepsSize) {
    std::vector<cg::RGBA8> px(16 * 16, kWhite);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) px[y * 16 + x] = {0, 0, 0, 255};
    auto image = ui::Image::imageWithCGImage(cg::Image::fromRGBA(16, 16, px), 1);
    auto blurred = QV_imageByBlurRadius(image, 2, std::nullopt, cg::BlendMode::Normal, 1, nullptr);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), image->size());
    const auto edge = blurred->CGImage()->pixel(7, 8), far = blurred->CGImage()->pixel(0, 8);
    EXPECT_GT(edge.r, 60);
    EXPECT_LT(edge.r, 200) << "the edge is mixed";
    EXPECT_TRUE(nearPixel(far, kWhite, 3)) << rgbaText(far);
    auto dark = QV_imageByBlurDark(image);
    ASSERT_TRUE(dark);
    EXPECT_LT(dark->CGImage()->pixel(0, 8).r, 120) << "dark tint over white";
}

// One box pass of the smallest box spreads a point by one pixel each way, so how far a single white
// pixel spreads counts the passes: 1 below a radius of 0.5, 2 below 1.5, else 3.
TEST(ImageEffects, BlurPassesFollowTheRadius) {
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
    for (int x = 0; x < 4; ++x) maskPx[x] = kWhite;  // top row only
    auto mask = ui::Image::imageWithCGImage(cg::Image::fromRGBA(4, 4, maskPx), 1);
    auto result = QV_imageByBlurRadius(image, 0, std::nullopt, cg::BlendMode::Normal, 0, mask);
    expectPixels(result, 4, 4, {{0, 0, {54, 54, 54, 255}}, {0, 3, kRed}}, "masked grayscale");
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
    EXPECT_FALSE(QV_hasAlphaChannel(nullptr));
}

}  // namespace
