/*
 * Tests the constraint model and the view state around it, without solving any layout. The checks
 * cover building constraints, parsing visual formats and what parsing rejects, per-view constraint
 * sets, and the order of update and layout passes. They also cover motion effects, appearance
 * colours, unending layer animations, and how an intrinsic size change marks ancestors. The child
 * helper adds a fresh view to a parent, so that formats relative to an edge have a superview.
 * Updating records each updateConstraints and layoutSubviews call in order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/MotionEffect.h"
#include "platform/ui/View.h"

using namespace ui;

namespace {

std::shared_ptr<View> child(const std::shared_ptr<View>& parent) {
    auto v = std::make_shared<View>();
    parent->addSubview(v);
    return v;
}

// Records its update and layout passes.
class Updating : public View {
public:
    std::vector<std::string> passes;
    void updateConstraints() override { passes.push_back("update"); }
    // Neither override calls View's own version, so only the order of passes is recorded.
    void layoutSubviews() override { passes.push_back("layout"); }
};

}  // namespace

TEST(UiLayoutConstraint, ItemConstraintKeepsWhatItRelates) {
    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    // The multiplier is 2 and the constant is 4. The priority is not given, so it defaults to
    // required.
    auto c = LayoutConstraint::constraintWithItem(a, LayoutAttribute::Top, LayoutRelation::GreaterThanOrEqual,
                                                  b, LayoutAttribute::Bottom, 2, 4);
    EXPECT_EQ(c->firstItem(), a);
    EXPECT_EQ(c->secondItem(), b);
    EXPECT_EQ(c->firstAttribute(), LayoutAttribute::Top);
    EXPECT_EQ(c->secondAttribute(), LayoutAttribute::Bottom);
    EXPECT_EQ(c->relation(), LayoutRelation::GreaterThanOrEqual);
    EXPECT_EQ(c->multiplier(), 2);
    EXPECT_EQ(c->constant, 4);
    EXPECT_EQ(c->priority, LayoutPriorityRequired);

    // With no second item, the second attribute becomes NotAnAttribute, whatever attribute was
    // passed.
    auto width = LayoutConstraint::constraintWithItem(a, LayoutAttribute::Width, LayoutRelation::Equal,
                                                      nullptr, LayoutAttribute::Width, 1, 30);
    EXPECT_EQ(width->secondAttribute(), LayoutAttribute::NotAnAttribute)
        << "a constant size relates to nothing";
    // A null first item is rejected with ns::Exception.
    EXPECT_THROW(LayoutConstraint::constraintWithItem(nullptr, LayoutAttribute::Top, LayoutRelation::Equal, a,
                                                      LayoutAttribute::Top, 1, 0),
                 ns::Exception);
}

TEST(UiLayoutConstraint, VisualFormatBetweenEdgesAndViews) {
    auto parent = std::make_shared<View>();
    auto a = child(parent), b = child(parent);
    // "|-(>=margin)-" gives a.Leading ≥ parent + 20, taken from the metrics. "-5-" gives b.Leading
    // = a.Trailing + 5. The bare "-|" gives parent.Trailing = b + 20, with the superview as first
    // item.
    auto cs = LayoutConstraint::constraintsWithVisualFormat("H:|-(>=margin)-[a]-5-[b]-|", {{"margin", 20}},
                                                            {{"a", a}, {"b", b}});
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0]->firstItem(), a);
    EXPECT_EQ(cs[0]->firstAttribute(), LayoutAttribute::Leading);
    EXPECT_EQ(cs[0]->secondItem(), parent);
    EXPECT_EQ(cs[0]->relation(), LayoutRelation::GreaterThanOrEqual);
    EXPECT_EQ(cs[0]->constant, 20);
    EXPECT_EQ(cs[1]->firstItem(), b);
    EXPECT_EQ(cs[1]->firstAttribute(), LayoutAttribute::Leading);
    EXPECT_EQ(cs[1]->secondItem(), a);
    EXPECT_EQ(cs[1]->secondAttribute(), LayoutAttribute::Trailing);
    EXPECT_EQ(cs[1]->constant, 5);
    EXPECT_EQ(cs[2]->firstItem(), parent);
    EXPECT_EQ(cs[2]->firstAttribute(), LayoutAttribute::Trailing);
    EXPECT_EQ(cs[2]->secondItem(), b);
    EXPECT_EQ(cs[2]->relation(), LayoutRelation::Equal);
    EXPECT_EQ(cs[2]->constant, 20) << "the standard spacing to an edge";

    // A bare "-" between two views means 8. "-(<=8)-|" turns into a LessThanOrEqual constraint on
    // b's bottom.
    auto vertical =
        LayoutConstraint::constraintsWithVisualFormat("V:[a]-[b]-(<=8)-|", {}, {{"a", a}, {"b", b}});
    ASSERT_EQ(vertical.size(), 2u);
    EXPECT_EQ(vertical[0]->firstAttribute(), LayoutAttribute::Top);
    EXPECT_EQ(vertical[0]->secondAttribute(), LayoutAttribute::Bottom);
    EXPECT_EQ(vertical[0]->constant, 8) << "the standard spacing between views";
    EXPECT_EQ(vertical[1]->relation(), LayoutRelation::LessThanOrEqual);
    EXPECT_EQ(vertical[1]->firstAttribute(), LayoutAttribute::Bottom);
}

TEST(UiLayoutConstraint, VisualFormatRefusesWhatItCannotRead) {
    auto parent = std::make_shared<View>();
    auto a = child(parent);
    auto orphan = std::make_shared<View>();
    // Each string either fails to parse or names an unknown view or metric, so each throws. These
    // include a number that overflows, a number with two points, and text after the closing edge.
    const std::vector<std::string> bad = {
        "[missing]", "|-(>=unknown)-[a]", "|[a]",        "[a",          "|-(>=8-[a]", "|-8-[a]-|x", "",
        "|-8[a]",    "|-8x-[a]",          "|-1e999-[a]", "|-1.5.2-[a]",
    };
    for (const auto& format : bad)
        EXPECT_THROW(LayoutConstraint::constraintsWithVisualFormat(format, {}, {{"a", a}}), ns::Exception)
            << format;
    // Formats that use an edge need the view to have a superview, and a name bound to null is
    // refused too.
    EXPECT_THROW(LayoutConstraint::constraintsWithVisualFormat("|-[o]", {}, {{"o", orphan}}), ns::Exception)
        << "an edge needs a superview";
    EXPECT_THROW(LayoutConstraint::constraintsWithVisualFormat("|-[n]", {}, {{"n", nullptr}}), ns::Exception)
        << "a name for no view";
    // Decimal spacings are accepted as given.
    auto spaced = LayoutConstraint::constraintsWithVisualFormat("|-12.5-[a]", {}, {{"a", a}});
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0]->constant, 12.5);
}

TEST(UiLayoutConstraint, ViewsKeepConstraintsAndRunTheUpdatePass) {
    auto view = std::make_shared<Updating>();
    auto c = LayoutConstraint::constraintWithItem(view, LayoutAttribute::Height, LayoutRelation::Equal,
                                                  nullptr, LayoutAttribute::NotAnAttribute, 1, 10);
    // Adding the same constraint twice keeps one copy.
    view->addConstraint(c);
    view->addConstraint(c);
    EXPECT_EQ(view->constraints().size(), 1u);
    // Removing all of the view's constraints empties its set.
    view->removeConstraints(view->constraints());
    EXPECT_TRUE(view->constraints().empty());

    // Compression resistance defaults to 750 on both axes, and setting one axis leaves the other
    // unchanged.
    EXPECT_EQ(view->contentCompressionResistancePriorityForAxis(LayoutConstraintAxis::Vertical), 750);
    view->setContentCompressionResistancePriority(998, LayoutConstraintAxis::Vertical);
    EXPECT_EQ(view->contentCompressionResistancePriorityForAxis(LayoutConstraintAxis::Vertical), 998);
    EXPECT_EQ(view->contentCompressionResistancePriorityForAxis(LayoutConstraintAxis::Horizontal), 750);
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints);

    // Without an update mark, a layout pass skips updateConstraints.
    view->layoutIfNeeded();
    EXPECT_EQ(view->passes, (std::vector<std::string>{"layout"})) << "no update asked for";
    // Marking constraints for update also marks the view for layout, so the next pass runs update,
    // then layout, and clears the update mark.
    view->setNeedsUpdateConstraints();
    EXPECT_TRUE(view->needsUpdateConstraints());
    EXPECT_TRUE(view->needsLayout());
    view->layoutIfNeeded();
    EXPECT_EQ(view->passes, (std::vector<std::string>{"layout", "update", "layout"}));
    EXPECT_FALSE(view->needsUpdateConstraints());
}

TEST(UiMotionEffect, ViewsKeepTheirEffectsInOrder) {
    View view;
    auto group = std::make_shared<MotionEffectGroup>();
    group->motionEffects.push_back(std::make_shared<InterpolatingMotionEffect>(
        "center.x", InterpolatingMotionEffectType::TiltAlongHorizontalAxis));
    auto other = std::make_shared<InterpolatingMotionEffect>(
        "center.y", InterpolatingMotionEffectType::TiltAlongVerticalAxis);
    view.addMotionEffect(group);
    view.addMotionEffect(other);
    // Effects are kept in the order they were added, a group counting as one effect. Removal takes
    // out only the one given.
    EXPECT_EQ(view.motionEffects(), (std::vector<std::shared_ptr<MotionEffect>>{group, other}));
    view.removeMotionEffect(group);
    EXPECT_EQ(view.motionEffects(), (std::vector<std::shared_ptr<MotionEffect>>{other}));
}

TEST(UiAppearance, ProxiesHoldColoursPerContainer) {
    // Colours are keyed by class, container and property. An empty container is a key of its own,
    // not a wildcard.
    Appearance::setColor("UIActivityIndicatorView", "QVProgressHUD", "color", Color::redColor());
    EXPECT_EQ(Appearance::color("UIActivityIndicatorView", "QVProgressHUD", "color"), Color::redColor());
    EXPECT_FALSE(Appearance::color("UIActivityIndicatorView", "", "color")) << "the general proxy is another";
    EXPECT_FALSE(Appearance::color("UIActivityIndicatorView", "Other", "color"));
    // Setting nullopt clears a colour, and reset clears every key.
    Appearance::setColor("UIActivityIndicatorView", "QVProgressHUD", "color", std::nullopt);
    EXPECT_FALSE(Appearance::color("UIActivityIndicatorView", "QVProgressHUD", "color"));
    Appearance::setColor("UIView", "", "tintColor", Color::blueColor());
    Appearance::reset();
    EXPECT_FALSE(Appearance::color("UIView", "", "tintColor"));
}

TEST(UiLayerAnimation, LargestFiniteRepeatCountRunsUntilRemoved) {
    ns::Clock::useManualClock();
    auto layer = std::make_shared<Layer>();
    auto a = std::make_shared<BasicAnimation>("transform.scale");
    a->duration = 0.7;
    // A repeat count of float max does not end: after 10⁶ seconds, far more than 0.7×max would
    // need to be, the animation is still attached and didStop has not run.
    a->repeatCount = std::numeric_limits<float>::max();
    // finished starts true, so seeing false proves that didStop passed false.
    bool stopped = false, finished = true;
    a->didStop = [&](bool f) { stopped = true, finished = f; };
    layer->addAnimation(a, "pulse");
    ns::Clock::advance(1e6);
    EXPECT_EQ(layer->animationForKey("pulse"), a);
    EXPECT_FALSE(stopped);
    // Removing the animation by key calls didStop with false.
    layer->removeAnimationForKey("pulse");
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(layer->allowsGroupOpacity);
}

TEST(UiLayoutConstraint, IntrinsicSizeChangeLaysOutTheAncestorsThatPlaceByConstraints) {
    auto root = std::make_shared<View>(), middle = std::make_shared<View>(), leaf = std::make_shared<View>();
    root->addSubview(middle);
    middle->addSubview(leaf);
    // A layout pass first clears pending marks, so the checks see only what invalidation sets.
    root->layoutIfNeeded();
    leaf->invalidateIntrinsicContentSize();
    EXPECT_TRUE(leaf->needsLayout());
    // A view placed by constraints passes the mark up to its superview. The leaf still translates
    // its autoresizing mask, so middle stays unmarked.
    EXPECT_FALSE(middle->needsLayout()) << "a view placed by its autoresizing mask stops the walk";

    root->layoutIfNeeded();
    leaf->translatesAutoresizingMaskIntoConstraints = false;
    middle->translatesAutoresizingMaskIntoConstraints = false;
    // Now leaf and middle are both placed by constraints, so the mark climbs through middle to
    // root.
    leaf->invalidateIntrinsicContentSize();
    EXPECT_TRUE(middle->needsLayout());
    EXPECT_TRUE(root->needsLayout());
}
