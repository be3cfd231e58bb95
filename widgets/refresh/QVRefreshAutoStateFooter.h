// QVRefreshAutoStateFooter: an automatic footer with a title per state; a tap on the title loads.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "widgets/refresh/QVRefreshAutoFooter.h"

class QVRefreshAutoStateFooter : public QVRefreshAutoFooter {
public:
    using QVRefreshAutoFooter::QVRefreshAutoFooter;

    std::shared_ptr<ui::Label> stateLabel();
    double labelLeftInset = 0;
    // When set, the refreshing state shows no text (and a spinner sits in the middle).
    bool refreshingTitleHidden = false;
    std::map<QVRefreshState, std::string>& stateTitles() { return stateTitles_; }

    // Stores the title (none is ignored) and shows the current state's title at once.
    void setTitle(const std::optional<std::string>& title, QVRefreshState state);
    // A tap on the title: loads when idle.
    void stateLabelClick();

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshAutoStateFooter"; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    std::string titleToShow() const;

    std::shared_ptr<ui::Label> stateLabel_;
    std::map<QVRefreshState, std::string> stateTitles_;
};
