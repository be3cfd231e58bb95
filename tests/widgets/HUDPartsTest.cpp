// The HUDs' parts on their own: the rounded action buttons, the older backdrop on the systems at each
// edge of its paths, and the progress drawing at the edges of its shapes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tests/widgets/HUDTestSupport.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVLegacyBackgroundView.h"
#include "widgets/hud/QVProgressHUDRoundedButton.h"
#include "widgets/hud/QVRoundProgressView.h"

namespace {

// Rounded buttons.

TEST(HUDPartsButton, AnActionWithoutATitleToShowTakesNoRoom) {
    QVProgressHUDRoundedButton button;
    button.addTarget([](ui::Control&) {}, ui::ControlEventTouchUpInside);
    EXPECT_EQ(button.intrinsicContentSize(), (ui::Size{0, 0})) << "no title";
    button.setTitle("", ui::ControlStateNormal);
    EXPECT_EQ(button.intrinsicContentSize(), (ui::Size{0, 0})) << "an empty title";
    button.setTitle("OK", ui::ControlStateNormal);
    EXPECT_GT(button.intrinsicContentSize().width, 20);
}

TEST(HUDPartsButton, ClearingTheTitleColourKeepsTheBorder) {
    QVProgressHUDRoundedButton button;
    button.setTitleColor(ui::Color::blueColor(), ui::ControlStateNormal);
    button.setTitleColor(std::nullopt, ui::ControlStateNormal);
    EXPECT_EQ(button.layer().borderColor, ui::Color::blueColor().CGColor());
}

// The older backdrop, chosen by the CoreFoundation number: solid before 847.2, a toolbar blur up to
// 1129.15, an effect view from there.

struct LegacySystem {
    double coreFoundation;
    const char* version;
    QVProgressHUDBackgroundStyle style;
    bool toolbar, effectView;
    ui::Color color;
};

const LegacySystem kLegacySystems[] = {
    {847.1, "6.1", QVProgressHUDBackgroundStyleSolidColor, false, false, ui::Color::colorWithWhite(0, 0.8)},
    {847.2, "7.0", QVProgressHUDBackgroundStyleBlur, true, false, ui::Color::colorWithWhite(0.95, 0.6)},
    {1129.1, "7.1", QVProgressHUDBackgroundStyleBlur, true, false, ui::Color::colorWithWhite(0.95, 0.6)},
    {1129.15, "8.0", QVProgressHUDBackgroundStyleBlur, false, true, ui::Color::colorWithWhite(0.8, 0.6)},
};

using HUDPartsLegacyBackground = hudtest::HostFixture;

TEST_F(HUDPartsLegacyBackground, EachSystemStartsWithItsOwnBackdrop) {
    for (const auto& system : kLegacySystems) {
        SCOPED_TRACE(system.coreFoundation);
        useSystem(system.coreFoundation, system.version);
        auto view = QVLegacyBackgroundView::create({0, 0, 50, 40});
        EXPECT_EQ(view->style(), system.style);
        EXPECT_EQ(view->color(), system.color);
        EXPECT_EQ(bool(view->toolbar()), system.toolbar);
        EXPECT_EQ(bool(view->effectView()), system.effectView);
        EXPECT_EQ(view->subviews().size(), system.toolbar || system.effectView ? 1u : 0u);

        view->setStyle(system.style);
        EXPECT_EQ(view->subviews().size(), system.toolbar || system.effectView ? 1u : 0u)
            << "the same style again adds no second blur";
    }
}

TEST_F(HUDPartsLegacyBackground, ANewColourTintsTheToolbarOrFillsTheView) {
    for (const auto& system : kLegacySystems) {
        SCOPED_TRACE(system.coreFoundation);
        useSystem(system.coreFoundation, system.version);
        auto view = QVLegacyBackgroundView::create({0, 0, 50, 40});
        view->setColor(ui::Color::redColor());
        if (system.toolbar) {
            EXPECT_EQ(view->toolbar()->barTintColor, ui::Color::redColor());
            EXPECT_NE(view->backgroundColor(), ui::Color::redColor());
        } else {
            EXPECT_EQ(view->backgroundColor(), ui::Color::redColor());
        }
    }
}

// Drawing. Red progress over a blue background tint or outline.

template <class View>
void paintRedOnBlue(View& view, float progress) {
    view.setProgressTintColor(ui::Color::redColor());
    view.setBackgroundTintColor(ui::Color::blueColor());
    view.setProgress(progress);
}

using HUDPartsDrawing = hudtest::HostFixture;

TEST_F(HUDPartsDrawing, TheOlderRingEndsRoundTheNewerSquare) {
    QVRoundProgressView newer;
    newer.setAnnular(true);
    paintRedOnBlue(newer, 0.5f);
    auto square = hudtest::draw(newer);
    // The 2-wide ring starts at x 18.5: its cap reaches back over half of the pixel before it.
    EXPECT_NEAR(square->pixel(17, 1).r, 128, 20);

    useSystem(793.0, "6.1");
    QVLegacyRoundProgressView older;
    older.setAnnular(true);
    paintRedOnBlue(older, 0.5f);
    auto round = hudtest::draw(older);
    // The 5-wide ring's round cap leaves the corner beside its start to the background.
    EXPECT_GT(round->pixel(16, 4).b, 200);
    EXPECT_TRUE(hudtest::isColour(*round, 17, 2, 255, 0, 0));
}

TEST_F(HUDPartsDrawing, NothingIsDrawnOutsideADrawingContext) {
    ASSERT_EQ(ui::GraphicsGetCurrentContext(), nullptr);
    QVRoundProgressView ring;
    ring.setAnnular(true);
    ring.drawRect(ring.bounds());
    QVRoundProgressView pie;
    pie.drawRect(pie.bounds());
    QVBarProgressView bar;
    bar.setProgress(0.5f);
    bar.drawRect(bar.bounds());
}

// A bar 20 tall fills its rounded start (6 round, 4 in) up to x 10 as soon as it shows any progress,
// then to the progress; a bar narrower than it is tall has no straight part and shows nothing there.
struct BarCase {
    double width;
    float progress;
    bool startFilled;
    const char* what;
};

const BarCase kBarCases[] = {
    {80, 0.0f, false, "an empty bar shows only its outline"},
    {80, 0.025f, true, "a little progress fills the whole rounded start"},
    {80, 0.125f, true, "progress exactly to the end of the rounded start"},
    {20, 0.5f, true, "a bar as wide as tall, half full: its rounded start meets its rounded end"},
    {16, 0.625f, false, "a narrow bar at exactly its cap width"},
};

TEST_F(HUDPartsDrawing, TheBarsRoundedStartAtEachEdge) {
    for (const auto& c : kBarCases) {
        SCOPED_TRACE(c.what);
        QVBarProgressView bar(ui::Rect{0, 0, c.width, 20});
        bar.setLineColor(ui::Color::blueColor());
        bar.setProgressColor(ui::Color::redColor());
        bar.setProgress(c.progress);
        auto ctx = hudtest::draw(bar);
        if (c.startFilled)
            EXPECT_TRUE(hudtest::isColour(*ctx, 8, 10, 255, 0, 0));
        else
            EXPECT_EQ(ctx->pixel(8, 10).a, 0);
        EXPECT_TRUE(hudtest::isColour(*ctx, 1, 10, 0, 0, 255)) << "the outline";
    }
}

}  // namespace
