/*
 * Tests the free functions of UIView_Extension on ui::View: the frame getters and setters, the
 * layer decoration helpers, a rounded-corner mask, and loading a view from a registered nib. Each
 * setter case starts from a fresh view at {10, 20, 30, 40}, so its expected rect differs from that
 * frame only in what the setter changed. The corner-mask test pins that the mask is built from the
 * bounds at the moment of the call and is not refreshed later. The nib test registers loaders by
 * name before ViewFromXib looks them up.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Error.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "widgets/geometry/UIView_Extension.h"

using namespace UIView_Extension;

// Each setter for an edge or centre moves the origin and keeps the size: setRight(100) with width
// 30 gives x 70, setCenterX(100) gives x 100 - 30/2 = 85, and setCenterY(100) with height 40 gives
// y 80.
TEST(UIViewExtension, SettersChangeOnePartOfTheFrame) {
    struct Case {
        const char* what;
        void (*change)(ui::View&);
        ui::Rect expected;
    };
    const Case cases[] = {
        {"setX", [](ui::View& v) { setX(v, 5); }, {5, 20, 30, 40}},
        {"setLeft", [](ui::View& v) { setLeft(v, 6); }, {6, 20, 30, 40}},
        {"setY", [](ui::View& v) { setY(v, 7); }, {10, 7, 30, 40}},
        {"setTop", [](ui::View& v) { setTop(v, 8); }, {10, 8, 30, 40}},
        {"setWidth", [](ui::View& v) { setWidth(v, 50); }, {10, 20, 50, 40}},
        {"setHeight", [](ui::View& v) { setHeight(v, 60); }, {10, 20, 30, 60}},
        {"setSize",
         [](ui::View& v) {
             setSize(v, {1, 2});
         },
         {10, 20, 1, 2}},
        {"setOrigin",
         [](ui::View& v) {
             setOrigin(v, {3, 4});
         },
         {3, 4, 30, 40}},
        {"setRight", [](ui::View& v) { setRight(v, 100); }, {70, 20, 30, 40}},
        {"setBottom", [](ui::View& v) { setBottom(v, 100); }, {10, 60, 30, 40}},
        {"setCenterX", [](ui::View& v) { setCenterX(v, 100); }, {85, 20, 30, 40}},
        {"setCenterY", [](ui::View& v) { setCenterY(v, 100); }, {10, 80, 30, 40}},
    };
    for (const auto& c : cases) {
        // A new view for each case, so one case's change never shows up in the next case's
        // expected frame.
        auto view = std::make_shared<ui::View>(ui::Rect{10, 20, 30, 40});
        c.change(*view);
        EXPECT_EQ(view->frame(), c.expected) << c.what;
    }
}

TEST(UIViewExtension, GettersReadTheFrame) {
    ui::View view({10, 20, 30, 40});
    EXPECT_EQ(x(view), 10);
    EXPECT_EQ(left(view), 10);
    EXPECT_EQ(y(view), 20);
    EXPECT_EQ(top(view), 20);
    EXPECT_EQ(width(view), 30);
    EXPECT_EQ(height(view), 40);
    // right is x + width (10 + 30 = 40) and bottom is y + height (20 + 40 = 60); the centres are
    // the midpoints, 25 and 40.
    EXPECT_EQ(right(view), 40);
    EXPECT_EQ(bottom(view), 60);
    EXPECT_EQ(centerX(view), 25);
    EXPECT_EQ(centerY(view), 40);
    EXPECT_EQ(size(view), (ui::Size{30, 40}));
    EXPECT_EQ(origin(view), (ui::Point{10, 20}));
}

TEST(UIViewExtension, DecorationSettersSetTheLayer) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 50});
    setLayerBorderWidth(*view, 2, ui::Color::redColor());
    EXPECT_EQ(view->layer().borderWidth, 2);
    EXPECT_EQ(view->layer().borderColor, ui::Color::redColor().CGColor());

    setLayerCornerRadius(*view, 8);
    EXPECT_EQ(view->layer().cornerRadius, 8);
    // Rounding the corners also turns clipsToBounds on.
    EXPECT_TRUE(view->clipsToBounds());

    const cg::Color grey{0.902, 0.902, 0.902, 1};
    // setShadow takes no arguments and applies its own values, including a corner radius of 5 that
    // replaces the 8 set above, and it turns masksToBounds off.
    setShadow(*view);
    EXPECT_EQ(view->layer().shadowColor, grey);
    EXPECT_FALSE(view->layer().masksToBounds);
    EXPECT_EQ(view->layer().shadowRadius, 3);
    EXPECT_EQ(view->layer().cornerRadius, 5);
    EXPECT_EQ(view->layer().shadowOffset, (ui::Size{0, 0}));
    EXPECT_FLOAT_EQ(view->layer().shadowOpacity, 0.9f);

    setShadowWithCornerRadius(*view, 12, 6, {1, 2});
    EXPECT_EQ(view->layer().cornerRadius, 12);
    EXPECT_EQ(view->layer().shadowRadius, 6);
    EXPECT_EQ(view->layer().shadowOffset, (ui::Size{1, 2}));

    // setShadowWithRadius takes only the corner radius and puts shadow radius, offset and colour
    // back to setShadow's values (3, zero, grey), dropping the 6 and {1, 2} of the call before.
    setShadowWithRadius(*view, 4);
    EXPECT_EQ(view->layer().cornerRadius, 4);
    EXPECT_EQ(view->layer().shadowRadius, 3);
    EXPECT_EQ(view->layer().shadowOffset, (ui::Size{0, 0}));
    EXPECT_EQ(view->layer().shadowColor, grey);
}

TEST(UIViewExtension, CornerMaskUsesTheBoundsAtTheCall) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 50});
    setCornerRadius(*view, 10, ui::RectCornerTopLeft | ui::RectCornerTopRight);
    auto mask = std::dynamic_pointer_cast<ui::ShapeLayer>(view->layer().mask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->frame(), (ui::Rect{0, 0, 100, 50}));
    auto expected = ui::BezierPath::bezierPathWithRoundedRect(
        {0, 0, 100, 50}, ui::RectCornerTopLeft | ui::RectCornerTopRight, {10, 10});
    EXPECT_EQ(mask->path()->boundingBox(), expected.CGPath().boundingBox());
    // The point 1 in from the bottom-left lies inside because only the top corners were named; the
    // point 1 in from the top-left lies outside the 10-point arc.
    EXPECT_TRUE(mask->path()->containsPoint({1, 49}, false)) << "a bottom corner stays square";
    EXPECT_FALSE(mask->path()->containsPoint({1, 1}, false)) << "a top corner is rounded away";

    // The mask keeps the 100-wide frame it was built with; the view must call setCornerRadius
    // again to match a new size.
    setWidth(*view, 300);
    EXPECT_EQ(view->layer().mask(), mask) << "a later size change leaves the old mask";
    EXPECT_EQ(mask->frame().width(), 100);
}

// ViewFromXib answers the last top-level view, here the label tagged 2, so the typed form can cast
// it to ui::Label; an empty nib gives nullptr and an unregistered name throws ns::Exception.
TEST(UIViewExtension, ViewFromXibAnswersTheLastTopLevelView) {
    ui::Nib::registerNib("KxTwoViews", [](const std::shared_ptr<ui::Responder>&) {
        auto first = std::make_shared<ui::View>();
        first->tag = 1;
        auto second = std::make_shared<ui::Label>();
        second->tag = 2;
        return std::vector<std::shared_ptr<ui::View>>{first, second};
    });
    auto view = ViewFromXib("KxTwoViews");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tag, 2);
    EXPECT_TRUE(ViewFromXib<ui::Label>("KxTwoViews"));

    ui::Nib::registerNib("KxEmpty", [](const auto&) { return std::vector<std::shared_ptr<ui::View>>{}; });
    EXPECT_EQ(ViewFromXib("KxEmpty"), nullptr);
    EXPECT_THROW(ViewFromXib("KxNoSuchNib"), ns::Exception);
}
