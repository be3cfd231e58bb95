/*
 * Drives the header's image frames. While idle, the pull percent picks a frame. Pulling and
 * refreshing play their state's frames, and a return to idle stops the animation. Layout puts the
 * image view left of the wider of the two text labels.
 */
#include "widgets/refresh/QVRefreshGifHeader.h"

#include <algorithm>

#include "widgets/refresh/UILabel_QVRefresh.h"

void QVRefreshGifHeader::setPullingPercent(double percent) {
    RefreshGifKind::setPullingPercent(percent);
    if (state() == QVRefreshStateIdle) frames_.showPull(*gifView(), percent);
}

void QVRefreshGifHeader::placeSubviews() {
    RefreshGifKind::placeSubviews();
    auto state = stateLabel();
    auto time = lastUpdatedTimeLabel();
    // The time label's width counts only while it is shown, but the state label's width always
    // counts. For example, widths of 80 and 140 with both shown give 140.
    const bool textShown = !state->isHidden() || !time->isHidden();
    const double textWidth = std::max(UILabel_QVRefresh::QV_textWith(*state),
                                      time->isHidden() ? 0.0 : UILabel_QVRefresh::QV_textWith(*time));
    refresh_parts::placeGifView(*gifView(), bounds(), textShown, textWidth, labelLeftInset);
}

void QVRefreshGifHeader::setState(QVRefreshState state) {
    if (state == this->state()) return;
    RefreshGifKind::setState(state);
    if (state == QVRefreshStatePulling || state == QVRefreshStateRefreshing)
        frames_.show(*gifView(), state);
    else if (state == QVRefreshStateIdle)
        gifView()->stopAnimating();
}
