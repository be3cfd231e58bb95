/*
 * Tests QVLegacyProgressHUD and its older parts on hudtest::HostFixture, whose manual clock lets
 * each test move time with ns::Clock::advance to finish animations and fire delayed hides. addHUD
 * puts a HUD on the host view and wires a counting delegate and completion block, so tests can
 * check how often a hide finished. The task-running forms are checked by spinning the run loop
 * until taskInProgress clears, and by recording that the task ran off the main thread. The last
 * tests change the reported CoreFoundation number with useSystem to reach the older-system
 * branches: a solid bezel and plain animation below 847.2, a toolbar blur below 1129.15, and an
 * effect view from there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "testkit/MainLoop.h"
#include "tests/widgets/HUDTestSupport.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVLegacyProgressHUD.h"
#include "widgets/hud/QVRoundProgressView.h"

namespace {

// Counts hudWasHidden calls, so a test can check the delegate is told exactly once per finished
// hide.
class Delegate : public QVLegacyProgressHUDDelegate {
public:
    int hidden = 0;
    void hudWasHidden(QVLegacyProgressHUD&) override { ++hidden; }
};

class LegacyHUD : public hudtest::HostFixture {
protected:
    // The completion block captures the fixture by pointer, so any hide still pending must run out
    // before the test ends.
    std::shared_ptr<QVLegacyProgressHUD> addHUD() {
        auto hud = QVLegacyProgressHUD::initWithView(host);
        host->addSubview(hud);
        hud->delegate = delegate;
        hud->completionBlock = [this] { ++completions; };
        return hud;
    }
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    int completions = 0;
};

// Records which thread ran the task.
struct Worker {
    // showWhileExecuting calls this with the value it was given; onMain starts true so a worker
    // that never ran cannot pass the off-main check, and the flags are atomic because the worker
    // thread writes them while the main thread reads them.
    void run(const ns::Value& object) {
        argument = object;
        onMain = ns::Thread::isMainThread();
        ran = true;
    }
    ns::Value argument;
    std::atomic<bool> onMain{true};
    std::atomic<bool> ran{false};
};

}  // namespace

// A HUD made but never shown: content colour white 0.0 at alpha 0.7, a large white spinner
// recoloured with that colour, one motion-effects group on the bezel, and a light blur behind it.
TEST_F(LegacyHUD, DefaultsDifferFromTheNewerHUD) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    EXPECT_TRUE(hud->areDefaultMotionEffectsEnabled());
    EXPECT_EQ(hud->contentColor(), ui::Color::colorWithWhite(0.0, 0.7));
    EXPECT_EQ(hud->opacity, 1.0);
    EXPECT_FALSE(hud->activityIndicatorColor());
    EXPECT_FALSE(hud->taskInProgress());
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(spinner->color, ui::Color::colorWithWhite(0.0, 0.7)) << "recoloured with the content colour";
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u) << "set up once with the views";
    EXPECT_EQ(hud->bezelView()->color(), ui::Color::colorWithWhite(0.8, 0.6));
    ASSERT_TRUE(hud->bezelView()->effectView());
    EXPECT_EQ(hud->bezelView()->effectView()->effect->style, ui::BlurEffectStyle::Light);
}

// No HUDs yet gives 0; the plain subview added between the two HUDs must survive and is the one
// subview left once both hides finish.
TEST_F(LegacyHUD, HideAllHidesEveryHUDOfTheView) {
    EXPECT_EQ(QVLegacyProgressHUD::hideAllHUDsForView(host, true), 0u);
    auto first = QVLegacyProgressHUD::showHUDAddedTo(host, true);
    host->addSubview(std::make_shared<ui::View>());
    auto second = QVLegacyProgressHUD::showHUDAddedTo(host, true);
    first->hideAnimated(true);  // finished ones count too
    EXPECT_EQ(QVLegacyProgressHUD::allHUDsForView(host),
              (std::vector<std::shared_ptr<QVLegacyProgressHUD>>{first, second}));
    // The count is 2 because first, already hidden, still sits on the view until its 0.3 s hide
    // animation ends.
    EXPECT_EQ(QVLegacyProgressHUD::hideAllHUDsForView(host, true), 2u);
    EXPECT_TRUE(second->hasFinished());
    ns::Clock::advance(0.3);
    EXPECT_TRUE(QVLegacyProgressHUD::allHUDsForView(host).empty());
    EXPECT_EQ(host->subviews().size(), 1u);
}

// A null view is treated as a view without HUDs rather than an error.
TEST_F(LegacyHUD, NoViewHasNoHUDs) {
    EXPECT_TRUE(QVLegacyProgressHUD::allHUDsForView(nullptr).empty());
    EXPECT_EQ(QVLegacyProgressHUD::hideAllHUDsForView(nullptr, true), 0u);
}

TEST_F(LegacyHUD, ClassOperationsAndOlderNames) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 200});
    // A HUD made for a window takes the window's bounds as its frame.
    auto onWindow = QVLegacyProgressHUD::initWithWindow(window);
    EXPECT_EQ(onWindow->frame(), window->bounds());

    auto hud = QVLegacyProgressHUD::showHUDAddedTo(host, false);
    EXPECT_EQ(QVLegacyProgressHUD::HUDForView(host), hud);
    // True means a HUD was found and hidden; without animation it leaves the view at once, so a
    // second call finds none and answers false.
    EXPECT_TRUE(QVLegacyProgressHUD::hideHUDForView(host, false));
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_FALSE(QVLegacyProgressHUD::hideHUDForView(host, false));

    auto other = addHUD();
    other->show(false);
    EXPECT_EQ(other->alpha(), 1.0);
    // The older name with a delay: one second later the hide finishes, running the completion and
    // the delegate once each.
    other->hide(false, 1.0);
    ns::Clock::advance(1.0);
    EXPECT_TRUE(other->hasFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->hidden, 1);
}

TEST_F(LegacyHUD, ShortcutsReadAndWriteTheViews) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    hud->setLabelText("Title");
    hud->setDetailsLabelText("Details");
    hud->setLabelFont(ui::Font::systemFontOfSize(20));
    hud->setDetailsLabelColor(ui::Color::redColor());
    EXPECT_EQ(hud->label()->text(), "Title");
    EXPECT_EQ(hud->detailsLabelText(), "Details");
    EXPECT_EQ(hud->label()->font(), ui::Font::systemFontOfSize(20));
    EXPECT_EQ(hud->detailsLabel()->textColor(), ui::Color::redColor());

    // setYOffset and setXOffset each change one coordinate of offset: {5, 6} becomes {5, 30}, then
    // {7, 30}.
    hud->setOffset({5, 6});
    hud->setYOffset(30);
    EXPECT_EQ(hud->offset(), (ui::Point{5, 30})) << "setYOffset keeps offset.x";
    hud->setXOffset(7);
    EXPECT_EQ(hud->offset(), (ui::Point{7, 30}));

    hud->setCornerRadius(9);
    EXPECT_EQ(hud->bezelView()->layer().cornerRadius, 9);
    hud->setColor(ui::Color::blueColor());
    EXPECT_EQ(hud->bezelView()->color(), ui::Color::blueColor());

    // size reports the bezel's frame size, which is known only after a layout pass.
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->size(), hud->bezelView()->frame().size);
    EXPECT_GT(hud->size().width, 0);
}

// dimBackground reads true only while the background view is solid at black alpha 0.2; switching
// it to blur makes it read false though the colour is unchanged, and turning it off sets the clear
// colour.
TEST_F(LegacyHUD, DimBackgroundIsSolidBlackAtAFifth) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    EXPECT_FALSE(hud->dimBackground());
    hud->setDimBackground(true);
    EXPECT_TRUE(hud->dimBackground());
    EXPECT_EQ(hud->backgroundView()->color(), ui::Color::blackColor().colorWithAlphaComponent(0.2));
    hud->backgroundView()->setStyle(QVProgressHUDBackgroundStyleBlur);
    EXPECT_FALSE(hud->dimBackground());
    hud->setDimBackground(false);
    EXPECT_EQ(hud->backgroundView()->color(), ui::Color::clearColor());
}

// opacity goes to the bezel, not the background view, and showing again during an animated hide
// still ends at 0.5.
TEST_F(LegacyHUD, ShownBezelTakesTheOpacity) {
    auto hud = addHUD();
    hud->opacity = 0.5;
    hud->showAnimated(false);
    EXPECT_EQ(hud->bezelView()->alpha(), 0.5);
    EXPECT_EQ(hud->backgroundView()->alpha(), 1.0);
    hud->hideAnimated(true);
    hud->showAnimated(true);
    EXPECT_EQ(hud->bezelView()->alpha(), 0.5);
    ns::Clock::advance(1);  // the hide's completion runs while this fixture (its block's owner) lives
}

// The task runs off the main thread and the HUD stays up until it returns; the animated hide that
// follows must run 0.3 s before the completion block and the delegate fire.
TEST_F(LegacyHUD, TaskRunHidesAfterTheTaskThenCompletes) {
    auto hud = addHUD();
    std::atomic<bool> release{false};
    std::atomic<bool> taskOnMain{true};
    bool completed = false;
    hud->showAnimated_whileExecutingBlock_completionBlock(
        true,
        [&] {
            taskOnMain = ns::Thread::isMainThread();
            while (!release) std::this_thread::yield();
        },
        [&] { completed = true; });
    EXPECT_TRUE(hud->taskInProgress());
    EXPECT_EQ(hud->alpha(), 1.0);
    // Lets the busy-waiting task return, so the HUD's clean-up can start.
    release = true;
    // runUntil spins the main run loop, for at most testkit::kWait, until the HUD no longer
    // reports a task.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !hud->taskInProgress(); }, testkit::kWait));
    EXPECT_FALSE(taskOnMain);
    EXPECT_TRUE(hud->hasFinished()) << "clean-up hides";
    EXPECT_FALSE(completed) << "the hide animates first";
    ns::Clock::advance(0.3);
    EXPECT_TRUE(completed);
    EXPECT_EQ(delegate->hidden, 1);
}

TEST_F(LegacyHUD, TaskRunOnAGivenQueueAndOnATarget) {
    auto hud = addHUD();
    auto queue = dispatch::Queue::create("kx.hud.task");
    std::atomic<bool> ran{false};
    // The queue form, not animated: once the task ends the HUD sits at alpha 0, and no completion
    // block is installed.
    hud->showAnimated_whileExecutingBlock_onQueue(
        false, [&] { ran = true; }, queue);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !hud->taskInProgress(); }, testkit::kWait));
    EXPECT_TRUE(ran);
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_FALSE(hud->completionBlock) << "this form sets no completion";

    auto worker = std::make_shared<Worker>();
    // The member function is called on worker with the value, off the main thread.
    hud->showWhileExecuting(&Worker::run, worker, ns::Value("job"), false);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !hud->taskInProgress(); }, testkit::kWait));
    EXPECT_TRUE(worker->ran);
    EXPECT_FALSE(worker->onMain);
    EXPECT_EQ(worker->argument, ns::Value("job"));
}

TEST_F(LegacyHUD, ARunWithoutAQueueOrATaskStillEnds) {
    auto hud = addHUD();
    std::atomic<bool> ran{false};
    // A null queue still runs the block, and the HUD still hides when it ends.
    hud->showAnimated_whileExecutingBlock_onQueue(
        false, [&] { ran = true; }, nullptr);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !hud->taskInProgress(); }, testkit::kWait));
    EXPECT_TRUE(ran) << "on a global queue";
    EXPECT_TRUE(hud->hasFinished());
    // A null block still counts as a task: taskInProgress is true until the run ends and the HUD
    // hides.
    hud->showAnimated_whileExecutingBlock(false, nullptr);
    EXPECT_TRUE(hud->taskInProgress());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !hud->taskInProgress(); }, testkit::kWait));
    EXPECT_TRUE(hud->hasFinished());
}

// Delayed hides stack: the 1 s hide finishes first (completion 1), the HUD is shown again, and the
// earlier 2 s timer then hides it once more at the 2 s mark (completion 2).
TEST_F(LegacyHUD, DelayedHidesStackAndDoneCancelsTheLatest) {
    auto hud = addHUD();
    hud->showAnimated(false);
    hud->hideAnimated(false, 2.0);
    auto earlier = hud->hideDelayTimer();
    hud->hideAnimated(false, 1.0);
    EXPECT_TRUE(earlier->isValid()) << "the earlier delayed hide is not cancelled";
    ns::Clock::advance(1.0);
    EXPECT_EQ(completions, 1);
    hud->showAnimated(false);
    ns::Clock::advance(1.0);
    EXPECT_EQ(completions, 2) << "the earlier timer still fires";
    EXPECT_TRUE(hud->hasFinished());
}

// The timer outlives an animated hide until that hide finishes 0.3 s later and cancels it.
TEST_F(LegacyHUD, DoneCancelsThePendingDelayedHide) {
    auto hud = addHUD();
    hud->showAnimated(false);
    hud->hideAnimated(false, 5.0);
    auto delayed = hud->hideDelayTimer();
    hud->hideAnimated(true);
    EXPECT_TRUE(delayed->isValid()) << "hiding leaves it";
    ns::Clock::advance(0.3);
    EXPECT_FALSE(delayed->isValid()) << "done cancels it first";
}

// Showing adds no group; turning the effects off removes every group, and turning them on adds
// one.
TEST_F(LegacyHUD, MotionEffectsAddAGroupEachTimeOrRemoveAll) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    auto bezel = hud->bezelView();
    hud->showAnimated(false);
    EXPECT_EQ(bezel->motionEffects().size(), 1u) << "showing leaves them";
    hud->setDefaultMotionEffectsEnabled(false);
    EXPECT_TRUE(bezel->motionEffects().empty());
    hud->setDefaultMotionEffectsEnabled(true);
    EXPECT_EQ(bezel->motionEffects().size(), 1u);
}

// The indicator colour wins over the content colour for the spinner at once, and for the round and
// bar views when a mode change makes them; the round view's background tint is that colour at
// alpha 0.1, and the older bar asks for 120 x 10.
TEST_F(LegacyHUD, IndicatorColourOverridesTheContentColour) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    hud->setActivityIndicatorColor(ui::Color::greenColor());
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    EXPECT_EQ(spinner->color, ui::Color::greenColor()) << "at once";
    hud->setContentColor(ui::Color::redColor());
    EXPECT_EQ(spinner->color, ui::Color::greenColor());
    EXPECT_EQ(hud->label()->textColor(), ui::Color::redColor());

    hud->setMode(QVProgressHUDModeAnnularDeterminate);
    auto round = std::dynamic_pointer_cast<QVLegacyRoundProgressView>(hud->indicator());
    ASSERT_TRUE(round) << "the older HUD's own round view";
    EXPECT_EQ(round->progressTintColor(), ui::Color::greenColor());
    EXPECT_EQ(round->backgroundTintColor(), ui::Color::greenColor().colorWithAlphaComponent(0.1));
    hud->setMode(QVProgressHUDModeDeterminateHorizontalBar);
    auto bar = std::dynamic_pointer_cast<QVLegacyBarProgressView>(hud->indicator());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->lineColor(), ui::Color::greenColor());
    EXPECT_EQ(bar->intrinsicContentSize(), (ui::Size{120, 10}));
}

// Setting the indicator colour recolours only a spinner at once; a round view keeps the content
// colour until the next setContentColor recolours it.
TEST_F(LegacyHUD, IndicatorColourWithoutASpinnerWaitsForTheNextRecolour) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    hud->setMode(QVProgressHUDModeDeterminate);
    auto round = std::dynamic_pointer_cast<QVLegacyRoundProgressView>(hud->indicator());
    ASSERT_TRUE(round);
    hud->setActivityIndicatorColor(ui::Color::greenColor());
    EXPECT_EQ(hud->activityIndicatorColor(), ui::Color::greenColor());
    EXPECT_EQ(round->progressTintColor(), ui::Color::colorWithWhite(0.0, 0.7)) << "only a spinner at once";
    hud->setContentColor(ui::Color::redColor());
    EXPECT_EQ(round->progressTintColor(), ui::Color::greenColor());
}

// Clearing the colour leaves the spinner green until a content-colour change recolours it with the
// content colour.
TEST_F(LegacyHUD, ClearingTheIndicatorColourLeavesTheSpinnersColour) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    hud->setActivityIndicatorColor(ui::Color::greenColor());
    hud->setActivityIndicatorColor(std::nullopt);
    EXPECT_FALSE(hud->activityIndicatorColor());
    EXPECT_EQ(spinner->color, ui::Color::greenColor());
    hud->setContentColor(ui::Color::redColor());
    EXPECT_EQ(spinner->color, ui::Color::redColor()) << "the content colour again";
}

// Text mode has no indicator, so the indicator colour reaches nothing, while the content colour
// reaches both labels and the button title.
TEST_F(LegacyHUD, TextModeRecoloursTheTextsAndButton) {
    auto hud = QVLegacyProgressHUD::initWithView(host);
    hud->setActivityIndicatorColor(ui::Color::greenColor());
    hud->setMode(QVProgressHUDModeText);
    EXPECT_FALSE(hud->indicator());
    hud->setContentColor(ui::Color::redColor());
    EXPECT_EQ(hud->label()->textColor(), ui::Color::redColor());
    EXPECT_EQ(hud->detailsLabel()->textColor(), ui::Color::redColor());
    EXPECT_EQ(hud->button()->titleColorForState(ui::ControlStateNormal), ui::Color::redColor());
}

// Unlike QVProgressHUDRoundedButton, the older button asks for 20 points of width once it has an
// action, even with no title.
TEST_F(LegacyHUD, RoundedButtonSizesWithAnActionWhateverTheTitle) {
    QVLegacyProgressHUDRoundedButton button;
    EXPECT_EQ(button.intrinsicContentSize(), (ui::Size{0, 0}));
    button.addTarget([](ui::Control&) {}, ui::ControlEventTouchUpInside);
    EXPECT_EQ(button.intrinsicContentSize(), (ui::Size{20, 0}));
}

// The paths for the old systems, reached by the CoreFoundation version the device reports.

TEST_F(LegacyHUD, BeforeSystem7) {
    // 793.0 lies below 847.2, the first number treated as system 7.
    useSystem(793.0, "6.1");
    auto hud = QVLegacyProgressHUD::initWithView(host);
    EXPECT_EQ(hud->contentColor(), ui::Color::whiteColor());
    EXPECT_EQ(hud->bezelView()->style(), QVProgressHUDBackgroundStyleSolidColor);
    EXPECT_EQ(hud->bezelView()->backgroundColor(), ui::Color::colorWithWhite(0, 0.8));
    EXPECT_FALSE(hud->bezelView()->effectView());

    // Below system 7 showing uses a plain 0.3 s animation that begins from the current state.
    hud->showAnimated(true);
    const auto& in = ui::View::animationLog().back();
    EXPECT_EQ(in.kind, ui::AnimationRecord::Kind::Plain);
    EXPECT_EQ(in.duration, 0.3);
    EXPECT_EQ(in.options, ui::ViewAnimationOptionBeginFromCurrentState);

    QVLegacyBarProgressView bar;
    // Below system 7 the bar asks for 120 x 20 rather than 120 x 10.
    EXPECT_EQ(bar.intrinsicContentSize(), (ui::Size{120, 20}));
    bar.setLineColor(ui::Color::blueColor());
    bar.setProgressColor(ui::Color::redColor());
    bar.setProgress(0.5f);
    // Half of a 120-wide bar: x 30 is red, x 90 is left transparent, and the blue outline shows at
    // y 2.
    auto drawn = hudtest::draw(bar);
    EXPECT_TRUE(hudtest::isColour(*drawn, 30, 10, 255, 0, 0));
    EXPECT_EQ(drawn->pixel(90, 10).a, 0);
    EXPECT_TRUE(hudtest::isColour(*drawn, 60, 2, 0, 0, 255));

    QVLegacyRoundProgressView ring;
    ring.setAnnular(true);
    ring.setProgressTintColor(ui::Color::redColor());
    ring.setProgress(0.25f);
    auto wide = hudtest::draw(ring);
    // Quarter progress on a ring 5 wide reaches the pixel at (28, 8).
    EXPECT_TRUE(hudtest::isColour(*wide, 28, 8, 255, 0, 0)) << "a ring 5 wide";

    QVLegacyRoundProgressView pie;
    pie.setProgressTintColor(ui::Color::redColor());
    pie.setBackgroundTintColor(ui::Color::blueColor());
    pie.setProgress(0.25f);
    auto wedge = hudtest::draw(pie);
    EXPECT_TRUE(hudtest::isColour(*wedge, 24, 12, 255, 0, 0)) << "a filled wedge";
    EXPECT_TRUE(hudtest::isColour(*wedge, 12, 12, 0, 0, 255)) << "on the filled circle";
}

// The boundary on both sides: 847.1 keeps the white content and the plain animation, 847.2 takes
// the grey content and the spring animation.
TEST_F(LegacyHUD, System7StartsAtItsOwnCoreFoundationVersion) {
    const struct Case {
        double coreFoundation;
        const char* version;
        ui::Color content;
        ui::AnimationRecord::Kind animation;
    } cases[] = {
        {847.1, "6.1", ui::Color::whiteColor(), ui::AnimationRecord::Kind::Plain},
        {847.2, "7.0", ui::Color::colorWithWhite(0.0, 0.7), ui::AnimationRecord::Kind::Spring},
    };
    for (const auto& c : cases) {
        useSystem(c.coreFoundation, c.version);
        auto hud = QVLegacyProgressHUD::initWithView(host);
        EXPECT_EQ(hud->contentColor(), c.content) << c.coreFoundation;
        hud->showAnimated(true);
        ASSERT_FALSE(ui::View::animationLog().empty());
        EXPECT_EQ(ui::View::animationLog().back().kind, c.animation) << c.coreFoundation;
    }
}

TEST_F(LegacyHUD, FromSystem7BeforeSystem8BlursWithAToolbar) {
    // 1047.25 lies between 847.2 and 1129.15, the range that blurs with a toolbar.
    useSystem(1047.25, "7.1");
    auto view = QVLegacyBackgroundView::create({0, 0, 50, 40});
    EXPECT_EQ(view->style(), QVProgressHUDBackgroundStyleBlur);
    EXPECT_EQ(view->color(), ui::Color::colorWithWhite(0.95, 0.6));
    auto bar = view->toolbar();
    ASSERT_TRUE(bar);
    // The toolbar reaches 100 points past each edge: 50 + 200 = 250 wide, 40 + 200 = 240 tall.
    EXPECT_EQ(bar->frame(), (ui::Rect{-100, -100, 250, 240}));
    EXPECT_EQ(bar->barTintColor, ui::Color::colorWithWhite(0.95, 0.6));
    EXPECT_TRUE(bar->translucent);
    EXPECT_FALSE(view->effectView());

    view->setColor(ui::Color::redColor());
    EXPECT_EQ(bar->barTintColor, ui::Color::redColor());
    // Going solid removes the toolbar and leaves the colour set on the toolbar as the view's own
    // background.
    view->setStyle(QVProgressHUDBackgroundStyleSolidColor);
    EXPECT_FALSE(view->toolbar());
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->backgroundColor(), ui::Color::redColor());

    auto hud = QVLegacyProgressHUD::initWithView(host);
    hud->showAnimated(true);
    EXPECT_EQ(ui::View::animationLog().back().kind, ui::AnimationRecord::Kind::Spring);
}

TEST_F(LegacyHUD, FromSystem8BlursWithALightEffectOnTop) {
    // Without useSystem the fixture keeps the device's own system, which is taken as the
    // effect-view path.
    auto view = QVLegacyBackgroundView::create({0, 0, 50, 40});
    auto under = std::make_shared<ui::View>();
    view->setStyle(QVProgressHUDBackgroundStyleSolidColor);
    view->addSubview(under);
    // A blur added after other subviews goes on top of them, fills the bounds, and turns group
    // opacity off on the layer.
    view->setStyle(QVProgressHUDBackgroundStyleBlur);
    ASSERT_TRUE(view->effectView());
    EXPECT_EQ(view->subviews().back(), view->effectView()) << "on top of the existing subviews";
    EXPECT_EQ(view->effectView()->frame(), view->bounds());
    EXPECT_FALSE(view->layer().allowsGroupOpacity);
    EXPECT_EQ(view->backgroundColor(), ui::Color::colorWithWhite(0.8, 0.6));
    EXPECT_FALSE(view->toolbar());
}
