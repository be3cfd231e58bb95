/*
 * Tests the ui library's view-controller behaviour: lifecycle order, modal presentation and
 * dismissal, navigation stacks, tab selection, navigation bar drawing and layout, and how scroll
 * views are inset under a translucent bar. Each test attaches controllers to a fresh 320×480
 * window, calls ns::RunLoop::runUntilIdle to flush queued work, and advances the manual clock by
 * TransitionDuration to finish animated transitions. The Recording controller appends every
 * lifecycle callback to the fixture's shared log, so tests can compare exact call orders. Later
 * tests check frames, rendered pixels and scroll-view insets instead of the log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Logs each lifecycle callback as "name.callback", so one log can show the order of calls across
// several controllers.
class Recording : public ViewController {
public:
    // log_ is a reference and the vector must outlive the controller; in these tests it is the
    // fixture's log member, which lives for the whole test.
    explicit Recording(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void loadView() override {
        add("loadView");
        // The base loadView must still run, otherwise the controller would be left with no view.
        ViewController::loadView();
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }
    void viewWillLayoutSubviews() override { add("viewWillLayoutSubviews"); }
    void viewDidLayoutSubviews() override { add("viewDidLayoutSubviews"); }

private:
    // With name "root", viewDidLoad adds "root.viewDidLoad".
    void add(const std::string& what) { log_.push_back(name_ + "." + what); }
    std::string name_;
    std::vector<std::string>& log_;
};

// Each test gets a manual clock and a fresh window, so animated transitions finish only when a
// test advances the clock.
class UiController : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock is switched on before any window or controller exists, so no transition
        // can start on a real clock.
        ns::Clock::useManualClock();
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    }
    // Shared by every Recording in a test; tests clear it between steps so each expectation sees
    // only the calls from that step.
    std::vector<std::string> log;
    std::shared_ptr<Window> window;
};

}  // namespace

// Attaching a root and making the window key, then flushing the run loop, runs the whole lifecycle
// once, with layout between will- and did-appear.
TEST_F(UiController, RootViewLifeCycleRunsInOrder) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"root.loadView", "root.viewDidLoad", "root.viewWillAppear",
                                             "root.viewWillLayoutSubviews", "root.viewDidLayoutSubviews",
                                             "root.viewDidAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), window);
    // The root view fills the window bounds, {0, 0, 320, 480}.
    EXPECT_EQ(root->view()->frame(), window->bounds());
}

// The completion of a presentation or dismissal runs only after the transition ends, never inside
// the call that starts it.
TEST_F(UiController, PresentAndDismissRunCompletionsAfterTheTransition) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    log.clear();

    auto modal = std::make_shared<Recording>("modal", log);
    bool presented = false;
    // The links between presenter and presented, and isBeingPresented, are set as soon as this
    // call returns, before the transition has run.
    root->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_TRUE(modal->isBeingPresented());
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(presented) << "an animated presentation takes its time on the clock";
    // Advancing the manual clock by one transition duration finishes the animation and runs the
    // completion.
    ns::Clock::advance(TransitionDuration);
    EXPECT_TRUE(presented);
    // The modal loads and begins appearing before the root begins disappearing; the root's
    // viewDidDisappear comes last, after the modal has fully appeared.
    EXPECT_EQ(log, (std::vector<std::string>{"modal.loadView", "modal.viewDidLoad", "modal.viewWillAppear",
                                             "root.viewWillDisappear", "modal.viewWillLayoutSubviews",
                                             "modal.viewDidLayoutSubviews", "modal.viewDidAppear",
                                             "root.viewDidDisappear"}));
    EXPECT_FALSE(root->view()->window()) << "a full-screen presentation hides the presenter";

    // Presenting twice is refused.
    auto other = std::make_shared<ViewController>();
    // refused starts true and only the completion could set it false, so it stays true only if the
    // second presentation is dropped along with its completion.
    bool refused = true;
    root->presentViewController(other, false, [&] { refused = false; });
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(other->presentingViewController());

    log.clear();
    bool dismissed = false;
    // Even when not animated, dismissal completes on the run loop, not inside this call.
    modal->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    EXPECT_FALSE(dismissed);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(modal->presentingViewController());
    EXPECT_EQ(root->view()->window(), window);
    EXPECT_FALSE(modal->view()->window());
    // On dismissal the order reverses: the modal begins leaving, the root is laid out again and
    // appears, and the root's viewDidAppear comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"modal.viewWillDisappear", "root.viewWillAppear",
                                             "root.viewWillLayoutSubviews", "root.viewDidLayoutSubviews",
                                             "modal.viewDidDisappear", "root.viewDidAppear"}));
}

// The window has the root's view and then a floating view; dismissal has to put the root's view
// back below the floating view, not on top of it.
TEST_F(UiController, ADismissalPutsThePresenterBackWhereItStoodAmongTheWindowsViews) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto floating = std::make_shared<View>(Rect{0, 0, 40, 40});  // laid over the app, as a floating button
    window->addSubview(floating);
    ns::RunLoop::runUntilIdle();

    auto modal = std::make_shared<ViewController>();
    root->presentViewController(modal, false);
    ns::RunLoop::runUntilIdle();
    ASSERT_FALSE(root->view()->window());
    modal->dismissViewControllerAnimated(false);
    ns::RunLoop::runUntilIdle();
    // The root view goes back to index 0 and the floating view stays above it.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{root->view(), floating}));
}

TEST_F(UiController, NavigationPushAndPopKeepTheStack) {
    auto first = std::make_shared<Recording>("first", log);
    // The navigationController link is set as soon as the navigation controller is built, before
    // it joins any window.
    auto nav = NavigationController::withRootViewController(first);
    EXPECT_EQ(first->navigationController(), nav);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    log.clear();

    auto second = std::make_shared<Recording>("second", log);
    second->navigationItem().title = "Second";
    nav->pushViewController(second, true);
    EXPECT_EQ(nav->topViewController(), second);
    // The bar shows the pushed item's title as soon as the push starts, before the animation ends.
    EXPECT_EQ(nav->navigationBar()->displayedText(), "Second");
    ns::Clock::advance(TransitionDuration);
    EXPECT_FALSE(first->view()->window());
    EXPECT_EQ(second->view()->window(), window);
    // Counts are used because the exact order of an animated push is not checked; the test
    // requires each callback exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "second.viewDidAppear"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "first.viewDidDisappear"), 1);

    log.clear();
    // Popping returns the controller it removed and clears that controller's parent.
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{first}));
    EXPECT_FALSE(second->parentViewController());
    EXPECT_EQ(log, (std::vector<std::string>{"second.viewWillDisappear", "first.viewWillAppear",
                                             "first.viewWillLayoutSubviews", "first.viewDidLayoutSubviews",
                                             "second.viewDidDisappear", "first.viewDidAppear"}));
    // A stack holding only its root pops nothing and returns null.
    EXPECT_FALSE(nav->popViewControllerAnimated(false)) << "the root stays";
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
}

// Asking for view() inside loadView must not start a second load; the view created after loadView
// is the one kept.
TEST_F(UiController, ViewLoadsOnceEvenWhenLoadViewAsksForIt) {
    struct AsksDuringLoad : ViewController {
        int loads = 0;
        std::shared_ptr<View> seenWhileLoading = std::make_shared<View>();
        void loadView() override {
            ++loads;
            seenWhileLoading = view();  // sets nothing: the plain view comes after
        }
    };
    auto controller = std::make_shared<AsksDuringLoad>();
    auto view = controller->view();
    ASSERT_TRUE(view);
    // seenWhileLoading starts as a real View, so it is null here only because view() returned null
    // during loadView.
    EXPECT_FALSE(controller->seenWhileLoading);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->view(), view);
    // The loaded view links back to the controller that owns it.
    EXPECT_EQ(view->viewController(), controller);
}

// Adding a controller to itself, adding null, or removing a controller that has no parent all
// leave both sides unchanged.
TEST_F(UiController, ChildControllersRefuseThemselvesAndJoinOnce) {
    struct Moving : ViewController {
        std::vector<std::string> moves;
        void willMoveToParentViewController(const std::shared_ptr<ViewController>& p) override {
            moves.push_back(p ? "will join" : "will leave");
        }
        void didMoveToParentViewController(const std::shared_ptr<ViewController>& p) override {
            moves.push_back(p ? "joined" : "left");
        }
    };
    auto parent = std::make_shared<ViewController>();
    auto child = std::make_shared<Moving>();
    parent->addChildViewController(parent);
    parent->addChildViewController(nullptr);
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_FALSE(parent->parentViewController());
    parent->addChildViewController(child);
    // Adding the same child twice leaves one entry and runs the join callback once.
    parent->addChildViewController(child);
    EXPECT_EQ(parent->childViewControllers(), (std::vector<std::shared_ptr<ViewController>>{child}));
    // Adding runs only the "will" callback, so the log holds "will join" and no "joined".
    EXPECT_EQ(child->moves, (std::vector<std::string>{"will join"}));
    child->removeFromParentViewController();
    // Removing runs only the "did" callback with a null parent, so "left" follows "will join" and
    // no "will leave" is logged.
    EXPECT_EQ(child->moves, (std::vector<std::string>{"will join", "left"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
}

// Presenting is refused when there is nothing to present, when the presenter is not in a window,
// or when the controller to present already has a parent.
TEST_F(UiController, PresentingNothingAChildOrFromOutsideAWindowIsRefused) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();

    root->presentViewController(nullptr, false);
    EXPECT_FALSE(root->presentedViewController());

    bool ran = false;
    auto outside = std::make_shared<ViewController>();
    // outside has never joined a window, so its presentation is refused.
    outside->presentViewController(std::make_shared<ViewController>(), false, [&] { ran = true; });

    auto child = std::make_shared<ViewController>();
    // nav is kept in scope so child keeps its parent while root tries to present it.
    auto nav = NavigationController::withRootViewController(child);
    root->presentViewController(child, false, [&] { ran = true; });
    // The clock is advanced a full transition so that any completion that was accepted would have
    // run by the check below.
    ns::Clock::advance(TransitionDuration);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(outside->presentedViewController());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(child->presentingViewController());
}

// While a presentation is animating, or another dismissal is running, a new dismissal is refused
// and its completion never runs.
TEST_F(UiController, ADismissalDuringAPresentationOrAnotherDismissalIsRefused) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();

    auto modal = std::make_shared<ViewController>();
    int dismissed = 0;
    root->presentViewController(modal, true);
    // The animated presentation started at the line above is still running, so this dismissal is
    // dropped.
    root->dismissViewControllerAnimated(false, [&] { ++dismissed; });
    ns::Clock::advance(TransitionDuration);
    EXPECT_EQ(dismissed, 0) << "still being presented";
    EXPECT_EQ(root->presentedViewController(), modal);

    // The presenter starts an animated dismissal; the modal's own dismissal, asked for while this
    // one runs, is refused.
    root->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    modal->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    ns::Clock::advance(TransitionDuration);
    // Only the first completion ran, and the root's view is back in the window.
    EXPECT_EQ(dismissed, 1) << "the second dismissal came while the first ran";
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(root->view()->window(), window);
}

// Setting the same root again does nothing; setting null runs only the will/did disappear pair.
TEST_F(UiController, RootSetAgainOrClearedRunsOnlyTheDisappearance) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    log.clear();

    window->setRootViewController(root);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(log.empty());
    // Clearing the root takes its view out of the window and leaves rootViewController empty.
    window->setRootViewController(nullptr);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"root.viewWillDisappear", "root.viewDidDisappear"}));
    EXPECT_FALSE(root->view()->window());
    EXPECT_FALSE(window->rootViewController());
}

// Pushing a controller already on the stack, or null, is ignored; popping to a controller that is
// not on the stack, or to the top one, returns nothing.
TEST_F(UiController, NavigationRefusesRepeatsStrangersAndNulls) {
    auto first = std::make_shared<ViewController>(), second = std::make_shared<ViewController>();
    auto nav = NavigationController::withRootViewController(first);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();

    nav->pushViewController(second, false);
    nav->pushViewController(second, false);
    nav->pushViewController(nullptr, false);
    using Stack = std::vector<std::shared_ptr<ViewController>>;
    EXPECT_EQ(nav->viewControllers(), (Stack{first, second}));
    // A controller never pushed is not on the stack, so nothing is popped and an empty list comes
    // back.
    EXPECT_TRUE(nav->popToViewController(std::make_shared<ViewController>(), false).empty());
    EXPECT_TRUE(nav->popToViewController(second, false).empty()) << "already on top";
    EXPECT_EQ(nav->viewControllers(), (Stack{first, second}));
    // Null entries are dropped, so the stack becomes {first}; second leaves, losing its parent,
    // and first's view moves into the window.
    nav->setViewControllers({first, nullptr}, false);
    EXPECT_EQ(nav->viewControllers(), (Stack{first}));
    EXPECT_EQ(first->view()->window(), window);
    EXPECT_FALSE(second->parentViewController());

    // A navigation controller made with no root pops nothing in either form.
    auto empty = std::make_shared<NavigationController>();
    EXPECT_TRUE(empty->popToRootViewControllerAnimated(false).empty());
    EXPECT_FALSE(empty->popViewControllerAnimated(false));
}

// Only existing indices other than the current one change the tab, and once a delegate is set, a
// tap asks it before selecting.
TEST_F(UiController, TabsSelectOnlyWhatExistsAndAskTheirDelegate) {
    struct Gate : TabBarControllerDelegate {
        bool open = false;
        std::vector<std::string> calls;
        // Answers with open, so the test can refuse and then allow the same tap.
        bool tabBarController_shouldSelectViewController(TabBarController&, ViewController&) override {
            calls.push_back("should");
            return open;
        }
        void tabBarController_didSelectViewController(TabBarController&, ViewController&) override {
            calls.push_back("did");
        }
    };
    auto tabs = std::make_shared<TabBarController>();
    auto a = std::make_shared<Recording>("a", log), b = std::make_shared<Recording>("b", log);
    tabs->setViewControllers({a, b});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    ASSERT_EQ(tabs->selectedViewController(), a);
    EXPECT_EQ(a->view()->window(), window);
    log.clear();

    // With two tabs, -1 and 2 are out of range and 0 is already selected, so neither setter nor
    // tap changes anything or logs a lifecycle call.
    for (int index : {-1, 2, 0}) {
        tabs->setSelectedIndex(index);
        tabs->tapTab(index);
    }
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(log.empty());

    // Before this line no delegate was set, so none of the taps above were reported to one.
    auto gate = std::make_shared<Gate>();
    tabs->delegate = gate;
    tabs->tapTab(1);
    EXPECT_EQ(tabs->selectedViewController(), a) << "the delegate refused";
    gate->open = true;
    tabs->tapTab(1);
    EXPECT_EQ(tabs->selectedViewController(), b);
    // The refused tap made one "should" call; the allowed tap made a "should" call and then a
    // "did" call.
    EXPECT_EQ(gate->calls, (std::vector<std::string>{"should", "should", "did"}));
    EXPECT_FALSE(a->view()->window());
    EXPECT_EQ(b->view()->window(), window);
}

// A pushed controller that hides the bottom bar takes the tab bar's room; the bar shows again once the
// stack no longer holds one. A controller pushed above it keeps the bar hidden.
TEST_F(UiController, TheTabBarHidesWhileTheStackHoldsAControllerThatHidesTheBottomBar) {
    auto root = std::make_shared<ViewController>();
    auto nav = NavigationController::withRootViewController(root);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    // full is the window height, 480.
    const Float full = window->bounds().height();
    auto barShown = [&] { return !tabs->tabBar()->isHidden(); };
    ASSERT_TRUE(barShown());
    // While the tab bar shows, the navigation controller's view ends above the bottom of the
    // window.
    EXPECT_LT(nav->view()->frame().height(), full);

    auto detail = std::make_shared<ViewController>();
    // Pushing this controller hides the tab bar and gives the navigation view the full height.
    detail->hidesBottomBarWhenPushed = true;
    nav->pushViewController(detail, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(barShown());
    EXPECT_EQ(nav->view()->frame().height(), full);
    EXPECT_EQ(detail->view()->frame().maxY(), full) << "the pushed screen reaches the bottom";

    auto above = std::make_shared<ViewController>();
    nav->pushViewController(above, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(barShown()) << "a screen above one that hides the bar";
    // The pop removes the plain screen above; detail, which hides the bar, is still on the stack,
    // so the bar stays hidden.
    nav->popViewControllerAnimated(false);
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(barShown());

    nav->popViewControllerAnimated(true);
    // The test expects one unit on the manual clock to finish the animated pop back to root.
    ns::Clock::advance(1);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(barShown());
    EXPECT_LT(nav->view()->frame().height(), full);
    // Once the bar shows again, root's view ends exactly at the bottom of the shorter navigation
    // view.
    EXPECT_EQ(root->view()->frame().maxY(), nav->view()->frame().height());

    auto plain = std::make_shared<ViewController>();
    nav->pushViewController(plain, false);
    ns::RunLoop::runUntilIdle();
    // A pushed controller that does not ask to hide the bottom bar leaves it showing.
    EXPECT_TRUE(barShown()) << "a screen that does not hide the bar";
}

// The bar shows its tint over the screen running under it, up under the status bar, with its shadow
// image along its bottom edge.
TEST_F(UiController, TheNavigationBarShowsItsTintAndShadowOverTheScreen) {
    // The screen is red so that any pixel where the bar fails to cover it shows red.
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::redColor());
    root->navigationItem().title = "T";
    auto nav = NavigationController::withRootViewController(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    auto bar = nav->navigationBar();
    bar->barTintColor = Color::whiteColor();
    // A 1×2 image filled with blue becomes the bar's shadow image.
    auto blue = cg::Context::createImageContext(Size{1, 2}, true, 1);
    blue->setFillColor(cg::Color{0, 0, 1, 1});
    blue->fillRect(Rect{0, 0, 1, 2});
    bar->shadowImage = Image::imageWithCGImage(blue->makeImage());
    bar->setNeedsLayout();
    ns::RunLoop::runUntilIdle();
    // The window is drawn into a picture; every probe reads column 4, at the y given.
    auto picture = window->picture(1);
    ASSERT_TRUE(picture);
    const Rect frame = bar->frame();
    auto at = [&](Float y) { return picture->pixel(4, static_cast<int>(y)); };
    // Rows probed: the top row under the status bar, two rows into the bar, and the bar's last
    // row. White has full red and green, while the red screen would have no green.
    for (Float y : {Float{0}, frame.minY() + 2, frame.maxY() - 1}) {
        EXPECT_EQ(at(y).r, 255) << y;
        EXPECT_EQ(at(y).g, 255) << y << ": white, not the screen's red";
    }
    // The first row below the bar is the shadow, so its blue is full.
    EXPECT_EQ(at(frame.maxY()).b, 255) << "the shadow below the bar";
    // Three rows down the red screen shows again, with no green.
    EXPECT_EQ(at(frame.maxY() + 3).g, 0) << "the screen below";
}

// An OverFullScreen presentation keeps the presenter's view in the window, but the presenter still
// accepts only one presented controller at a time.
TEST_F(UiController, AnOverlayLeavesThePresenterShownAndStillRefusesASecondPresentation) {
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    auto overlay = std::make_shared<ViewController>();
    overlay->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    root->presentViewController(overlay, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(root->view()->window(), window) << "the presenter stays under an overlay";

    auto second = std::make_shared<ViewController>();
    bool ran = false;
    // root already has the overlay presented, so this is dropped and its completion never runs.
    root->presentViewController(second, false, [&] { ran = true; });
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(root->presentedViewController(), overlay);
    EXPECT_FALSE(second->presentingViewController());
}

// The title label must sit to the right of the left item and inside the bar; a short title is
// centred, a long one is not.
TEST_F(UiController, TheNavigationBarShowsTheTitleBetweenItsItems) {
    auto page = std::make_shared<ViewController>();
    auto nav = NavigationController::withRootViewController(page);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // A 25-wide view used as the left bar item; the title must start at or after its right edge.
    auto back = std::make_shared<View>(Rect{0, 0, 25, 25});
    page->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(back));
    struct Case {
        std::string title;
        bool centred;
    };
    // 80 'W' characters are too wide to centre between the item and the bar's edge, so only the
    // short case checks centring.
    const Case cases[] = {{"Short", true}, {std::string(80, 'W'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.size());
        page->navigationItem().title = c.title;
        auto bar = nav->navigationBar();
        bar->setNeedsLayout();
        bar->layoutIfNeeded();
        // Holds the last visible Label among the bar's subviews, which must be the title.
        std::shared_ptr<Label> shown;
        for (const auto& sub : bar->subviews())
            if (auto label = std::dynamic_pointer_cast<Label>(sub); label && !label->isHidden())
                shown = label;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), c.title);
        EXPECT_GE(shown->frame().minX(), back->frame().maxX()) << "never under the back button";
        EXPECT_LE(shown->frame().maxX(), bar->bounds().width());
        // Centred means the label's midX is within half a point of the bar's midX.
        if (c.centred) EXPECT_NEAR(shown->frame().midX(), bar->bounds().midX(), 0.5);
    }
    // A title view takes the title's place.
    page->navigationItem().titleView = std::make_shared<View>(Rect{0, 0, 100, 30});
    // With a title view set, the layout below must leave no visible Label on the bar.
    nav->navigationBar()->setNeedsLayout();
    nav->navigationBar()->layoutIfNeeded();
    for (const auto& sub : nav->navigationBar()->subviews())
        EXPECT_FALSE(std::dynamic_pointer_cast<Label>(sub) && !sub->isHidden());
}

namespace {

// A screen whose first subview is a scroll view placed at `scrollTop`.
class ScrollScreen : public ViewController {
public:
    // The scroll view is 320×200 with 100 points of content, so its content is shorter than its
    // frame.
    explicit ScrollScreen(Float scrollTop = 0) : scrollTop_(scrollTop) {}
    void loadView() override {
        ViewController::loadView();
        // Created in loadView, so scroll is null until the view loads.
        scroll = std::make_shared<ScrollView>(Rect{0, scrollTop_, 320, 200});
        scroll->setContentSize({320, 100});
        view()->addSubview(scroll);
    }
    std::shared_ptr<ScrollView> scroll;

private:
    Float scrollTop_;
};

// One row of the bar-inset table: the screen settings to apply and the inset and content position
// expected.
struct BarInsetCase {
    const char* name;
    bool translucent;
    // Assigned to the screen's edgesForExtendedLayout.
    unsigned edges;
    bool adjusts;
    // An offset from the bar's bottom edge; with none the scroll view sits at y 0, under the bar.
    std::optional<Float> belowTheBar;  // where the scroll view is placed; none: at the top
    ScrollViewContentInsetAdjustmentBehavior behavior;
    bool inset;                            // the scroll view is inset by the bar
    std::optional<Float> contentBelowBar;  // where its content starts; none: under the bar
};

}  // namespace

// Under a translucent bar the first scroll view's content starts below it; screens already laid
// out below the bar, or that ask for none, keep their content where it is.
TEST_F(UiController, TheFirstScrollViewUnderATranslucentBarIsInsetByTheBar) {
    using B = ScrollViewContentInsetAdjustmentBehavior;
    // A worked row: "translucent" expects the adjusted inset top and the negative offset to equal
    // barBottom, putting the content's first line at barBottom + 0. "placed further down" is not
    // inset, and its content starts 30 below the bar because the scroll view itself is there. A
    // row whose contentBelowBar is none expects the content at window y 0, under the bar.
    const BarInsetCase cases[] = {
        {"translucent", true, RectEdgeAll, true, std::nullopt, B::Automatic, true, 0},
        {"opaque bar", false, RectEdgeAll, true, std::nullopt, B::Automatic, false, 0},
        {"edges none", true, RectEdgeNone, true, std::nullopt, B::Automatic, false, 0},
        {"bottom edge only", true, RectEdgeBottom, true, std::nullopt, B::Automatic, false, 0},
        {"adjusting off", true, RectEdgeAll, false, std::nullopt, B::Automatic, false, std::nullopt},
        {"placed at the bar", true, RectEdgeAll, true, 0, B::Automatic, false, 0},
        {"placed further down", true, RectEdgeAll, true, 30, B::Automatic, false, 30},
        {"behaviour never", true, RectEdgeAll, true, std::nullopt, B::Never, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new navigation controller per case, so the bar settings from one case never carry over
        // to the next.
        auto nav = std::make_shared<NavigationController>();
        nav->navigationBar()->translucent = c.translucent;
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ns::RunLoop::runUntilIdle();
        const Float barBottom = nav->navigationBar()->frame().maxY();
        // The bar's bottom edge includes the status bar above the navigation bar, so it lies below
        // 44.
        ASSERT_GT(barBottom, 44) << "the status bar and the navigation bar";
        auto screen = std::make_shared<ScrollScreen>(c.belowTheBar ? barBottom + *c.belowTheBar : 0);
        screen->edgesForExtendedLayout = c.edges;
        screen->automaticallyAdjustsScrollViewInsets = c.adjusts;
        // The view must load before the next line, because scroll exists only after loadView has
        // run.
        screen->loadViewIfNeeded();
        screen->scroll->contentInsetAdjustmentBehavior = c.behavior;
        nav->pushViewController(screen, false);
        ns::RunLoop::runUntilIdle();
        // top is barBottom when the case expects an inset, otherwise 0.
        const Float top = c.inset ? barBottom : 0;
        EXPECT_EQ(screen->scroll->adjustedContentInset(), (EdgeInsets{top, 0, 0, 0}));
        EXPECT_EQ(screen->scroll->contentInset(), EdgeInsets{}) << "the app's own inset is untouched";
        // The content offset is moved by the same amount as the inset, so the content starts at
        // its first line.
        EXPECT_EQ(screen->scroll->contentOffset(), (Point{0, -top}));
        // The window y of the content's origin: the scroll view's own y plus top, since the offset
        // is -top.
        const Float contentTop = screen->scroll->convertPointToWindow(Point{0, 0}).y;
        EXPECT_EQ(contentTop, c.contentBelowBar ? barBottom + *c.contentBelowBar : 0)
            << "the content's first line shows just below the bar, moved once";
        // The smallest offset a drag can rest at equals the starting offset, -top.
        EXPECT_EQ(screen->scroll->minimumContentOffset().y, -top) << "a drag rests there too";
        // Clearing the root lets the next case start from an empty window.
        window->setRootViewController(nullptr);
        ns::RunLoop::runUntilIdle();
    }
}

// Only the controller's view itself or its first subview counts: a scroll view behind another view
// keeps its content where it is.
TEST_F(UiController, OnlyTheFirstScrollViewIsInsetByTheBar) {
    // A screen's own view, or its first subview, can be inset; a scroll view at any later index is
    // not.
    auto nav = std::make_shared<NavigationController>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    const Float barBottom = nav->navigationBar()->frame().maxY();

    auto two = std::make_shared<ScrollScreen>();
    two->loadViewIfNeeded();
    // Added after the ScrollScreen's own scroll view, so it is the second subview and is not
    // inset.
    auto second = std::make_shared<ScrollView>(Rect{0, 0, 320, 100});
    two->view()->addSubview(second);
    nav->pushViewController(two, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(two->scroll->adjustedContentInset().top, barBottom);
    // The second scroll view's inset and offset are both left at zero.
    EXPECT_EQ(second->adjustedContentInset().top, 0);
    EXPECT_EQ(second->contentOffset(), (Point{0, 0}));

    auto behind = std::make_shared<ViewController>();
    auto cover = std::make_shared<View>(Rect{0, 0, 320, 40});
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 100});
    // The cover comes first, so the scroll view added after it is second and gets no inset.
    behind->view()->addSubview(cover);
    behind->view()->addSubview(scroll);
    nav->pushViewController(behind, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(scroll->adjustedContentInset().top, 0);

    auto table = std::make_shared<ViewController>();
    auto own = std::make_shared<ScrollView>(Rect{0, 0, 320, 480});
    // Here the controller's view is itself a scroll view, and it is inset.
    table->setView(own);
    nav->pushViewController(table, false);
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(own->adjustedContentInset().top, barBottom) << "the controller's view itself";
}

// The setting counts when the bar first covers the view, before it appears: a screen that turns it
// off as it appears keeps its inset; one that turns it off when it loads gets none.
TEST_F(UiController, TheAdjustingSettingCountsWhenTheScreenIsLaidOutBeforeItAppears) {
    // Turns adjusting off only after the screen has started to appear.
    struct OffOnAppear : ScrollScreen {
        void viewWillAppear(bool animated) override {
            ScrollScreen::viewWillAppear(animated);
            automaticallyAdjustsScrollViewInsets = false;
        }
    };
    struct OffOnLoad : ScrollScreen {
        // Turns adjusting off right after loading, before the bar first lays the screen out.
        void viewDidLoad() override { automaticallyAdjustsScrollViewInsets = false; }
    };
    auto nav = NavigationController::withRootViewController(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    const Float barBottom = nav->navigationBar()->frame().maxY();

    auto onAppear = std::make_shared<OffOnAppear>();
    nav->pushViewController(onAppear, true);
    ns::Clock::advance(TransitionDuration);
    ns::RunLoop::runUntilIdle();
    // The inset was applied during the layout before appearance, and turning the setting off later
    // leaves it and the offset in place.
    EXPECT_EQ(onAppear->scroll->adjustedContentInset().top, barBottom);
    EXPECT_EQ(onAppear->scroll->contentOffset().y, -barBottom);

    auto onLoad = std::make_shared<OffOnLoad>();
    nav->pushViewController(onLoad, true);
    ns::Clock::advance(TransitionDuration);
    ns::RunLoop::runUntilIdle();
    // The setting was already off when the bar first laid out this screen, so it got no inset.
    EXPECT_EQ(onLoad->scroll->adjustedContentInset().top, 0);
}

// A bar first seen off a window, before the status bar's height is known, does not count: the
// setting is read when the controller is laid out in the window.
TEST_F(UiController, TheBarCountsOnceTheScreenIsInAWindow) {
    // Turns adjusting off in viewWillAppear, like the previous test's screen.
    struct OffOnAppear : ScrollScreen {
        void viewWillAppear(bool animated) override {
            ScrollScreen::viewWillAppear(animated);
            automaticallyAdjustsScrollViewInsets = false;
        }
    };
    auto root = std::make_shared<OffOnAppear>();
    auto nav = NavigationController::withRootViewController(root);
    // A layout while the navigation controller has no window, so the status bar's height is not
    // yet known.
    nav->view()->layoutIfNeeded();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ns::RunLoop::runUntilIdle();
    ASSERT_GT(nav->navigationBar()->frame().minY(), 0) << "below the status bar";
    // The off-window layout did not count; by the first layout in the window, which follows
    // viewWillAppear, the setting was already off.
    EXPECT_EQ(root->scroll->adjustedContentInset().top, 0) << "off when it was first laid out in the window";
}
