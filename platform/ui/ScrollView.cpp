/*
 * Implements a scroll view whose bounds origin is the content offset; every move goes through
 * applyOffset, which shifts the bounds and notifies observers, the subclass hook and the delegate.
 * Each explicit offset, animation and drag bumps scrollGeneration_, and deferred callbacks capture
 * it and stop once it differs, so a later scroll cancels an earlier one. drag plays a finger
 * through the pan recognizer, computes a resting point and hands it to decelerateToward, which
 * steps there on the main loop clock.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GeometryValue.h"
#include "platform/ui/Schedule.h"

namespace ui {

namespace {

// Screen refreshes per second: a deceleration moves the content once per refresh.
constexpr double kScreenRefreshRate = 60;

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
    // The recognizer is made and attached on first request; later calls return the same one.
    if (!pan_) {
        pan_ = std::make_shared<PanGestureRecognizer>();
        addGestureRecognizer(pan_);
    }
    return pan_;
}

void ScrollView::setContentSize(Size size) {
    // An equal size returns early, so observers hear nothing and no layout is requested.
    if (size == contentSize_) return;
    Size old = contentSize_;
    contentSize_ = size;
    didChangeValue("contentSize", valueWithSize(old), valueWithSize(size));
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    EdgeInsets old = inset_;
    inset_ = inset;
    didChangeValue("contentInset", valueWithEdgeInsets(old), valueWithEdgeInsets(inset));
}

EdgeInsets ScrollView::adjustedContentInset() const {
    // Example: inset top 10 and bar inset top 64 give 74 under any behaviour but Never, which
    // gives 10.
    if (contentInsetAdjustmentBehavior == ScrollViewContentInsetAdjustmentBehavior::Never) return inset_;
    return {inset_.top + barInset_.top, inset_.left + barInset_.left, inset_.bottom + barInset_.bottom,
            inset_.right + barInset_.right};
}

bool ScrollView::setBarInset(const EdgeInsets& inset) {
    if (inset == barInset_) return false;
    // The resting top is read before the bar inset changes, so content sitting there follows it:
    // with bar top 64 going to 0, offset y -64 becomes 0; a scrolled offset stays put.
    const Point restingTop = minimumContentOffset();
    barInset_ = inset;
    if (contentOffset() == restingTop) applyOffset(minimumContentOffset());
    return true;
}

Point ScrollView::minimumContentOffset() const {
    const EdgeInsets in = adjustedContentInset();
    return {-in.left, -in.top};
}

Point ScrollView::maximumContentOffset() const {
    const EdgeInsets in = adjustedContentInset();
    Size b = bounds().size;
    // The maximum never falls below the minimum: content height 300 in bounds 500 with no insets
    // gives -200, raised to 0.
    return {std::max(contentSize_.width + in.right - b.width, -in.left),
            std::max(contentSize_.height + in.bottom - b.height, -in.top)};
}

Point ScrollView::clamped(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::applyOffset(Point offset) {
    Point old = contentOffset();
    // A repeated offset sends no notifications, so observers and the delegate hear only real
    // moves.
    if (offset == old) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    didChangeValue("contentOffset", valueWithPoint(old), valueWithPoint(offset));
    contentOffsetDidChange();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset) {
    ++scrollGeneration_;  // an explicit offset ends an animation or a deceleration in flight
    decelerating_ = false;
    applyOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    // The offset jumps at once; only the end callback waits. If the view dies or the generation
    // moves on first, the delegate is not told the animation ended.
    unsigned generation = ++scrollGeneration_;
    decelerating_ = false;
    applyOffset(offset);
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    schedule::after(ScrollAnimationDuration, [weak, generation] {
        auto sv = weak.lock();
        if (!sv || sv->scrollGeneration_ != generation) return;
        if (auto d = sv->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*sv);
    });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    // Each axis moves the least: a rect before the visible edge aligns its leading edge, one past
    // it aligns its trailing edge. Example: visible y 0–500 and rect y 600–650 give y 150.
    Rect visible = bounds();
    Point target = visible.origin;
    if (rect.minX() < visible.minX())
        target.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        target.x = rect.maxX() - visible.width();
    if (rect.minY() < visible.minY())
        target.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        target.y = rect.maxY() - visible.height();
    target = clamped(target);
    if (target != visible.origin) setContentOffset(target, animated);
}

void ScrollView::drag(Point translation, int steps, Point velocity) {
    // A disabled or hidden view ignores the drag, with no delegate calls.
    if (!scrollEnabled || isHidden()) return;
    // Holds the view alive while delegate callbacks run.
    auto keep = std::static_pointer_cast<ScrollView>(shared_from_this());
    auto pan = panGestureRecognizer();
    // Zero or negative step counts become one move.
    steps = std::max(1, steps);
    ++scrollGeneration_;
    decelerating_ = false;
    tracking_ = true;
    Point start = contentOffset();
    Point finger = convertPointToWindow(Point{bounds().midX(), bounds().midY()});
    pan->begin(finger);
    dragging_ = true;
    if (keyboardDismissMode != ScrollViewKeyboardDismissMode::None) endEditing(true);
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
    // An axis follows the finger only when the content is larger than the bounds or bouncing is
    // forced on it.
    const bool canX = contentSize_.width > bounds().width() || alwaysBounceHorizontal;
    const bool canY = contentSize_.height > bounds().height() || alwaysBounceVertical;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Each position is taken from the start offset, not the last step. Without bounces it clamps;
    // with bounces an overshoot of 40 past an edge shows as 20.
    auto follow = [&](Float from, Float delta, Float min, Float max, bool can) {
        if (!can && !bounces) return from;
        Float want = from - delta;
        if (!bounces) return std::clamp(want, min, max);
        // Past an edge the content follows at half the finger's pace.
        if (want < min) return min - (min - want) / 2;
        if (want > max) return max + (want - max) / 2;
        return want;
    };
    for (int i = 1; i <= steps; ++i) {
        // Example: translation y 100 in 4 steps moves the finger by 25, 50, 75, then 100.
        Point t{translation.x * i / steps, translation.y * i / steps};
        pan->moveTo(Point{finger.x + t.x, finger.y + t.y});
        Point next{follow(start.x, canX ? t.x : 0, lo.x, hi.x, canX),
                   follow(start.y, canY ? t.y : 0, lo.y, hi.y, canY)};
        applyOffset(next);
    }
    pan->setVelocity(velocity);
    tracking_ = false;
    // Where the scroll would come to rest: a short coast in the release direction, then the page.
    Point rest = contentOffset();
    // The coast is a tenth of a second at release speed: velocity y 1000 moves the rest y by -100.
    rest.x -= velocity.x * 0.1;
    rest.y -= velocity.y * 0.1;
    if (pagingEnabled) {
        Size page = bounds().size;
        // Paging rounds to the nearest page: with width 320, x 500 becomes 640 and x 400 becomes
        // 320.
        if (page.width > 0) rest.x = std::round(rest.x / page.width) * page.width;
        if (page.height > 0) rest.y = std::round(rest.y / page.height) * page.height;
    }
    // The delegate sees a reachable target; what it writes back is used without clamping again.
    rest = clamped(rest);
    Point target = rest;
    if (auto d = delegate_.lock()) d->scrollViewWillEndDragging(*this, velocity, &target);
    dragging_ = false;
    pan->end(Point{finger.x + translation.x, finger.y + translation.y});
    // A deceleration runs only when the target differs from where the finger left the content, as
    // after a bounce or a coast.
    const bool decelerate = target != contentOffset();
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, decelerate);
    if (decelerate) decelerateToward(contentOffset(), target);
}

// Whatever watches the offset sees it pass on the way to rest, as on a device: a refresh footer
// pulled past its height starts loading on the way back.
void ScrollView::decelerateToward(Point from, Point target) {
    decelerating_ = true;
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
    // The generation the drag set is kept, not bumped, so the drag's own deceleration counts as
    // current.
    const unsigned generation = scrollGeneration_;
    // At 0.3 seconds and 60 refreshes per second this is 18 frames, and at least 1.
    const int frames =
        std::max(1, static_cast<int>(std::lround(ScrollAnimationDuration * kScreenRefreshRate)));
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    auto step = [weak, from, target, generation, frames](int frame) {
        auto sv = weak.lock();
        // A new drag or an explicit offset took over.
        if (!sv || sv->scrollGeneration_ != generation || !sv->decelerating_) return;
        // Ease-out: t 0.5 gives eased 0.75. The last frame lands exactly on the target.
        const Float t = static_cast<Float>(frame) / frames, eased = 1 - (1 - t) * (1 - t);
        sv->applyOffset(frame == frames ? target
                                        : Point{from.x + (target.x - from.x) * eased,
                                                from.y + (target.y - from.y) * eased});
        // applyOffset calls the delegate, which may start a new scroll, so the generation and flag
        // are checked again before the end is reported.
        if (frame != frames || sv->scrollGeneration_ != generation || !sv->decelerating_) return;
        sv->decelerating_ = false;
        if (auto d = sv->delegate_.lock()) d->scrollViewDidEndDecelerating(*sv);
    };
    // Every frame is timed from the release, so the last one falls due exactly when the deceleration
    // ends.
    for (int frame = 2; frame <= frames; ++frame)
        schedule::after(ScrollAnimationDuration * frame / frames, [step, frame] { step(frame); });
    // Frame one runs before this returns; the others wait on the clock.
    step(1);
}

ns::Value ScrollView::valueForKey(std::string_view keyPath) const {
    if (keyPath == "contentOffset") return valueWithPoint(contentOffset());
    if (keyPath == "contentSize") return valueWithSize(contentSize_);
    // The raw inset is reported, not the adjusted one; other keys go to the observable base.
    if (keyPath == "contentInset") return valueWithEdgeInsets(inset_);
    return ObservableObject::valueForKey(keyPath);
}

}  // namespace ui
