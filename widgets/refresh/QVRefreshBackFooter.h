// QVRefreshBackFooter: a footer that works like a header turned upside down: pulled up past the end
// of the content and released it loads, holding a bottom inset only while loading.
#pragma once

#include <cstdint>

#include "widgets/refresh/QVRefreshFooter.h"

class QVRefreshBackFooter : public QVRefreshFooter {
public:
    using QVRefreshFooter::QVRefreshFooter;

    std::int64_t lastRefreshCount() const { return lastRefreshCount_; }
    double lastBottomDelta() const { return lastBottomDelta_; }

    // Both are queued on the main queue.
    void endRefreshing() override;
    void endRefreshingWithNoMoreData() override;

    void setState(QVRefreshState state) override;
    void willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) override;
    std::string className() const override { return "QVRefreshBackFooter"; }

protected:
    void scrollViewContentOffsetDidChange(const Change& change) override;
    void scrollViewContentSizeDidChange(const Change& change) override;

private:
    // How far the content reaches past the visible area (negative when it is shorter).
    double heightForContentBreakView() const;
    // The offset at which the footer starts to show.
    double happenOffsetY() const;

    std::int64_t lastRefreshCount_ = 0;
    double lastBottomDelta_ = 0;
};
