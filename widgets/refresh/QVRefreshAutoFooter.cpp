/*
 * Keeps a footer right after the content and reserves its height in the scroll view's bottom inset
 * while it is attached and shown. `willMoveToSuperview` and `setHidden` add and remove that height
 * in pairs, so a change to one must match the other. When the footer is idle and automatic,
 * scrolling down far enough begins refreshing; ending a pan at the end of the content does too.
 * The refreshing callback runs 0.5 s after entering that state, and leaving it runs the completion
 * block.
 */
#include "widgets/refresh/QVRefreshAutoFooter.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/GeometryValue.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/refresh/UIScrollView_QVExtension.h"

using namespace UIScrollView_QVExtension;
using UIView_Extension::height;

void QVRefreshAutoFooter::prepare() {
    QVRefreshFooter::prepare();
    triggerAutomaticallyRefreshPercent = 1.0;
    setAutomaticallyRefresh(true);
}

void QVRefreshAutoFooter::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
    // Read before the base call, so the inset is taken back from the scroll view the footer is
    // leaving.
    auto previous = scrollView();
    QVRefreshFooter::willMoveToSuperview(newSuperview);
    if (newSuperview) {
        auto scroll = scrollView();
        // Only a superview that is itself the scroll view gets the inset and placement.
        if (!scroll || scroll != newSuperview) return;
        if (!isHidden()) setQV_insetB(*scroll, QV_insetB(*scroll) + height(*this));
        UIView_Extension::setY(*this, QV_contentH(*scroll));
    } else if (previous && !isHidden()) {
        // Subtracts only if the footer was shown, matching the addition above.
        setQV_insetB(*previous, QV_insetB(*previous) - height(*this));
    }
}

void QVRefreshAutoFooter::scrollViewContentSizeDidChange(const Change& change) {
    QVRefreshFooter::scrollViewContentSizeDidChange(change);
    if (auto scroll = scrollView()) UIView_Extension::setY(*this, QV_contentH(*scroll));
}

void QVRefreshAutoFooter::scrollViewContentOffsetDidChange(const Change& change) {
    QVRefreshFooter::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    // Also skips while the footer's y is 0, which is what an empty content height places it at.
    if (!scroll || state() != QVRefreshStateIdle || !isAutomaticallyRefresh() ||
        UIView_Extension::y(*this) == 0)
        return;
    // Content that fits on screen never reaches the threshold; the pan-end handler covers that
    // case.
    if (QV_insetT(*scroll) + QV_contentH(*scroll) <= height(*scroll)) return;
    // Example: content 1000, scroll height 600, footer 44, percent 1, bottom inset 44 (which
    // includes the footer's own) gives 1000−600+44+44−44 = 444, the offset where the footer is
    // fully in view; with percent 0.5 it is 422.
    const double threshold = QV_contentH(*scroll) - height(*scroll) +
                             height(*this) * triggerAutomaticallyRefreshPercent + QV_insetB(*scroll) -
                             height(*this);
    if (QV_offsetY(*scroll) < threshold) return;
    const ui::Point oldOffset = ui::pointValue(change["old"]);
    const ui::Point newOffset = ui::pointValue(change["new"]);
    // Only a downward move triggers, so bouncing back up past the threshold does not.
    if (newOffset.y > oldOffset.y) beginRefreshing();
}

void QVRefreshAutoFooter::scrollViewPanStateDidChange(const Change& change) {
    QVRefreshFooter::scrollViewPanStateDidChange(change);
    auto scroll = scrollView();
    if (!scroll || state() != QVRefreshStateIdle) return;
    if (pan()->state() != ui::GestureRecognizerState::Ended) return;
    if (QV_insetT(*scroll) + QV_contentH(*scroll) <= height(*scroll)) {
        // For short content, a release at or below the resting top position loads.
        if (QV_offsetY(*scroll) >= -QV_insetT(*scroll)) beginRefreshing();
    } else if (QV_offsetY(*scroll) >= QV_contentH(*scroll) + QV_insetB(*scroll) - height(*scroll)) {
        beginRefreshing();
    }
}

void QVRefreshAutoFooter::setState(QVRefreshState state) {
    const QVRefreshState old = this->state();
    if (state == old) return;
    QVRefreshFooter::setState(state);
    if (state == QVRefreshStateRefreshing) {
        auto weak = weakSelf<QVRefreshAutoFooter>();
        // The weak capture lets a destroyed footer skip the delayed callback.
        dispatch::Queue::main()->after(0.5, [weak] {
            if (auto self = weak.lock()) self->executeRefreshingCallback();
        });
    } else if ((state == QVRefreshStateIdle || state == QVRefreshStateNoMoreData) &&
               old == QVRefreshStateRefreshing) {
        if (endRefreshingCompletionBlock) endRefreshingCompletionBlock();
    }
}

void QVRefreshAutoFooter::setHidden(bool hidden) {
    const bool wasHidden = isHidden();
    QVRefreshFooter::setHidden(hidden);
    auto scroll = scrollView();
    if (!scroll) return;
    if (!wasHidden && hidden) {
        // Hiding also resets the state to idle before the inset is taken back.
        setState(QVRefreshStateIdle);
        setQV_insetB(*scroll, QV_insetB(*scroll) - height(*this));
    } else if (wasHidden && !hidden) {
        setQV_insetB(*scroll, QV_insetB(*scroll) + height(*this));
        UIView_Extension::setY(*this, QV_contentH(*scroll));
    }
}
