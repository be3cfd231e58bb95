/*
 * Keeps the view tree. Each View forwards its frame and bounds to its own Layer, holds its
 * subviews by shared_ptr and its superview weakly. Changes set flags and ask for one deferred
 * pass. The layout pass is posted with schedule::soon and covers every window. The display pass
 * runs from a run-loop observer that fires before the loop waits; it lays out each window back to
 * front and draws the dirty views into layer backing images. insertChild and removeFromSuperview
 * send the move notifications in a fixed order and tell a controller when its view changes window.
 * Coordinate conversion goes through anchor point, transform and center. Hit testing looks at the
 * front-most subviews first.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A static flag shared by the whole process, so any number of views share one pending layout pass.
bool& layoutPassPending() {
    static bool pending = false;
    return pending;
}

// Like the platform's end-of-turn layout: one pass over every window after the changes of a turn.
void scheduleLayoutPass() {
    KX_DCHECK_MAIN_THREAD();
    // However many setNeedsLayout calls a turn makes, only one pass is queued.
    if (layoutPassPending()) return;
    layoutPassPending() = true;
    schedule::soon([] {
        // The flag is cleared before the pass runs, so layout requested during the pass queues
        // another one.
        layoutPassPending() = false;
        for (const auto& window : Window::allWindows()) window->layoutIfNeeded();
    });
}

bool& displayPassPending() {
    static bool pending = false;
    return pending;
}

void displayTree(View& view) {
    // A hidden view skips its whole subtree. The subview list is copied so that drawing which
    // changes children does not disturb the walk.
    if (view.isHidden()) return;
    view.displayIfNeeded();
    for (const auto& sub : std::vector(view.subviews())) displayTree(*sub);
}

}  // namespace

// The display pass: runs before the main loop waits, when something may need drawing.
void View::requestDisplayPass() {
    // The observer is registered only once; later requests only set the flag it reads.
    static bool observing = false;
    displayPassPending() = true;
    if (observing) return;
    observing = true;
    ns::RunLoop::addBeforeWaitingObserver([] {
        if (!displayPassPending()) return;
        displayPassPending() = false;
        for (const auto& window : Window::windowsBackToFront()) {
            // Layout comes before drawing, so drawRect sees the current frames.
            window->layoutIfNeeded();
            displayTree(*window);
        }
    });
}

View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

View::View(const Rect& frame, std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {
    KX_DCHECK_MAIN_THREAD();
    // The layer's back pointer is set here and cleared in the destructor, so it never outlives
    // this view.
    layer_->view_ = this;
    layer_->setFrame(frame);
}

View::~View() {
    layer_->view_ = nullptr;
}

void View::setFrame(const Rect& frame) {
    KX_DCHECK_MAIN_THREAD();
    // Sizes are compared so that a move that changes only the origin triggers no autoresizing and
    // no relayout.
    Size old = bounds().size;
    layer_->setFrame(frame);
    if (bounds().size != old) boundsSizeChanged(old);
}

void View::setBounds(const Rect& b) {
    KX_DCHECK_MAIN_THREAD();
    Size old = bounds().size;
    layer_->setBounds(b);
    if (b.size != old) boundsSizeChanged(old);
}

void View::boundsSizeChanged(Size oldSize) {
    if (autoresizesSubviews) {
        Size now = bounds().size;
        // Iterates over a copy, because each subview's setFrame may reach back into this view.
        for (const auto& sub : std::vector(subviews_)) sub->applyAutoresizing(oldSize, now);
    }
    setNeedsLayout();
}

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
    if (autoresizingMask == ViewAutoresizingNone) return;
    Rect f = frame();
    auto axis = [&](Float& origin, Float& length, Float oldTotal, Float newTotal, bool flexMin,
                    bool flexLength, bool flexMax) {
        Float delta = newTotal - oldTotal;
        // Nothing changes when the size is unchanged or nothing on this axis is flexible.
        if (delta == 0 || !(flexMin || flexLength || flexMax)) return;
        Float before = origin, after = oldTotal - origin - length;
        // The change is shared among the flexible parts in proportion to their current sizes, or
        // equally when they total zero. Example: superview 300 to 400, view x 50 and width 100
        // (150 after it), flexible left and width: the sum is 150, so x gains 33.3 and the width
        // gains 66.7.
        Float sum = (flexMin ? before : 0) + (flexLength ? length : 0) + (flexMax ? after : 0);
        int count = flexMin + flexLength + flexMax;
        auto share = [&](Float part) { return sum > 0 ? delta * part / sum : delta / count; };
        // A flexible far margin takes its share simply by leaving origin and length alone.
        if (flexMin) origin += share(before);
        if (flexLength) length += share(length);
    };
    unsigned m = autoresizingMask;
    axis(f.origin.x, f.size.width, oldSuper.width, newSuper.width, m & ViewAutoresizingFlexibleLeftMargin,
         m & ViewAutoresizingFlexibleWidth, m & ViewAutoresizingFlexibleRightMargin);
    axis(f.origin.y, f.size.height, oldSuper.height, newSuper.height, m & ViewAutoresizingFlexibleTopMargin,
         m & ViewAutoresizingFlexibleHeight, m & ViewAutoresizingFlexibleBottomMargin);
    setFrame(f);
}

void View::setBackgroundColor(std::optional<Color> color) {
    background_ = color;
    layer_->setBackgroundColor(color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt);
}

Color View::tintColor() const {
    // The first view up the chain with its own tint decides the colour; with none, the colour is
    // system blue.
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v->tint_) return *v->tint_;
    return Color::systemBlueColor();
}

void View::setTintColor(std::optional<Color> color) {
    tint_ = color;
    std::function<void(View&)> tell = [&](View& v) {
        v.tintColorDidChange();
        for (const auto& s : v.subviews_)
            if (!s->tint_) tell(*s);
    };
    tell(*this);
}

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    while (auto parent = v->superview_.lock()) v = parent.get();
    auto* root = const_cast<View*>(v);
    // A tree whose root is not a Window has no window.
    if (!dynamic_cast<Window*>(root)) return nullptr;
    return std::static_pointer_cast<Window>(root->shared_from_this());
}

void View::notifyWillMoveToWindow(const std::shared_ptr<Window>& w) {
    willMoveToWindow(w);
    for (const auto& s : std::vector(subviews_)) s->notifyWillMoveToWindow(w);
}

void View::notifyDidMoveToWindow() {
    // A view that was marked dirty while outside any window is drawn by nothing, so it asks for a
    // pass once it enters one.
    if (layer_->needsDisplay() && window()) requestDisplayPass();
    didMoveToWindow();
    for (const auto& s : std::vector(subviews_)) s->notifyDidMoveToWindow();
    if (auto vc = controller_.lock(); vc && vc->viewIfLoaded().get() == this) {
        auto w = window();
        // The controller gets this only for its own loaded view.
        vc->viewMovedWindow(w && !w->isHidden());  // a hidden window shows nothing yet
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertChild(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    insertChild(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view on top.
    insertChild(view, it == subviews_.end() ? subviews_.size()
                                            : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the back.
    insertChild(view, it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertChild(const std::shared_ptr<View>& view, std::size_t index) {
    KX_DCHECK_MAIN_THREAD();
    // The call is ignored for null, for this view itself and for any ancestor of this view, which
    // would make a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;  // no cycles
    auto me = std::static_pointer_cast<View>(shared_from_this());
    auto oldParent = view->superview();
    if (oldParent.get() == this) {
        // Reordering inside the same parent sends no move notifications.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t from = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing the view first shifts later indices: [A,B,C] with A moved to 3 gives from 0,
        // index 2, then [B,C,A]; C moved to 0 gives [C,A,B].
        if (index > from) --index;
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                         view);
        return;
    }
    // Both windows are read before the tree changes, so window notifications go only to a subtree
    // that really changes window.
    auto oldWindow = view->window();
    auto newWindow = window();
    // Order: willMoveToSuperview, willMoveToWindow, the old parent's willRemoveSubview, the
    // relink, didMoveToWindow, didMoveToSuperview, then didAddSubview.
    view->willMoveToSuperview(me);
    if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
    if (oldParent) {
        oldParent->willRemoveSubview(view);
        auto& siblings = oldParent->subviews_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), view));
    }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                     view);
    view->superview_ = me;
    if (oldWindow != newWindow) view->notifyDidMoveToWindow();
    view->didMoveToSuperview();
    didAddSubview(view);
    // The new child and this view need layout; the old parent is not marked.
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::removeFromSuperview() {
    KX_DCHECK_MAIN_THREAD();
    auto parent = superview();
    if (!parent) return;
    // The parent's vector may hold the last owner, so this keeps the view alive until the end.
    auto me = std::static_pointer_cast<View>(shared_from_this());  // keep alive through the notifications
    auto oldWindow = window();
    // A first responder inside the subtree is made to resign before the subtree leaves its window.
    if (oldWindow) endEditing(true);
    parent->willRemoveSubview(me);
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    auto& siblings = parent->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), me));
    superview_.reset();
    if (oldWindow) notifyDidMoveToWindow();
    didMoveToSuperview();
    parent->setNeedsLayout();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // The view is reordered through insertChild's same-parent path, so no move notifications are
    // sent.
    if (view && view->superview().get() == this) insertChild(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) insertChild(view, 0);
}

void View::exchangeSubviews(std::size_t a, std::size_t b) {
    // Out-of-range indices are ignored; no notifications or layout follow.
    if (a < subviews_.size() && b < subviews_.size()) std::swap(subviews_[a], subviews_[b]);
}

bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    // The walk starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v;) {
        if (v == view) return true;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int wanted) {
    // Depth first: this view, then each subview in order from the back; the first match wins.
    if (tag == wanted) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto& s : subviews_)
        if (auto found = s->viewWithTag(wanted)) return found;
    return nullptr;
}

void View::setNeedsLayout() {
    KX_DCHECK_MAIN_THREAD();
    needsLayout_ = true;
    // Scheduling is skipped while no shared_ptr owns this view (as in a constructor) or outside a
    // window. The flag stays set, and insertChild marks the view again when it is added.
    if (!weak_from_this().expired() && window()) scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    KX_DCHECK_MAIN_THREAD();
    // Keeps the view alive while controller callbacks and layoutSubviews run.
    auto keep = weak_from_this().lock();
    updateConstraintsIfNeeded();
    if (needsLayout_) {
        needsLayout_ = false;
        auto vc = controller_.lock();
        // Controller callbacks go only to the controller whose loaded view this is.
        if (vc && vc->viewIfLoaded().get() != this) vc.reset();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) {
            vc->viewDidLayoutSubviews();
            vc->adjustScrollViewInsets();
        }
    }
    // Subviews are visited even when this view needed no layout; the list is copied first.
    for (const auto& s : std::vector(subviews_)) s->layoutIfNeeded();
}

void View::invalidateIntrinsicContentSize() {
    setNeedsLayout();
    const View* placed = this;
    // Each ancestor is marked while the view below it is placed by constraints. The walk stops
    // above the first view that translates its autoresizing mask.
    for (auto parent = superview(); parent && !placed->translatesAutoresizingMaskIntoConstraints;
         parent = parent->superview()) {
        parent->setNeedsLayout();
        placed = parent.get();
    }
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    // Null and already-added constraints are ignored.
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end())
        return;
    constraints_.push_back(constraint);
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    std::erase(constraints_, constraint);
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    // The argument is copied, so passing this view's own list still removes every entry.
    for (const auto& c : std::vector(constraints)) removeConstraint(c);
}

LayoutPriority View::contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const {
    // Indexed by the axis value.
    return compressionResistance_[static_cast<int>(axis)];
}

void View::setContentCompressionResistancePriority(LayoutPriority priority, LayoutConstraintAxis axis) {
    compressionResistance_[static_cast<int>(axis)] = priority;
}

void View::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    // Marks layout too, so the next pass reaches updateConstraintsIfNeeded.
    setNeedsLayout();
}

void View::updateConstraintsIfNeeded() {
    if (!needsUpdateConstraints_) return;
    needsUpdateConstraints_ = false;
    updateConstraints();
}

void View::addMotionEffect(const std::shared_ptr<MotionEffect>& effect) {
    if (effect) motionEffects_.push_back(effect);
}

void View::removeMotionEffect(const std::shared_ptr<MotionEffect>& effect) {
    std::erase(motionEffects_, effect);
}

void View::setNeedsDisplay() {
    KX_DCHECK_MAIN_THREAD();
    layer_->setNeedsDisplay();
    requestDisplayPass();
}

void View::displayIfNeeded() {
    if (!layer_->needsDisplay()) return;
    layer_->displayIfNeeded();
    Rect b = bounds();
    // An empty bounds keeps no picture at all.
    if (b.width() <= 0 || b.height() <= 0) {
        layer_->backing_.reset();
        return;
    }
    auto keep = weak_from_this().lock();
    // The bitmap is the bounds' size at the main screen's scale; keep holds the view through
    // drawRect.
    auto ctx = cg::Context::createImageContext(b.size, false, Screen::mainScreen().scale());
    if (!ctx) {  // larger than a bitmap may be: nothing is kept
        layer_->backing_.reset();
        return;
    }
    // The bounds origin maps to the bitmap's origin, so drawRect draws in bounds coordinates.
    ctx->translateCTM(-b.minX(), -b.minY());
    GraphicsPushContext(ctx.get());
    drawRect(b);
    GraphicsPopContext();
    layer_->backing_ = ctx->makeImage();
}

Size View::sizeThatFits(Size) const {
    return bounds().size;
}

void View::sizeToFit() {
    Rect f = frame();
    // Only the size changes; the origin stays.
    f.size = sizeThatFits(bounds().size);
    setFrame(f);
}

EdgeInsets View::safeAreaInsets() const {
    auto w = window();
    if (!w) return {};
    EdgeInsets outer = w->safeAreaInsets();
    Rect inWindow = convertRectToView(bounds(), nullptr);
    Rect wb = w->bounds();
    // Each window inset is reduced by how far this view's edge lies inside the window: a top inset
    // of 44 gives 24 for a view at y 20 and 0 for one at y 60.
    return {std::max<Float>(0, outer.top - (inWindow.minY() - wb.minY())),
            std::max<Float>(0, outer.left - (inWindow.minX() - wb.minX())),
            std::max<Float>(0, outer.bottom - (wb.maxY() - inWindow.maxY())),
            std::max<Float>(0, outer.right - (wb.maxX() - inWindow.maxX()))};
}

bool View::pointInside(Point p) const {
    return bounds().contains(p);
}

std::shared_ptr<View> View::hitTest(Point p) {
    KX_DCHECK_MAIN_THREAD();
    // Hidden, non-interactive and almost transparent views are skipped with their whole subtree.
    if (isHidden() || !userInteractionEnabled || alpha() < 0.01) return nullptr;
    // A point outside the bounds never reaches the subviews, even ones that stick out.
    if (!pointInside(p)) return nullptr;
    // The front-most subview is tested first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it;
        if (auto hit = sub->hitTest(sub->pointFromSuperview(p))) return hit;
    }
    return std::static_pointer_cast<View>(shared_from_this());
}

Point View::pointToSuperview(Point p) const {
    Rect b = bounds();
    Point a = layer_->anchorPoint();
    // The point is measured from the anchor point, transformed, then offset by the center. With
    // bounds {0,0,100,50}, anchor (0.5,0.5), center (200,100) and identity, (0,0) becomes
    // (150,75).
    Point local{p.x - (b.minX() + a.x * b.width()), p.y - (b.minY() + a.y * b.height())};
    Point t = transform().apply(local);
    return {t.x + center().x, t.y + center().y};
}

Point View::pointFromSuperview(Point q) const {
    Rect b = bounds();
    Point a = layer_->anchorPoint();
    // The inverse of pointToSuperview: remove the center, undo the transform, then add back the
    // anchor offset.
    Point local = transform().inverted().apply(Point{q.x - center().x, q.y - center().y});
    return {local.x + b.minX() + a.x * b.width(), local.y + b.minY() + a.y * b.height()};
}

Point View::convertPointToWindow(Point p) const {
    const View* v = this;
    // The root itself is not converted; its coordinates count as the window's.
    while (auto parent = v->superview_.lock()) {
        p = v->pointToSuperview(p);
        v = parent.get();
    }
    return p;
}

Point View::convertPointFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v;) {
        chain.push_back(v);
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    // From the root down, skipping the root whose coordinates are the window's.
    for (auto it = chain.rbegin() + 1; it < chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}

Point View::convertPointToView(Point p, const View* view) const {
    Point w = convertPointToWindow(p);
    // A null view stands for window coordinates.
    return view ? view->convertPointFromWindow(w) : w;
}

Point View::convertPointFromView(Point p, const View* view) const {
    Point w = view ? view->convertPointToWindow(p) : p;
    return convertPointFromWindow(w);
}

namespace {

// The bounding box of a rectangle's corners mapped one by one.
template <class Map>
Rect mapCorners(const Rect& r, Map map) {
    // Standardized first, so negative sizes still give the right corners; a rotated rectangle
    // comes back as its larger bounding box.
    Rect s = r.standardized();
    Point corners[] = {
        {s.minX(), s.minY()}, {s.maxX(), s.minY()}, {s.minX(), s.maxY()}, {s.maxX(), s.maxY()}};
    Float x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (Point p : corners) {
        Point q = map(p);
        x1 = std::min(x1, q.x), y1 = std::min(y1, q.y), x2 = std::max(x2, q.x), y2 = std::max(y2, q.y);
    }
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

Rect View::convertRectToView(const Rect& r, const View* view) const {
    return mapCorners(r, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    return mapCorners(r, [&](Point p) { return convertPointFromView(p, view); });
}

bool View::endEditing(bool force) {
    auto first = std::dynamic_pointer_cast<View>(Responder::firstResponder());
    // Acts only when the first responder lies inside this view, this view included.
    if (!first || !first->isDescendantOfView(this)) return false;
    if (first->resignFirstResponder()) return true;
    if (!force) return false;
    // Forced: the first responder goes even if it refuses.
    Responder::forceResign();
    return true;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    KX_DCHECK_MAIN_THREAD();
    if (!r) return;
    // A recognizer held by another view is first detached from it; one already held here is not
    // added twice.
    if (auto old = r->view(); old && old.get() != this) old->removeGestureRecognizer(r);
    if (std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end())
        recognizers_.push_back(r);
    r->view_ = std::static_pointer_cast<View>(shared_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), r);
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    recognizers_.erase(it);
}

std::shared_ptr<Responder> View::nextResponder() const {
    // A controller is next only for its own loaded view; every other view passes to its superview.
    if (auto vc = controller_.lock(); vc && vc->viewIfLoaded().get() == this) return vc;
    return superview();
}

void View::renderInContext(cg::Context& ctx) {
    ctx.saveGState();
    // The presentation bounds origin is shifted to the context origin, and the state is restored
    // afterwards.
    ctx.translateCTM(-layer_->presentationBounds().minX(), -layer_->presentationBounds().minY());
    renderSelf(ctx);
    ctx.restoreGState();
}

// The context is in this view's bounds coordinates. Every value is the presented one (where a
// running animation has taken it), and drawRect draws afresh, so the picture shows this moment.
void View::renderSelf(cg::Context& ctx) {
    // An invisible view draws nothing, and neither do its subviews.
    if (isHidden() || layer_->presentationOpacity() <= 0) return;
    Rect b = layer_->presentationBounds();
    ctx.saveGState();  // the mask and the clip hold for this view's content and subviews only
    ctx.translateCTM(b.minX(), b.minY());
    // The mask and the layer's own content are drawn in zero-based coordinates; the translation is
    // undone before drawRect.
    layer_->clipToMaskLayer(ctx, Rect{0, 0, b.width(), b.height()});
    layer_->drawOwnContent(ctx);
    ctx.translateCTM(-b.minX(), -b.minY());
    // What drawRect draws is the layer's content: clipped to the rounded bounds with the subviews.
    if (clipsToBounds()) layer_->clipToOutline(ctx, b);
    GraphicsPushContext(&ctx);
    drawRect(bounds());
    GraphicsPopContext();
    layer_->drawSublayers(ctx, b);
    // Subviews are drawn after this view's drawRect and sublayers, back to front.
    for (const auto& sub : subviews_) {
        const float alpha = sub->layer_->presentationOpacity();
        if (sub->isHidden() || alpha <= 0) continue;
        ctx.saveGState();
        Rect sb = sub->layer_->presentationBounds();
        Point a = sub->layer_->anchorPoint();
        Point c = sub->layer_->presentationPosition();
        ctx.translateCTM(c.x, c.y);
        ctx.concatCTM(sub->layer_->presentationTransform());
        // Each subview is placed with its anchor point at its presented position, after its
        // transform is applied.
        ctx.translateCTM(-(a.x * sb.width() + sb.minX()), -(a.y * sb.height() + sb.minY()));
        // A translucent view dims itself and its subviews as one picture.
        Layer::renderTranslucent(ctx, alpha, [&] { sub->renderSelf(ctx); });
        ctx.restoreGState();
    }
    // The border is drawn last in zero-based coordinates, over the subviews, still inside this
    // view's mask and clip.
    ctx.translateCTM(b.minX(), b.minY());
    layer_->drawBorder(ctx);
    ctx.restoreGState();
}

}  // namespace ui
