/*
 * Keeps a process-wide registry of windows, the key window and a show counter. A window is
 * recorded by raw pointer while being constructed and moves to the weak list once a shared_ptr
 * owns it, which allWindows checks. Windows are ordered by level, then by when they were last
 * shown. Showing, hiding or changing the root controller runs the root's appearance transition: it
 * begins at once and ends on schedule::soon. Pictures of one window or of the whole screen are
 * drawn after layout and preparation.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

struct Registry {
    std::vector<std::weak_ptr<Window>> windows;
    std::weak_ptr<Window> key;
    std::vector<Window*> pending;  // made, not yet shared (registered at first use)
    // Bumped on each show. Its value becomes that window's shownOrder_.
    unsigned long long shown = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    // View::setHidden skips this class's override, so construction does no registry or appearance
    // work. The raw pointer is used because shared_from_this is unavailable in a constructor.
    View::setHidden(true);
    registry().pending.push_back(this);
}

Window::~Window() {
    // A window that was never shared leaves no dangling pointer. Entries in the weak list simply
    // expire.
    auto& pending = registry().pending;
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
}

std::vector<std::shared_ptr<Window>> Window::allWindows() {
    KX_DCHECK_MAIN_THREAD();
    Registry& r = registry();
    // Windows become listable once shared ownership exists.
    for (auto it = r.pending.begin(); it != r.pending.end();) {
        auto shared = std::static_pointer_cast<Window>((*it)->weak_from_this().lock());
        if (shared) {
            r.windows.push_back(shared);
            it = r.pending.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::shared_ptr<Window>> alive;
    std::vector<std::weak_ptr<Window>> kept;
    // Expired entries are pruned from the registry on every call.
    for (const auto& w : r.windows)
        if (auto s = w.lock()) {
            alive.push_back(s);
            kept.push_back(w);
        }
    r.windows = std::move(kept);
    return alive;
}

std::vector<std::shared_ptr<Window>> Window::allWindowsBackToFront() {
    auto all = allWindows();
    // Higher levels sort later, and within a level the more recently shown window sorts later. The
    // stable sort keeps registry order for full ties.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel != b->windowLevel) return a->windowLevel < b->windowLevel;
        return a->shownOrder_ < b->shownOrder_;
    });
    return all;
}

std::vector<std::shared_ptr<Window>> Window::windowsBackToFront() {
    auto all = allWindowsBackToFront();
    std::erase_if(all, [](const auto& w) { return w->isHidden(); });
    return all;
}

std::shared_ptr<Window> Window::keyWindow() {
    auto key = registry().key.lock();
    // A hidden key window reports as no key window.
    return key && !key->isHidden() ? key : nullptr;
}

std::shared_ptr<Window> Window::window() const {
    return std::static_pointer_cast<Window>(const_cast<Window*>(this)->shared_from_this());
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    KX_DCHECK_MAIN_THREAD();
    if (controller == root_) return;
    auto old = root_;
    // Only a shown, shared window runs appearance callbacks. The old root disappears completely
    // and synchronously.
    const bool visible = !isHidden() && !weak_from_this().expired();
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        if (auto v = old->viewIfLoaded()) v->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    view->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
    if (visible) controller->beginAppearanceTransition(true, false);
    addSubview(view);
    if (visible) {
        layoutIfNeeded();
        std::weak_ptr<ViewController> weak = controller;
        // The end is deferred to a later turn, after layout, so viewDidAppear comes after the view
        // is placed.
        schedule::soon([weak] {
            if (auto c = weak.lock()) c->endAppearanceTransition();
        });
    }
}

void Window::showRoot(bool appearing) {
    if (!root_) return;
    root_->beginAppearanceTransition(appearing, false);
    if (appearing) layoutIfNeeded();
    std::weak_ptr<ViewController> weak = root_;
    schedule::soon([weak] {
        if (auto c = weak.lock()) c->endAppearanceTransition();
    });
}

void Window::setHidden(bool hidden) {
    KX_DCHECK_MAIN_THREAD();
    if (hidden == isHidden()) return;
    // Promotes this window from pending, so a window shown for the first time gets listed.
    allWindows();  // registers this window if it is new
    View::setHidden(hidden);
    if (!hidden) {
        // The bump puts the window in front of others at its level.
        shownOrder_ = ++registry().shown;
        requestDisplayPass();  // what was marked while hidden is drawn now
    }
    // Hiding the key window clears the key, and no other window becomes key.
    if (hidden && registry().key.lock().get() == this) {
        resignKeyWindow();
        registry().key.reset();
    }
    showRoot(!hidden);
}

void Window::makeKeyWindow() {
    KX_DCHECK_MAIN_THREAD();
    auto me = std::static_pointer_cast<Window>(shared_from_this());
    auto old = registry().key.lock();
    // Making the current key window key again calls neither resign nor become.
    if (old == me) return;
    if (old) old->resignKeyWindow();
    registry().key = me;
    becomeKeyWindow();
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

bool Window::isKeyWindow() const {
    return registry().key.lock().get() == this;
}

namespace {

void prepareTree(View& view) {
    if (view.isHidden()) return;
    view.prepareForPicture();
    // Iterates over a copy, so changes to the subview list during preparation cannot invalidate
    // the loop. Hidden subtrees are skipped.
    for (const auto& sub : std::vector(view.subviews())) prepareTree(*sub);
}

void drawWindowAt(Window& window, cg::Context& ctx) {
    ctx.saveGState();
    Rect f = window.frame();
    ctx.translateCTM(f.minX(), f.minY());
    window.renderInContext(ctx);
    ctx.restoreGState();
}

}  // namespace

std::shared_ptr<cg::Image> Window::picture(Float scale) {
    KX_DCHECK_MAIN_THREAD();
    auto keep = shared_from_this();
    layoutIfNeeded();
    prepareTree(*this);
    Rect b = bounds();
    // Empty bounds return null. A scale of zero or less uses the screen's scale.
    if (b.width() <= 0 || b.height() <= 0) return nullptr;
    auto ctx =
        cg::Context::createImageContext(b.size, false, scale > 0 ? scale : Screen::mainScreen().scale());
    if (!ctx) return nullptr;
    renderInContext(*ctx);
    return ctx->makeImage();
}

std::shared_ptr<cg::Image> Window::screenPicture(Float scale) {
    KX_DCHECK_MAIN_THREAD();
    auto windows = windowsBackToFront();
    for (const auto& w : windows) {
        w->layoutIfNeeded();
        prepareTree(*w);
    }
    Rect screen = Screen::mainScreen().bounds();
    auto ctx =
        cg::Context::createImageContext(screen.size, true, scale > 0 ? scale : Screen::mainScreen().scale());
    if (!ctx) return nullptr;
    // Opaque black screen: visible windows are drawn back to front, each shifted to its frame
    // origin.
    ctx->setFillColor(cg::Color{0, 0, 0, 1});
    ctx->fillRect(screen);
    for (const auto& w : windowsBackToFront())
        if (!w->isHidden()) drawWindowAt(*w, *ctx);
    return ctx->makeImage();
}

EdgeInsets Window::safeAreaInsets() const {
    // An explicit override wins. Otherwise the screen's insets are taken for the window's frame.
    if (insets_) return *insets_;
    return screenSafeAreaInsets(frame());
}

}  // namespace ui
