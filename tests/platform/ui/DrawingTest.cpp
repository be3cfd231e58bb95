/*
 * Renders views, layers, text and images into bitmap contexts and checks single pixels or counts
 * of dark pixels against expected values or bounds. A fixture switches to the manual clock, so
 * run-loop display passes and animations move only when a test advances time. Its teardown drops
 * the window before the real clock returns. The picture helper draws a view at scale 1 over white,
 * so one pixel is one point. darkPixels counts ink in a rectangle, which lets text tests set
 * bounds on ink in place of comparing exact glyph shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

using namespace ui;

namespace {

// Counts its drawRect calls.
class Canvas : public View {
public:
    using View::View;
    // Counts drawRect calls, so a test can tell whether a display pass drew the view and how many
    // times.
    int draws = 0;
    void drawRect(const Rect&) override {
        ++draws;
        // The 2×2 red square lands at the backing store's origin, and the display-pass test reads
        // it back as pixel (0, 0). When no context is current, nothing is filled.
        if (auto* ctx = GraphicsGetCurrentContext()) {
            ctx->setFillColor(cg::Color{1, 0, 0, 1});
            ctx->fillRect(Rect{0, 0, 2, 2});
        }
    }
};

// Fixture for tests that depend on time: SetUp makes the clock move only through Clock::advance.
class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useManualClock(); }
    void TearDown() override {
        // The window and its views are dropped while the manual clock is still in place, and only
        // then is the real clock restored.
        window.reset();
        ns::Clock::useRealClock();
    }
    // A fresh 200×100 window for each test. The first display test expects it to start hidden,
    // because nothing draws until setHidden(false).
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 200, 100});
};

// A picture of a view at scale 1 on white.
std::shared_ptr<cg::Image> picture(View& view) {
    // Passing true makes the context opaque, and at scale 1 each pixel is one point. The white
    // fill gives every darkness check a known background.
    auto ctx = cg::Context::createImageContext(view.bounds().size, true, 1);
    ctx->setFillColor(cg::Color{1, 1, 1, 1});
    ctx->fillRect(view.bounds());
    view.renderInContext(*ctx);
    return ctx->makeImage();
}

// Pixels darker than mid grey in a rectangle of the picture.
int darkPixels(const cg::Image& image, const Rect& r) {
    // A pixel counts when r+g+b is below 384, meaning its mean channel is under 128. For example,
    // (127,127,127) sums to 381 and counts, while (128,128,128) sums to 384 and does not.
    int count = 0;
    // Edges are truncated to int, and the max edges are exclusive. So Rect{0, 0, 240, 9} covers
    // rows 0 to 8 only.
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
            cg::RGBA8 p = image.pixel(x, y);
            if (p.r + p.g + p.b < 3 * 128) ++count;
        }
    return count;
}

}  // namespace

using UiDisplayPass = ManualClock;

// Checks a needsDisplay mark step by step. It is not drawn outside a window, it is not drawn in a
// hidden window, and it is drawn exactly once when a pass runs on a shown window.
TEST_F(UiDisplayPass, DrawsMarkedViewsOnShownWindowsBeforeTheLoopWaits) {
    auto canvas = std::make_shared<Canvas>(Rect{0, 0, 20, 10});
    canvas->setNeedsDisplay();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws, 0) << "in no window";
    window->addSubview(canvas);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws, 0) << "the window is hidden";
    window->setHidden(false);
    // Runs the loop until the first draw or until testkit::kWait elapses, whichever comes first.
    ns::RunLoop::runUntil([&] { return canvas->draws > 0; }, testkit::kWait);
    EXPECT_EQ(canvas->draws, 1);
    EXPECT_FALSE(canvas->layer().needsDisplay());
    auto backing = canvas->layer().backingStore();
    ASSERT_TRUE(backing);
    // The backing store holds what Canvas::drawRect painted: opaque red at the origin.
    EXPECT_EQ(backing->pixel(0, 0), (cg::RGBA8{255, 0, 0, 255}));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws, 1) << "drawn once per mark";
    canvas->setNeedsDisplay();
    // The view is hidden after being marked, so the pending mark must not produce a draw.
    canvas->setHidden(true);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws, 1) << "hidden views are not drawn";
    // Unhiding the view and marking it again gives exactly one more draw, bringing the count to 2.
    canvas->setHidden(false);
    canvas->setNeedsDisplay();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws, 2);
}

// A view's alpha dims its subviews with it, the whole as one picture; alphas multiply down the tree.
TEST(UiViewDrawing, AlphaReachesSubviewsAndDimsTheGroupOnce) {
    // The worked values follow. Dimmed at 0.5, black over white gives g ≈ 255×0.5 ≈ 128. The
    // overlap stays at 128 because the group is composited once. The third child's 0.5 multiplies
    // to 0.25, so g ≈ 255×0.75 ≈ 191. Column 17 falls between the second child (ending at 15) and
    // the third (starting at 20), so it stays white.
    auto root = std::make_shared<View>(Rect{0, 0, 30, 10});
    auto dimmed = std::make_shared<View>(Rect{0, 0, 30, 10});
    dimmed->setAlpha(0.5);
    root->addSubview(dimmed);
    auto add = [&](Rect frame, float alpha) {
        auto v = std::make_shared<View>(frame);
        v->setBackgroundColor(Color::blackColor());
        v->setAlpha(alpha);
        dimmed->addSubview(v);
    };
    add(Rect{0, 0, 10, 10}, 1);
    add(Rect{5, 0, 10, 10}, 1);  // overlaps the first over x 5..10
    add(Rect{20, 0, 10, 10}, 0.5);
    auto image = picture(*root);
    EXPECT_NEAR(image->pixel(2, 5).g, 128, 2) << "half of black over white";
    EXPECT_NEAR(image->pixel(7, 5).g, 128, 2) << "the overlap no darker";
    EXPECT_NEAR(image->pixel(12, 5).g, 128, 2);
    EXPECT_NEAR(image->pixel(25, 5).g, 191, 2) << "a quarter of black";
    EXPECT_EQ(image->pixel(17, 5).g, 255);
}

// A view that clips to its bounds clips what it draws itself (a button's background image) to its
// rounded corners too, not only its subviews.
TEST(UiViewDrawing, ClippingToRoundedBoundsTakesTheCornersOffWhatTheViewDraws) {
    auto root = std::make_shared<View>(Rect{0, 0, 40, 40});
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect{0, 0, 40, 40});
    // A 4×4 opaque image context. fillRect with no fill colour set gives black, and that image
    // becomes the button's background.
    GraphicsBeginImageContextWithOptions({4, 4}, true, 1);
    GraphicsGetCurrentContext()->fillRect(Rect{0, 0, 4, 4});  // black
    auto fill = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    button->setBackgroundImage(fill, ControlStateNormal);
    button->layer().cornerRadius = 10;
    root->addSubview(button);
    EXPECT_EQ(picture(*root)->pixel(0, 0).g, 0) << "square while it does not clip";
    button->setClipsToBounds(true);
    auto image = picture(*root);
    // Pixel (0, 0) lies outside the radius-10 arc, so it shows the white background. Pixel (0,
    // 20), on the straight left edge, and pixel (20, 20), in the middle, stay black.
    EXPECT_EQ(image->pixel(0, 0).g, 255) << "the corner is cut";
    EXPECT_EQ(image->pixel(39, 39).g, 255);
    EXPECT_EQ(image->pixel(20, 20).g, 0);
    EXPECT_EQ(image->pixel(0, 20).g, 0) << "the straight edge stays";
}

// The system font must come from an installed file whose name contains the CJK face. Its metrics
// are then read straight from that face.
TEST(UiText, DrawsWithTheInstalledCjkFont) {
    const auto& files = text::fontFiles();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) {
        return f.find("NotoSansCJK-Regular") != std::string::npos;
    }));
    // Measures are the font's own: proportional Latin, square ideographs.
    Font f = Font::systemFontOfSize(20);
    EXPECT_LT(f.advance(u'i'), f.advance(u'W'));
    // An ideograph is one em wide: about 20 points at size 20.
    EXPECT_NEAR(f.advance(u'账'), 20, 1);
    EXPECT_GT(f.lineHeight(), 20);
    EXPECT_LT(f.lineHeight(), 30);
    // Line height is exactly ascender minus descender, with no extra leading added.
    EXPECT_EQ(f.lineHeight(), f.ascender() - f.descender());
}

// Each weight draws in the face nearest it: the horizontal stroke of "一" grows with the face's weight.
TEST(UiText, EachWeightDrawsInTheNearestFace) {
    // Each case pairs a requested weight with the face weight it must resolve to. Anything up to
    // Regular, including 0.1, resolves to 400. Semibold sits between Medium and Bold and resolves
    // to 700.
    struct Case {
        double weight;
        int face;
    };
    for (const Case& c : std::initializer_list<Case>{{FontWeightUltraLight, 400},
                                                     {FontWeightLight, 400},
                                                     {FontWeightRegular, 400},
                                                     {0.1, 400},
                                                     {FontWeightMedium, 500},
                                                     {FontWeightSemibold, 700},  // between Medium and Bold
                                                     {FontWeightBold, 700},
                                                     {FontWeightBlack, 700}})
        EXPECT_EQ(text::faceWeight(c.weight), c.face) << c.weight;

    // The ink down the middle column of a large "一": the stroke's width in pixels.
    auto stroke = [](double weight) {
        auto root = std::make_shared<View>(Rect{0, 0, 80, 80});
        auto label = std::make_shared<Label>(Rect{0, 0, 80, 80});
        label->setText("一");
        label->setFont(Font::systemFontOfSize(60, weight));
        root->addSubview(label);
        auto image = picture(*root);
        double ink = 0;
        // A black pixel adds 1 and a grey pixel adds a fraction. Summed down column 40, this
        // approximates the stroke's thickness in pixels, including anti-aliased edges.
        for (int y = 0; y < 80; ++y) ink += 1 - image->pixel(40, y).g / 255.0;
        return ink;
    };
    const double regular = stroke(FontWeightRegular), medium = stroke(FontWeightMedium),
                 bold = stroke(FontWeightBold);
    EXPECT_GT(regular, 2);
    EXPECT_GT(medium, regular + 1);
    EXPECT_GT(bold, medium + 1);
    EXPECT_GT(bold, regular * 1.5) << "bold strokes are half as wide again as regular";
    // Semibold and Bold resolve to the same 700 face, so their strokes must match exactly.
    EXPECT_EQ(stroke(FontWeightSemibold), bold);
    // Bold Latin is wider; ideographs are one em in every face; line metrics do not change.
    const Font r = Font::systemFontOfSize(20), b = Font::boldSystemFontOfSize(20);
    EXPECT_GT(b.advance(u'W'), r.advance(u'W'));
    // Bold widens Latin glyphs but not ideographs, and ascender and descender are shared across
    // weights.
    EXPECT_NEAR(b.advance(u'账'), r.advance(u'账'), 0.01);
    EXPECT_EQ(b.lineHeight(), r.lineHeight());
}

TEST(UiText, ALabelDrawsGlyphsInsideItsTextRectangle) {
    auto root = std::make_shared<View>(Rect{0, 0, 240, 60});
    auto label = std::make_shared<Label>(Rect{20, 10, 200, 40});
    label->setText("账号 player01 密码 Ab3xYz");
    label->setFont(Font::systemFontOfSize(16));
    root->addSubview(label);
    auto image = picture(*root);
    // The text rectangle comes in label coordinates, so it is offset by the label's origin (20,
    // 10) to land in root coordinates.
    Rect text = label->textRectForBounds(label->bounds(), 1).offsetBy(20, 10);
    const int inside = darkPixels(*image, text);
    // The lower bound rules out a blank label. The upper bound, 60% of the rectangle, rules out a
    // solid block.
    EXPECT_GT(inside, 150) << "glyphs, not a blank";
    EXPECT_LT(inside, static_cast<int>(text.width() * text.height() * 0.6)) << "glyphs, not a bar";
    // Rows 0 to 8 lie above the label's top at y = 10, so no ink may appear there.
    EXPECT_EQ(darkPixels(*image, Rect{0, 0, 240, 9}), 0);
    // Everything right of the text rectangle, with a 2-pixel margin, must stay clear.
    EXPECT_EQ(darkPixels(*image, Rect{text.maxX() + 2, 0, 240 - text.maxX() - 2, 60}), 0);
    // Each half has ink: the whole line is drawn, as measured.
    EXPECT_GT(darkPixels(*image, Rect{text.minX(), text.minY(), text.width() / 2, text.height()}), 40);
    EXPECT_GT(darkPixels(*image, Rect{text.midX(), text.minY(), text.width() / 2, text.height()}), 40);
}

TEST(UiText, AStrikeThroughRunsThroughTheMiddleOfTheStruckRunOnly) {
    // The struck picture less the plain one is the strike: a thin line between the top and the bottom
    // third of the glyphs' ink, across the struck run and not the rest.
    auto draw = [](bool struck) {
        auto label = std::make_shared<Label>(Rect{0, 0, 160, 40});
        AttributedString text("6.00元 88");
        text.addAttribute(FontAttributeName, Font::systemFontOfSize(20), {0, text.length()});
        // Range {0, 5} covers the five UTF-16 units "6.00元". The space at index 5 and the "88"
        // after it stay unstruck.
        if (struck) text.addAttribute(StrikethroughStyleAttributeName, ns::Value(1), {0, 5});
        label->setAttributedText(text);
        return picture(*label);
    };
    auto plain = draw(false), struck = draw(true);
    // The tops start at row 40, past the last row, so any ink lowers them. strikeBottom starts at
    // −1 to mean that no strike has been found yet.
    int inkTop = 40, inkBottom = 0, inkRight = 0, strikeTop = 40, strikeBottom = -1, strikeRight = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            const cg::RGBA8 p = plain->pixel(x, y), q = struck->pixel(x, y);
            if (p.r < 128) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
                inkRight = std::max(inkRight, x);
            }
            // A pixel dark in the struck picture but light in the plain one belongs to the strike.
            if (q.r < 128 && p.r >= 128) {
                strikeTop = std::min(strikeTop, y);
                strikeBottom = std::max(strikeBottom, y);
                strikeRight = std::max(strikeRight, x);
            }
        }
    ASSERT_GE(strikeBottom, 0) << "a strike is drawn";
    // For example, with ink in rows 10 to 28, third is 6. The strike must then lie strictly
    // between rows 16 and 22.
    const double third = (inkBottom - inkTop) / 3.0;
    EXPECT_GT(strikeTop, inkTop + third);
    EXPECT_LT(strikeBottom, inkBottom - third);
    EXPECT_LE(strikeBottom - strikeTop, 3) << "a line, not a bar";
    // The strike must end at least 20 pixels left of the rightmost ink, which belongs to the
    // unstruck "88".
    EXPECT_LT(strikeRight, inkRight - 20) << "the unstruck digits stay clear";
}

TEST(UiText, ATextFieldDrawsItsTextOrItsPlaceholderInGrey) {
    auto field = std::make_shared<TextField>(Rect{0, 0, 200, 30});
    field->placeholder = "请输入账号";
    field->borderStyle = TextBorderStyle::RoundedRect;
    auto empty = picture(*field);
    int placeholderInk = 0;
    bool anyBlack = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 8; x < 190; ++x) {
            cg::RGBA8 p = empty->pixel(x, y);
            // r < 235 catches any tint at all, and r < 60 catches near-black. The placeholder
            // needs the first but must never produce the second.
            if (p.r < 235) ++placeholderInk;
            if (p.r < 60) anyBlack = true;
        }
    EXPECT_GT(placeholderInk, 50);
    EXPECT_FALSE(anyBlack) << "the placeholder is grey";
    field->setText("玩家");
    EXPECT_GT(darkPixels(*picture(*field), Rect{7, 0, 186, 30}), 40);
    // With secure entry on, the field still draws ink, which the message attributes to bullets,
    // though less than the text gave.
    field->secureTextEntry = true;
    EXPECT_GT(darkPixels(*picture(*field), Rect{7, 0, 186, 30}), 10) << "bullets";
}

TEST(UiText, MeasureAndLayoutAgreeWithWhatIsDrawn) {
    Attributes a{{FontAttributeName, Font::systemFontOfSize(14)}};
    Size one = sizeWithAttributes("你好世界", a);
    // Four ideographs measure exactly four ideograph advances, with no extra spacing.
    EXPECT_NEAR(one.width, 4 * Font::systemFontOfSize(14).advance(u'你'), 0.01);
    Rect wrapped = boundingRect("你好世界你好世界", Size{60, 0}, StringDrawingUsesLineFragmentOrigin, a);
    // At about 14 points each, four ideographs fit in 60 but eight do not. So the layout breaks
    // into two lines, and the bounding height is two line heights.
    EXPECT_EQ(TextLayout::make(AttributedString("你好世界你好世界", a), 60, LineBreakMode::ByWordWrapping)
                  .lines.size(),
              2u);
    EXPECT_NEAR(wrapped.height(), 2 * Font::systemFontOfSize(14).lineHeight(), 0.01);
}

using UiPresentation = ManualClock;

TEST_F(UiPresentation, APictureDuringAnAnimationShowsTheValuesOfThatMoment) {
    auto box = std::make_shared<View>(Rect{0, 0, 40, 40});
    box->setBackgroundColor(Color::blackColor());
    window->setBackgroundColor(Color::whiteColor());
    window->addSubview(box);
    window->makeKeyAndVisible();
    bool done = false;
    // Arguments: duration 1, delay 1, linear curve. The completion block records whether the
    // animation ran to its end.
    View::animateWithDuration(
        1, 1, ViewAnimationOptionCurveLinear,
        [&] {
            box->setFrame(Rect{100, 0, 40, 40});
            box->setAlpha(0);
        },
        [&](bool finished) { done = finished; });
    // The model values change as soon as the block runs. Only the presentation lags behind.
    EXPECT_EQ(box->frame(), (Rect{100, 0, 40, 40})) << "the model changes at once";
    EXPECT_EQ(box->alpha(), 0);
    auto shown = [&] { return picture(*window); };
    // During the delay: where it was.
    auto before = shown();
    EXPECT_EQ(before->pixel(20, 20), (cg::RGBA8{0, 0, 0, 255}));
    // 1.5 seconds is the 1-second delay plus half of the 1-second run. Opacity goes 1 → 0.5, and
    // the centre's x goes 20 → 70, halfway to 120.
    ns::Clock::advance(1.5);  // half way
    EXPECT_NEAR(box->layer().presentationOpacity(), 0.5, 1e-6);
    EXPECT_NEAR(box->layer().presentationPosition().x, 70, 1e-6);
    auto middle = shown();
    // Pixel (20, 20) now shows the white window. Pixel (70, 20), the box's centre, is half-faded
    // black, about 128.
    EXPECT_EQ(middle->pixel(20, 20), (cg::RGBA8{255, 255, 255, 255})) << "moved on";
    EXPECT_NEAR(middle->pixel(70, 20).r, 128, 3) << "half faded";
    EXPECT_FALSE(done);
    // The total is now 2.1 seconds, past delay plus duration, so the completion has run with
    // finished true.
    ns::Clock::advance(0.6);
    EXPECT_TRUE(done);
    // Alpha has reached 0, so the box's final place, 100 to 140, shows only white.
    EXPECT_EQ(shown()->pixel(120, 20), (cg::RGBA8{255, 255, 255, 255})) << "gone at the end";
}

TEST_F(UiPresentation, ChangesOutsideAnimationsAndWithoutAnimationShowAtOnce) {
    auto box = std::make_shared<View>(Rect{0, 0, 40, 40});
    window->addSubview(box);
    View::animateWithDuration(1, [&] {
        box->setAlpha(0.5);
        // performWithoutAnimation applies the centre straight to the presentation, even inside an
        // animation block.
        View::performWithoutAnimation([&] { box->setCenter(Point{60, 60}); });
    });
    EXPECT_EQ(box->layer().presentationPosition(), (Point{60, 60}));
    // The alpha animation has no delay, but the clock has not moved, so the presented opacity is
    // still 1.
    EXPECT_EQ(box->layer().presentationOpacity(), 1) << "not started";
    box->setAlpha(0.25);
    // A plain setAlpha outside any animation replaces the animated value at once.
    EXPECT_EQ(box->layer().presentationOpacity(), 0.25f) << "a plain change ends the animation's showing";
}

TEST_F(UiDisplayPass, AViewTooLargeForABitmapIsDrawnIntoNothingWithoutHarm) {
    // 40000 points wide, at scale 1. The pass still clears the mark but leaves no backing store.
    auto canvas = std::make_shared<Canvas>(Rect{0, 0, 40000, 10});
    window->addSubview(canvas);
    window->setHidden(false);
    canvas->setNeedsDisplay();
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(canvas->layer().needsDisplay());
    EXPECT_FALSE(canvas->layer().backingStore());
}

TEST(UiGraphics, ImageContextsAndPushedContextsEachEndOnlyThemselves) {
    // End and pop on an empty context stack do nothing.
    GraphicsEndImageContext();
    GraphicsPopContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), nullptr) << "nothing to end";
    auto own = cg::Context::createImageContext({2, 2}, true, 1);
    // A pushed context becomes current but is not an image context. No image can be taken from it,
    // and GraphicsEndImageContext leaves it in place.
    GraphicsPushContext(own.get());
    EXPECT_FALSE(GraphicsGetImageFromCurrentImageContext()) << "a pushed context is no image context";
    GraphicsEndImageContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), own.get());

    // A scale of 0 makes the image context take the main screen's scale.
    GraphicsBeginImageContextWithOptions({3, 2}, true, 0);
    cg::Context* opened = GraphicsGetCurrentContext();
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, own.get());
    // A pop does not remove an image context. Only GraphicsEndImageContext does, which brings back
    // the pushed context beneath it.
    GraphicsPopContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), opened) << "a pop leaves an image context";
    auto image = GraphicsGetImageFromCurrentImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), Screen::mainScreen().scale()) << "scale 0 is the screen's";
    EXPECT_EQ(image->size(), (Size{3, 2}));
    GraphicsEndImageContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), own.get());

    // An image context of no size opens nothing, and its end takes it off, not the context below.
    GraphicsBeginImageContextWithOptions({0, 0}, false, 1);
    EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
    EXPECT_FALSE(GraphicsGetImageFromCurrentImageContext());
    GraphicsEndImageContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), own.get());
    GraphicsPopContext();
    EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(BezierPath().bounds(), Rect{}) << "an empty path has no bounds";
}

TEST(UiText, DrawInRectShowsWholeLinesOnlyAndAtLeastOne) {
    const Font font = Font::systemFontOfSize(20);
    const Float line = font.lineHeight();
    AttributedString text("账号账号\n密码密码", {{FontAttributeName, font}});
    // The ink of the text drawn into a rectangle `height` high, in the rows [from, to).
    auto ink = [&](Float height, Float from, Float to) {
        auto ctx = cg::Context::createImageContext({100, 100}, true, 1);
        ctx->setFillColor(cg::Color{1, 1, 1, 1});
        ctx->fillRect(Rect{0, 0, 100, 100});
        GraphicsPushContext(ctx.get());
        drawInRect(text, Rect{0, 0, 100, height});
        GraphicsPopContext();
        return darkPixels(*ctx->makeImage(), Rect{0, from, 100, to - from});
    };
    EXPECT_GT(ink(1.6 * line, 0, line), 40);
    // Suppose the line height were 24: the rectangle is then 38.4 high. Rows 25 to 38 would hold
    // part of the second line, but that line does not fit whole, so it is not drawn.
    EXPECT_EQ(ink(1.6 * line, std::ceil(line) + 1, 1.6 * line), 0) << "the second line does not fit whole";
    EXPECT_GT(ink(2 * line + 1, std::ceil(line) + 1, 1.6 * line), 0) << "it does here";
    // A rectangle shorter than one line still draws the first line, clipped.
    EXPECT_GT(ink(0.6 * line, 0, 0.6 * line), 10) << "the first line shows even when cut";
}

TEST(UiFont, ControlCharactersTakeNoRoomAndSystemWeightsKeepTheirNames) {
    const Font f = Font::systemFontOfSize(20);
    // C0 and C1 control characters advance 0. The space and the no-break space (0xA0) advance more
    // than 0.
    EXPECT_EQ(f.advance(0x1F), 0);
    EXPECT_GT(f.advance(u' '), 0);
    EXPECT_EQ(f.advance(0x9F), 0);
    EXPECT_GT(f.advance(0xA0), 0);
    // A lone high or low surrogate advances half the point size: 20 / 2 = 10.
    EXPECT_EQ(f.advance(0xD83D), 10) << "half a surrogate pair is half the size";
    EXPECT_EQ(f.advance(0xDFFF), 10);
    // Each system weight has a face name that fontWithName resolves back to the same face.
    // UltraLight and Thin share one name.
    const std::pair<double, const char*> weights[] = {
        {FontWeightUltraLight, ".SFUI-Thin"}, {FontWeightThin, ".SFUI-Thin"},
        {FontWeightLight, ".SFUI-Light"},     {FontWeightRegular, ".SFUI-Regular"},
        {FontWeightMedium, ".SFUI-Medium"},   {FontWeightSemibold, ".SFUI-Semibold"},
        {FontWeightBold, ".SFUI-Bold"},       {FontWeightHeavy, ".SFUI-Heavy"},
        {FontWeightBlack, ".SFUI-Black"},
    };
    for (const auto& [weight, name] : weights) {
        EXPECT_EQ(Font::systemFontOfSize(10, weight).fontName(), name) << weight;
        auto named = Font::fontWithName(name, 10);
        ASSERT_TRUE(named) << name;
        EXPECT_EQ(named->fontName(), name);
    }
    // Unknown names yield no font, whether or not they use the system prefix.
    EXPECT_FALSE(Font::fontWithName(".SFUI-Nothing", 10));
    EXPECT_FALSE(Font::fontWithName("Nothing", 10));
}

// A border lies above what fills the layer: its own subviews and sublayers never hide it.
TEST(UiLayer, ABorderIsDrawnAboveTheSubviewsAndSublayersThatCoverTheLayer) {
    const cg::Color red{1, 0, 0, 1};
    for (const bool bySublayer : {false, true}) {
        SCOPED_TRACE(bySublayer ? "a sublayer covers it" : "a subview covers it");
        auto framed = std::make_shared<View>(Rect{0, 0, 40, 40});
        framed->layer().borderWidth = 2;
        framed->layer().borderColor = red;
        if (bySublayer) {
            auto cover = std::make_shared<Layer>();
            cover->setFrame(Rect{0, 0, 40, 40});
            cover->setBackgroundColor(cg::Color{0, 0, 1, 1});
            framed->layer().addSublayer(cover);
        } else {
            auto cover = std::make_shared<View>(Rect{0, 0, 40, 40});
            cover->setBackgroundColor(Color::blueColor());
            framed->addSubview(cover);
        }
        for (const bool alone : {false, true}) {
            SCOPED_TRACE(alone ? "the layer drawn alone" : "the view drawn");
            // Layer::renderInContext draws sublayers but no subviews, so the subview case has
            // nothing to test alone.
            if (alone && !bySublayer) continue;  // a layer alone draws no subviews
            auto ctx = cg::Context::createImageContext(framed->bounds().size, true, 1);
            if (alone)
                framed->layer().renderInContext(*ctx);
            else
                framed->renderInContext(*ctx);
            auto image = ctx->makeImage();
            // The four edge midpoints lie inside the 2-point border, so each must be red over the
            // blue cover.
            for (const auto& [x, y] :
                 {std::pair{0, 20}, std::pair{39, 20}, std::pair{20, 0}, std::pair{20, 39}}) {
                const cg::RGBA8 p = image->pixel(x, y);
                EXPECT_GT(p.r, 200) << x << "," << y;
                EXPECT_LT(p.b, 60) << x << "," << y;
            }
            EXPECT_GT(image->pixel(20, 20).b, 200) << "the cover fills the inside";
        }
    }
}

// Text aligned right or centred is drawn whole at the screen's scale: its last glyph is not cut by the
// label's edge when the shaped line comes out a little wider than the sum of its characters.
TEST(UiText, RightAlignedAndCentredTextKeepsItsLastGlyph) {
    auto inkColumns = [](TextAlignment alignment) {
        auto label = std::make_shared<Label>(Rect{0, 0, 105, 20});
        label->setFont(Font::systemFontOfSize(12));
        label->setText("2024-01-01");
        label->textAlignment = alignment;
        // Scale 3 makes the 105-point label 315 pixels wide, so a clipped last glyph would show as
        // lost pixel columns.
        auto ctx = cg::Context::createImageContext(label->bounds().size, true, 3);
        ctx->setFillColor(cg::Color{1, 1, 1, 1});
        ctx->fillRect(label->bounds());
        label->renderInContext(*ctx);
        auto image = ctx->makeImage();
        int first = image->width(), last = -1;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                if (image->pixel(x, y).r < 200) first = std::min(first, x), last = std::max(last, x);
        return std::pair{first, last};
    };
    const auto [leftFirst, leftLast] = inkColumns(TextAlignment::Left);
    for (TextAlignment alignment : {TextAlignment::Right, TextAlignment::Center}) {
        const auto [first, last] = inkColumns(alignment);
        // The ink's width must match the left-aligned run, so no columns were cut.
        EXPECT_EQ(last - first, leftLast - leftFirst) << "the same ink, none of it clipped";
        // Right-aligned ink must stop before column 314, the last pixel column (105×3−1).
        if (alignment == TextAlignment::Right) EXPECT_LT(last, 105 * 3 - 1);
    }
}
