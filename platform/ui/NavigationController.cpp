/*
 * Manages a stack of child view controllers whose top one fills a container view, with a
 * navigation bar and a toolbar above it. Push, pop and replace each change stack_ first and then
 * call transition. Transition refreshes the bar's items, sends the appearance and delegate calls,
 * inserts the incoming view below the bar, and finishes, at once or after TransitionDuration, by
 * removing outgoing views and detaching departing children. The container's layout callback drives
 * layoutContainer and placeChild, which take frames from the safe-area insets and the bar's
 * translucency.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/ContainerView.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace ui {

// The root is only recorded here. It becomes a child in loadView, which adds every stack entry not
// yet parented here; withRootViewController adds it as a child at once instead.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) stack_.push_back(std::move(root));
}

std::shared_ptr<NavigationController> NavigationController::withRootViewController(
    std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) {
        nav->addChildViewController(root);
        nav->stack_.push_back(std::move(root));
    }
    return nav;
}

void NavigationController::loadView() {
    std::weak_ptr<NavigationController> weak = self<NavigationController>();
    // The layout callback holds the controller weakly, because the controller keeps this view and
    // a strong capture would tie the two together.
    setView(std::make_shared<ContainerView>(Screen::mainScreen().bounds(), [weak](ContainerView& v) {
        if (auto nav = weak.lock()) nav->layoutContainer(v);
    }));
    navigationBar();
    toolbar();
    // The stack given at creation joins now that the controller is shared.
    for (const auto& c : stack_)
        if (c->parentViewController().get() != this) addChildViewController(c);
    if (auto top = topViewController()) {
        // Index 0 puts the top controller's view beneath the bar and toolbar that were added just
        // before.
        view()->insertSubview(top->view(), 0);
        top->didMoveToParentViewController(self<ViewController>());
    }
    syncBarItems();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        if (isViewLoaded()) viewIfLoaded()->addSubview(bar_);
    }
    // The bar is re-added whenever the view is loaded but the bar has no superview, for example
    // when the bar was created before the view loaded.
    if (isViewLoaded() && !bar_->superview()) viewIfLoaded()->addSubview(bar_);
    return bar_;
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    if (!toolbar_) toolbar_ = std::make_shared<Toolbar>();
    if (isViewLoaded() && !toolbar_->superview()) viewIfLoaded()->addSubview(toolbar_);
    // Each call reapplies the stored flag, so a toolbar created after setToolbarHidden still
    // starts hidden.
    toolbar_->setHidden(toolbarHidden_);
    return toolbar_;
}

void NavigationController::layoutContainer(View& container) {
    // Example: bounds of 390x844 with safe-area insets of 47 at the top and 34 at the bottom put
    // the bar at y 47 and the toolbar at y 844 - 34 - 44 = 766, both 44 high and full width.
    Rect b = container.bounds();
    Float top = container.safeAreaInsets().top;
    if (bar_) {
        bar_->setHidden(barHidden_);
        bar_->setFrame(Rect{0, top, b.width(), 44});
    }
    Float bottom = container.safeAreaInsets().bottom;
    if (toolbar_) toolbar_->setFrame(Rect{0, b.height() - bottom - 44, b.width(), 44});
    if (auto vc = topViewController(); vc && vc->isViewLoaded()) placeChild(container, *vc);
}

void NavigationController::placeChild(View& container, ViewController& vc) {
    const Rect b = container.bounds();
    const Float barBottom = container.safeAreaInsets().top + 44;
    const bool barShown = !barHidden_ && bar_;
    // A translucent bar lets the content run under it, as the platform's default, unless the
    // controller keeps its top edge out from under bars.
    const bool under = barShown && bar_->translucent && (vc.edgesForExtendedLayout & RectEdgeTop);
    // With a top inset of 47, barBottom is 91. Content under a translucent bar starts at y 0 with
    // a bar overlap of 91; otherwise it starts at y 91 with an overlap of 0. A hidden bar gives y
    // 0 and an overlap of 0.
    const Float y = barShown && !under ? barBottom : 0;
    vc.view()->setFrame(Rect{0, y, b.width(), b.height() - y});
    // Off a window the status bar's height is not known yet.
    if (container.window()) vc.setBarOverlap(barShown ? std::max<Float>(0, barBottom - y) : 0);
}

void NavigationController::syncBarItems() {
    if (!bar_) return;
    bar_->items.clear();
    for (const auto& c : stack_) bar_->items.push_back(&c->navigationItem());
    bar_->setNeedsLayout();
}

bool NavigationController::visible() const {
    return isAppeared() || isBeingPresented();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to,
                                      std::vector<std::shared_ptr<ViewController>> leaving, bool animated) {
    auto me = self<NavigationController>();
    syncBarItems();
    // Without a loaded view there is nothing to show, so departing children are detached at once
    // and no appearance or delegate calls are made.
    if (!isViewLoaded()) {
        for (const auto& c : leaving) c->removeFromParentViewController();
        return;
    }
    // A stack that now holds, or no longer holds, a controller hiding the bottom bar moves the tab
    // bar before the shown controller is laid out.
    if (auto tabs = tabBarController(); tabs && tabs->isViewLoaded()) {
        tabs->viewIfLoaded()->setNeedsLayout();
        tabs->viewIfLoaded()->layoutIfNeeded();
    }
    const bool shown = visible();
    if (auto d = delegate.lock(); d && to)
        d->navigationController_willShowViewController_animated(*this, *to, animated);
    // The outgoing controller begins disappearing only when it differs from the incoming one and
    // the stack is on screen. Finish ends the disappearance under the same conditions.
    if (from && from != to && shown) from->beginAppearanceTransition(false, animated);
    if (to && to != from) {
        // Laid out before it appears, as the platform does: its frame and scroll insets are in
        // place when viewWillAppear runs.
        if (shown) {
            placeChild(*viewIfLoaded(), *to);
            to->beginAppearanceTransition(true, animated);
        }
        auto v = to->view();
        // The view goes below the bar so the bar stays drawn over any content that extends under
        // it.
        if (bar_)
            viewIfLoaded()->insertSubviewBelow(v, bar_);
        else
            viewIfLoaded()->addSubview(v);
        viewIfLoaded()->setNeedsLayout();
        viewIfLoaded()->layoutIfNeeded();
    }
    std::weak_ptr<NavigationController> weak = me;
    // The controller is held weakly so a deferred finish does not keep it alive. If it is gone by
    // then, views are still removed and children still detached, but no didMove or delegate call
    // is made.
    auto finish = [weak, from, to, leaving, animated, shown] {
        auto nav = weak.lock();
        if (from && from != to) {
            // A view stays in place if its controller has become the top again by the time finish
            // runs.
            if (from->isViewLoaded() && (!nav || from != nav->topViewController()))
                from->viewIfLoaded()->removeFromSuperview();
            if (shown) from->endAppearanceTransition();
        }
        for (const auto& c : leaving) {
            if (c->isViewLoaded() && c != (nav ? nav->topViewController() : nullptr))
                c->viewIfLoaded()->removeFromSuperview();
            c->movingFromParent_ = false;
            c->removeFromParentViewController();
        }
        if (to && to != from) {
            if (shown) to->endAppearanceTransition();
            to->movingToParent_ = false;
            if (nav) to->didMoveToParentViewController(nav);
        }
        if (nav && to)
            if (auto d = nav->delegate.lock())
                d->navigationController_didShowViewController_animated(*nav, *to, animated);
    };
    if (animated && shown)
        schedule::after(TransitionDuration, finish);
    else
        finish();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    addChildViewController(controller);
    controller->movingToParent_ = true;
    stack_.push_back(controller);
    transition(from, controller, {}, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    // Example: the stack [A, B, C] pops to B and returns C. A stack of one controller, or an empty
    // one, returns null and changes nothing.
    auto popped = popToViewController(stack_[stack_.size() - 2], animated);
    return popped.empty() ? nullptr : popped.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // An unknown controller, or the current top, pops nothing and runs no transition. Otherwise
    // the popped list runs from bottom to top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = topViewController();
    stack_.erase(it + 1, stack_.end());
    for (const auto& c : popped) {
        c->movingFromParent_ = true;
        c->willMoveToParentViewController(nullptr);
    }
    transition(from, controller, popped, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    std::erase(controllers, nullptr);
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (const auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            leaving.push_back(c);
        }
    for (const auto& c : controllers)
        if (c->parentViewController().get() != this) addChildViewController(c);
    stack_ = std::move(controllers);
    transition(from, topViewController(), leaving, animated);
}

// The animated flag is ignored; the change shows at the next layout.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (toolbar_) toolbar_->setHidden(hidden);
}

}  // namespace ui
