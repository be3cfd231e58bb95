#include <gtest/gtest.h>

#include <memory>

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
        ns::Clock::useManualClock();
        ui::View::clearAnimationLog();
    }
    void TearDown() override { testkit::endManualClock(); }
    std::shared_ptr<ui::View> box() const {
        return host->subviews().empty() ? nullptr : host->subviews().back();
    }
    std::shared_ptr<ui::Label> label() const {
        return std::dynamic_pointer_cast<ui::Label>(box()->subviews().front());
    }
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
};

}  // namespace

TEST_F(Toast, OneLineBoxSitsAtTwoThirdsOfTheFreeHeight) {
    CXRMessage::showMessage(std::string("abc"), host);
    ASSERT_TRUE(box());
    // "abc" is 3 x 8 wide in the 16 pt font; one bold 16 pt line is 20 high.
    EXPECT_EQ(label()->frame(), (ui::Rect{10, 10, 24, 20}));
    EXPECT_EQ(box()->frame(), (ui::Rect{(320 - 24 - 20) * 0.5, 240, 44, 40}));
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
    const std::string text(100, 'w');  // 800 points on one line
    CXRMessage::showMessage(text, host);
    EXPECT_EQ(label()->numberOfLines(), 0);
    EXPECT_EQ(label()->frame().width(), 280);
    EXPECT_GT(label()->frame().height(), 20) << "several lines";
    EXPECT_EQ(box()->frame().minX(), 10);
    EXPECT_EQ(box()->frame().maxX(), 310);
    EXPECT_EQ(box()->frame().height(), label()->frame().height() + 20);
}

TEST_F(Toast, WidthRuleHoldsOnBothSidesOfTheLimit) {
    // 70 Latin letters are 560 wide at 16 pt: the limit (320 - 40 = 280) is 35 letters.
    for (auto [letters, wraps] : {std::pair{35, false}, std::pair{36, true}}) {
        host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
        CXRMessage::showMessage(std::string(letters, 'a'), host);
        EXPECT_EQ(label()->numberOfLines(), wraps ? 0 : 1) << letters;
        EXPECT_LE(label()->frame().width(), 280) << letters;
    }
}

TEST_F(Toast, EmptyTextShowsASmallBoxAndAbsentTextNothing) {
    CXRMessage::showMessage(std::string(), host);
    ASSERT_TRUE(box());
    EXPECT_EQ(box()->frame().size, (ui::Size{20, 20}));

    auto other = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
    CXRMessage::showMessage(std::nullopt, other);
    EXPECT_TRUE(other->subviews().empty());
}

TEST_F(Toast, FadesAfterADelayAndRemovesItself) {
    CXRMessage::showMessage(std::string("bye"), host);
    auto shown = box();
    ASSERT_EQ(ui::View::animationLog().size(), 1u);
    const auto& fade = ui::View::animationLog().front();
    EXPECT_EQ(fade.delay, 0.3);
    EXPECT_EQ(fade.duration, 2.0);
    EXPECT_EQ(fade.options, ui::ViewAnimationOptionAllowUserInteraction);
    EXPECT_EQ(shown->alpha(), 0.0) << "the fade's end value";

    ns::Clock::advance(2.29);
    EXPECT_EQ(shown->superview(), host);
    ns::Clock::advance(0.01);
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(Toast, ToastsLiveEachOnItsOwn) {
    CXRMessage::showMessage(std::string("one"), host);
    ns::Clock::advance(1.0);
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
    CXRMessage::showMessage(std::string("hello"));
    ASSERT_EQ(window->subviews().size(), 1u);
    auto shown = window->subviews().front();
    EXPECT_EQ(shown->frame().minY(), (window->bounds().height() - 20 - 20) / 3.0 * 2);
    ns::Clock::advance(2.3);
    EXPECT_TRUE(window->subviews().empty());
}

TEST(ToastWidth, MeasuresOneLineInTheRegularFont) {
    EXPECT_EQ(CXRMessage::getWidthWithText(std::string("abcd"), 20, 10), 20);
    EXPECT_EQ(CXRMessage::getWidthWithText(std::string("abcd"), 20, 0), 26) << "13 pt for a size of 0";
    EXPECT_EQ(CXRMessage::getWidthWithText(std::string(), 20, 10), 10) << "\"无\" stands in for empty text";
    EXPECT_EQ(CXRMessage::getWidthWithText(std::nullopt, 20, 10), 10);
}
