/*
 * Places a footer below the content, or below the visible area when the content is shorter. Offset
 * changes turn distance past `happenOffsetY` into a pull percentage. While dragging, one footer
 * height past that point switches between idle and pulling, and a release while pulling begins
 * refreshing. Entering refreshing animates a larger bottom inset and scrolls the footer into view
 * before the callback; leaving refreshing takes back exactly that added inset.
 */
#include "widgets/refresh/QVRefreshBackFooter.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/refresh/UIScrollView_QVExtension.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVExtension;
using UIView_Extension::height;

void QVRefreshBackFooter::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
    QVRefreshFooter::willMoveToSuperview(newSuperview);
    // Runs the size handler once so the footer is placed at once.
    if (newSuperview) scrollViewContentSizeDidChange({});
}

double QVRefreshBackFooter::heightForContentBreakView() const {
    auto scroll = scrollView();
    if (!scroll) return 0;
    const ui::EdgeInsets inset = scrollViewOriginalInset();
    // Example: content 1000, scroll height 600, insets top 64 and bottom 0 give 1000−536 = 464; a
    // 300-point content gives −236.
    return QV_contentH(*scroll) - (height(*scroll) - inset.bottom - inset.top);
}

double QVRefreshBackFooter::happenOffsetY() const {
    const double breakHeight = heightForContentBreakView();
    const double top = scrollViewOriginalInset().top;
    // With the example above this is 400, where the content's end meets the visible bottom; short
    // content gives −64, the resting offset.
    return breakHeight > 0 ? breakHeight - top : -top;
}

void QVRefreshBackFooter::scrollViewContentSizeDidChange(const Change& change) {
    QVRefreshFooter::scrollViewContentSizeDidChange(change);
    auto scroll = scrollView();
    if (!scroll) return;
    const ui::EdgeInsets inset = scrollViewOriginalInset();
    // Example: content 300 against a visible height of 536 places the footer at 536 plus any
    // ignored inset.
    UIView_Extension::setY(
        *this, std::max(QV_contentH(*scroll) + ignoredScrollViewContentInsetBottom,
                        height(*scroll) - inset.top - inset.bottom + ignoredScrollViewContentInsetBottom));
}

void QVRefreshBackFooter::scrollViewContentOffsetDidChange(const Change& change) {
    QVRefreshFooter::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    if (!scroll || state() == QVRefreshStateRefreshing) return;
    // Captured only outside refreshing, so the stored inset never includes `lastBottomDelta_`.
    setScrollViewOriginalInset(scroll->contentInset());
    const double offsetY = QV_offsetY(*scroll);
    const double happen = happenOffsetY();
    if (offsetY <= happen) return;
    // Example: offset 422, happen 400, footer 44 gives 0.5.
    const double percent = (offsetY - happen) / height(*this);
    if (state() == QVRefreshStateNoMoreData) {
        setPullingPercent(percent);
        return;
    }
    if (scroll->isDragging()) {
        setPullingPercent(percent);
        // 444 in the example, one full footer height past the happen point.
        const double normalToPulling = happen + height(*this);
        if (state() == QVRefreshStateIdle && offsetY > normalToPulling)
            setState(QVRefreshStatePulling);
        else if (state() == QVRefreshStatePulling && offsetY <= normalToPulling)
            setState(QVRefreshStateIdle);
    } else if (state() == QVRefreshStatePulling) {
        beginRefreshing();
    } else if (percent < 1) {
        setPullingPercent(percent);
    }
}

void QVRefreshBackFooter::setState(QVRefreshState state) {
    const QVRefreshState old = this->state();
    if (state == old) return;
    QVRefreshFooter::setState(state);
    auto scroll = scrollView();
    auto weak = weakSelf<QVRefreshBackFooter>();
    if ((state == QVRefreshStateIdle || state == QVRefreshStateNoMoreData) &&
        old == QVRefreshStateRefreshing) {
        ui::View::animateWithDuration(
            0.4,
            [&] {
                // Removes exactly what entering refreshing added, leaving other inset changes
                // intact.
                if (scroll) setQV_insetB(*scroll, QV_insetB(*scroll) - lastBottomDelta_);
                if (isAutomaticallyChangeAlpha()) setAlpha(0);
            },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                self->setPullingPercent(0);
                if (self->endRefreshingCompletionBlock) self->endRefreshingCompletionBlock();
            });
        // New rows arrived below: show them where the footer was.
        if (scroll && heightForContentBreakView() > 0 &&
            UIScrollView_QVRefresh::QV_totalDataCount(*scroll) != lastRefreshCount_)
            setQV_offsetY(*scroll, QV_offsetY(*scroll));
    } else if (state == QVRefreshStateRefreshing && scroll) {
        // The count is taken here to compare against when refreshing ends.
        lastRefreshCount_ = UIScrollView_QVRefresh::QV_totalDataCount(*scroll);
        ui::View::animateWithDuration(
            0.25,
            [&] {
                double bottom = height(*this) + scrollViewOriginalInset().bottom;
                const double breakHeight = heightForContentBreakView();
                // For short content the shortfall is added, e.g. 44 + 0 + 236 = 280, so the footer
                // still appears right below the visible area.
                if (breakHeight < 0) bottom -= breakHeight;
                lastBottomDelta_ = bottom - QV_insetB(*scroll);
                setQV_insetB(*scroll, bottom);
                // 400 + 44 = 444 in the long example, scrolling until the whole footer shows.
                setQV_offsetY(*scroll, happenOffsetY() + height(*this));
            },
            [weak](bool) {
                if (auto self = weak.lock()) self->executeRefreshingCallback();
            });
    }
}

void QVRefreshBackFooter::endRefreshing() {
    auto weak = weakSelf<QVRefreshBackFooter>();
    // Queued so the state change runs later on the main queue; the weak capture skips it if the
    // footer is gone.
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->setState(QVRefreshStateIdle);
    });
}

void QVRefreshBackFooter::endRefreshingWithNoMoreData() {
    auto weak = weakSelf<QVRefreshBackFooter>();
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->setState(QVRefreshStateNoMoreData);
    });
}
