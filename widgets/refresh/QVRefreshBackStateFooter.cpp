/*
 * A back footer with one title per state, shown in a label that is made on demand. Titles are kept
 * in a map keyed by state. Both setTitle and setState write the current state's title to the
 * label, and a state with no title shows empty text. prepare fills the four titles from localized
 * strings.
 */
#include "widgets/refresh/QVRefreshBackStateFooter.h"

#include "widgets/refresh/NSBundle_QVRefresh.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

using NSBundle_QVRefresh::QV_localizedStringForKey;

// Lazily made and added as a subview once, so each later call returns the same label.
std::shared_ptr<ui::Label> QVRefreshBackStateFooter::stateLabel() {
    if (!stateLabel_) {
        stateLabel_ = UILabel_QVRefresh::QV_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

void QVRefreshBackStateFooter::setTitle(const std::optional<std::string>& title, QVRefreshState state) {
    // An empty optional leaves both the map and the label untouched. An existing title for that
    // state is overwritten.
    if (!title) return;
    stateTitles_[state] = *title;
    // The label shows the current state's title, not the one just set, unless the two states
    // match.
    stateLabel()->setText(titleForState(this->state()).value_or(""));
}

std::optional<std::string> QVRefreshBackStateFooter::titleForState(QVRefreshState state) const {
    auto title = stateTitles_.find(state);
    if (title == stateTitles_.end()) return std::nullopt;
    return title->second;
}

void QVRefreshBackStateFooter::prepare() {
    QVRefreshBackFooter::prepare();
    // This 25 is the gap that the arrow and image subclasses keep left of the title.
    labelLeftInset = 25;
    setTitle(QV_localizedStringForKey("QVRefreshBackFooterIdleText"), QVRefreshStateIdle);
    setTitle(QV_localizedStringForKey("QVRefreshBackFooterPullingText"), QVRefreshStatePulling);
    setTitle(QV_localizedStringForKey("QVRefreshBackFooterRefreshingText"), QVRefreshStateRefreshing);
    setTitle(QV_localizedStringForKey("QVRefreshBackFooterNoMoreDataText"), QVRefreshStateNoMoreData);
}

void QVRefreshBackStateFooter::placeSubviews() {
    QVRefreshBackFooter::placeSubviews();
    // A label with constraints is left to them. Otherwise it fills the footer.
    if (stateLabel()->constraints().empty()) stateLabel()->setFrame(bounds());
}

void QVRefreshBackStateFooter::setState(QVRefreshState state) {
    // Repeated states return before the base's state handling and the relayout it queues.
    if (state == this->state()) return;
    QVRefreshBackFooter::setState(state);
    stateLabel()->setText(titleForState(state).value_or(""));
}
