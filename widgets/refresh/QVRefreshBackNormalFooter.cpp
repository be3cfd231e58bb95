/*
 * The back footer's arrow-and-spinner look. Layout centres both views left of the title. Each
 * state change swaps the arrow and the spinner, and turns the arrow. Here the arrow is turned by
 * ArrowTurn while idle and upright while pulled.
 */
#include "widgets/refresh/QVRefreshBackNormalFooter.h"

#include "widgets/refresh/RefreshArrowAndSpinner.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

std::shared_ptr<ui::ImageView> QVRefreshBackNormalFooter::arrowView() {
    // Created on first use, so both layout and setState may call this in any order.
    if (!arrowView_) arrowView_ = refresh_parts::makeArrowView(*this);
    return arrowView_;
}

void QVRefreshBackNormalFooter::placeSubviews() {
    RefreshSpinnerKind::placeSubviews();
    ui::Point center{bounds().width() * 0.5, bounds().height() * 0.5};
    // For example, a width of 320, a title 100 wide and the inset of 25 give a centre x of 160 -
    // 25 - 50 = 85.
    if (!stateLabel()->isHidden())
        center.x -= labelLeftInset + UILabel_QVRefresh::QV_textWith(*stateLabel()) / 2;
    auto arrow = arrowView();
    refresh_parts::place(arrow.get(), loadingView().get(), center);
    // The arrow is tinted to the title's colour on every layout.
    arrow->setTintColor(stateLabel()->textColor());
}

void QVRefreshBackNormalFooter::setState(QVRefreshState state) {
    const QVRefreshState old = this->state();
    if (state == old) return;
    RefreshSpinnerKind::setState(state);
    auto arrow = arrowView();
    auto loading = loadingView();
    const auto turned = ui::AffineTransform::rotation(refresh_parts::ArrowTurn);
    if (state == QVRefreshStateIdle) {
        // Ending a refresh puts the arrow back to the idle turn at once. The spinner then fades
        // out over 0.4 s. Only after that fade is the spinner reset and the arrow shown.
        if (old == QVRefreshStateRefreshing) {
            arrow->setTransform(turned);
            // Weak, so a footer freed during the fade is not touched by the completion.
            auto weak = weakSelf<QVRefreshBackNormalFooter>();
            ui::View::animateWithDuration(
                0.4, [&] { loading->setAlpha(0); },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    auto spinner = self->loadingView();
                    spinner->setAlpha(1);
                    spinner->stopAnimating();
                    self->arrowView()->setHidden(false);
                });
        } else {
            // From pulling back to idle, the arrow animates to the turned pose in 0.25 s.
            arrow->setHidden(false);
            loading->stopAnimating();
            ui::View::animateWithDuration(0.25, [&] { arrow->setTransform(turned); });
        }
    } else if (state == QVRefreshStatePulling) {
        arrow->setHidden(false);
        loading->stopAnimating();
        ui::View::animateWithDuration(0.25, [&] { arrow->setTransform(ui::AffineTransform::identity()); });
    } else if (state == QVRefreshStateRefreshing) {
        arrow->setHidden(true);
        loading->startAnimating();
    } else if (state == QVRefreshStateNoMoreData) {
        arrow->setHidden(true);
        loading->stopAnimating();
    }
}
