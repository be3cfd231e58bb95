#include "widgets/refresh/QVRefreshAutoNormalFooter.h"

#include "widgets/refresh/RefreshArrowAndSpinner.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

std::shared_ptr<ui::ActivityIndicatorView> QVRefreshAutoNormalFooter::loadingView() {
    auto loading = loadingView_.lock();
    if (!loading) {
        loading = refresh_parts::makeLoadingView(*this, activityIndicatorViewStyle_);
        loadingView_ = loading;
    }
    return loading;
}

void QVRefreshAutoNormalFooter::setActivityIndicatorViewStyle(std::int64_t style) {
    activityIndicatorViewStyle_ = style;
    loadingView_.reset();
    setNeedsLayout();
}

void QVRefreshAutoNormalFooter::prepare() {
    QVRefreshAutoStateFooter::prepare();
    setActivityIndicatorViewStyle(static_cast<std::int64_t>(ui::ActivityIndicatorViewStyle::Gray));
}

void QVRefreshAutoNormalFooter::placeSubviews() {
    QVRefreshAutoStateFooter::placeSubviews();
    ui::Point center{bounds().width() * 0.5, bounds().height() * 0.5};
    if (!refreshingTitleHidden)
        center.x -= UILabel_QVRefresh::QV_textWith(*stateLabel()) / 2 + labelLeftInset;
    refresh_parts::place(nullptr, loadingView().get(), center);
}

void QVRefreshAutoNormalFooter::setState(QVRefreshState state) {
    if (state == this->state()) return;
    QVRefreshAutoStateFooter::setState(state);
    if (state == QVRefreshStateIdle || state == QVRefreshStateNoMoreData)
        loadingView()->stopAnimating();
    else if (state == QVRefreshStateRefreshing)
        loadingView()->startAnimating();
}
