/*
 * Drives the back footer's image frames from its state. While idle, each pulling percent picks a
 * frame. Pulling or refreshing plays that state's frames when some are set. No-more-data hides the
 * image view, and idle shows it again. Layout puts the image view beside the state label's text.
 */
#include "widgets/refresh/QVRefreshBackGifFooter.h"

#include "widgets/refresh/UILabel_QVRefresh.h"

void QVRefreshBackGifFooter::setPullingPercent(double percent) {
    RefreshGifKind::setPullingPercent(percent);
    // The inherited call runs first. Only idle follows the pull; in other states the image keeps
    // playing its state's frames.
    if (state() == QVRefreshStateIdle) frames_.showPull(*gifView(), percent);
}

void QVRefreshBackGifFooter::placeSubviews() {
    RefreshGifKind::placeSubviews();
    refresh_parts::placeGifView(*gifView(), bounds(), !stateLabel()->isHidden(),
                                UILabel_QVRefresh::QV_textWith(*stateLabel()), labelLeftInset);
}

void QVRefreshBackGifFooter::setState(QVRefreshState state) {
    if (state == this->state()) return;
    RefreshGifKind::setState(state);
    auto view = gifView();
    if (state == QVRefreshStatePulling || state == QVRefreshStateRefreshing) {
        // With no frames set for this state, the view keeps its old visibility and image.
        if (!frames_.framesFor(state)) return;
        view->setHidden(false);
        frames_.show(*view, state);
    } else if (state == QVRefreshStateNoMoreData) {
        view->setHidden(true);
    } else if (state == QVRefreshStateIdle) {
        view->setHidden(false);
    }
}
