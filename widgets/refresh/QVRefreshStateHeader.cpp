/*
 * The header's text. A state label shows one localized title per state. Below it, a time label
 * shows when the last refresh ended, and each state change redoes that text. Both labels are made
 * on demand. Layout gives each label half the height, or all of it to the state label when the
 * time label is hidden. lastUpdatedTimeText, when set, replaces the built-in date format.
 */
#include "widgets/refresh/QVRefreshStateHeader.h"

#include "platform/text/DateFormatter.h"
#include "platform/text/Format.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"
#include "widgets/refresh/UILabel_QVRefresh.h"

using NSBundle_QVRefresh::QV_localizedStringForKey;

std::shared_ptr<ui::Label> QVRefreshStateHeader::lastUpdatedTimeLabel() {
    if (!lastUpdatedTimeLabel_) {
        lastUpdatedTimeLabel_ = UILabel_QVRefresh::QV_label();
        addSubview(lastUpdatedTimeLabel_);
    }
    return lastUpdatedTimeLabel_;
}

std::shared_ptr<ui::Label> QVRefreshStateHeader::stateLabel() {
    if (!stateLabel_) {
        stateLabel_ = UILabel_QVRefresh::QV_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

// An empty optional is ignored. The label shows the current state's title, which is empty when
// that state has none.
void QVRefreshStateHeader::setTitle(const std::optional<std::string>& title, QVRefreshState state) {
    if (!title) return;
    stateTitles_[state] = *title;
    auto current = stateTitles_.find(this->state());
    stateLabel()->setText(current == stateTitles_.end() ? "" : current->second);
}

void QVRefreshStateHeader::prepare() {
    QVRefreshHeader::prepare();
    labelLeftInset = 25;
    setTitle(QV_localizedStringForKey("QVRefreshHeaderIdleText"), QVRefreshStateIdle);
    setTitle(QV_localizedStringForKey("QVRefreshHeaderPullingText"), QVRefreshStatePulling);
    // There is no no-more-data title, so that state shows empty text.
    setTitle(QV_localizedStringForKey("QVRefreshHeaderRefreshingText"), QVRefreshStateRefreshing);
}

void QVRefreshStateHeader::placeSubviews() {
    QVRefreshHeader::placeSubviews();
    auto state = stateLabel();
    // A hidden state label leaves both labels unplaced, including the time label.
    if (state->isHidden()) return;
    auto time = lastUpdatedTimeLabel();
    const bool placeState = state->constraints().empty();
    const ui::Rect b = bounds();
    if (time->isHidden()) {
        if (placeState) state->setFrame(b);
        return;
    }
    // With a height of 54, the state label takes y 0 to 27 and the time label 27 to 54.
    // Constrained labels are skipped.
    const double half = b.height() * 0.5;
    if (placeState) state->setFrame(ui::Rect{0, 0, b.width(), half});
    if (time->constraints().empty()) time->setFrame(ui::Rect{0, half, b.width(), b.height() - half});
}

void QVRefreshStateHeader::setState(QVRefreshState state) {
    if (state == this->state()) return;
    QVRefreshHeader::setState(state);
    auto title = stateTitles_.find(state);
    stateLabel()->setText(title == stateTitles_.end() ? "" : title->second);
    // Setting the same key again redoes the time text, which has just changed when a refresh ends.
    setLastUpdatedTimeKey(lastUpdatedTimeKey());
}

void QVRefreshStateHeader::setLastUpdatedTimeKey(const std::string& key) {
    QVRefreshHeader::setLastUpdatedTimeKey(key);
    auto label = lastUpdatedTimeLabel();
    // A hidden time label keeps its old text.
    if (label->isHidden()) return;
    label->setText(lastUpdatedText());
}

std::string QVRefreshStateHeader::lastUpdatedText() const {
    auto date = lastUpdatedTime();
    // The custom formatter gets the date even when there is none, and its text is used as it is.
    if (lastUpdatedTimeText) return lastUpdatedTimeText(date);
    const std::string prefix = QV_localizedStringForKey("QVRefreshHeaderLastTimeText");
    if (!date) return ns::format("%@%@", prefix, QV_localizedStringForKey("QVRefreshHeaderNoneLastDateText"));
    const ns::Calendar calendar = currentCalendar();
    const auto then = calendar.components(*date);
    const auto now = calendar.components(ns::Date::now());
    // Today means the same year, month and day in the current calendar. The date is then shown as
    // the prefix, the today text and the time.
    const bool today = then.year == now.year && then.month == now.month && then.day == now.day;
    ns::DateFormatter formatter;
    if (today)
        formatter.setDateFormat(" HH:mm");
    else if (then.year == now.year)
        formatter.setDateFormat("MM-dd HH:mm");
    else
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return ns::format("%@%@%@", prefix, today ? QV_localizedStringForKey("QVRefreshHeaderDateTodayText") : "",
                      formatter.stringFromDate(*date));
}
