/*
 * Tests a progress HUD and the views it uses, driven by a simulated clock and a host view from the
 * fixture. QVProgressHUD::initWithView and showHUDAddedTo create HUDs. showAnimated and
 * hideAnimated go through grace timers, minimum-show-time holds, delayed hides and fade or zoom
 * animations. They end in a single completion and delegate call per hide. ns::Clock::advance fires
 * the timers, animation ends and display-link frames, so each expectation reads the state at an
 * exact simulated time. Layout tests force a constraint pass and check frames against the margin
 * arithmetic. The last groups check the background view and rounded button on their own, and
 * render the round and bar progress views to pixels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Application.h"
#include "tests/widgets/HUDTestSupport.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/hud/QVRoundProgressView.h"

namespace {

// Counts hudWasHidden calls, so a test can check that the delegate hears of a finished hide
// exactly once even when several hide paths race.
class HUDDelegate : public QVProgressHUDDelegate {
public:
    int hidden = 0;
    void hudWasHidden(QVProgressHUD&) override { ++hidden; }
};

// Fixture for HUD behaviour tests; the host view comes from hudtest::HostFixture, and every HUD
// built through addHUD reports into the same delegate and completion counter.
class ProgressHUD : public hudtest::HostFixture {
protected:
    // A HUD on the host, not shown yet, reporting to `delegate` and counting its completions.
    std::shared_ptr<QVProgressHUD> addHUD() {
        // The HUD is added to the host separately so that superview checks and removal on hide can
        // be seen against host.
        auto hud = QVProgressHUD::initWithView(host);
        host->addSubview(hud);
        hud->delegate = delegate;
        // Captures the fixture by pointer, so completions counts the completions of every HUD a
        // test creates through addHUD; loops compare against a snapshot rather than an absolute
        // count.
        hud->completionBlock = [this] { ++completions; };
        return hud;
    }
    // Both alphas must be 1: a HUD still inside its grace time, mid-hide or already hidden has at
    // least one of them below 1 and reads as not visible.
    bool visible(const QVProgressHUD& hud) const {
        return hud.alpha() == 1.0 && hud.bezelView()->alpha() == 1.0;
    }

    std::shared_ptr<HUDDelegate> delegate = std::make_shared<HUDDelegate>();
    int completions = 0;
};

}  // namespace

// The class-level show builds a HUD, places it above the host's other subviews with the host's
// bounds, and marks it to leave on hide. HUDForView then finds it. The model alphas read 1
// straight after an animated show, because the animation only changes what is presented.
TEST_F(ProgressHUD, ClassShowAddsAVisibleSpinnerOverTheView) {
    auto hud = QVProgressHUD::showHUDAddedTo(host, true);
    ASSERT_TRUE(hud);
    EXPECT_EQ(host->subviews().back(), hud);
    EXPECT_EQ(hud->frame(), host->bounds());
    EXPECT_TRUE(hud->removeFromSuperViewOnHide);
    EXPECT_TRUE(visible(*hud));
    EXPECT_EQ(hud->backgroundView()->alpha(), 1.0);
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::Large);
    EXPECT_EQ(spinner->superview(), hud->bezelView());
    // animationLog records each view animation in order; the newest entry is the show's spring,
    // whose 0.3 s duration is the step later tests advance the clock by to finish a fade.
    ASSERT_FALSE(ui::View::animationLog().empty());
    const auto& in = ui::View::animationLog().back();
    EXPECT_EQ(in.kind, ui::AnimationRecord::Kind::Spring);
    EXPECT_EQ(in.duration, 0.3);
    EXPECT_EQ(in.delay, 0);
    EXPECT_EQ(in.damping, 1.0);
    EXPECT_EQ(in.velocity, 0);
    EXPECT_EQ(in.options, ui::ViewAnimationOptionBeginFromCurrentState);
    EXPECT_EQ(QVProgressHUD::HUDForView(host), hud);
}

// A HUD that has not been shown stays at alpha 0; these defaults are the baseline other tests
// change one at a time.
TEST_F(ProgressHUD, DefaultsAndViews) {
    auto hud = QVProgressHUD::initWithView(host);
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_EQ(hud->margin(), 20.0);
    EXPECT_EQ(hud->mode(), QVProgressHUDModeIndeterminate);
    EXPECT_EQ(hud->animationType, QVProgressHUDAnimationFade);
    EXPECT_FALSE(hud->areDefaultMotionEffectsEnabled());
    EXPECT_EQ(hud->contentColor(), ui::Color::labelColor().colorWithAlphaComponent(0.7));
    EXPECT_FALSE(hud->isOpaque());
    EXPECT_FALSE(hud->layer().allowsGroupOpacity);

    auto background = hud->backgroundView();
    EXPECT_EQ(background->style(), QVProgressHUDBackgroundStyleSolidColor);
    EXPECT_EQ(background->backgroundColor(), ui::Color::clearColor());
    EXPECT_EQ(background->frame(), hud->bounds());
    auto bezel = hud->bezelView();
    EXPECT_EQ(bezel->style(), QVProgressHUDBackgroundStyleBlur);
    EXPECT_EQ(bezel->layer().cornerRadius, 5.0);
    EXPECT_FALSE(bezel->translatesAutoresizingMaskIntoConstraints);
    // Order matters: the full-size background sits below the bezel, so the bezel is drawn on top
    // of it.
    EXPECT_EQ(hud->subviews(), (std::vector<std::shared_ptr<ui::View>>{background, bezel}));

    EXPECT_EQ(hud->label()->font(), ui::Font::boldSystemFontOfSize(16));
    EXPECT_EQ(hud->label()->numberOfLines(), 1);
    EXPECT_EQ(hud->detailsLabel()->font(), ui::Font::boldSystemFontOfSize(12));
    EXPECT_EQ(hud->detailsLabel()->numberOfLines(), 0);
    // 998 on the title's vertical compression resistance lets it win against lower-priority sizing
    // constraints without becoming required.
    EXPECT_EQ(hud->label()->contentCompressionResistancePriorityForAxis(ui::LayoutConstraintAxis::Vertical),
              998);
    EXPECT_TRUE(hud->topSpacer()->isHidden());
    EXPECT_EQ(hud->button()->layer().borderWidth, 1);
}

// useSystem switches the fixture to an older system; the same constructor then picks a different
// spinner style, content colour and bezel look from the defaults test.
TEST_F(ProgressHUD, OlderSystemsGetTheWhiteLargeSpinnerAndBlackContent) {
    useSystem(1575.17, "12.4");
    auto hud = QVProgressHUD::initWithView(host);
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(hud->contentColor(), ui::Color::colorWithWhite(0.0, 0.7));
    EXPECT_EQ(hud->bezelView()->blurEffectStyle(), ui::BlurEffectStyle::Light);
    EXPECT_EQ(hud->bezelView()->color(), ui::Color::colorWithWhite(0.8, 0.6));
}

// With no HUD on the host, hideHUDForView returns false. With two, it hides the newest one that
// has not finished. HUDForView also skips finished HUDs, so the second hide reaches the first HUD.
// A third finds nothing.
TEST_F(ProgressHUD, HideForViewTakesTheLastUnfinishedHUD) {
    EXPECT_FALSE(QVProgressHUD::hideHUDForView(host, true));
    auto first = QVProgressHUD::showHUDAddedTo(host, true);
    auto second = QVProgressHUD::showHUDAddedTo(host, true);
    EXPECT_TRUE(QVProgressHUD::hideHUDForView(host, true));
    EXPECT_TRUE(second->hasFinished());
    EXPECT_FALSE(first->hasFinished());
    EXPECT_EQ(QVProgressHUD::HUDForView(host), first) << "a finished HUD is skipped";
    EXPECT_TRUE(QVProgressHUD::hideHUDForView(host, true));
    EXPECT_TRUE(first->hasFinished());
    EXPECT_FALSE(QVProgressHUD::hideHUDForView(host, true));

    // An animated hide marks the HUD finished at once, but it leaves the host only when the 0.3 s
    // fade ends, because class shows set removeFromSuperViewOnHide.
    EXPECT_EQ(second->superview(), host) << "still fading out";
    ns::Clock::advance(0.3);
    EXPECT_TRUE(host->subviews().empty());
    EXPECT_EQ(second->alpha(), 0.0);
}

// graceTime defers the real show. A hide that comes before the grace timer fires invalidates it,
// so the HUD never appears even after 2 s. The hide still counts as done: the completion block and
// delegate run at once.
TEST_F(ProgressHUD, HideWithinTheGraceTimeNeverShows) {
    auto hud = addHUD();
    hud->graceTime = 1.0;
    hud->showAnimated(true);
    ns::Clock::advance(0.5);
    EXPECT_EQ(hud->alpha(), 0.0);
    // showStarted holds no time until the deferred show actually happens.
    EXPECT_FALSE(hud->showStarted());
    auto grace = hud->graceTimer();
    ASSERT_TRUE(grace && grace->isValid());

    hud->hideAnimated(true);
    EXPECT_FALSE(grace->isValid());
    EXPECT_EQ(completions, 1) << "done still runs";
    EXPECT_EQ(delegate->hidden, 1);
    ns::Clock::advance(2.0);
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_EQ(hud->bezelView()->alpha(), 0.0);
}

TEST_F(ProgressHUD, GraceTimeDelaysTheShow) {
    auto hud = addHUD();
    hud->graceTime = 1.0;
    hud->showAnimated(false);
    ns::Clock::advance(0.99);
    EXPECT_FALSE(visible(*hud));
    ns::Clock::advance(0.01);
    EXPECT_TRUE(visible(*hud));
    EXPECT_EQ(hud->showStarted(), ns::Clock::now());

    // A second show within the grace time adds a timer and leaves the first.
    hud->showAnimated(false);
    // The first grace timer here comes from the show just above. The next show starts another
    // instead of reusing it, so both stay scheduled.
    auto first = hud->graceTimer();
    hud->showAnimated(false);
    EXPECT_NE(hud->graceTimer(), first);
    EXPECT_TRUE(first->isValid());
}

// minShowTime 2 with a hide at t = 0.5 holds the hide back for the remaining 1.5 s. hasFinished
// flips at once, but nothing is animated until t = 2.0. Then the held hide runs with the animated
// flag it was given, and 0.3 s later the HUD leaves the host.
TEST_F(ProgressHUD, MinimumShowTimeKeepsTheHUDThenHidesWithTheHidesFlag) {
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    hud->minShowTime = 2.0;
    ns::Clock::advance(0.5);
    // Snapshot of the log length so the test can prove no animation starts during the hold and
    // exactly one starts when it ends.
    const auto records = ui::View::animationLog().size();
    hud->hideAnimated(true);
    EXPECT_TRUE(hud->hasFinished());
    ns::Clock::advance(1.49);
    EXPECT_TRUE(visible(*hud));
    EXPECT_EQ(ui::View::animationLog().size(), records);
    ns::Clock::advance(0.01);
    ASSERT_EQ(ui::View::animationLog().size(), records + 1) << "hides with animation, as that hide asked";
    EXPECT_EQ(hud->bezelView()->alpha(), 0.0);
    EXPECT_EQ(hud->superview(), host);
    ns::Clock::advance(0.3);
    EXPECT_EQ(hud->superview(), nullptr);
}

// A delayed hide at t = 0 for 2 s, then another at t = 1 for 2 s: the first timer is invalidated,
// so nothing happens at t = 2, and the HUD finishes at t = 3 (1.0 + 1.9 + 0.1).
TEST_F(ProgressHUD, ASecondDelayedHideReplacesTheFirst) {
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    hud->hideAnimated(false, 2.0);
    auto first = hud->hideDelayTimer();
    ns::Clock::advance(1.0);
    hud->hideAnimated(false, 2.0);
    EXPECT_FALSE(first->isValid());
    ns::Clock::advance(1.9);
    EXPECT_FALSE(hud->hasFinished());
    ns::Clock::advance(0.1);
    EXPECT_TRUE(hud->hasFinished());
    // A non-animated hide with removeFromSuperViewOnHide set takes the HUD off the host in the
    // same step.
    EXPECT_EQ(hud->superview(), nullptr) << "hidden without animation";
}

// Showing an already visible HUD cancels the hide timer set one step earlier; two seconds later it
// has neither finished nor faded.
TEST_F(ProgressHUD, AVisibleShowCancelsAPendingDelayedHide) {
    auto hud = addHUD();
    hud->showAnimated(false);
    hud->hideAnimated(false, 1.0);
    hud->showAnimated(false);
    ns::Clock::advance(2.0);
    EXPECT_FALSE(hud->hasFinished());
    EXPECT_TRUE(visible(*hud));
}

// minShowTime 1.0: a hide after 0.99 s waits the remaining 0.01 s, and one at exactly 1.0 s or
// later is done at once. In every case the following 1.0 s advance completes it exactly once. Each
// case makes a new HUD, and completions accumulates across them, hence the before snapshot.
TEST_F(ProgressHUD, AHideWaitsOnlyTheRestOfTheMinimumShowTime) {
    const struct Case {
        double shownFor;
        bool hiddenAtOnce;
    } cases[] = {{0.99, false}, {1.0, true}, {1.5, true}};
    for (const auto& c : cases) {
        auto hud = addHUD();
        hud->minShowTime = 1.0;
        hud->showAnimated(false);
        ns::Clock::advance(c.shownFor);
        const int before = completions;
        hud->hideAnimated(false);
        EXPECT_EQ(completions - before, c.hiddenAtOnce ? 1 : 0) << c.shownFor;
        EXPECT_EQ(hud->alpha(), c.hiddenAtOnce ? 0.0 : 1.0) << c.shownFor;
        ns::Clock::advance(1.0);
        EXPECT_EQ(completions - before, 1) << c.shownFor;
    }
}

// A hide held back by minShowTime is dropped when the HUD is shown again during the hold; three
// seconds later nothing has completed.
TEST_F(ProgressHUD, AShowCancelsTheHideHeldBackByTheMinimumShowTime) {
    auto hud = addHUD();
    hud->minShowTime = 2.0;
    hud->showAnimated(false);
    ns::Clock::advance(0.5);
    hud->hideAnimated(false);
    hud->showAnimated(false);
    ns::Clock::advance(3.0);
    EXPECT_TRUE(visible(*hud));
    EXPECT_FALSE(hud->hasFinished());
    EXPECT_EQ(completions, 0);
}

// The first round leaves a recorded show time behind. The second show is still waiting on its
// grace timer when the hide comes at t = 0.5, so the hide completes at once: completions goes from
// 1 to 2. minShowTime 2 does not hold it, and no late show or second completion follows.
TEST_F(ProgressHUD, AHideWithinTheGraceTimeIsDoneAtOnceWhateverTheMinimumShowTime) {
    auto hud = addHUD();
    hud->showAnimated(false);  // a first round leaves its show time behind
    hud->hideAnimated(false);
    hud->graceTime = 1.0;
    hud->minShowTime = 2.0;
    hud->showAnimated(false);
    ns::Clock::advance(0.5);
    hud->hideAnimated(false);
    EXPECT_EQ(completions, 2);
    ns::Clock::advance(3.0);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(hud->alpha(), 0.0);
}

// Show at t = 0, hide at 0.2, show again at 0.4: the hide cancelled the first timer, and the new
// one runs from 0.4, so the HUD appears at 1.4, not at 1.0.
TEST_F(ProgressHUD, AShowAfterAHideWaitsItsOwnGraceTime) {
    auto hud = addHUD();
    hud->graceTime = 1.0;
    hud->showAnimated(false);
    ns::Clock::advance(0.2);
    hud->hideAnimated(false);
    ns::Clock::advance(0.2);
    hud->showAnimated(false);
    ns::Clock::advance(0.99);
    // At this point the clock reads 1.39, past the first grace time but 0.01 short of the second.
    EXPECT_FALSE(visible(*hud)) << "the first show's grace time is over, the second's is not";
    ns::Clock::advance(0.01);
    EXPECT_TRUE(visible(*hud));
}

// An immediate hide clears the pending delayed one, so when the 1 s timer would have fired,
// neither the completion nor the delegate runs a second time.
TEST_F(ProgressHUD, AHideCancelsADelayedOneSoTheHUDIsDoneOnce) {
    auto hud = addHUD();
    hud->showAnimated(false);
    hud->hideAnimated(false, 1.0);
    hud->hideAnimated(false);
    EXPECT_EQ(completions, 1);
    ns::Clock::advance(2.0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->hidden, 1);
}

// A non-animated show during the fade-out makes the HUD visible again. When the old fade's end
// arrives at 0.3 s, it must not remove the HUD, zero its alpha or mark it finished.
TEST_F(ProgressHUD, AFadeOutsEndLeavesAHUDShownAgainVisible) {
    auto hud = addHUD();
    hud->removeFromSuperViewOnHide = true;
    hud->showAnimated(false);
    hud->hideAnimated(true);
    hud->showAnimated(false);
    ns::Clock::advance(0.5);
    EXPECT_EQ(hud->superview(), host);
    EXPECT_EQ(hud->alpha(), 1.0);
    EXPECT_FALSE(hud->hasFinished());
}

// Two shows during the grace time leave two timers running; a single hide must invalidate both, or
// the older one would still show the HUD at t = 1.0.
TEST_F(ProgressHUD, AHideStopsEveryShowStillInItsGraceTime) {
    auto hud = addHUD();
    hud->graceTime = 1.0;
    hud->showAnimated(false);
    ns::Clock::advance(0.2);
    hud->showAnimated(false);  // a second grace timer; the first still runs
    hud->hideAnimated(false);
    ns::Clock::advance(2.0);
    EXPECT_FALSE(visible(*hud));
    EXPECT_TRUE(hud->hasFinished());
}

// For an animated hide, the completion block and delegate wait for the 0.3 s fade to end. addHUD
// does not set removeFromSuperViewOnHide, so the HUD then stays on the host at alpha 0.
TEST_F(ProgressHUD, DoneTellsTheDelegateAndRunsTheCompletion) {
    auto hud = addHUD();
    hud->showAnimated(true);
    hud->hideAnimated(true);
    EXPECT_EQ(completions, 0);
    ns::Clock::advance(0.3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->hidden, 1);
    EXPECT_EQ(hud->alpha(), 0.0);
    EXPECT_EQ(hud->superview(), host) << "stays unless asked to leave";

    // Showing again clears hasFinished and brings the HUD back without a new instance.
    hud->showAnimated(false);
    EXPECT_FALSE(hud->hasFinished()) << "a finished HUD can be shown again";
    EXPECT_TRUE(visible(*hud));
}

// Read straight after each call, without advancing the clock: the show leaves the bezel
// untransformed for every type, and the hide's target scale is 1.0 for Fade, 0.5 for Zoom and
// ZoomOut, and 1.5 for ZoomIn. Both bezel and background go to alpha 0.
TEST_F(ProgressHUD, AnimationTypesScaleTheBezel) {
    struct Case {
        QVProgressHUDAnimation type;
        double hiddenScale;
    };
    for (auto c : {Case{QVProgressHUDAnimationFade, 1.0}, Case{QVProgressHUDAnimationZoom, 0.5},
                   Case{QVProgressHUDAnimationZoomOut, 0.5}, Case{QVProgressHUDAnimationZoomIn, 1.5}}) {
        auto hud = QVProgressHUD::initWithView(host);
        hud->animationType = c.type;
        hud->showAnimated(true);
        EXPECT_EQ(hud->bezelView()->transform(), ui::AffineTransform{}) << c.type;
        hud->hideAnimated(true);
        EXPECT_EQ(hud->bezelView()->transform(), ui::AffineTransform::scale(c.hiddenScale, c.hiddenScale))
            << c.type;
        EXPECT_EQ(hud->bezelView()->alpha(), 0.0);
        EXPECT_EQ(hud->backgroundView()->alpha(), 0.0);
    }
}

// presentationTransform shows the in-flight value. Mid-zoom on the first show it is scaled. A
// second show of an already visible HUD must not restart the zoom from the scaled state, so 0.1 s
// into it the bezel is untransformed.
TEST_F(ProgressHUD, ShowingAVisibleHUDAgainDoesNotZoomIt) {
    for (auto type :
         {QVProgressHUDAnimationZoom, QVProgressHUDAnimationZoomIn, QVProgressHUDAnimationZoomOut}) {
        auto hud = addHUD();
        hud->animationType = type;
        hud->showAnimated(true);
        ns::Clock::advance(0.1);
        EXPECT_NE(hud->bezelView()->layer().presentationTransform(), ui::AffineTransform{})
            << type << ": the first show zooms";
        ns::Clock::advance(1.0);
        hud->showAnimated(true);
        ns::Clock::advance(0.1);
        EXPECT_EQ(hud->bezelView()->layer().presentationTransform(), ui::AffineTransform{}) << type;
    }
}

// setMode swaps the indicator inside the bezel. AnnularDeterminate makes a ring. Determinate keeps
// an existing round view unchanged. The horizontal bar replaces it and removes it from the bezel.
// CustomView installs the custom view, Text shows no indicator, and Indeterminate brings back a
// spinner.
TEST_F(ProgressHUD, ModesChooseTheIndicator) {
    auto custom = std::make_shared<ui::View>(ui::Rect{0, 0, 30, 30});
    auto hud = QVProgressHUD::initWithView(host);
    // The custom view is only stored here; it is installed later, when the mode becomes
    // CustomView.
    hud->setCustomView(custom);

    hud->setMode(QVProgressHUDModeAnnularDeterminate);
    auto round = std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator());
    ASSERT_TRUE(round);
    EXPECT_TRUE(round->isAnnular());
    hud->setMode(QVProgressHUDModeDeterminate);
    EXPECT_EQ(hud->indicator(), round) << "the round view stays";
    EXPECT_TRUE(round->isAnnular()) << "determinate leaves an existing ring as it is";

    hud->setMode(QVProgressHUDModeDeterminateHorizontalBar);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVBarProgressView>(hud->indicator()));
    EXPECT_EQ(round->superview(), nullptr);

    hud->setMode(QVProgressHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud->bezelView());
    EXPECT_FALSE(custom->translatesAutoresizingMaskIntoConstraints);
    // While in CustomView mode, setCustomView swaps the indicator at once and takes the previous
    // custom view off the bezel.
    auto other = std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10});
    hud->setCustomView(other);
    EXPECT_EQ(hud->indicator(), other);
    EXPECT_EQ(custom->superview(), nullptr);

    hud->setMode(QVProgressHUDModeText);
    EXPECT_FALSE(hud->indicator());
    EXPECT_EQ(other->superview(), nullptr);

    hud->setMode(QVProgressHUDModeIndeterminate);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()));
}

// A round view created fresh for Determinate mode is a pie, not a ring, unlike the one kept over
// from the annular mode above.
TEST_F(ProgressHUD, DeterminateModeDrawsAPie) {
    auto hud = QVProgressHUD::initWithView(host);
    hud->setMode(QVProgressHUDModeDeterminate);
    auto pie = std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator());
    ASSERT_TRUE(pie);
    EXPECT_FALSE(pie->isAnnular());
}

// Outside CustomView mode a new custom view is only stored: the bar stays the indicator and the
// custom view is not added anywhere.
TEST_F(ProgressHUD, ACustomViewWaitsForTheCustomMode) {
    auto hud = QVProgressHUD::initWithView(host);
    hud->setMode(QVProgressHUDModeDeterminateHorizontalBar);
    auto bar = hud->indicator();
    auto custom = std::make_shared<ui::View>(ui::Rect{0, 0, 30, 30});
    hud->setCustomView(custom);
    EXPECT_EQ(hud->indicator(), bar) << "the bar stays as it is";
    EXPECT_EQ(custom->superview(), nullptr);
}

namespace {

// A spinner that counts its moves in and out of a superview.
class CountingSpinner : public ui::ActivityIndicatorView {
public:
    int moves = 0;
    // Counts each superview change, so the test can tell a view that stayed in the bezel from one
    // taken off and put back.
    void didMoveToSuperview() override { ++moves; }
};

}  // namespace

// In Indeterminate mode, an indicator that is already an ActivityIndicatorView is kept rather than
// replaced. Switching to Indeterminate and back to CustomView therefore never removes the custom
// spinner, and it moves into the bezel once.
TEST_F(ProgressHUD, ACustomSpinnerStaysThroughTheSpinnerMode) {
    auto spinner = std::make_shared<CountingSpinner>();
    auto hud = QVProgressHUD::initWithView(host);
    hud->setCustomView(spinner);
    hud->setMode(QVProgressHUDModeCustomView);
    ASSERT_EQ(hud->indicator(), spinner);
    hud->setMode(QVProgressHUDModeIndeterminate);
    EXPECT_EQ(hud->indicator(), spinner) << "already a spinner";
    hud->setMode(QVProgressHUDModeCustomView);
    EXPECT_EQ(hud->indicator(), spinner);
    EXPECT_EQ(spinner->superview(), hud->bezelView());
    EXPECT_EQ(spinner->moves, 1) << "joined the bezel once and was never taken off";
}

// A progress value set before any round indicator exists is handed to the indicator when the mode
// creates it. Later changes are pushed into it and mark its layer for redisplay.
TEST_F(ProgressHUD, ProgressGoesIntoTheIndicator) {
    auto hud = QVProgressHUD::initWithView(host);
    hud->setProgress(0.25f);
    hud->setMode(QVProgressHUDModeDeterminate);
    auto round = std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator());
    EXPECT_EQ(round->progress(), 0.25f) << "a new indicator starts at the HUD's progress";
    // Clears any pending redisplay so that needsDisplay afterwards can only come from the
    // setProgress below.
    round->layer().displayIfNeeded();
    hud->setProgress(0.5f);
    EXPECT_EQ(round->progress(), 0.5f);
    EXPECT_TRUE(round->layer().needsDisplay());
}

// While the HUD is shown, a display link reads the progress object each frame. Advancing 1/60 s
// runs one frame: 5 of 10 units gives 0.5, and 8 of 10 reaches the indicator as 0.8. Hiding tears
// the link down, so completing the work afterwards leaves progress at 0.8.
TEST_F(ProgressHUD, ProgressFollowsTheProgressObjectWhileShown) {
    auto hud = addHUD();
    hud->setMode(QVProgressHUDModeAnnularDeterminate);
    auto work = ns::Progress::progressWithTotalUnitCount(10);
    hud->setProgressObject(work);
    hud->showAnimated(false);
    ASSERT_TRUE(hud->progressObjectDisplayLink());
    work->setCompletedUnitCount(5);
    ns::Clock::advance(1.0 / 60);
    EXPECT_EQ(hud->progress(), 0.5f);
    work->setCompletedUnitCount(8);
    ns::Clock::advance(1.0 / 60);
    EXPECT_EQ(std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator())->progress(), 0.8f);

    auto link = hud->progressObjectDisplayLink();
    hud->hideAnimated(false);
    EXPECT_FALSE(hud->progressObjectDisplayLink()) << "disabled when hiding is done";
    work->setCompletedUnitCount(10);
    ns::Clock::advance(1.0);
    EXPECT_EQ(hud->progress(), 0.8f);
}

// A second show and a new progress object reuse the existing display link. The next frame reads
// the new object, where 1 of 4 units gives 0.25.
TEST_F(ProgressHUD, OneDisplayLinkServesEveryShowAndProgressObject) {
    auto hud = addHUD();
    hud->setMode(QVProgressHUDModeDeterminate);
    hud->setProgressObject(ns::Progress::progressWithTotalUnitCount(10));
    hud->showAnimated(false);
    auto link = hud->progressObjectDisplayLink();
    ASSERT_TRUE(link);
    hud->showAnimated(false);
    auto next = ns::Progress::progressWithTotalUnitCount(4);
    hud->setProgressObject(next);
    EXPECT_EQ(hud->progressObjectDisplayLink(), link);
    next->setCompletedUnitCount(1);
    ns::Clock::advance(1.0 / 60);
    EXPECT_EQ(hud->progress(), 0.25f) << "the same link reads the new object";
}

// An appearance proxy colour for spinners inside QVProgressHUD is set before the HUD exists. Red
// content colour then reaches the labels, the button title and border, the round view (background
// at 0.1 alpha), both bar colours and a custom view's tint, but not the proxied spinner colour.
TEST_F(ProgressHUD, ContentColourRecoloursAllButWhatAProxySupplies) {
    ui::Appearance::setColor("UIActivityIndicatorView", "QVProgressHUD", "color", ui::Color::greenColor());
    auto hud = QVProgressHUD::initWithView(host);
    hud->setContentColor(ui::Color::redColor());
    EXPECT_EQ(hud->label()->textColor(), ui::Color::redColor());
    EXPECT_EQ(hud->detailsLabel()->textColor(), ui::Color::redColor());
    EXPECT_EQ(hud->button()->titleColorForState(ui::ControlStateNormal), ui::Color::redColor());
    EXPECT_EQ(hud->button()->layer().borderColor, ui::Color::redColor().CGColor());
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator());
    EXPECT_EQ(spinner->color, ui::Color::whiteColor()) << "the proxy's value is left alone";

    hud->setMode(QVProgressHUDModeDeterminate);
    auto round = std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator());
    EXPECT_EQ(round->progressTintColor(), ui::Color::redColor());
    EXPECT_EQ(round->backgroundTintColor(), ui::Color::redColor().colorWithAlphaComponent(0.1));
    hud->setMode(QVProgressHUDModeDeterminateHorizontalBar);
    auto bar = std::dynamic_pointer_cast<QVBarProgressView>(hud->indicator());
    EXPECT_EQ(bar->progressColor(), ui::Color::redColor());
    EXPECT_EQ(bar->lineColor(), ui::Color::redColor());
    auto custom = std::make_shared<ui::View>();
    hud->setCustomView(custom);
    hud->setMode(QVProgressHUDModeCustomView);
    EXPECT_EQ(custom->tintColor(), ui::Color::redColor());

    // With the proxy entry cleared, a spinner created by the next mode change takes the content
    // colour.
    ui::Appearance::setColor("UIActivityIndicatorView", "QVProgressHUD", "color", std::nullopt);
    hud->setMode(QVProgressHUDModeIndeterminate);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator())->color,
              ui::Color::redColor());
}

TEST_F(ProgressHUD, AProxyKeepsTheRoundAndBarColoursItSupplies) {
    // The proxy holds one of the two colours: that one stays the view's own, the other follows the HUD.
    struct Reset {
        // The destructor runs on every exit from the test body, including an ASSERT's early
        // return, so proxy values never carry into later tests.
        ~Reset() { ui::Appearance::reset(); }
    } reset;
    using Colours = std::pair<ui::Color, ui::Color>;
    // Reads the round view's progress and background tints as one pair, so each case compares both
    // colours at once.
    const auto round = [](ui::View& v) {
        auto& r = dynamic_cast<QVRoundProgressView&>(v);
        return Colours{r.progressTintColor(), r.backgroundTintColor()};
    };
    // Same for the bar: progress colour first, line colour second.
    const auto bar = [](ui::View& v) {
        auto& b = dynamic_cast<QVBarProgressView&>(v);
        return Colours{b.progressColor(), b.lineColor()};
    };
    const ui::Color red = ui::Color::redColor();
    const struct Case {
        QVProgressHUDMode mode;
        const char* viewClass;
        const char* property;
        std::function<Colours(ui::View&)> read;
        Colours expected;
    } cases[] = {
        {QVProgressHUDModeDeterminate,
         "QVRoundProgressView",
         "progressTintColor",
         round,
         {ui::Color::colorWithWhite(1, 1), red.colorWithAlphaComponent(0.1)}},
        {QVProgressHUDModeDeterminate,
         "QVRoundProgressView",
         "backgroundTintColor",
         round,
         {red, ui::Color::colorWithWhite(1, 0.1)}},
        {QVProgressHUDModeDeterminateHorizontalBar,
         "QVBarProgressView",
         "progressColor",
         bar,
         {ui::Color::whiteColor(), red}},
        {QVProgressHUDModeDeterminateHorizontalBar,
         "QVBarProgressView",
         "lineColor",
         bar,
         {red, ui::Color::whiteColor()}},
    };
    for (const auto& c : cases) {
        // Reset before each case so only that case's one property is proxied.
        ui::Appearance::reset();
        ui::Appearance::setColor(c.viewClass, "QVProgressHUD", c.property, ui::Color::greenColor());
        auto hud = QVProgressHUD::initWithView(host);
        hud->setMode(c.mode);
        hud->setContentColor(red);
        EXPECT_EQ(c.read(*hud->indicator()), c.expected) << c.property;
    }
}

// With default motion effects off, repeated shows attach nothing to the bezel and build no effect
// group.
TEST_F(ProgressHUD, WithMotionEffectsOffAShowAddsNoGroup) {
    auto hud = addHUD();
    for (int show = 1; show <= 2; ++show) {
        hud->showAnimated(false);
        EXPECT_TRUE(hud->bezelView()->motionEffects().empty()) << show;
        EXPECT_FALSE(hud->bezelMotionEffects()) << show;
    }
}

// Enabling motion effects builds a group of two interpolating effects and attaches it to the
// bezel. The first tilts center.x horizontally between -10 and +10. After that, the first show
// leaves the bezel with none and the next puts one back. Disabling removes it and drops the group.
TEST_F(ProgressHUD, MotionEffectsFlipAtEachVisibleShow) {
    auto hud = addHUD();
    hud->setDefaultMotionEffectsEnabled(true);
    auto group = hud->bezelMotionEffects();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->motionEffects.size(), 2u);
    auto x = std::dynamic_pointer_cast<ui::InterpolatingMotionEffect>(group->motionEffects[0]);
    EXPECT_EQ(x->keyPath, "center.x");
    EXPECT_EQ(x->type, ui::InterpolatingMotionEffectType::TiltAlongHorizontalAxis);
    EXPECT_EQ(x->minimumRelativeValue, ns::Value(-10.0));
    EXPECT_EQ(x->maximumRelativeValue, ns::Value(10.0));
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u);

    hud->showAnimated(false);
    EXPECT_TRUE(hud->bezelView()->motionEffects().empty());
    hud->showAnimated(false);
    EXPECT_EQ(hud->bezelView()->motionEffects().size(), 1u);
    hud->setDefaultMotionEffectsEnabled(false);
    EXPECT_TRUE(hud->bezelView()->motionEffects().empty());
    EXPECT_FALSE(hud->bezelMotionEffects());
}

// The HUD listens for the status bar orientation notification and takes its superview's new frame,
// here the 480 x 320 host.
TEST_F(ProgressHUD, OrientationChangeResizesToTheSuperview) {
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    host->setFrame({0, 0, 480, 320});
    ns::NotificationCenter::defaultCenter().postNotificationName(
        ui::ApplicationDidChangeStatusBarOrientationNotification);
    EXPECT_EQ(hud->frame(), (ui::Rect{0, 0, 480, 320}));
}

namespace {

// Layout of the bezel, from frames.
class HUDLayout : public ProgressHUD {
protected:
    // Builds a HUD on the host, applies the test's changes, then forces a full layout pass so
    // frames and constraint constants can be read directly.
    std::shared_ptr<QVProgressHUD> laidOut(const std::function<void(QVProgressHUD&)>& setUp) {
        auto hud = QVProgressHUD::initWithView(host);
        host->addSubview(hud);
        setUp(*hud);
        hud->setNeedsLayout();
        hud->layoutIfNeeded();
        return hud;
    }
    // Collects the constants of paddingConstraints in their stored order, which the expected
    // vectors follow.
    static std::vector<double> paddings(const QVProgressHUD& hud) {
        std::vector<double> out;
        for (const auto& c : hud.paddingConstraints()) out.push_back(c->constant);
        return out;
    }
};

}  // namespace

// Worked sizes: the width is the title's own width plus 20 on each side, and the height is 37 + 4
// + title height + 40. The bezel is centred at (160, 240), the middle of the 320 x 480 host these
// frames imply. The title sits at y = 20 + 37 + 4 = 61, and only the padding before the title is
// 4.
TEST_F(HUDLayout, BezelWrapsSpinnerAndTitleWithTheMargin) {
    auto hud = laidOut([](QVProgressHUD& h) { h.label()->setText("Loading"); });
    // Spinner 37 x 37, then 4, then the title at its own size (wider than the spinner), and 20 round.
    const ui::Size t = hud->label()->intrinsicContentSize();
    ASSERT_GT(t.width, 37);
    const double w = t.width + 40, h = 37 + 4 + t.height + 40;
    EXPECT_EQ(paddings(*hud), (std::vector<double>{0, 4, 0, 0, 0}));
    EXPECT_EQ(hud->bezelView()->frame(), (ui::Rect{160 - w / 2, 240 - h / 2, w, h}));
    EXPECT_EQ(hud->indicator()->frame(), (ui::Rect{(w - 37) / 2, 20, 37, 37}));
    EXPECT_EQ(hud->label()->frame(), (ui::Rect{20, 61, t.width, t.height}));
    EXPECT_EQ(hud->topSpacer()->frame().height(), 20);
    EXPECT_EQ(hud->bottomSpacer()->frame().height(), 20);
}

// The 4-point padding goes only between two visible neighbours, and an empty label counts as
// hidden. Details under an empty title still get 4 because the spinner sits above them; with the
// spinner hidden too, nothing gets padding.
TEST_F(HUDLayout, PaddingCountsOnlyVisibleViews) {
    struct Case {
        const char* title;
        const char* details;
        bool hideIndicator;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"", "", false, {0, 0, 0, 0, 0}},   {"T", "", false, {0, 4, 0, 0, 0}},
        {"", "D", false, {0, 0, 4, 0, 0}},  // the spinner above still counts
        {"T", "D", false, {0, 4, 4, 0, 0}}, {"", "D", true, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto hud = laidOut([&](QVProgressHUD& h) {
            h.label()->setText(c.title);
            h.detailsLabel()->setText(c.details);
            h.indicator()->setHidden(c.hideIndicator);
        });
        EXPECT_EQ(paddings(*hud), c.expected) << c.title << "|" << c.details << "|" << c.hideIndicator;
    }
}

// With minSize 150 x 150 the bezel is larger than the title needs; the two spacers share the extra
// height equally, which puts the title's centre at the bezel's centre, (75, 75).
TEST_F(HUDLayout, TextModeCentresTheTitleVertically) {
    auto hud = laidOut([](QVProgressHUD& h) {
        h.setMode(QVProgressHUDModeText);
        h.label()->setText("Saved");
        h.setMinSize({150, 150});
    });
    auto bezel = hud->bezelView();
    EXPECT_EQ(bezel->frame().size, (ui::Size{150, 150}));
    EXPECT_EQ(hud->label()->center(), (ui::Point{75, 75}));
    EXPECT_EQ(hud->topSpacer()->frame().height(), hud->bottomSpacer()->frame().height());
}

// Square makes both sides the larger of width and height, here the long title's width plus 40. An
// offset of 1000 is clamped so the bezel stops 20 above the host's bottom edge (460), and it stays
// centred horizontally at 160.
TEST_F(HUDLayout, SquareOffsetAndTheMarginsHold) {
    auto hud = laidOut([](QVProgressHUD& h) {
        h.label()->setText("A rather long title");  // wider than the spinner and the title are high
        h.setSquare(true);
        h.setOffset({0, 1000});
    });
    auto bezel = hud->bezelView()->frame();
    EXPECT_EQ(bezel.width(), bezel.height());
    EXPECT_EQ(bezel.width(), hud->label()->intrinsicContentSize().width + 40);
    EXPECT_EQ(bezel.maxY(), 480 - 20) << "the offset stops at the margin";
    EXPECT_EQ(bezel.midX(), 160);

    // A smaller offset is applied as given: (160 + 10, 240 - 20) = (170, 220).
    hud->setOffset({10, -20});
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->bezelView()->center(), (ui::Point{170, 220}));
}

// The bezel can be at most 320 - 40 = 280 wide, and its content 280 - 40 = 240. The details are
// wider than that, so they wrap to several lines and grow taller than one line at 12 pt.
TEST_F(HUDLayout, LongDetailsWrapInsideTheMargins) {
    auto hud = laidOut([](QVProgressHUD& h) {
        h.setMode(QVProgressHUDModeText);
        std::string text;
        for (int i = 0; i < 40; ++i) text += "账";  // 480 wide at 12 pt, ideographs one em each
        h.detailsLabel()->setText(text);
    });
    EXPECT_EQ(hud->bezelView()->frame().width(), 320 - 40);
    EXPECT_EQ(hud->detailsLabel()->frame().width(), 320 - 80);
    EXPECT_GT(hud->detailsLabel()->frame().height(), 15);
}

// A custom view's frame size is used as its size but capped at the content width. A 400-wide view
// is placed 240 wide, and the bezel adds 40 to each placed dimension.
TEST_F(HUDLayout, ACustomViewKeepsItsFrameSizeCutToTheBezel) {
    // It has no size of its own; the widest the bezel allows is 320 - 4 * 20.
    const struct Case {
        ui::Size view, placed;
    } cases[] = {{{30, 30}, {30, 30}}, {{240, 30}, {240, 30}}, {{400, 30}, {240, 30}}};
    for (const auto& c : cases) {
        auto custom = std::make_shared<ui::View>(ui::Rect{{0, 0}, c.view});
        auto hud = laidOut([&](QVProgressHUD& h) {
            h.setCustomView(custom);
            h.setMode(QVProgressHUDModeCustomView);
        });
        EXPECT_EQ(custom->frame().size, c.placed) << c.view.width;
        EXPECT_EQ(hud->bezelView()->frame().size, (ui::Size{c.placed.width + 40, c.placed.height + 40}))
            << c.view.width;
    }
}

// The one-line title is wider than the 240-point content area, so it is cut to 240 and keeps its
// own height. The details have their own preferredMaxLayoutWidth of 60, and their intrinsic size
// is used unchanged.
TEST_F(HUDLayout, ALongTitleIsCutAndDetailsKeepTheirOwnWrapping) {
    auto hud = laidOut([](QVProgressHUD& h) {
        h.setMode(QVProgressHUDModeText);
        // One line far wider than the bezel, its tail in a larger font.
        const std::string plain = "Loading the next level of the game, please wait ", large = "99%";
        ui::AttributedString title(plain + large);
        title.addAttribute(ui::FontAttributeName, ui::Font::boldSystemFontOfSize(32),
                           {plain.size(), large.size()});
        h.label()->setAttributedText(title);
        h.detailsLabel()->setText("Please wait a moment");
        h.detailsLabel()->preferredMaxLayoutWidth = 60;
    });
    const ui::Size title = hud->label()->intrinsicContentSize();
    ASSERT_GT(title.width, 240);
    EXPECT_EQ(hud->label()->frame().size, (ui::Size{240, title.height})) << "the whole line, cut";
    const ui::Size details = hud->detailsLabel()->intrinsicContentSize();
    ASSERT_LE(details.width, 60);
    EXPECT_EQ(hud->detailsLabel()->frame().size, details) << "wrapped where its owner asked";
}

// The content width is the host width minus four margins, and the bezel width is the host width
// minus two, each floored at 0. For example, 60 gives content 0 and bezel 20, and 100 gives
// content 20 and bezel 60.
TEST_F(HUDLayout, ANarrowHUDGivesEmptyViewsNotNegativeOnes) {
    // Spinner and title, both wider than what is left inside four margins (content) and two (bezel).
    const struct Case {
        double width, content, bezel;
    } cases[] = {{30, 0, 0}, {40, 0, 0}, {60, 0, 20}, {79, 0, 39}, {80, 0, 40}, {100, 20, 60}};
    for (const auto& c : cases) {
        // Replacing host before laidOut makes each case build its HUD on a host of that width.
        host = std::make_shared<ui::View>(ui::Rect{0, 0, c.width, 480});
        auto hud = laidOut([](QVProgressHUD& h) { h.label()->setText("Loading"); });
        EXPECT_EQ(hud->indicator()->bounds().width(), c.content) << c.width;
        EXPECT_EQ(hud->label()->bounds().width(), c.content) << c.width;
        EXPECT_EQ(hud->bezelView()->bounds().width(), c.bezel) << c.width;
    }
}

// The probe measures the spinner-plus-title content height once. Each case then varies the host
// size and minSize, checking that the bezel never goes beyond the host minus 40 in either
// direction.
TEST_F(HUDLayout, TheBezelStopsAtTheMarginsWhileTheSpacersKeepTheirs) {
    // Spinner, 4, title.
    auto probe = laidOut([](QVProgressHUD& h) { h.label()->setText("Loading"); });
    const ui::Size title = probe->label()->intrinsicContentSize();
    const double content = 37 + 4 + title.height;
    ASSERT_GT(content, 20);
    // minSize 1000 caps the bezel at 280 x 440, and the spacers split what the content leaves.
    // With no minSize, the bezel hugs the content plus 40. The last three cases shrink the host
    // until the bezel is cut to its height minus 40, while each spacer stays at 20.
    const struct Case {
        ui::Size hud, minSize, bezel;
        double spacer;
    } cases[] = {
        {{320, 480}, {1000, 1000}, {280, 440}, (440 - content) / 2},
        {{320, 480}, {0, 0}, {title.width + 40, content + 40}, 20},
        {{320, content + 40 + 40}, {0, 0}, {title.width + 40, content + 40}, 20},
        {{320, content + 40 + 39}, {0, 0}, {title.width + 40, content + 39}, 20},
        {{320, 100}, {0, 0}, {title.width + 40, 60}, 20},
    };
    for (const auto& c : cases) {
        host = std::make_shared<ui::View>(ui::Rect{{0, 0}, c.hud});
        auto hud = laidOut([&](QVProgressHUD& h) {
            h.label()->setText("Loading");
            h.setMinSize(c.minSize);
        });
        EXPECT_EQ(hud->bezelView()->frame().size, c.bezel) << c.hud.height << " " << c.minSize.width;
        EXPECT_EQ(hud->topSpacer()->frame().height(), c.spacer) << c.hud.height << " " << c.minSize.width;
        EXPECT_EQ(hud->bottomSpacer()->frame().height(), c.spacer) << c.hud.height << " " << c.minSize.width;
    }
}

// Counts constraints by priority: two centring constraints at 998 and four side constraints at 999
// on the HUD, and two minimum-size constraints at 997 on the bezel. The top spacer carries one
// height constraint equal to the margin. Changing the margin rebuilds it on the next layout.
TEST_F(HUDLayout, ConstraintsCarryTheirPriorities) {
    auto hud = laidOut([](QVProgressHUD& h) { h.setMinSize({100, 100}); });
    int centring = 0, sides = 0;
    for (const auto& c : hud->constraints()) {
        if (c->priority == 998) ++centring;
        if (c->priority == 999) ++sides;
    }
    EXPECT_EQ(centring, 2);
    EXPECT_EQ(sides, 4);
    int minimum = 0;
    for (const auto& c : hud->bezelConstraints())
        if (c->priority == 997) ++minimum;
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(hud->topSpacer()->constraints().size(), 1u);
    EXPECT_EQ(hud->topSpacer()->constraints().front()->constant, 20);

    hud->setMargin(10);
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->topSpacer()->constraints().front()->constant, 10) << "rebuilt with the new margin";
}

// Companion views.

TEST(HUDBackground, BlurAndSolidStyles) {
    // A new background view blurs with the system thick material by default. It has no colour,
    // clips to its bounds and has no intrinsic size. Its first subview is the effect view.
    auto view = QVBackgroundView::create({0, 0, 50, 50});
    EXPECT_EQ(view->style(), QVProgressHUDBackgroundStyleBlur);
    EXPECT_EQ(view->blurEffectStyle(), ui::BlurEffectStyle::SystemThickMaterial);
    EXPECT_FALSE(view->color());
    ASSERT_TRUE(view->effectView());
    EXPECT_EQ(view->subviews().front(), view->effectView());
    EXPECT_EQ(view->effectView()->effect->style, ui::BlurEffectStyle::SystemThickMaterial);
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->intrinsicContentSize(), (ui::Size{0, 0}));

    // Changing the blur style swaps in a new effect view rather than adding one, so the view still
    // has one subview.
    view->setBlurEffectStyle(ui::BlurEffectStyle::Dark);
    EXPECT_EQ(view->subviews().size(), 1u) << "the old effect view is replaced";
    EXPECT_EQ(view->effectView()->effect->style, ui::BlurEffectStyle::Dark);

    view->setColor(ui::Color::redColor());
    EXPECT_EQ(view->backgroundColor(), ui::Color::redColor());
    // The solid style drops the effect view entirely and keeps the colour set earlier as its
    // background colour.
    view->setStyle(QVProgressHUDBackgroundStyleSolidColor);
    EXPECT_FALSE(view->effectView());
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->backgroundColor(), ui::Color::redColor());
}

// The rounded button reports a zero intrinsic size until it has both a title and an action. It
// then adds 20 to the plain button's width. Its title colour also drives the border, and the
// highlighted background at 0.1 alpha.
TEST(HUDRoundedButton, SizeOnlyWithAnActionAndATitle) {
    auto button = std::make_shared<QVProgressHUDRoundedButton>();
    EXPECT_EQ(button->intrinsicContentSize(), (ui::Size{0, 0}));
    button->setTitle("Cancel", ui::ControlStateNormal);
    EXPECT_EQ(button->intrinsicContentSize(), (ui::Size{0, 0})) << "no action yet";
    button->addTarget([](ui::Control&) {}, ui::ControlEventTouchUpInside);
    // Calls the base class's intrinsicContentSize directly to get the size before the 20-point
    // widening.
    ui::Size base = button->ui::Button::intrinsicContentSize();
    EXPECT_EQ(button->intrinsicContentSize(), (ui::Size{base.width + 20, base.height}));

    button->setTitleColor(ui::Color::blueColor(), ui::ControlStateNormal);
    EXPECT_EQ(button->layer().borderColor, ui::Color::blueColor().CGColor());
    button->setHighlighted(true);
    EXPECT_EQ(button->backgroundColor(), ui::Color::blueColor().colorWithAlphaComponent(0.1));
    button->setHighlighted(false);
    EXPECT_EQ(button->backgroundColor(), ui::Color::clearColor());

    button->setFrame({0, 0, 80, 25});
    button->layoutIfNeeded();
    // The corner radius follows the height after layout: half of 25 is 12.5, which comes out as
    // 13.
    EXPECT_EQ(button->layer().cornerRadius, 13);
}

// Drawing.

TEST(HUDDrawing, HalfRingFromTwelveOClockClockwise) {
    // A half-full ring is drawn clockwise from twelve o'clock, so the right half is the progress
    // colour and the left half the background colour. The pixels just right and just left of the
    // top show where the arc starts. The centre stays transparent.
    QVRoundProgressView ring;
    ring.setAnnular(true);
    ring.setProgressTintColor(ui::Color::redColor());
    ring.setBackgroundTintColor(ui::Color::blueColor());
    ring.setProgress(0.5f);
    // hudtest::draw renders the view into an offscreen context; isColour compares the RGB of one
    // pixel at the given x and y.
    auto ctx = hudtest::draw(ring);
    EXPECT_TRUE(hudtest::isColour(*ctx, 31, 6, 255, 0, 0)) << "upper right";
    EXPECT_TRUE(hudtest::isColour(*ctx, 31, 30, 255, 0, 0)) << "lower right";
    EXPECT_TRUE(hudtest::isColour(*ctx, 5, 30, 0, 0, 255)) << "lower left";
    EXPECT_TRUE(hudtest::isColour(*ctx, 5, 6, 0, 0, 255)) << "upper left";
    EXPECT_TRUE(hudtest::isColour(*ctx, 20, 1, 255, 0, 0)) << "starts at twelve o'clock";
    EXPECT_TRUE(hudtest::isColour(*ctx, 15, 1, 0, 0, 255));
    EXPECT_EQ(ctx->pixel(18, 18).a, 0) << "a ring, not a disc";
}

// A quarter pie fills clockwise from twelve o'clock into the upper-right quarter. The upper-left
// and lower-right quarters are not in the progress colour, apart from the outline.
TEST(HUDDrawing, PieFillsAQuarterClockwise) {
    QVRoundProgressView pie;
    pie.setProgressTintColor(ui::Color::redColor());
    pie.setProgress(0.25f);
    auto ctx = hudtest::draw(pie);
    EXPECT_TRUE(hudtest::isColour(*ctx, 18, 1, 255, 0, 0)) << "the outline";
    EXPECT_TRUE(hudtest::isColour(*ctx, 29, 7, 255, 0, 0)) << "the wide arc in the upper right quarter";
    EXPECT_FALSE(hudtest::isColour(*ctx, 7, 7, 255, 0, 0)) << "the upper left quarter is empty";
    EXPECT_FALSE(hudtest::isColour(*ctx, 29, 29, 255, 0, 0)) << "so is the lower right";
}

// A full bar is filled in the progress colour through to its rounded tip at x = 114, inside a blue
// outline. At zero progress the centre row is transparent and only the outline is drawn.
TEST(HUDDrawing, BarFillsToARoundedTipAndEmptyShowsOnlyTheOutline) {
    QVBarProgressView bar;
    bar.setLineColor(ui::Color::blueColor());
    bar.setProgressColor(ui::Color::redColor());
    bar.setProgress(1.0f);
    auto full = hudtest::draw(bar);
    EXPECT_TRUE(hudtest::isColour(*full, 60, 10, 255, 0, 0));
    EXPECT_TRUE(hudtest::isColour(*full, 114, 10, 255, 0, 0)) << "the tip";
    EXPECT_TRUE(hudtest::isColour(*full, 60, 2, 0, 0, 255)) << "the outline";

    bar.setProgress(0.0f);
    auto empty = hudtest::draw(bar);
    EXPECT_EQ(empty->pixel(60, 10).a, 0);
    EXPECT_TRUE(hudtest::isColour(*empty, 60, 2, 0, 0, 255));
}

// Changing the title after layout must mark the HUD for layout. The next pass then resizes the
// text-mode bezel to the title plus 40 in each direction.
TEST_F(HUDLayout, ANewTitleLaysTheBezelOutAgain) {
    auto hud = laidOut([](QVProgressHUD& h) { h.setMode(QVProgressHUDModeText); });
    hud->label()->setText("Loading");
    EXPECT_TRUE(hud->needsLayout());
    hud->layoutIfNeeded();
    const ui::Size t = hud->label()->intrinsicContentSize();
    EXPECT_EQ(hud->bezelView()->frame().size, (ui::Size{t.width + 40, t.height + 40}));
}

// The HUD pushes its progress into the indicator, and a custom view in, only when they change: the
// same value or the same view again leaves the indicator as the caller last set it.
TEST_F(ProgressHUD, TheSameProgressOrCustomViewAgainLeavesTheIndicatorAlone) {
    // Uses an addHUD HUD; the round indicator exists before the progress values below are set.
    auto hud = addHUD();
    hud->setMode(QVProgressHUDModeDeterminate);
    hud->setProgress(0.5f);
    auto round = std::dynamic_pointer_cast<QVRoundProgressView>(hud->indicator());
    ASSERT_NE(round, nullptr);
    EXPECT_FLOAT_EQ(round->progress(), 0.5f);
    round->setProgress(0.8f);
    // The HUD's progress is still 0.5, so setting 0.5 again is not a change and the indicator
    // keeps the 0.8 set on it directly.
    hud->setProgress(0.5f);
    EXPECT_FLOAT_EQ(round->progress(), 0.8f);
    hud->setProgress(0.25f);
    EXPECT_FLOAT_EQ(round->progress(), 0.25f);

    auto custom = std::make_shared<QVRoundProgressView>();
    hud->setCustomView(custom);
    hud->setMode(QVProgressHUDModeCustomView);
    ASSERT_EQ(hud->indicator(), custom);
    // Installing a custom view also hands it the HUD's current progress, 0.25.
    EXPECT_FLOAT_EQ(custom->progress(), 0.25f);
    custom->setProgress(0.9f);
    // The same view again is not a change, so it is not re-installed and keeps its own 0.9.
    hud->setCustomView(custom);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_FLOAT_EQ(custom->progress(), 0.9f);
}
