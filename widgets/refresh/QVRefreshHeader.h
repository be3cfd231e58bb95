// QVRefreshHeader: the refresh widget above a scroll view's content: pulled past its height and
// released it refreshes, holding the top inset while refreshing, and records when a refresh ended.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "widgets/refresh/QVRefreshComponent.h"

class QVRefreshHeader : public QVRefreshComponent {
public:
    using QVRefreshComponent::QVRefreshComponent;

    template <class T = QVRefreshHeader>
    static std::shared_ptr<T> headerWithRefreshingBlock(Block block) {
        auto header = make<T>();
        header->refreshingBlock = std::move(block);
        return header;
    }
    template <class T = QVRefreshHeader>
    static std::shared_ptr<T> headerWithRefreshingTarget(std::weak_ptr<const void> target, Action action) {
        auto header = make<T>();
        header->setRefreshingTarget(std::move(target), std::move(action));
        return header;
    }

    const std::string& lastUpdatedTimeKey() const { return lastUpdatedTimeKey_; }
    virtual void setLastUpdatedTimeKey(const std::string& key) { lastUpdatedTimeKey_ = key; }
    // The time of the last finished refresh, from the standard preferences.
    std::optional<ns::Date> lastUpdatedTime() const;
    double ignoredScrollViewContentInsetTop = 0;
    double insetTDelta() const { return insetTDelta_; }

    void setState(QVRefreshState state) override;
    // Queues the return to idle on the main queue (so it may be called from any queue).
    void endRefreshing() override;
    std::string className() const override { return "QVRefreshHeader"; }

protected:
    void prepare() override;
    void placeSubviews() override;
    void scrollViewContentOffsetDidChange(const Change& change) override;

private:
    std::string lastUpdatedTimeKey_;
    double insetTDelta_ = 0;
};

inline constexpr const char* QVRefreshHeaderLastUpdatedTimeKey = "QVRefreshHeaderLastUpdatedTimeKey";
