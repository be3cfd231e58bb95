/*
 * Tests CXRMessage's toast by showing messages on a 320×400 host view under a manual clock. Each
 * test then checks the box's geometry and style, how the label wraps, the logged fade animation
 * and when the box is removed. The helpers treat the host's last subview as the newest box and
 * that box's first subview as its label. Time moves only through ns::Clock::advance, so the fade's
 * 0.3 s delay plus its 2 s duration can be stepped to the hundredth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "widgets/toast/CXRMessage.h"

namespace {

class Toast : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock must be on before any toast is shown, so the fade's completion runs
        // only when a test advances time.
        ns::Clock::useManualClock();
        // Clearing the shared animation log lets each test expect exactly the animations it
        // caused, for example one fade per toast.
        ui::View::clearAnimationLog();
    }
    // Hands the clock back, so manual time does not carry over into other tests.
    void TearDown() override { testkit::endManualClock(); }
    std::shared_ptr<ui::View> box() const {
        // Returns null when nothing is shown, so tests can ASSERT_TRUE(box()) before dereferencing
        // it.
        return host->subviews().empty() ? nullptr : host->subviews().back();
    }
    std::shared_ptr<ui::Label> label() const {
        // A null result here means the box's first subview is not a ui::Label, and the test that
        // reads it fails.
        return std::dynamic_pointer_cast<ui::Label>(box()->subviews().front());
    }
    // A width of 320 gives a wrap limit of 320 - 40 = 280 points, and the height of 400 is what
    // the box's vertical placement is measured against.
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
};

// The width of a line of text in a font, as the text engine measures it.
double widthOf(const std::u16string& text, const ui::Font& font) {
    double w = 0;
    // Adds the advance of each UTF-16 unit with no kerning or pairing, so it matches the text
    // engine only for simple single-unit text like the letters used here.
    for (char16_t u : text) w += font.advance(u);
    return w;
}

}  // namespace

TEST_F(Toast, OneLineBoxSitsAtTwoThirdsOfTheFreeHeight) {
    CXRMessage::showMessage(std::string("abc"), host);
    ASSERT_TRUE(box());
    // The label is sized to "abc" in the bold 16 pt font, one line high; the box adds 10 around it.
    const ui::Font bold = ui::Font::boldSystemFontOfSize(16);
    // Width and height are both rounded up to whole points. For example, a measured width of 27.3
    // gives a label 28 wide and a box 48 wide.
    const double w = std::ceil(widthOf(u"abc", bold)), h = std::ceil(bold.lineHeight());
    EXPECT_EQ(label()->frame(), (ui::Rect{10, 10, w, h}));
    EXPECT_EQ(box()->frame().size, (ui::Size{w + 20, h + 20}));
    // The box is centred across the host: with w = 28 it starts at (320 - 48) / 2 = 136.
    EXPECT_DOUBLE_EQ(box()->frame().minX(), (320 - w - 20) * 0.5);
    // The box sits two thirds of the way down the free height: with h = 20 the box is 40 tall and
    // starts at (400 - 40) / 3 * 2 = 240.
    EXPECT_DOUBLE_EQ(box()->frame().minY(), (400 - h - 20) / 3.0 * 2);
    EXPECT_EQ(box()->backgroundColor(), ui::Color::colorWithRed(0, 0, 0, 1));
    EXPECT_EQ(box()->layer().cornerRadius, 5);
    EXPECT_TRUE(box()->layer().masksToBounds);
    EXPECT_EQ(label()->text(), "abc");
    EXPECT_EQ(label()->textColor(), ui::Color::whiteColor());
    EXPECT_EQ(label()->font(), ui::Font::boldSystemFontOfSize(16));
    EXPECT_EQ(label()->textAlignment, ui::TextAlignment::Center);
    EXPECT_EQ(label()->numberOfLines(), 1);
}

TEST_F(Toast, LongTextWrapsWithinTheViewLessForty) {
    const std::string text(100, 'w');  // far more than one line
    CXRMessage::showMessage(text, host);
    // A value of 0 means unlimited lines, which is set once the text no longer fits on one line.
    EXPECT_EQ(label()->numberOfLines(), 0);
    // Wrapped within 280, then sized to the widest line (whole letters).
    EXPECT_LE(label()->frame().width(), 280);
    // The lower bound says the widest wrapped line falls short of 280 by less than one 'w' plus
    // one point of rounding.
    EXPECT_GT(label()->frame().width(), 280 - widthOf(u"w", ui::Font::boldSystemFontOfSize(16)) - 1);
    EXPECT_GT(label()->frame().height(), 2 * ui::Font::boldSystemFontOfSize(16).lineHeight())
        << "several lines";
    // Centring is checked as minX + maxX equal to the host's width, which avoids computing the
    // box's width.
    EXPECT_EQ(box()->frame().minX() + box()->frame().maxX(), 320) << "centred";
    EXPECT_EQ(box()->frame().height(), label()->frame().height() + 20);
}

TEST_F(Toast, WidthRuleHoldsOnBothSidesOfTheLimit) {
    // The limit is 320 - 40 = 280 points of the regular 16 pt font: the most letters that fit, and
    // one more. One line is as wide as its bold text, a little wider than measured; wrapped lines keep
    // within the limit.
    const int fit = static_cast<int>(std::floor(280 / widthOf(u"a", ui::Font::systemFontOfSize(16))));
    for (auto [letters, wraps] : {std::pair{fit, false}, std::pair{fit + 1, true}}) {
        // A fresh host each round means box() finds only this round's toast.
        host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
        CXRMessage::showMessage(std::string(letters, 'a'), host);
        EXPECT_EQ(label()->numberOfLines(), wraps ? 0 : 1) << letters;
        if (wraps)
            EXPECT_LE(label()->frame().width(), 280) << letters;
        else
            EXPECT_EQ(label()->frame().width(),
                      std::ceil(widthOf(std::u16string(letters, u'a'), ui::Font::boldSystemFontOfSize(16))));
    }
}

TEST_F(Toast, EmptyTextShowsASmallBoxAndAbsentTextNothing) {
    CXRMessage::showMessage(std::string(), host);
    ASSERT_TRUE(box());
    // An empty string still yields a box: a label with no size plus 10 points of padding on each
    // side gives 20×20.
    EXPECT_EQ(box()->frame().size, (ui::Size{20, 20}));

    auto other = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
    CXRMessage::showMessage(std::nullopt, other);
    // std::nullopt adds nothing to the view.
    EXPECT_TRUE(other->subviews().empty());
    // With a null host the call must simply return, and this test passes as long as it does not
    // crash.
    CXRMessage::showMessage(std::string("x"), nullptr);  // no view: nothing to show on
}

TEST_F(Toast, ATextExactlyAsWideAsAllowedStaysOnOneLine) {
    // The host is made exactly 40 points wider than the text's measured width, so the wrap limit
    // equals that width and the boundary case must stay on one line.
    const double w =
        CXRMessage::getWidthWithText(std::string("abc"), ui::Font::boldSystemFontOfSize(16).lineHeight(), 16);
    host = std::make_shared<ui::View>(ui::Rect{0, 0, w + 40, 400});
    CXRMessage::showMessage(std::string("abc"), host);
    EXPECT_EQ(label()->numberOfLines(), 1);
}

TEST_F(Toast, FadesAfterADelayAndRemovesItself) {
    CXRMessage::showMessage(std::string("bye"), host);
    auto shown = box();
    ASSERT_EQ(ui::View::animationLog().size(), 1u);
    const auto& fade = ui::View::animationLog().front();
    EXPECT_EQ(fade.delay, 0.3);
    EXPECT_EQ(fade.duration, 2.0);
    EXPECT_EQ(fade.options, ui::ViewAnimationOptionAllowUserInteraction);
    // The box's alpha already reads the fade's end value just after the call, not a value partway
    // through.
    EXPECT_EQ(shown->alpha(), 0.0) << "the fade's end value";

    // 2.29 s is just short of the 0.3 s delay plus the 2 s duration, so the box is still attached.
    // The next 0.01 s reaches 2.3 s and the completion removes it.
    ns::Clock::advance(2.29);
    EXPECT_EQ(shown->superview(), host);
    ns::Clock::advance(0.01);
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(Toast, ToastsLiveEachOnItsOwn) {
    CXRMessage::showMessage(std::string("one"), host);
    ns::Clock::advance(1.0);
    // The first toast ends at 2.3 s and the second, shown at 1.0 s, ends at 3.3 s. Advancing to
    // 2.3 s drops only "one", and the next 1.0 s drops "two".
    CXRMessage::showMessage(std::string("two"), host);
    EXPECT_EQ(host->subviews().size(), 2u);
    ns::Clock::advance(1.3);
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_EQ(label()->text(), "two");
    ns::Clock::advance(1.0);
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(Toast, WithoutAViewGoesOnTheTopWindow) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // With no view given, the toast goes on the visible key window, and its vertical rule uses the
    // window's height instead.
    CXRMessage::showMessage(std::string("hello"));
    ASSERT_EQ(window->subviews().size(), 1u);
    auto shown = window->subviews().front();
    const double h = std::ceil(ui::Font::boldSystemFontOfSize(16).lineHeight());
    EXPECT_DOUBLE_EQ(shown->frame().minY(), (window->bounds().height() - h - 20) / 3.0 * 2);
    ns::Clock::advance(2.3);
    EXPECT_TRUE(window->subviews().empty());
}

TEST(ToastWidth, MeasuresOneLineInTheRegularFont) {
    // The third argument is the regular font's size. The 20 passed second does not change the
    // width in any of these checks.
    EXPECT_DOUBLE_EQ(CXRMessage::getWidthWithText(std::string("abcd"), 20, 10),
                     widthOf(u"abcd", ui::Font::systemFontOfSize(10)));
    EXPECT_DOUBLE_EQ(CXRMessage::getWidthWithText(std::string("abcd"), 20, 0),
                     widthOf(u"abcd", ui::Font::systemFontOfSize(13)))
        << "13 pt for a size of 0";
    // Empty text and absent text are both measured as if they were this one-character string in
    // the same font.
    const double none = widthOf(u"无", ui::Font::systemFontOfSize(10));
    EXPECT_DOUBLE_EQ(CXRMessage::getWidthWithText(std::string(), 20, 10), none)
        << "\"无\" stands in for empty text";
    EXPECT_DOUBLE_EQ(CXRMessage::getWidthWithText(std::nullopt, 20, 10), none);
}

TEST_F(Toast, APictureTakenASecondAfterItShowsContainsIt) {
    host->setBackgroundColor(ui::Color::whiteColor());
    CXRMessage::showMessage(std::string("保存成功"), host);
    ASSERT_TRUE(box());
    // At t = 1 s the fade has run 0.7 s of its 2 s, so the box is still mostly drawn.
    ns::Clock::advance(1);  // the fade began 0.7 s ago and lasts 2 s
    auto ctx = cg::Context::createImageContext(host->bounds().size, true, 1);
    host->renderInContext(*ctx);
    const ui::Rect b = box()->frame(), text = label()->convertRectToView(label()->bounds(), host.get());
    int dark = 0, light = 0;
    // The scan skips a 2-pixel rim inside the box, where edges and rounded corners blend with the
    // white background.
    for (int y = static_cast<int>(b.minY()) + 2; y < static_cast<int>(b.maxY()) - 2; ++y)
        for (int x = static_cast<int>(b.minX()) + 2; x < static_cast<int>(b.maxX()) - 2; ++x) {
            // Each pixel is classed by whether its centre falls in the label's rect, converted
            // into host coordinates.
            const bool inText = text.contains(ui::Point{x + 0.5, y + 0.5});
            const cg::RGBA8 p = ctx->pixel(x, y);
            // Outside the text, a red channel below 128 counts as the dark box over white. Inside
            // the text, a red channel above 200 counts as white lettering.
            if (!inText && p.r < 128) ++dark;
            if (inText && p.r > 200) ++light;
        }
    EXPECT_GT(dark, 100) << "the box, still mostly opaque";
    EXPECT_GT(light, 20) << "the white text on it";
    ns::Clock::advance(2);
    // By t = 3 s the fade, which ends at 2.3 s, is over, so the box must be gone or fully
    // transparent.
    EXPECT_FALSE(box() && box()->alpha() > 0) << "gone after the fade";
}
