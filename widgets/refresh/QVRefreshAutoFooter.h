// QVRefreshAutoFooter: a footer that loads by itself when the end of the content comes into view,
// keeping a strip of bottom inset for itself while shown.
#pragma once

#include "widgets/refresh/QVRefreshFooter.h"

class QVRefreshAutoFooter : public QVRefreshFooter {
public:
    using QVRefreshFooter::QVRefreshFooter;

    bool isAutomaticallyRefresh() const { return automaticallyRefresh_; }
    void setAutomaticallyRefresh(bool on) { automaticallyRefresh_ = on; }
    // The share of the footer's height that must be in view to load (1.0: all of it).
    double triggerAutomaticallyRefreshPercent = 1.0;
    double appearencePercentTriggerAutoRefresh() const { return triggerAutomaticallyRefreshPercent; }
    void setAppearencePercentTriggerAutoRefresh(double percent) {
        triggerAutomaticallyRefreshPercent = percent;
    }

    void setHidden(bool hidden) override;
    void setState(QVRefreshState state) override;
    void willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) override;
    std::string className() const override { return "QVRefreshAutoFooter"; }

protected:
    void prepare() override;
    void scrollViewContentSizeDidChange(const Change& change) override;
    void scrollViewContentOffsetDidChange(const Change& change) override;
    void scrollViewPanStateDidChange(const Change& change) override;

private:
    bool automaticallyRefresh_ = true;
};
