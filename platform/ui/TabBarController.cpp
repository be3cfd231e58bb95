/*
 * Shows one child controller at a time behind a tab bar. selected_ indexes tabs_ and is -1 when
 * none is shown; show is the one path that changes it and, once the view exists, swaps the child's
 * view in below the bar between appearance calls. The container view lays itself out through
 * layoutContainer, which pins the bar to the bottom and hides it when the shown navigation stack
 * asks. A selection made before the view loads is replayed in loadView.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/ContainerView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace ui {

void TabBarController::loadView() {
    // The layout callback holds the controller weakly, so the view does not keep it alive.
    std::weak_ptr<TabBarController> weak = self<TabBarController>();
    setView(std::make_shared<ContainerView>(Screen::mainScreen().bounds(), [weak](ContainerView& v) {
        if (auto tabs = weak.lock()) tabs->layoutContainer(v);
    }));
    tabBar();
    if (selected_ >= 0) {
        int index = selected_;
        // show ignores an index equal to selected_, so it is reset first; otherwise the remembered
        // child's view would never be inserted.
        selected_ = -1;
        show(index);
    }
}

std::shared_ptr<TabBar> TabBarController::tabBar() {
    if (!bar_) bar_ = std::make_shared<TabBar>();
    // The bar joins the view only once the view exists and only if it has no superview yet.
    if (isViewLoaded() && !bar_->superview()) viewIfLoaded()->addSubview(bar_);
    return bar_;
}

// A navigation stack holding a controller that hides the bottom bar when pushed keeps the tab bar
// hidden until it is popped.
bool TabBarController::barHiddenByStack() const {
    auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    if (!nav) return false;
    const auto stack = nav->viewControllers();
    // Any controller in the stack, not just the top one, hides the bar.
    return std::any_of(stack.begin(), stack.end(), [](const auto& c) { return c->hidesBottomBarWhenPushed; });
}

void TabBarController::layoutContainer(View& container) {
    Rect b = container.bounds();
    // Example: a bottom safe inset of 34 makes the bar 83 tall, and the child gets the bounds
    // height less 83, or all of it while the bar is hidden.
    Float barHeight = 49 + container.safeAreaInsets().bottom;
    const bool hidden = barHiddenByStack();
    if (bar_) {
        bar_->setFrame(Rect{0, b.height() - barHeight, b.width(), barHeight});
        bar_->setHidden(hidden);
    }
    if (auto vc = selectedViewController(); vc && vc->isViewLoaded())
        vc->viewIfLoaded()->setFrame(Rect{0, 0, b.width(), hidden ? b.height() : b.height() - barHeight});
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    // Nulls are dropped first, so indices count only real controllers.
    std::erase(controllers, nullptr);
    auto old = selectedViewController();
    for (const auto& c : tabs_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            // Only the shown child that leaves gets its view removed and disappearance calls;
            // other leaving children are just detached.
            if (c == old && c->isViewLoaded()) {
                if (isAppeared()) c->beginAppearanceTransition(false, false);
                c->viewIfLoaded()->removeFromSuperview();
                if (isAppeared()) c->endAppearanceTransition();
            }
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    tabs_ = std::move(controllers);
    for (const auto& c : tabs_)
        if (c->parentViewController().get() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(self<ViewController>());
        }
    tabBar()->items.clear();
    // Items are rebuilt in tabs_ order, so an item index matches its controller's index.
    for (const auto& c : tabs_) bar_->items.push_back(&c->tabBarItem());
    bar_->setNeedsLayout();
    bar_->setNeedsDisplay();
    // Selection restarts at the first tab on every call; an empty list leaves none selected.
    selected_ = -1;
    if (!tabs_.empty()) show(0);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ >= 0 && selected_ < static_cast<int>(tabs_.size())
               ? tabs_[static_cast<std::size_t>(selected_)]
               : nullptr;
}

void TabBarController::show(int index) {
    // Out-of-range or already selected indices do nothing, with no appearance calls.
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == selected_) return;
    auto from = selectedViewController();
    auto to = tabs_[static_cast<std::size_t>(index)];
    selected_ = index;
    if (bar_) {
        bar_->selectedIndex = index;
        bar_->setNeedsLayout();
    }
    if (!isViewLoaded()) return;
    // Appearance calls are made only when this controller is on screen or being presented.
    const bool shown = isAppeared() || isBeingPresented();
    if (from && shown) from->beginAppearanceTransition(false, false);
    if (shown) to->beginAppearanceTransition(true, false);
    if (from && from->isViewLoaded()) from->viewIfLoaded()->removeFromSuperview();
    // Below the bar so the bar stays on top; the layout pass sizes the child before the end calls.
    viewIfLoaded()->insertSubviewBelow(to->view(), bar_);
    viewIfLoaded()->setNeedsLayout();
    viewIfLoaded()->layoutIfNeeded();
    if (from && shown) from->endAppearanceTransition();
    if (shown) to->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(int index) {
    show(index);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(tabs_.begin(), tabs_.end(), controller);
    if (it != tabs_.end()) show(static_cast<int>(it - tabs_.begin()));
}

void TabBarController::tapTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    auto target = tabs_[static_cast<std::size_t>(index)];
    auto d = delegate.lock();
    // A refusing delegate stops the tap before selection; the did-select call follows even when
    // the tab was already selected.
    if (d && !d->tabBarController_shouldSelectViewController(*this, *target)) return;
    show(index);
    if (d) d->tabBarController_didSelectViewController(*this, *target);
}

}  // namespace ui
