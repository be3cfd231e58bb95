/*
 * The header's arrow-and-spinner look. Both views are centred left of the wider text label. Each
 * state change swaps them: the arrow points upright while idle and turns by ArrowTurn while
 * pulled, and the spinner shows only while refreshing.
 */
#include "widgets/refresh/QVRefreshNormalHeader.h"

#include <algorithm>

#include "widgets/refresh/RefreshArrowAndSpinner.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

using UILabel_QVRefresh::QV_textWith;

std::shared_ptr<ui::ImageView> QVRefreshNormalHeader::arrowView() {
    if (!arrowView_) arrowView_ = refresh_parts::makeArrowView(*this);
    return arrowView_;
}

void QVRefreshNormalHeader::placeSubviews() {
    RefreshSpinnerKind::placeSubviews();
    ui::Point center{bounds().width() * 0.5, bounds().height() * 0.5};
    // With the state label hidden, both views stay centred. For example, a width of 320 with text
    // widths of 120 and 150 and an inset of 25 gives x = 160 - 75 - 25 = 60.
    if (!stateLabel()->isHidden()) {
        auto time = lastUpdatedTimeLabel();
        const double textWidth =
            std::max(QV_textWith(*stateLabel()), time->isHidden() ? 0.0 : QV_textWith(*time));
        center.x -= textWidth / 2 + labelLeftInset;
    }
    auto arrow = arrowView();
    refresh_parts::place(arrow.get(), loadingView().get(), center);
    arrow->setTintColor(stateLabel()->textColor());
}

void QVRefreshNormalHeader::setState(QVRefreshState state) {
    const QVRefreshState old = this->state();
    if (state == old) return;
    RefreshSpinnerKind::setState(state);
    auto arrow = arrowView();
    auto loading = loadingView();
    if (state == QVRefreshStateIdle) {
        if (old == QVRefreshStateRefreshing) {
            // The arrow resets without animation. It stays hidden until the spinner's 0.4 s fade
            // ends.
            arrow->setTransform(ui::AffineTransform::identity());
            auto weak = weakSelf<QVRefreshNormalHeader>();
            ui::View::animateWithDuration(
                0.4, [&] { loading->setAlpha(0); },
                [weak](bool) {
                    auto self = weak.lock();
                    // If a new refresh began during the fade, the completion leaves the spinner
                    // running.
                    if (!self || self->state() != QVRefreshStateIdle) return;
                    auto spinner = self->loadingView();
                    spinner->setAlpha(1);
                    spinner->stopAnimating();
                    self->arrowView()->setHidden(false);
                });
        } else {
            loading->stopAnimating();
            arrow->setHidden(false);
            ui::View::animateWithDuration(0.25,
                                          [&] { arrow->setTransform(ui::AffineTransform::identity()); });
        }
    } else if (state == QVRefreshStatePulling) {
        loading->stopAnimating();
        arrow->setHidden(false);
        ui::View::animateWithDuration(
            0.25, [&] { arrow->setTransform(ui::AffineTransform::rotation(refresh_parts::ArrowTurn)); });
    } else if (state == QVRefreshStateRefreshing) {
        // The spinner's alpha is restored here, since an end fade may have left it at 0.
        loading->setAlpha(1);
        loading->startAnimating();
        arrow->setHidden(true);
    }
}
