/*
 * Adds an image-sequence view to the automatic state footer. The view is placed beside the title,
 * shown with its frames while refreshing, and stopped and hidden when idle or out of data.
 */
#include "widgets/refresh/QVRefreshAutoGifFooter.h"

#include "widgets/refresh/UILabel_QVRefresh.h"

void QVRefreshAutoGifFooter::placeSubviews() {
    RefreshGifKind::placeSubviews();
    refresh_parts::placeGifView(*gifView(), bounds(), !refreshingTitleHidden,
                                UILabel_QVRefresh::QV_textWith(*stateLabel()), labelLeftInset);
}

void QVRefreshAutoGifFooter::setState(QVRefreshState state) {
    // An unchanged state returns before the base class or the image view is touched.
    if (state == this->state()) return;
    RefreshGifKind::setState(state);
    auto view = gifView();
    if (state == QVRefreshStateRefreshing) {
        // When `framesFor` gives nothing for refreshing, the view keeps its hidden state.
        if (!frames_.framesFor(state)) return;
        view->setHidden(false);
        frames_.show(*view, state);
    } else if (state == QVRefreshStateIdle || state == QVRefreshStateNoMoreData) {
        view->stopAnimating();
        view->setHidden(true);
    }
}
