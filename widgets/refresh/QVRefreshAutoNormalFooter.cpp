/*
 * Places a spinner beside the automatic footer's title and runs it only while refreshing.
 */
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"

#include "widgets/refresh/RefreshArrowAndSpinner.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

void QVRefreshAutoNormalFooter::placeSubviews() {
    RefreshSpinnerKind::placeSubviews();
    // Example: width 320, title width 100, inset 25 gives x = 160−50−25 = 85, left of the centred
    // title; with the title hidden the spinner stays centred.
    ui::Point center{bounds().width() * 0.5, bounds().height() * 0.5};
    if (!refreshingTitleHidden)
        center.x -= UILabel_QVRefresh::QV_textWith(*stateLabel()) / 2 + labelLeftInset;
    refresh_parts::place(nullptr, loadingView().get(), center);
}

// An unchanged state returns early, so the spinner is not restarted.
void QVRefreshAutoNormalFooter::setState(QVRefreshState state) {
    if (state == this->state()) return;
    RefreshSpinnerKind::setState(state);
    if (state == QVRefreshStateIdle || state == QVRefreshStateNoMoreData)
        loadingView()->stopAnimating();
    else if (state == QVRefreshStateRefreshing)
        loadingView()->startAnimating();
}
