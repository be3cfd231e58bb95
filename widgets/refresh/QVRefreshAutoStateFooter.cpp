/*
 * Adds a lazily created label to the automatic footer, with a title stored per state. The text
 * shown is worked out again on each `setTitle` and `setState`. `prepare` loads three localized
 * titles and attaches a tap recognizer that begins refreshing while idle.
 */
#include "widgets/refresh/QVRefreshAutoStateFooter.h"

#include "platform/ui/GestureRecognizer.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

using NSBundle_QVRefresh::QV_localizedStringForKey;

std::shared_ptr<ui::Label> QVRefreshAutoStateFooter::stateLabel() {
    // Made on first use and added as a subview once, so every caller shares one label.
    if (!stateLabel_) {
        stateLabel_ = UILabel_QVRefresh::QV_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

void QVRefreshAutoStateFooter::setTitle(const std::optional<std::string>& title, QVRefreshState state) {
    if (!title) return;
    stateTitles_[state] = *title;
    stateLabel()->setText(titleToShow());
}

std::string QVRefreshAutoStateFooter::titleToShow() const {
    // States with no stored title also show an empty text.
    if (refreshingTitleHidden && state() == QVRefreshStateRefreshing) return "";
    auto title = stateTitles_.find(state());
    return title == stateTitles_.end() ? "" : title->second;
}

void QVRefreshAutoStateFooter::prepare() {
    QVRefreshAutoFooter::prepare();
    // The 25-point gap between the title and the indicators that subclasses place.
    labelLeftInset = 25;
    setTitle(QV_localizedStringForKey("QVRefreshAutoFooterIdleText"), QVRefreshStateIdle);
    setTitle(QV_localizedStringForKey("QVRefreshAutoFooterRefreshingText"), QVRefreshStateRefreshing);
    setTitle(QV_localizedStringForKey("QVRefreshAutoFooterNoMoreDataText"), QVRefreshStateNoMoreData);
    auto label = stateLabel();
    // Needed so the tap recognizer on the label receives touches.
    label->userInteractionEnabled = true;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    auto weak = weakSelf<QVRefreshAutoStateFooter>();
    // The weak capture avoids the footer being kept alive through its own label's recognizer.
    tap->addTarget([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->stateLabelClick();
    });
    label->addGestureRecognizer(tap);
}

void QVRefreshAutoStateFooter::stateLabelClick() {
    if (state() == QVRefreshStateIdle) beginRefreshing();
}

void QVRefreshAutoStateFooter::placeSubviews() {
    QVRefreshAutoFooter::placeSubviews();
    // Constraints, when present, decide the label's frame instead.
    if (stateLabel()->constraints().empty()) stateLabel()->setFrame(bounds());
}

void QVRefreshAutoStateFooter::setState(QVRefreshState state) {
    if (state == this->state()) return;
    QVRefreshAutoFooter::setState(state);
    // Updated after the base call, so `titleToShow` reads the new state.
    stateLabel()->setText(titleToShow());
}
