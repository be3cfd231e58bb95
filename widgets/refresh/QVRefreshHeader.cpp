/*
 * The header above the content. Each content-offset change either holds the top inset while
 * refreshing, or works out the pull percent and moves between idle and pulling. A release while
 * pulling calls beginRefreshing. Entering refreshing animates the inset open and then runs the
 * callbacks. Leaving refreshing stores the time, gives back the inset and fades.
 */
#include "widgets/refresh/QVRefreshHeader.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/storage/UserDefaults.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/refresh/UIScrollView_QVExtension.h"

using namespace UIScrollView_QVExtension;

void QVRefreshHeader::prepare() {
    QVRefreshComponent::prepare();
    setLastUpdatedTimeKey(QVRefreshHeaderLastUpdatedTimeKey);
    // The 54-point height is also the pull distance that counts as a full pull.
    UIView_Extension::setHeight(*this, 54);
}

void QVRefreshHeader::placeSubviews() {
    QVRefreshComponent::placeSubviews();
    // The header sits just above the content. A height of 54 with no ignored inset gives y = -54.
    UIView_Extension::setY(*this, -UIView_Extension::height(*this) - ignoredScrollViewContentInsetTop);
}

std::optional<ns::Date> QVRefreshHeader::lastUpdatedTime() const {
    return ns::UserDefaults::standardUserDefaults().dateForKey(lastUpdatedTimeKey_);
}

void QVRefreshHeader::scrollViewContentOffsetDidChange(const Change& change) {
    QVRefreshComponent::scrollViewContentOffsetDidChange(change);
    auto scroll = scrollView();
    if (!scroll) return;
    const double height = UIView_Extension::height(*this);
    if (state() == QVRefreshStateRefreshing) {
        // Without a window, the inset is left alone while refreshing.
        if (!window()) return;
        const double top = scrollViewOriginalInset().top;
        double inset = std::max(-QV_offsetY(*scroll), top);
        // The inset is clamped between the original top and the top plus the height. With top 0
        // and height 54, an offset of -30 gives an inset of 30 and a delta of -30, and an offset
        // of -100 gives 54 and -54.
        inset = std::min(inset, height + top);
        setQV_insetT(*scroll, inset);
        insetTDelta_ = top - inset;
        return;
    }
    // The original inset is resampled on each change outside refreshing, so insets the app changes
    // later are honoured.
    setScrollViewOriginalInset(scroll->contentInset());
    const double offsetY = QV_offsetY(*scroll);
    const double happenOffsetY = -scrollViewOriginalInset().top;
    // The content is scrolled past its top inset, so there is no pull.
    if (offsetY > happenOffsetY) return;
    const double pullingOffsetY = happenOffsetY - height;
    // With top 0 and height 54, an offset of -27 gives a percent of 0.5, and pulling starts below
    // -54.
    const double percent = (happenOffsetY - offsetY) / height;
    if (scroll->isDragging()) {
        setPullingPercent(percent);
        if (state() == QVRefreshStateIdle && offsetY < pullingOffsetY)
            setState(QVRefreshStatePulling);
        else if (state() == QVRefreshStatePulling && offsetY >= pullingOffsetY)
            setState(QVRefreshStateIdle);
    } else if (state() == QVRefreshStatePulling) {
        // Let go past the threshold, the header starts refreshing through the base, which calls
        // setState virtually.
        beginRefreshing();
    } else if (percent < 1) {
        // While bouncing back after release, only partial pulls update the percent.
        setPullingPercent(percent);
    }
}

void QVRefreshHeader::setState(QVRefreshState state) {
    const QVRefreshState old = this->state();
    if (state == old) return;
    QVRefreshComponent::setState(state);
    auto weak = weakSelf<QVRefreshHeader>();
    if (state == QVRefreshStateRefreshing) {
        // Queued, so the inset change follows the relayout. The callbacks run only after the inset
        // animation completes.
        dispatch::Queue::main()->async([weak] {
            auto self = weak.lock();
            auto scroll = self ? self->scrollView() : nullptr;
            if (!scroll) return;
            ui::View::animateWithDuration(
                0.25,
                [&] {
                    const double top = self->scrollViewOriginalInset().top + UIView_Extension::height(*self);
                    setQV_insetT(*scroll, top);
                    scroll->setContentOffset(ui::Point{0, -top}, false);
                },
                [weak](bool) {
                    if (auto self = weak.lock()) self->executeRefreshingCallback();
                });
        });
    } else if (state == QVRefreshStateIdle && old == QVRefreshStateRefreshing) {
        // Only the end of a refresh records the time. A return to idle from pulling does not.
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.setObject(ns::Date::now(), lastUpdatedTimeKey_);
        defaults.synchronize();
        auto scroll = scrollView();
        ui::View::animateWithDuration(
            0.4,
            [&] {
                // The stored delta is added back. An inset held at 54 with a delta of -54 returns
                // to 0.
                if (scroll) setQV_insetT(*scroll, QV_insetT(*scroll) + insetTDelta_);
                if (isAutomaticallyChangeAlpha()) setAlpha(0);
            },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                // The percent returns to 0 before the end completion block runs.
                self->setPullingPercent(0);
                if (self->endRefreshingCompletionBlock) self->endRefreshingCompletionBlock();
            });
    }
}

void QVRefreshHeader::endRefreshing() {
    auto weak = weakSelf<QVRefreshHeader>();
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->setState(QVRefreshStateIdle);
    });
}
