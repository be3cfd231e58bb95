/*
 * Implements the controller side of the view system: it loads the view lazily, drives the
 * appearance state machine (Disappeared, Appearing, Appeared, Disappearing) and forwards it to
 * child controllers whose views sit inside this one's view, keeps parent and child links, and
 * works out bar overlap for layout guides and scroll insets. Presenting always goes through the
 * outermost container. It links the two controllers, starts both appearance transitions at once,
 * adds the presented view to the window, and finishes on a timer through finishPresentation.
 * Dismissal collects the whole chain of presented controllers, puts a covered presenter's view
 * back, and tears the chain down top first on a timer.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// True for FullScreen, PageSheet, FormSheet, CurrentContext, None and Automatic. For these the
// presenter gets disappear callbacks and its view leaves the window once the presentation
// finishes. The over, custom and popover styles leave the presenter as it is.
bool coversPresenter(ModalPresentationStyle style) {
    return style != ModalPresentationStyle::OverFullScreen &&
           style != ModalPresentationStyle::OverCurrentContext && style != ModalPresentationStyle::Custom &&
           style != ModalPresentationStyle::Popover;
}

std::string describe(const ViewController* vc) {
    return "<" + vc->className() + ">";
}

}  // namespace

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front();
}
// Replaces the whole list. A null item leaves it empty, so the getter then returns null.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    leftBarButtonItems.clear();
    if (item) leftBarButtonItems.push_back(std::move(item));
}
std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    rightBarButtonItems.clear();
    if (item) rightBarButtonItems.push_back(std::move(item));
}

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

// Clears the view's link back to this controller so the view never points at a destroyed
// controller.
ViewController::~ViewController() {
    if (view_) view_->controller_.reset();
}

std::shared_ptr<View> ViewController::view() {
    KX_DCHECK_MAIN_THREAD();
    // loading_ stops re-entry. A view() call made while loadView runs returns null instead of
    // recursing. viewDidLoad runs only on this path, never after a direct setView.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        loading_ = false;
        // Covers a subclass loadView that sets no view.
        if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

// Detaches the old view's back-link before the new one is attached. Attaching needs the controller
// to be held by a shared_ptr, because shared_from_this fails otherwise. Passing null only
// detaches.
void ViewController::setView(const std::shared_ptr<View>& view) {
    KX_DCHECK_MAIN_THREAD();
    if (view_) view_->controller_.reset();
    view_ = view;
    if (view_) view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        if (auto nib = Nib::nibWithNibName(nibName_)) {
            // Instantiating with this controller as owner may set view_ through an outlet before
            // the views are returned.
            auto views = nib->instantiateWithOwner(shared_from_this());
            // An outlet set by the factory wins; otherwise the nib's first view.
            if (!view_ && !views.empty()) setView(views.front());
            if (view_) return;
        }
    }
    // Reached when no nib name is set, no nib is registered under it, or the nib gave neither an
    // outlet nor any view.
    setView(std::make_shared<View>(Screen::mainScreen().bounds()));
}

// A child whose view is unloaded, or lies outside this view's tree, is left out and gets no
// forwarded callbacks.
std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    for (const auto& c : children_)
        if (c->view_ && view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    KX_DCHECK_MAIN_THREAD();
    // Holds a strong reference so a callback that drops the last owner cannot destroy this
    // controller during the call.
    auto keep = shared_from_this();
    // Appearing is accepted from Disappeared, or from Disappearing as a reversal. Disappearing is
    // accepted from Appeared or Appearing. Any other request returns without forwarding, so a
    // repeated begin is a no-op.
    if (appearing && (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing)) {
        view();
        appearance_ = Appearance::Appearing;
        animatedTransition_ = animated;
        viewWillAppear(animated);
    } else if (!appearing && (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing)) {
        appearance_ = Appearance::Disappearing;
        animatedTransition_ = animated;
        viewWillDisappear(animated);
    } else {
        return;
    }
    // The child list is taken after this controller's own will-callback, so children added there
    // are included if their views are in the tree.
    for (const auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    // The did-callbacks reuse the animated flag stored at begin. Outside a transition nothing
    // happens and nothing is forwarded.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animatedTransition_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animatedTransition_);
    } else {
        return;
    }
    for (const auto& c : appearanceChildren()) c->endAppearanceTransition();
}

void ViewController::viewMovedWindow(bool inWindow) {
    // Only moves that no container manages: run the whole sequence now.
    if (inWindow && appearance_ == Appearance::Disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (!inWindow && appearance_ == Appearance::Appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    KX_DCHECK_MAIN_THREAD();
    // Null and self are ignored, and so is a child that already belongs here. A child under
    // another parent is detached first, which gives it didMove(nullptr) for that parent. Only
    // willMove is called here, and the child's view is not added.
    if (!child || child.get() == this) return;
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    if (child->parent_.lock() == me) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(me);
    children_.push_back(child);
    child->parent_ = me;
}

void ViewController::removeFromParentViewController() {
    KX_DCHECK_MAIN_THREAD();
    auto parent = parent_.lock();
    if (!parent) return;
    // Keeps this controller alive once the parent's vector drops its reference, and serves as the
    // value to erase.
    auto keep = std::static_pointer_cast<ViewController>(shared_from_this());
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks upward from the parent, so the nearest navigation controller wins and this controller
    // itself is never checked.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

Float ViewController::topLayoutGuideLength() const {
    if (!view_) return 0;
    // The bar counts only when it is shown and this view sits directly in the navigation
    // controller's view. With the bar's maxY at 64: a view at minY 0 gives 64, a view at 64 gives
    // 0, and a view at 100 is clamped to 0 rather than -36.
    if (auto nav = navigationController();
        nav && !nav->isNavigationBarHidden() && view_->superview() == nav->viewIfLoaded()) {
        return std::max<Float>(0, nav->navigationBar()->frame().maxY() - view_->frame().minY());
    }
    return view_->safeAreaInsets().top;
}

void ViewController::setBarOverlap(Float top) {
    // An unchanged value returns early so no relayout is requested. insetOverlap_ follows only
    // while automatic adjustment is on.
    if (top == barOverlap_) return;
    barOverlap_ = top;
    if (automaticallyAdjustsScrollViewInsets) insetOverlap_ = top;
    if (view_) view_->setNeedsLayout();
}

void ViewController::adjustScrollViewInsets() {
    if (!view_) return;
    std::shared_ptr<View> holder = view_;
    auto scroll = view_->contentScrollView();
    Float reach = insetOverlap_;
    // If the view is not itself a scroll view, the first subview is tried. Example: insetOverlap_
    // 64 with that subview at minY 20 gives a reach of 44; at minY 80 it gives 0.
    if (!scroll && !view_->subviews().empty()) {
        holder = view_->subviews().front();
        scroll = holder->contentScrollView();
        // A view placed below the bars is not covered by them.
        reach = std::max<Float>(0, insetOverlap_ - holder->frame().minY());
    }
    // Stops when there is no scroll view, when setBarInset returns false, or when the holder is
    // the scroll view itself.
    if (!scroll || !scroll->setBarInset(EdgeInsets{reach, 0, 0, 0}) || holder == scroll) return;
    // A web view draws its page inside its scroll view's insets.
    holder->setNeedsLayout();
    holder->setNeedsDisplay();
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(p)) return tabs;
    return nullptr;
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.title = title;
    // The tab title is filled only while empty. setTitle("A") then setTitle("B") leaves the tab
    // titled "A", but the navigation title becomes "B".
    if (tabBarItem_.title.empty()) tabBarItem_.title = title;
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    // Order: the view's superview, then the presenting controller, then the parent.
    if (view_)
        if (auto sup = view_->superview()) return sup;
    if (auto p = presenting_.lock()) return p;
    return parent_.lock();
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    KX_DCHECK_MAIN_THREAD();
    if (!controller) return;
    // Full-screen presentations are made by the outermost container.
    auto host = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = host->parent_.lock()) host = p;
    if (host->presented_) {
        ns::Log("Warning: Attempt to present " + describe(controller.get()) + " on " + describe(host.get()) +
                " which is already presenting " + describe(host->presented_.get()));
        return;
    }
    // A controller that is already presented, or is a child of another, is refused.
    if (controller->presenting_.lock() || controller->parent_.lock()) {
        ns::Log("Application tried to present modally an active controller " + describe(controller.get()) +
                ".");
        return;
    }
    auto window = host->view_ ? host->view_->window() : nullptr;
    if (!window) {
        ns::Log("Warning: Attempt to present " + describe(controller.get()) + " on " + describe(host.get()) +
                " whose view is not in the window hierarchy!");
        return;
    }
    // The links are set before the view loads, so viewDidLoad and viewWillAppear already see the
    // presenting controller.
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->beingPresented_ = true;
    const bool covers = coversPresenter(controller->modalPresentationStyle);
    auto view = controller->view();
    view->setFrame(window->bounds());
    view->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
    // The presented controller begins appearing before a covered presenter begins disappearing,
    // and both start before the view enters the window.
    controller->beginAppearanceTransition(true, animated);
    if (covers) host->beginAppearanceTransition(false, animated);
    window->addSubview(view);
    window->layoutIfNeeded();
    // Weak captures mean that if either controller is destroyed before the timer fires, neither
    // finishPresentation nor the completion runs. A zero delay still defers the work.
    std::weak_ptr<ViewController> weakHost = host, weakPresented = controller;
    schedule::after(animated ? TransitionDuration : 0,
                    [weakHost, weakPresented, covers, completion]() mutable {
                        auto h = weakHost.lock();
                        auto p = weakPresented.lock();
                        if (h && p) h->finishPresentation(p, covers, std::move(completion));
                    });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented, bool covers,
                                        std::function<void()> completion) {
    // beingPresented_ clears before viewDidAppear, so dismissal is allowed from inside that
    // callback.
    presented->beingPresented_ = false;
    presented->endAppearanceTransition();
    if (covers) {
        if (view_) {
            if (auto window = view_->superview()) {
                const auto& views = window->subviews();
                // Example: window subviews [root, button, presented] give coveredIndex_ 0. If the
                // view is not found, the index is the subview count.
                coveredIndex_ =
                    static_cast<std::size_t>(std::find(views.begin(), views.end(), view_) - views.begin());
            }
            view_->removeFromSuperview();  // hidden under the presented view, as the platform
        }
        endAppearanceTransition();
    }
    if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    KX_DCHECK_MAIN_THREAD();
    // This controller's own presentation is dismissed first. Otherwise whoever presented it, or
    // its nearest presented container, dismisses.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto p = presentingViewController()) p->dismissPresented(animated, std::move(completion));
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    for (auto c = parent_.lock(); c; c = c->parent_.lock()) {
        if (auto p = c->presenting_.lock()) return p;
    }
    return nullptr;
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto presented = presented_;
    // Refused while nothing is presented or a dismissal is already running (silently), or while a
    // presentation is in progress (logged).
    if (!presented || presented->beingDismissed_ || presented->beingPresented_) {
        if (presented && presented->beingPresented_)
            ns::Log("Warning: Attempt to dismiss from view controller " + describe(this) +
                    " while a presentation or dismiss is in progress!");
        return;
    }
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    std::vector<std::shared_ptr<ViewController>> chain;  // bottom first
    // Follows presented_ links upward, so dismissing one level also removes every controller
    // stacked above it.
    for (auto c = presented; c; c = c->presented_) chain.push_back(c);
    auto window = presented->view_ ? presented->view_->window() : nullptr;
    // Only the bottom presented controller's style decides whether this presenter comes back.
    const bool covers = coversPresenter(presented->modalPresentationStyle);
    // Disappear callbacks start from the topmost controller down.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    if (covers) {
        beginAppearanceTransition(true, animated);
        // The view is reinserted only when it has left every window. view() loads it again if
        // needed.
        if (window && view_ && !view_->window()) {
            const auto& views = window->subviews();
            const auto below = static_cast<std::size_t>(
                std::find(views.begin(), views.end(), presented->view_) - views.begin());
            // The view goes back below the presented view and no higher than it used to stand.
            // Example: coveredIndex_ 0 and subviews [button, presented] insert at min(0, 1) = 0,
            // giving [root, button, presented].
            window->insertSubview(view(), std::min(coveredIndex_, below));
            view_->setFrame(window->bounds());
        }
    }
    std::weak_ptr<ViewController> weakMe = me;
    // The chain is captured strongly, so the dismissed controllers live until the timer runs. The
    // presenter is captured weakly.
    schedule::after(animated ? TransitionDuration : 0, [weakMe, chain, covers, completion]() {
        auto presenter = weakMe.lock();
        // Top first: each view is removed, viewDidDisappear runs, then the controller's links are
        // cleared.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto& c = *it;
            if (c->view_) c->view_->removeFromSuperview();
            c->beingDismissed_ = false;
            c->endAppearanceTransition();
            c->presented_.reset();
            c->presenting_.reset();
        }
        // If the presenter was destroyed meanwhile, the chain is still torn down and the
        // completion still runs.
        if (presenter) {
            presenter->presented_.reset();
            if (covers) presenter->endAppearanceTransition();
        }
        if (completion) completion();
    });
}

}  // namespace ui
