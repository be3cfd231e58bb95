/*
 * Drives two loading indicators under a manual clock, so every timer tick and delayed call happens
 * only when a test advances time. QVProgressDP builds a ring of nine copies of one dot when it is
 * created. show starts the dot's endless pulse, showWithTitle also adds a label whose trailing
 * dots a timer rewrites, and dismiss undoes all of it. QVWebProgressLayer is a thin stroked line:
 * after startLoad a 0.03 s timer raises its strokeEnd, and finishedLoad fills it and removes it a
 * quarter second later. Each fixture turns the manual clock on in SetUp and off in TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/runloop/Clock.h"
#include "platform/ui/Screen.h"
#include "testkit/MainLoop.h"
#include "widgets/loading/QVProgressDP.h"
#include "widgets/loading/QVWebProgressLayer.h"

namespace {

// The dot's pulse, among the implicit animations its set-up recorded.
std::shared_ptr<ui::BasicAnimation> pulseOf(const ui::Layer& dot) {
    // Returns the one scale animation on the dot, or null when it carries none; if a second is
    // found the test fails and the later one is returned.
    std::shared_ptr<ui::BasicAnimation> found;
    for (const auto& key : dot.animationKeys()) {
        auto a = std::dynamic_pointer_cast<ui::BasicAnimation>(dot.animationForKey(key));
        if (a && a->keyPath == "transform.scale") {
            EXPECT_FALSE(found) << "one pulse";
            found = a;
        }
    }
    return found;
}

class LoadingDots : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useManualClock(); }
    void TearDown() override { testkit::endManualClock(); }
    // A 100 by 80 view; the ring's expected geometry is in the view's own bounds, so its (10, 10)
    // origin does not enter those numbers.
    std::shared_ptr<QVProgressDP> view = std::make_shared<QVProgressDP>(ui::Rect{10, 10, 100, 80});
};

}  // namespace

TEST_F(LoadingDots, RingOfNineDotsIsBuiltAtCreation) {
    auto dot = view->dotLayer();
    auto ring = view->replayer();
    ASSERT_TRUE(dot && ring);
    // The dot sits at the top centre, 50 being half the view's 100-point width, and a corner
    // radius of half its 13-point side makes it round.
    EXPECT_EQ(dot->position(), (ui::Point{50, 10}));
    EXPECT_EQ(dot->bounds(), (ui::Rect{0, 0, 13, 13}));
    EXPECT_EQ(dot->cornerRadius, 6.5);
    EXPECT_TRUE(dot->masksToBounds);
    EXPECT_EQ(dot->affineTransform(), ui::AffineTransform::scale(0, 0)) << "invisible until it pulses";
    EXPECT_EQ(ring->frame(), view->bounds());
    // Nine instances each turned by 2π/9 ≈ 0.698 rad close the full circle, and a delay of 0.7 / 9
    // spreads one 0.7 s pulse across the nine dots, the digits being those of a single-precision
    // division.
    EXPECT_EQ(ring->instanceCount, 9);
    EXPECT_EQ(ring->instanceTransform, ui::AffineTransform::rotation(0.6981317007977318));
    EXPECT_DOUBLE_EQ(ring->instanceDelay, 0.07777777645323011);
    EXPECT_EQ(dot->superlayer(), ring);
    EXPECT_EQ(ring->superlayer(), view->layerPointer());
    // The pulse is added by show, not at construction.
    EXPECT_FALSE(pulseOf(*dot));
}

TEST_F(LoadingDots, PulseRepeatsWithoutEnd) {
    view->show();
    auto pulse = pulseOf(*view->dotLayer());
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->keyPath, "transform.scale");
    EXPECT_EQ(pulse->fromValue, ns::Value(1));
    EXPECT_EQ(pulse->toValue, ns::Value(0.0));
    // The duration is the float 0.7f widened to double, so it compares as 0.699999988…, not as the
    // double 0.7.
    EXPECT_EQ(pulse->duration, static_cast<double>(0.7f));
    EXPECT_EQ(pulse->timingFunction, "easeInEaseOut");
    // A float-max repeat count is what keeps the pulse going; after 1000 s the same animation
    // object is still on the dot.
    EXPECT_EQ(pulse->repeatCount, std::numeric_limits<float>::max());
    ns::Clock::advance(1000);
    EXPECT_EQ(pulseOf(*view->dotLayer()), pulse);
    EXPECT_FALSE(view->label()) << "no title without showWithTitle";
}

TEST_F(LoadingDots, TitleDotsCycleEveryFifthOfASecond) {
    view->showWithTitle("加载中");
    auto label = view->label();
    ASSERT_TRUE(label);
    // Expected text at each time in seconds: the title starts with three dots, and from the tick
    // at 0.2 s the count runs three, two, one and round again every 0.6 s.
    const std::pair<double, const char*> steps[] = {
        {0.0, "加载中..."}, {0.2, "加载中..."}, {0.4, "加载中.."},
        {0.6, "加载中."},   {0.8, "加载中..."}, {1.0, "加载中.."},
    };
    double now = 0;
    for (const auto& [at, text] : steps) {
        // Advancing by the gap since the previous row gives the label exactly one 0.2 s tick per
        // row.
        ns::Clock::advance(at - now);
        now = at;
        EXPECT_EQ(label->text(), text) << at;
    }
}

TEST_F(LoadingDots, TitleSitsEightBelowTheRingCentredOnIt) {
    view->showWithTitle("Wait");
    auto label = view->label();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), view);
    // 80 is the view's height, so the label's top lies 8 points below the view's bottom edge, and
    // x = 50 centres it under the ring.
    EXPECT_EQ(label->frame().minY(), 80 + 8) << "outside the view's own bounds";
    EXPECT_EQ(label->center().x, 50);
    EXPECT_EQ(label->textColor(), ui::Color::grayColor());
    EXPECT_EQ(label->font(), ui::Font::systemFontOfSize(15));
    // The label is sized to its own text, with no size limit passed.
    EXPECT_EQ(label->frame().size, label->sizeThatFits({}));
}

TEST_F(LoadingDots, DismissStopsEverything) {
    view->showWithTitle("Wait");
    auto label = view->label();
    auto timer = view->timer();
    ASSERT_TRUE(timer);
    view->dismiss();
    EXPECT_TRUE(view->dotLayer()->animationKeys().empty());
    EXPECT_EQ(view->replayer()->superlayer(), nullptr);
    EXPECT_EQ(label->superview(), nullptr);
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(view->timer());
    // The text is captured after dismiss; a further second of clock time must leave it unchanged,
    // as the timer no longer fires.
    std::string text = label->text();
    ns::Clock::advance(1.0);
    EXPECT_EQ(label->text(), text);
}

TEST_F(LoadingDots, DismissWithoutATitleOnlyRemovesTheRing) {
    view->show();
    // show without a title adds no subview, so after dismiss the subview list must equal this
    // snapshot.
    auto subviews = view->subviews();
    view->dismiss();
    EXPECT_EQ(view->replayer()->superlayer(), nullptr);
    EXPECT_EQ(view->subviews(), subviews);
}

TEST_F(LoadingDots, ShowAfterDismissPutsTheRingBack) {
    view->show();
    view->dismiss();
    view->show();
    EXPECT_EQ(view->replayer()->superlayer(), view->layerPointer());
    EXPECT_TRUE(pulseOf(*view->dotLayer()));
}

TEST_F(LoadingDots, ASecondTitleReplacesTheFirstsTimer) {
    view->showWithTitle("one");
    auto first = view->timer();
    view->showWithTitle("two");
    // The first timer is invalidated, not left running beside the second.
    EXPECT_FALSE(first->isValid());
    EXPECT_NE(view->timer(), first);
}

TEST_F(LoadingDots, ATitleTakenAwayStopsChangingQuietly) {
    view->showWithTitle("Wait");
    // The label is pulled out by someone other than the view; the next tick drops it, so label()
    // turns null without any failure.
    view->label()->removeFromSuperview();
    ns::Clock::advance(1.0);
    EXPECT_FALSE(view->label());
}

TEST_F(LoadingDots, ATitleTaggedOutsideItsStepsIsLeftAsItIs) {
    view->showWithTitle("Wait");
    auto label = view->label();
    ASSERT_TRUE(label);
    // Tags −1 and 3 lie outside the steps the timer handles, so a tick leaves the text and the tag
    // untouched.
    for (const int tag : {-1, 3}) {
        label->tag = tag;
        ns::Clock::advance(0.4);
        EXPECT_EQ(label->text(), "Wait...") << tag;
        EXPECT_EQ(label->tag, tag) << "its owner's tag stays";
    }
}

TEST_F(LoadingDots, DestroyingTheViewInvalidatesTheTitleTimer) {
    view->showWithTitle("Wait");
    auto timer = view->timer();
    // Dropping the test's pointer destroys the view, and destruction invalidates the title timer,
    // leaving the later advance nothing to fire.
    view.reset();
    EXPECT_FALSE(timer->isValid());
    ns::Clock::advance(1.0);
}

namespace {

class WebProgress : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useManualClock(); }
    void TearDown() override { testkit::endManualClock(); }
    // One step of the timer.
    void step() { ns::Clock::advance(0.03); }
    std::shared_ptr<ui::Layer> page = std::make_shared<ui::Layer>();
    // Made through the class factory; it is not added to page here, so tests that check removal
    // add it themselves.
    std::shared_ptr<QVWebProgressLayer> line = [] {
        auto l = QVWebProgressLayer::layerWithFrame({0, 0, 375, 2});
        return l;
    }();
};

}  // namespace

TEST_F(WebProgress, StartsPausedAndEmpty) {
    page->addSublayer(line);
    EXPECT_EQ(line->frame(), (ui::Rect{0, 0, 375, 2}));
    EXPECT_EQ(line->anchorPoint(), (ui::Point{0, 0.5}));
    EXPECT_EQ(line->lineWidth, 2.0);
    EXPECT_EQ(line->strokeColor, (cg::Color{1.0, 127.0 / 255, 0.0, 1.0}));
    ASSERT_TRUE(line->path());
    // The path is one horizontal segment at y = 2, the layer's bottom edge, spanning the main
    // screen's width rather than the layer's 375 points.
    EXPECT_EQ(line->path()->boundingBox(), (ui::Rect{0, 2, ui::Screen::mainScreen().bounds().width(), 0}));
    EXPECT_EQ(line->strokeEnd(), 0.0);
    // plusWidth is the amount each step adds to strokeEnd.
    EXPECT_EQ(line->plusWidth(), 0.01);
    ns::Clock::advance(1.0);
    EXPECT_EQ(line->strokeEnd(), 0.0) << "nothing moves before startLoad";
}

TEST_F(WebProgress, GrowsFastToEightyPercentThenSlowlyAndWaitsAtNinetySeven) {
    line->startLoad();
    step();
    EXPECT_DOUBLE_EQ(line->strokeEnd(), 0.01);
    int steps = 1;
    // Counts steps while the increment is still 0.01; the cap of 200 keeps the loop finite should
    // the switch never come.
    while (line->plusWidth() == 0.01 && steps < 200) {
        double before = line->strokeEnd();
        step();
        ++steps;
        if (line->plusWidth() != 0.01) {
            EXPECT_LE(before, 0.8);
            EXPECT_GT(line->strokeEnd(), 0.8) << "switches on the first step above 0.8";
        }
    }
    // About eighty 0.01 steps reach 0.8; the tolerance of one absorbs rounding in the running sum.
    EXPECT_NEAR(steps, 80, 1);
    EXPECT_EQ(line->plusWidth(), 0.001);
    double before = line->strokeEnd();
    step();
    // After the switch each step adds 0.001.
    EXPECT_NEAR(line->strokeEnd() - before, 0.001, 1e-12);

    int slow = 1;
    while (line->strokeEnd() < 0.97 && slow < 400) step(), ++slow;
    EXPECT_NEAR(slow, 170, 2);
    double waiting = line->strokeEnd();
    // Ten seconds is over three hundred steps, and none may move the line once it is past 0.97.
    ns::Clock::advance(10.0);
    EXPECT_EQ(line->strokeEnd(), waiting) << "waits for the finish";
    EXPECT_EQ(line->plusWidth(), 0.001) << "never switches back";
    EXPECT_TRUE(line->animationKeys().empty()) << "the steps run without implicit animation";
}

TEST_F(WebProgress, FinishFillsThenRemovesAQuarterSecondLater) {
    page->addSublayer(line);
    line->startLoad();
    // 0.3 s gives ten steps of growth before the finish.
    ns::Clock::advance(0.3);
    auto timer = line->timer();
    line->finishedLoad();
    EXPECT_EQ(line->strokeEnd(), 1.0);
    EXPECT_FALSE(line->timer());
    EXPECT_FALSE(timer->isValid());
    // The removal runs 0.25 s after finishedLoad: at 0.24 s the line is still attached and
    // visible, at 0.25 s it is detached and hidden.
    ns::Clock::advance(0.24);
    EXPECT_EQ(line->superlayer(), page);
    EXPECT_FALSE(line->isHidden());
    ns::Clock::advance(0.01);
    EXPECT_EQ(line->superlayer(), nullptr);
    EXPECT_TRUE(line->isHidden());
}

TEST_F(WebProgress, FinishWithoutStartAndStartAfterFinish) {
    page->addSublayer(line);
    line->finishedLoad();
    EXPECT_EQ(line->strokeEnd(), 1.0);
    line->startLoad();  // the timer is gone: nothing happens
    // Once the test drops its pointer, the scheduled removal is what keeps the layer alive, and
    // the layer expires after that removal runs.
    std::weak_ptr<QVWebProgressLayer> weak = line;
    line.reset();
    EXPECT_FALSE(weak.expired()) << "the delayed removal holds the layer";
    ns::Clock::advance(0.25);
    EXPECT_TRUE(page->sublayers().empty());
    EXPECT_TRUE(weak.expired());
}

TEST_F(WebProgress, SecondStartOnlyMovesTheNextStep) {
    line->startLoad();
    // The second startLoad at 0.02 s restarts the interval: no step comes at 0.03 s, and the first
    // arrives at 0.05 s, 0.03 s after the restart.
    ns::Clock::advance(0.02);
    line->startLoad();
    ns::Clock::advance(0.02);
    EXPECT_EQ(line->strokeEnd(), 0.0);
    ns::Clock::advance(0.01);
    EXPECT_DOUBLE_EQ(line->strokeEnd(), 0.01);
}

TEST_F(WebProgress, DestroyingTheLayerClosesItsTimer) {
    line->startLoad();
    auto timer = line->timer();
    line.reset();
    // Destruction invalidates the timer, so the later advance has nothing to step.
    EXPECT_FALSE(timer->isValid());
    ns::Clock::advance(1.0);
}
