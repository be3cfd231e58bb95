// QVRefreshStateHeader: a refresh header showing a title per state and the time of the last refresh.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/text/Calendar.h"
#include "platform/ui/Label.h"
#include "widgets/refresh/QVRefreshHeader.h"

class QVRefreshStateHeader : public QVRefreshHeader {
public:
    using LastUpdatedTimeText = std::function<std::string(std::optional<ns::Date> lastUpdatedTime)>;
    using QVRefreshHeader::QVRefreshHeader;

    std::shared_ptr<ui::Label> lastUpdatedTimeLabel();
    std::shared_ptr<ui::Label> stateLabel();
    // Replaces the built-in last-updated text when set.
    LastUpdatedTimeText lastUpdatedTimeText;
    double labelLeftInset = 0;
    std::map<QVRefreshState, std::string>& stateTitles() { return stateTitles_; }

    // Stores the title (none is ignored) and shows the current state's title at once.
    void setTitle(const std::optional<std::string>& title, QVRefreshState state);
    // The Gregorian calendar in the user's zone.
    static ns::Calendar currentCalendar() { return ns::Calendar::gregorian(); }
    // Stores the key and shows the time kept under it.
    void setLastUpdatedTimeKey(const std::string& key) override;
    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshStateHeader"; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    std::string lastUpdatedText() const;

    std::shared_ptr<ui::Label> lastUpdatedTimeLabel_, stateLabel_;
    std::map<QVRefreshState, std::string> stateTitles_;
};
