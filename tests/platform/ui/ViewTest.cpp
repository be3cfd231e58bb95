/*
 * Tests of view geometry, the view tree, layout, hit testing, drawing, windows, the first
 * responder, layers, transactions and animations. Probe logs the move and layout callbacks it
 * receives into a vector the test owns. FocusableView can take the first-responder status and
 * counts when it gains or loses it. threeSubviews and tagsOf build a parent with children tagged
 * 0, 1 and 2 and read their order back. Tests that depend on time switch to a manual clock, move
 * it only with Clock::advance, and end it with testkit::endManualClock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"

using namespace ui;

namespace {

// Records the move and layout calls a view receives.
class Probe : public View {
public:
    using View::View;
    // Nothing is logged while this is null, so tests set it just before the calls they want
    // recorded.
    std::vector<std::string>* log = nullptr;
    void willMoveToSuperview(const std::shared_ptr<View>& s) override {
        // A null superview is logged with "(nil)", so a removal can be told from an insertion.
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
    // Center = origin + half size: (10 + 50, 20 + 25) = (60, 45).
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    v->setTransform(AffineTransform::scale(2, 2));
    // A scale of 2 about the centre gives 200×100, with origin 60 − 100 = −40 and 45 − 50 = −5.
    EXPECT_EQ(v->frame(), (Rect{-40, -5, 200, 100}));
    EXPECT_EQ(v->bounds().size, (Size{100, 50})) << "a transform leaves the bounds alone";
    v->setTransform({});
    v->setCenter({0, 0});
    // With the identity transform, a centre at (0,0) puts the origin at minus half the size.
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
    // The parent is already in a window, so adding the child sends the superview and window
    // callbacks nested in this order.
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview", "willMoveToWindow", "didMoveToWindow",
                                             "didMoveToSuperview"}));
    EXPECT_EQ(child->window(), window);

    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    // a goes to index 0, before child, and b goes just above a, which gives a, b, child.
    parent->insertSubview(a, 0);
    parent->insertSubviewAbove(b, a);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{a, b, child}));
    parent->bringSubviewToFront(a);
    EXPECT_EQ(parent->subviews().back(), a);
    parent->sendSubviewToBack(child);
    EXPECT_EQ(parent->subviews().front(), child);

    log.clear();
    child->removeFromSuperview();
    // Removal sends the same four callbacks, with nil for the new superview and window.
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview(nil)", "willMoveToWindow(nil)",
                                             "didMoveToWindow", "didMoveToSuperview"}));
    EXPECT_FALSE(child->window());
    EXPECT_FALSE(child->superview());
    // A view added to itself is refused, and parent is still no descendant of its own child a.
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
    // Layout waits for the run loop. The container is laid out once, after the log was cleared.
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"layoutSubviews"}));

    container->setFrame(Rect{0, 0, 200, 150});
    // Going from 100×100 to 200×150, the stretchy view keeps its margins and grows 80 + 100 = 180
    // wide and 80 + 50 = 130 tall. The pinned view only moves: 90 + 100 = 190.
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
    // In window coordinates inner covers 110 to 130 and outer covers 100 to 200, so (115,115) hits
    // inner, (150,150) hits outer and (50,50) hits the window.
    EXPECT_EQ(window->hitTest({115, 115}), inner);
    EXPECT_EQ(window->hitTest({150, 150}), outer);
    EXPECT_EQ(window->hitTest({50, 50}), window);
    inner->setHidden(true);
    EXPECT_EQ(window->hitTest({115, 115}), outer);
    inner->setHidden(false);
    // With interaction off on outer, its whole subtree is skipped and the touch falls through to
    // the window.
    outer->userInteractionEnabled = false;
    EXPECT_EQ(window->hitTest({115, 115}), window);

    // A null target means window coordinates: the offsets (10,10) and (100,100) add up to
    // (110,110).
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{110, 110}));
    EXPECT_EQ(outer->convertPointFromView({0, 0}, inner.get()), (Point{10, 10}));
    // A bounds origin of y 50 shifts outer's subviews up by 50, so inner's origin maps to 110 − 50
    // = 60.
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
    // The label has no tint of its own, so it takes the one set on its parent.
    EXPECT_EQ(label->tintColor(), Color::redColor());
    label->setFont(Font::systemFontOfSize(10));
    label->setText("abcd");
    // sizeToFit rounds the text's width and line height up, as the expected size below shows.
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
    // With radius 10 the point (1,1) falls outside the rounded top-left corner, while (1,49) lies
    // inside the square bottom-left corner. Rounding does not change the bounds.
    EXPECT_FALSE(top.containsPoint({1, 1})) << "a rounded top corner";
    EXPECT_TRUE(top.containsPoint({1, 49})) << "a square bottom corner";
    EXPECT_EQ(top.bounds(), (Rect{0, 0, 100, 50}));
    // The arc starts at angle 0, at (60,50), and runs clockwise a quarter turn. With y pointing
    // down it ends at (50,60). EXPECT_NEAR allows for floating-point trigonometry.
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
    // The full list includes the hidden window. windowsBackToFront lists only visible windows,
    // ordered by level with the alert last.
    auto all = Window::allWindowsBackToFront();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], hidden);
    EXPECT_EQ(all[1], normal);
    EXPECT_EQ(all[2], alert);
    EXPECT_EQ(Window::windowsBackToFront(), (std::vector<std::shared_ptr<Window>>{normal, alert}));
    EXPECT_EQ(Window::keyWindow(), normal);
    // Hiding the key window leaves no key window at all.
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
    // (2,2) lies under the hidden green view and still reads red. (15,5) is inside the blue child.
    // (10,0) is the child's corner, cut away by the radius of 5.
    EXPECT_EQ(cg->pixel(2, 2), (cg::RGBA8{255, 0, 0, 255})) << "hidden views draw nothing";
    EXPECT_EQ(cg->pixel(15, 5), (cg::RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(cg->pixel(10, 0), (cg::RGBA8{255, 0, 0, 255})) << "the child's rounded corner shows the parent";
}

namespace {

// A view that can hold the first-responder status and, when told to, refuses to give it up; it
// counts the changes it was told about.
class FocusableView : public View {
public:
    using View::View;
    bool refusesToResign = false;
    int became = 0, resigned = 0;
    bool canBecomeFirstResponder() const override { return true; }
    // While refusesToResign is set the view will not give up the first-responder status.
    bool canResignFirstResponder() const override { return !refusesToResign; }

protected:
    void didBecomeFirstResponder() override { ++became; }
    void didResignFirstResponder() override { ++resigned; }
};

// The children carry tags 0, 1 and 2 in insertion order, so tagsOf shows the order after any move.
std::vector<std::shared_ptr<View>> threeSubviews(View& parent) {
    std::vector<std::shared_ptr<View>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_shared<View>());
        views.back()->tag = i;
        parent.addSubview(views.back());
    }
    return views;
}

std::vector<int> tagsOf(const View& parent) {
    std::vector<int> tags;
    // A null entry would be reported as −1.
    for (const auto& v : parent.subviews()) tags.push_back(v ? v->tag : -1);
    return tags;
}

}  // namespace

TEST(UiView, RefusesANullSubviewItselfAndItsAncestors) {
    auto root = std::make_shared<View>(), middle = std::make_shared<View>(), leaf = std::make_shared<View>();
    root->addSubview(middle);
    middle->addSubview(leaf);
    // Each of these calls is refused: a null subview, a view inserted into itself, an ancestor
    // added under its own descendant, and a null sibling. The tree is left exactly as built.
    root->addSubview(nullptr);
    middle->insertSubview(middle, 0);
    leaf->addSubview(root);
    leaf->insertSubviewBelow(middle, nullptr);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{middle}));
    EXPECT_EQ(middle->subviews(), (std::vector<std::shared_ptr<View>>{leaf}));
    EXPECT_TRUE(leaf->subviews().empty());
    EXPECT_FALSE(root->superview());
}

TEST(UiView, ReorderingInsideOneParentPutsTheViewWhereAsked) {
    struct Case {
        const char* what;
        std::function<void(View&, const std::vector<std::shared_ptr<View>>&)> move;
        std::vector<int> tags;
    };
    using Views = const std::vector<std::shared_ptr<View>>&;
    const std::vector<Case> cases = {
        {"at its own index", [](View& p, Views v) { p.insertSubview(v[1], 1); }, {0, 1, 2}},
        {"at the first index", [](View& p, Views v) { p.insertSubview(v[0], 0); }, {0, 1, 2}},
        {"below its next sibling", [](View& p, Views v) { p.insertSubviewBelow(v[0], v[1]); }, {0, 1, 2}},
        {"above its next sibling", [](View& p, Views v) { p.insertSubviewAbove(v[0], v[1]); }, {1, 0, 2}},
        {"above the last", [](View& p, Views v) { p.insertSubviewAbove(v[0], v[2]); }, {1, 2, 0}},
        {"below the first", [](View& p, Views v) { p.insertSubviewBelow(v[2], v[0]); }, {2, 0, 1}},
        {"past the end", [](View& p, Views v) { p.insertSubview(v[0], 99); }, {1, 2, 0}},
        {"to the front", [](View& p, Views v) { p.bringSubviewToFront(v[0]); }, {1, 2, 0}},
        {"to the back", [](View& p, Views v) { p.sendSubviewToBack(v[2]); }, {2, 0, 1}},
        {"exchanged", [](View& p, Views) { p.exchangeSubviews(0, 2); }, {2, 1, 0}},
        {"exchanged with the end", [](View& p, Views) { p.exchangeSubviews(0, 3); }, {0, 1, 2}},
        {"exchanged from the end", [](View& p, Views) { p.exchangeSubviews(3, 1); }, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh parent, so no case sees another case's moves.
        auto parent = std::make_shared<View>();
        auto views = threeSubviews(*parent);
        c.move(*parent, views);
        EXPECT_EQ(tagsOf(*parent), c.tags);
    }
}

TEST(UiView, FrontAndBackMoveOnlyTheParentsOwnSubviews) {
    auto parent = std::make_shared<View>(), other = std::make_shared<View>();
    auto mine = std::make_shared<View>(), stranger = std::make_shared<View>();
    parent->addSubview(mine);
    other->addSubview(stranger);
    // stranger belongs to other, so moving it to the front or back of parent is ignored, as is
    // null, and stranger keeps its superview.
    parent->bringSubviewToFront(stranger);
    parent->sendSubviewToBack(stranger);
    parent->bringSubviewToFront(nullptr);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{mine}));
    EXPECT_EQ(stranger->superview(), other);
}

TEST(UiView, AZeroSizedFlexibleViewTakesTheWholeChange) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto line = std::make_shared<View>(Rect{0, 10, 0, 1});
    line->autoresizingMask = ViewAutoresizingFlexibleWidth;
    parent->addSubview(line);
    // A width of 0 with flexible width takes the whole +50 change.
    parent->setFrame(Rect{0, 0, 150, 100});
    EXPECT_EQ(line->frame(), (Rect{0, 10, 50, 1}));
}

TEST(UiView, SafeAreaInsetsOnlyWhereTheViewOverlapsTheWindowsBands) {
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 812});
    // The view insets run from the view's own edges: top = 44 − minY and bottom = maxY − 778, each
    // at least zero. The bottom view is only 20 tall, yet it gets 812 − 778 = 34.
    window->setSafeAreaInsets(EdgeInsets{44, 0, 34, 0});
    auto top = std::make_shared<View>(Rect{0, 0, 375, 100});
    auto middle = std::make_shared<View>(Rect{20, 300, 300, 100});
    auto bottom = std::make_shared<View>(Rect{0, 792, 375, 20});
    for (const auto& v : {top, middle, bottom}) window->addSubview(v);
    EXPECT_EQ(top->safeAreaInsets(), (EdgeInsets{44, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{}));
    EXPECT_EQ(bottom->safeAreaInsets(), (EdgeInsets{0, 0, 34, 0}));
    EXPECT_EQ(std::make_shared<View>(Rect{0, 0, 10, 10})->safeAreaInsets(), (EdgeInsets{})) << "no window";
}

TEST(UiView, NearlyTransparentViewsTakeNoTouches) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->setHidden(false);
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    window->addSubview(view);
    // Alphas of 0 and 0.005 take no touches, while 0.02 below does.
    for (Float alpha : {0.0, 0.005}) {
        view->setAlpha(alpha);
        EXPECT_EQ(window->hitTest({50, 50}), window) << alpha;
    }
    view->setAlpha(0.02);
    EXPECT_EQ(window->hitTest({50, 50}), view);
}

TEST(UiView, RemovingAViewResignsTheFirstResponderInsideIt) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto form = std::make_shared<View>(Rect{0, 0, 320, 200});
    auto field = std::make_shared<FocusableView>(Rect{10, 10, 100, 30});
    form->addSubview(field);
    window->addSubview(form);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Removing the form resigns the focused field inside it, once.
    form->removeFromSuperview();
    form->removeFromSuperview();  // no superview: nothing to do
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Responder::firstResponder());
    EXPECT_EQ(field->resigned, 1);
}

TEST(UiResponder, TheFirstResponderChangesOnlyWhenBothSidesAgree) {
    auto plain = std::make_shared<View>();
    auto a = std::make_shared<FocusableView>(), b = std::make_shared<FocusableView>();
    Responder::forceResign();  // none: nothing happens
    // A view that cannot become first responder is refused.
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_FALSE(Responder::firstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder()) << "already first";
    EXPECT_EQ(a->became, 1);
    EXPECT_EQ(a->resigned, 0);
    // b resigning while it is not first returns true and leaves a in place.
    EXPECT_TRUE(b->resignFirstResponder()) << "not first: nothing to give up";
    EXPECT_TRUE(a->isFirstResponder());

    a->refusesToResign = true;
    // a refuses to resign, so b cannot take over and a stays first.
    EXPECT_FALSE(b->becomeFirstResponder());
    EXPECT_FALSE(a->resignFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_FALSE(plain->endEditing(true)) << "the first responder is not inside it";
    // endEditing(false) respects the refusal, while endEditing(true) forces a out and counts one
    // resign.
    EXPECT_FALSE(a->endEditing(false));
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(a->endEditing(true));
    EXPECT_FALSE(Responder::firstResponder());
    EXPECT_EQ(a->resigned, 1);
    EXPECT_EQ(b->became, 0);
}

TEST(UiLayer, OpacityStaysBetweenZeroAndOne) {
    View view;
    // Alpha is clamped: 1.5 becomes 1 and −0.5 becomes 0.
    view.setAlpha(1.5);
    EXPECT_EQ(view.alpha(), 1);
    view.setAlpha(-0.5);
    EXPECT_EQ(view.alpha(), 0);
}

TEST(UiLayer, SublayersRefuseCyclesAndKeepTheIndexInRange) {
    auto a = std::make_shared<Layer>(), b = std::make_shared<Layer>(), c = std::make_shared<Layer>();
    auto d = std::make_shared<Layer>();
    a->addSublayer(b);
    // Index 99 is clamped to the end, after b.
    a->insertSublayer(c, 99);
    EXPECT_EQ(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, c}));
    b->addSublayer(d);
    // a added to itself, a inserted under its grandchild d, and a null layer are all refused, and
    // a keeps no superlayer.
    a->addSublayer(a);
    d->insertSublayer(a, 0);  // under its own grandchild
    a->addSublayer(nullptr);
    EXPECT_EQ(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, c}));
    EXPECT_EQ(b->sublayers(), (std::vector<std::shared_ptr<Layer>>{d}));
    EXPECT_TRUE(d->sublayers().empty());
    EXPECT_FALSE(a->superlayer());
    c->removeFromSuperlayer();
    // A second removal is harmless, and a keeps only b.
    c->removeFromSuperlayer();
    EXPECT_EQ(a->sublayers(), (std::vector<std::shared_ptr<Layer>>{b}));
}

TEST(UiLayer, AnAnimationRemovedEarlyStopsOnceUnfinished) {
    ns::Clock::useManualClock();
    auto layer = std::make_shared<Layer>();
    std::vector<bool> stops;
    auto fade = std::make_shared<BasicAnimation>("opacity");
    fade->duration = 0.5;
    fade->didStop = [&](bool finished) { stops.push_back(finished); };
    layer->addAnimation(fade, "fade");
    // A null animation and a missing key are ignored, so only "fade" is listed.
    layer->addAnimation(nullptr, "none");
    layer->removeAnimationForKey("missing");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade"}));
    layer->removeAnimationForKey("fade");
    // After early removal, moving the clock past the 0.5 duration still reports a single stop with
    // finished false.
    ns::Clock::advance(1);
    EXPECT_EQ(stops, (std::vector<bool>{false}));

    View view;
    view.setAlpha(0.5);
    EXPECT_TRUE(view.layer().animationKeys().empty()) << "a view's own layer animates through blocks only";
    // A standalone layer's opacity change adds an animation under the key "opacity".
    layer->setOpacity(0.5);
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"opacity"}));
    testkit::endManualClock();
}

TEST(UiLayer, ChangesShowAtOnceAfterAStrayEndAndInABlockOfNoDuration) {
    ns::Clock::useManualClock();
    // An end with nothing open leaves no open changes behind.
    Layer::endAnimatedChanges();
    EXPECT_FALSE(Layer::currentAnimatedChanges());
    View view;
    view.setAlpha(0.5);
    EXPECT_EQ(view.layer().presentationOpacity(), 0.5f);
    // A block of zero duration shows its value at once.
    View::animateWithDuration(0, [&] { view.setAlpha(0.25); });
    EXPECT_EQ(view.layer().presentationOpacity(), 0.25f) << "at the very moment of the block";
    testkit::endManualClock();
}

TEST(UiTransaction, CompletionWaitsForTheOutermostCommitAndAStrayCommitChangesNothing) {
    // A commit with nothing open does nothing.
    Transaction::commit();  // nothing open
    int done = 0;
    Transaction::begin();
    // The completion belongs to the outer transaction, so it runs only after the outer commit and
    // a turn of the run loop.
    Transaction::setCompletionBlock([&] { ++done; });
    Transaction::begin();
    Transaction::commit();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(done, 0) << "only the inner one was committed";
    Transaction::commit();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(done, 1);
}

TEST(UiAnimation, TransitionsNeedBothViewsAndRepeatsNeverComplete) {
    ns::Clock::useManualClock();
    auto parent = std::make_shared<View>();
    auto from = std::make_shared<View>(), to = std::make_shared<View>();
    parent->addSubview(from);
    int completions = 0;
    // A transition with no view to put in place, or from a view with no superview, swaps nothing.
    View::transitionFromView(from, nullptr, 0.3, ViewAnimationOptionTransitionCrossDissolve,
                             [&](bool) { ++completions; });
    View::transitionFromView(std::make_shared<View>(), to, 0.3, 0, [&](bool) { ++completions; });
    EXPECT_EQ(from->superview(), parent) << "nothing to put in its place";
    EXPECT_FALSE(to->superview());
    View::transitionFromView(from, to, 0.3, 0, [&](bool) { ++completions; });
    // The third call puts to in from's place.
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{to}));

    View::animateWithDuration(
        0.2, 0, ViewAnimationOptionRepeat | ViewAnimationOptionAutoreverse, [&] { to->setAlpha(0.2); },
        [&](bool) { completions += 100; });
    ns::Clock::advance(5);
    // The total of 3 is one completion from each of the three transition calls, the two refused
    // ones included. The repeating animation's +100 never arrived in the 5 seconds.
    EXPECT_EQ(completions, 3);
    testkit::endManualClock();
}

TEST(UiWindow, ShowingTwiceKeepsTheOrderAndAHiddenWindowIsNoLongerKey) {
    struct CountingWindow : Window {
        using Window::Window;
        int became = 0, resigned = 0;
        void becomeKeyWindow() override { ++became; }
        void resignKeyWindow() override { ++resigned; }
    };
    auto back = std::make_shared<Window>(Rect{0, 0, 10, 10});
    auto front = std::make_shared<CountingWindow>(Rect{0, 0, 10, 10});
    back->setHidden(false);
    front->makeKeyAndVisible();
    // Showing back again does not move it in front of front.
    back->setHidden(false);
    EXPECT_EQ(Window::windowsBackToFront(), (std::vector<std::shared_ptr<Window>>{back, front}));
    // front is already key, so asking again calls becomeKeyWindow no further time.
    front->makeKeyWindow();
    EXPECT_EQ(front->became, 1);
    EXPECT_EQ(front->resigned, 0);

    front->setHidden(true);
    // Hiding the key window resigns it once, and showing it again does not make it key again.
    front->setHidden(false);
    EXPECT_FALSE(front->isKeyWindow());
    EXPECT_FALSE(Window::keyWindow());
    EXPECT_EQ(front->resigned, 1);

    front->makeKeyWindow();
    // Hiding through the layer also counts, so the window cannot stay key.
    front->layer().setHidden(true);
    EXPECT_FALSE(Window::keyWindow()) << "a hidden window is never the key window";
}
