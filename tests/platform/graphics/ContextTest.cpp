#include <gtest/gtest.h>

#include <limits>

#include "platform/graphics/Context.h"

using namespace cg;

namespace {
constexpr std::uint32_t premultipliedFirstLittle = 2 | BitmapByteOrder32Little;  // 8194
const Color red{1, 0, 0, 1};
const Color blue{0, 0, 1, 1};
}  // namespace

TEST(CgContext, BitmapUserSpaceStartsAtTheBottomLeft) {
    auto ctx = Context::createBitmap(4, 4, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ASSERT_TRUE(ctx);
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 4, 1});  // y = 0 is the bottom row
    EXPECT_EQ(ctx->pixel(0, 3), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(ctx->pixel(0, 0).a, 0);
    EXPECT_EQ(ctx->getCTM(), AffineTransform::identity());
}

TEST(CgContext, ImageContextIsTopLeftAndScaled) {
    auto ctx = Context::createImageContext(Size{2, 2}, false, 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->width(), 4);
    ctx->setFillColor(blue);
    ctx->fillRect(Rect{0, 0, 2, 1});
    EXPECT_EQ(ctx->pixel(3, 1), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(ctx->pixel(3, 2).a, 0);
}

TEST(CgContext, WritesEveryThirtyTwoBitLayout) {
    struct Case {
        std::uint32_t info;
        std::uint8_t bytes[4];  // memory order of an opaque red pixel
    } cases[] = {
        {2 | BitmapByteOrder32Little, {0, 0, 255, 255}},  // B G R A
        {2, {255, 255, 0, 0}},                            // A R G B
        {1, {255, 0, 0, 255}},                            // R G B A
        {1 | BitmapByteOrder32Little, {255, 0, 0, 255}},  // A B G R
        {5, {255, 0, 0, 255}},                            // R G B x
        {6 | BitmapByteOrder32Little, {0, 0, 255, 255}},  // B G R x
    };
    for (const Case& c : cases) {
        auto ctx = Context::createBitmap(1, 1, 8, 4, ColorModel::RGB, c.info);
        ASSERT_TRUE(ctx) << c.info;
        ctx->setFillColor(red);
        ctx->fillRect(Rect{0, 0, 1, 1});
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ctx->data()[i], c.bytes[i]) << "info " << c.info << " byte " << i;
        EXPECT_EQ(ctx->makeImage()->pixel(0, 0), (RGBA8{255, 0, 0, 255})) << c.info;
    }
    EXPECT_FALSE(Context::createBitmap(1, 1, 8, 4, ColorModel::RGB, 3)) << "straight alpha is refused";
    EXPECT_FALSE(Context::createBitmap(1, 1, 16, 8, ColorModel::RGB, 2));
    EXPECT_FALSE(Context::createBitmap(0, 1, 8, 4, ColorModel::RGB, 2));
}

TEST(CgContext, DrawsImagesUprightAndHonoursMasksAndBlendModes) {
    // A 1x2 image: red on top, blue below.
    auto image = Image::fromRGBA(1, 2, {{255, 0, 0, 255}, {0, 0, 255, 255}});
    auto ctx = Context::createBitmap(1, 2, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ctx->drawImage(Rect{0, 0, 1, 2}, *image);
    EXPECT_EQ(ctx->pixel(0, 0), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(ctx->pixel(0, 1), (RGBA8{0, 0, 255, 255}));

    // Destination-in with a half-transparent fill keeps the colour and halves the alpha, only
    // under the filled shape.
    auto blend = Context::createBitmap(2, 1, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    blend->setFillColor(red);
    blend->fillRect(Rect{0, 0, 2, 1});
    blend->setBlendMode(BlendMode::DestinationIn);
    blend->setFillColor(Color{0, 0, 0, 0.5});
    blend->fillRect(Rect{0, 0, 1, 1});
    EXPECT_NEAR(blend->pixel(0, 0).a, 128, 1);
    EXPECT_EQ(blend->pixel(1, 0), (RGBA8{255, 0, 0, 255}));

    // A mask whose top row is opaque lets paint through only there.
    auto mask = Image::fromRGBA(1, 2, {{0, 0, 0, 255}, {0, 0, 0, 0}});
    auto masked = Context::createBitmap(1, 2, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    masked->clipToMask(Rect{0, 0, 1, 2}, *mask);
    masked->setFillColor(blue);
    masked->fillRect(Rect{0, 0, 1, 2});
    EXPECT_EQ(masked->pixel(0, 0).a, 255);
    EXPECT_EQ(masked->pixel(0, 1).a, 0);
}

TEST(CgContext, GraphicsStateStackRestoresColourAndClip) {
    auto ctx = Context::createBitmap(2, 1, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ctx->setFillColor(red);
    ctx->saveGState();
    ctx->setFillColor(blue);
    ctx->clipToRect(Rect{0, 0, 1, 1});
    ctx->fillRect(Rect{0, 0, 2, 1});
    ctx->restoreGState();
    ctx->restoreGState();  // unbalanced: ignored
    EXPECT_EQ(ctx->pixel(0, 0), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(ctx->pixel(1, 0).a, 0);
    ctx->fillRect(Rect{1, 0, 1, 1});
    EXPECT_EQ(ctx->pixel(1, 0), (RGBA8{255, 0, 0, 255}));
}

TEST(CgContext, TranslucentDrawingLandsWhereTheTransformPutsIt) {
    // Alpha below one composites through a group; it must keep the translation and scale.
    auto ctx = Context::createImageContext(Size{10, 4}, false, 2);
    ctx->translateCTM(6, 1);
    ctx->setAlpha(0.5);
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 2, 2});
    EXPECT_EQ(ctx->pixel(2, 3).a, 0) << "not at the untranslated place";
    EXPECT_NEAR(ctx->pixel(13, 3).a, 128, 1);
    EXPECT_EQ(ctx->pixel(17, 3).a, 0);
}

TEST(CgContext, RefusesLayoutsAndSizesItCannotDraw) {
    struct Case {
        int width, height, bytesPerRow;
        ColorModel model;
        std::uint32_t info;
        bool made;
    } cases[] = {
        {1, 0, 4, ColorModel::RGB, premultipliedFirstLittle, false},
        {3, 1, 11, ColorModel::RGB, premultipliedFirstLittle, false},  // a row one byte short
        {3, 1, 12, ColorModel::RGB, premultipliedFirstLittle, true},
        {1, 1, 4, ColorModel::RGB, 2 | BitmapByteOrder16Little, false},  // no 16-bit order for 32-bit pixels
        {1, 1, 4, ColorModel::CMYK, 2, false},
        {1, 1, 2, ColorModel::Monochrome, 1, false},  // gray with alpha
        {32767, 1, 0, ColorModel::RGB, premultipliedFirstLittle, true},
        {32768, 1, 0, ColorModel::RGB, premultipliedFirstLittle, false},
        {1, 32768, 0, ColorModel::RGB, premultipliedFirstLittle, false},
        {std::numeric_limits<int>::max(), 1, 0, ColorModel::RGB, premultipliedFirstLittle, false},
        {1000, std::numeric_limits<int>::max(), 4000, ColorModel::RGB, premultipliedFirstLittle, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Context::createBitmap(c.width, c.height, 8, c.bytesPerRow, c.model, c.info) != nullptr,
                  c.made)
            << c.width << "x" << c.height << " row " << c.bytesPerRow << " info " << c.info;
}

TEST(CgContext, ImageContextTakesScaleOneForANonPositiveScale) {
    struct Case {
        double scale;
        int width;
    } cases[] = {{0, 10}, {-0.5, 10}, {0.5, 5}, {2, 20}};
    for (const Case& c : cases) {
        auto ctx = Context::createImageContext(Size{10, 10}, false, c.scale);
        ASSERT_TRUE(ctx) << c.scale;
        EXPECT_EQ(ctx->width(), c.width) << c.scale;
    }
    EXPECT_FALSE(Context::createImageContext(Size{0, 10}, false, 1));
}

TEST(CgContext, ImageContextRefusesSizesNoBitmapCanHave) {
    constexpr double inf = std::numeric_limits<double>::infinity(),
                     nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Size size;
        double scale;
    } cases[] = {{{1e300, 1}, 1}, {{1, 1e300}, 1}, {{-1e300, 1}, 1}, {{1, -inf}, 1},    {{inf, 1}, 1},
                 {{nan, 1}, 1},   {{1, nan}, 1},   {{10, 10}, nan},  {{10, 10}, 1e300}, {{3e9, 1}, 1}};
    for (const Case& c : cases)
        EXPECT_FALSE(Context::createImageContext(c.size, false, c.scale))
            << c.size.width << "x" << c.size.height << " at " << c.scale;
}

// An alpha-only context with tight rows (not cairo's stride) keeps coverage, not gray levels.
TEST(CgContext, AlphaOnlyContextWithTightRowsKeepsCoverage) {
    auto ctx = Context::createBitmap(3, 2, 8, 3, ColorModel::RGB, 7);
    ASSERT_TRUE(ctx);
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 2, 1});  // the bottom row, the second in memory
    const std::uint8_t expected[] = {0, 0, 0, 255, 255, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx->data()[i], expected[i]) << "byte " << i;
    EXPECT_EQ(ctx->pixel(1, 1).a, 255);
    ctx->clearRect(Rect{0, 0, 1, 1});
    EXPECT_EQ(ctx->data()[3], 0);
    EXPECT_EQ(ctx->data()[4], 255);
}

// Calls that have nothing to draw, or no current point to start from, change nothing, even in a
// blend mode that would clear what it does not cover.
TEST(CgContext, CallsWithNothingToDrawChangeNothing) {
    auto ctx = Context::createBitmap(2, 1, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 2, 1});

    ctx->addLineToPoint(1, 1);
    EXPECT_TRUE(ctx->isPathEmpty()) << "a line needs a current point";
    ctx->addCurveToPoint(0, 0, 1, 1, 2, 1);
    EXPECT_TRUE(ctx->isPathEmpty()) << "a curve needs a current point";
    ctx->addArcToPoint(1, 0, 1, 1, 0.5);
    EXPECT_TRUE(ctx->isPathEmpty()) << "an arc-to needs a current point";

    ctx->setBlendMode(BlendMode::Copy);
    ctx->setAlpha(0.5);
    ctx->setFillColor(blue);
    ctx->fillPath();
    EXPECT_NO_THROW(ctx->drawWithCairo({}));
    ctx->setAlpha(1);
    ctx->drawLinearGradient(Gradient{}, Point{0, 0}, Point{2, 0}, 0);
    EXPECT_EQ(ctx->pixel(0, 0), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(ctx->pixel(1, 0), (RGBA8{255, 0, 0, 255}));
}

// An empty rectangle for an image or a mask draws nothing and leaves the context able to draw.
TEST(CgContext, EmptyImageAndMaskRectanglesLeaveTheContextUsable) {
    auto image = Image::fromRGBA(1, 1, {{0, 0, 255, 255}});
    auto ctx = Context::createBitmap(1, 1, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ctx->drawImage(Rect{0, 0, 0, 1}, *image);
    ctx->saveGState();
    ctx->clipToMask(Rect{0, 0, 0, 1}, *image);
    ctx->fillRect(Rect{0, 0, 1, 1});
    ctx->restoreGState();
    EXPECT_EQ(ctx->pixel(0, 0).a, 0);
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 1, 1});
    EXPECT_EQ(ctx->pixel(0, 0), (RGBA8{255, 0, 0, 255}));
}

TEST(CgContext, AMaskStillHoldsUnderTranslucentDrawing) {
    auto mask = Image::fromRGBA(1, 2, {{0, 0, 0, 255}, {0, 0, 0, 0}});
    auto ctx = Context::createBitmap(1, 2, 8, 0, ColorModel::RGB, premultipliedFirstLittle);
    ctx->clipToMask(Rect{0, 0, 1, 2}, *mask);
    ctx->setAlpha(0.5);
    ctx->setFillColor(blue);
    ctx->fillRect(Rect{0, 0, 1, 2});
    EXPECT_NEAR(ctx->pixel(0, 0).a, 128, 1);
    EXPECT_EQ(ctx->pixel(0, 1).a, 0);
}

TEST(CgContext, ATransparencyLayerDimsWhatItHoldsAsOnePicture) {
    auto ctx = Context::createImageContext(Size{7, 2}, false, 1);
    ctx->translateCTM(1, 0);
    ctx->setAlpha(0.5);
    ctx->beginTransparencyLayer();
    ctx->setFillColor(red);
    ctx->fillRect(Rect{0, 0, 3, 2});
    ctx->saveGState();  // saved and restored inside the layer
    ctx->setFillColor(blue);
    ctx->fillRect(Rect{2, 0, 3, 2});  // over the red: only blue shows there, at half
    ctx->restoreGState();
    ctx->fillRect(Rect{5, 0, 1, 1});  // red again
    ctx->saveGState();                // left open: the layer's end restores it
    ctx->setAlpha(0.5);
    ctx->endTransparencyLayer();
    EXPECT_EQ(ctx->pixel(0, 0).a, 0);
    EXPECT_NEAR(ctx->pixel(1, 0).a, 128, 1);
    EXPECT_EQ(ctx->pixel(1, 0).b, 0);
    EXPECT_NEAR(ctx->pixel(3, 1).a, 128, 1) << "the overlap is no denser than the rest";
    EXPECT_EQ(ctx->pixel(3, 1).r, 0);
    EXPECT_NEAR(ctx->pixel(5, 1).a, 128, 1);
    EXPECT_NEAR(ctx->pixel(6, 0).a, 128, 1);
    EXPECT_EQ(ctx->pixel(6, 0).b, 0) << "the colour saved inside the layer came back";
    EXPECT_EQ(ctx->pixel(6, 1).a, 0);
    // The state is the one before the begin: drawing again uses its alpha; an end without a begin and
    // a restore past the layer are ignored.
    ctx->endTransparencyLayer();
    ctx->restoreGState();
    ctx->fillRect(Rect{-1, 0, 1, 1});
    EXPECT_NEAR(ctx->pixel(0, 0).a, 128, 1);
    ctx->beginTransparencyLayer();
    ctx->restoreGState();  // past the layer's begin: ignored
    ctx->setAlpha(1);
    ctx->fillRect(Rect{-1, 1, 1, 1});
    ctx->endTransparencyLayer();
    EXPECT_NEAR(ctx->pixel(0, 1).a, 128, 1) << "the layer keeps the alpha of its begin";
}
