#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Records the move and layout calls a view receives.
class Probe : public View {
public:
    using View::View;
    std::vector<std::string>* log = nullptr;
    void willMoveToSuperview(const std::shared_ptr<View>& s) override {
        add(s ? "willMoveToSuperview" : "willMoveToSuperview(nil)");
    }
    void didMoveToSuperview() override { add("didMoveToSuperview"); }
    void willMoveToWindow(const std::shared_ptr<Window>& w) override {
        add(w ? "willMoveToWindow" : "willMoveToWindow(nil)");
    }
    void didMoveToWindow() override { add("didMoveToWindow"); }
    void layoutSubviews() override { add("layoutSubviews"); }

private:
    void add(const std::string& s) {
        if (log) log->push_back(s);
    }
};

}  // namespace

TEST(UiView, FrameBoundsCenterAndTransformAgree) {
    auto v = std::make_shared<View>(Rect{10, 20, 100, 50});
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    v->setTransform(AffineTransform::scale(2, 2));
    EXPECT_EQ(v->frame(), (Rect{-40, -5, 200, 100}));
    EXPECT_EQ(v->bounds().size, (Size{100, 50})) << "a transform leaves the bounds alone";
    v->setTransform({});
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), (Rect{-50, -25, 100, 50}));
}

TEST(UiView, SubviewOrderAndMoveCallsInOrder) {
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(parent);
    auto child = std::make_shared<Probe>(Rect{0, 0, 10, 10});
    child->log = &log;
    parent->addSubview(child);
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview", "willMoveToWindow", "didMoveToWindow",
                                             "didMoveToSuperview"}));
    EXPECT_EQ(child->window(), window);

    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    parent->insertSubview(a, 0);
    parent->insertSubviewAbove(b, a);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{a, b, child}));
    parent->bringSubviewToFront(a);
    EXPECT_EQ(parent->subviews().back(), a);
    parent->sendSubviewToBack(child);
    EXPECT_EQ(parent->subviews().front(), child);

    log.clear();
    child->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview(nil)", "willMoveToWindow(nil)",
                                             "didMoveToWindow", "didMoveToSuperview"}));
    EXPECT_FALSE(child->window());
    EXPECT_FALSE(child->superview());
    parent->addSubview(parent);  // no cycles
    EXPECT_FALSE(parent->isDescendantOfView(a.get()));
}

TEST(UiView, LaysOutAtTheEndOfTheTurnAndAutoresizes) {
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto container = std::make_shared<Probe>(Rect{0, 0, 100, 100});
    auto stretchy = std::make_shared<View>(Rect{10, 10, 80, 80});
    stretchy->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
    auto pinned = std::make_shared<View>(Rect{90, 0, 10, 10});
    pinned->autoresizingMask = ViewAutoresizingFlexibleLeftMargin;
    container->addSubview(stretchy);
    container->addSubview(pinned);
    container->log = &log;
    window->addSubview(container);
    log.clear();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"layoutSubviews"}));

    container->setFrame(Rect{0, 0, 200, 150});
    EXPECT_EQ(stretchy->frame(), (Rect{10, 10, 180, 130}));
    EXPECT_EQ(pinned->frame(), (Rect{190, 0, 10, 10}));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log.size(), 2u) << "a size change lays out again";
}

TEST(UiView, HitTestsAndConvertsPoints) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->setHidden(false);  // hidden windows take no touches
    auto outer = std::make_shared<View>(Rect{100, 100, 100, 100});
    auto inner = std::make_shared<Button>(Rect{10, 10, 20, 20});
    window->addSubview(outer);
    outer->addSubview(inner);
    EXPECT_EQ(window->hitTest({115, 115}), inner);
    EXPECT_EQ(window->hitTest({150, 150}), outer);
    EXPECT_EQ(window->hitTest({50, 50}), window);
    inner->setHidden(true);
    EXPECT_EQ(window->hitTest({115, 115}), outer);
    inner->setHidden(false);
    outer->userInteractionEnabled = false;
    EXPECT_EQ(window->hitTest({115, 115}), window);

    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{110, 110}));
    EXPECT_EQ(outer->convertPointFromView({0, 0}, inner.get()), (Point{10, 10}));
    outer->setBounds(Rect{0, 50, 100, 100});  // scrolled content
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{110, 60}));
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), window.get()), (Rect{110, 60, 20, 20}));
}

TEST(UiView, TagsTintAndSizeToFit) {
    auto root = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    label->tag = 7;
    root->addSubview(label);
    EXPECT_EQ(root->viewWithTag(7), label);
    EXPECT_FALSE(root->viewWithTag(8));
    root->setTintColor(Color::redColor());
    EXPECT_EQ(label->tintColor(), Color::redColor());
    label->setFont(Font::systemFontOfSize(10));
    label->setText("abcd");
    label->sizeToFit();
    const Font f = Font::systemFontOfSize(10);
    EXPECT_EQ(label->frame().size,
              (Size{std::ceil(f.advance(u'a') + f.advance(u'b') + f.advance(u'c') + f.advance(u'd')),
                    std::ceil(f.lineHeight())}))
        << "the text's width by one line";
}

TEST(UiBezierPath, RoundsOnlyTheCornersAskedAndMasksALayer) {
    auto top = BezierPath::bezierPathWithRoundedRect(Rect{0, 0, 100, 50},
                                                     RectCornerTopLeft | RectCornerTopRight, {10, 10});
    EXPECT_FALSE(top.containsPoint({1, 1})) << "a rounded top corner";
    EXPECT_TRUE(top.containsPoint({1, 49})) << "a square bottom corner";
    EXPECT_EQ(top.bounds(), (Rect{0, 0, 100, 50}));
    auto arc = BezierPath::bezierPathWithArcCenter({50, 50}, 10, 0, M_PI_2, true);
    EXPECT_NEAR(arc.currentPoint().y, 60, 1e-9) << "clockwise on screen goes down from the right";

    auto view = std::make_shared<View>(Rect{0, 0, 100, 50});
    auto mask = std::make_shared<ShapeLayer>();
    mask->setPath(top.CGPath());
    view->layer().setMask(mask);
    EXPECT_EQ(view->layer().mask(), mask);
}

TEST(UiWindow, ApplicationListsWindowsBackToFrontByLevel) {
    auto normal = std::make_shared<Window>(Rect{0, 0, 10, 10});
    auto alert = std::make_shared<Window>(Rect{0, 0, 10, 10});
    alert->windowLevel = WindowLevelAlert;
    auto hidden = std::make_shared<Window>(Rect{0, 0, 10, 10});
    alert->setHidden(false);
    normal->makeKeyAndVisible();
    auto all = Window::allWindowsBackToFront();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], hidden);
    EXPECT_EQ(all[1], normal);
    EXPECT_EQ(all[2], alert);
    EXPECT_EQ(Window::windowsBackToFront(), (std::vector<std::shared_ptr<Window>>{normal, alert}));
    EXPECT_EQ(Window::keyWindow(), normal);
    normal->setHidden(true);
    EXPECT_FALSE(Window::keyWindow());
}

TEST(UiView, RendersBackgroundsCornersAndSubviewsIntoAnImage) {
    auto root = std::make_shared<View>(Rect{0, 0, 20, 10});
    root->setBackgroundColor(Color::redColor());
    auto child = std::make_shared<View>(Rect{10, 0, 10, 10});
    child->setBackgroundColor(Color::blueColor());
    child->layer().cornerRadius = 5;
    root->addSubview(child);
    auto hidden = std::make_shared<View>(Rect{0, 0, 5, 5});
    hidden->setBackgroundColor(Color::greenColor());
    hidden->setHidden(true);
    root->addSubview(hidden);

    GraphicsBeginImageContextWithOptions({20, 10}, false, 1);
    root->renderInContext(*GraphicsGetCurrentContext());
    auto image = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{20, 10}));
    auto cg = image->CGImage();
    EXPECT_EQ(cg->pixel(2, 2), (cg::RGBA8{255, 0, 0, 255})) << "hidden views draw nothing";
    EXPECT_EQ(cg->pixel(15, 5), (cg::RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(cg->pixel(10, 0), (cg::RGBA8{255, 0, 0, 255})) << "the child's rounded corner shows the parent";
}
