// QVRefreshFooter: the refresh widget below a scroll view's content that loads the next page, with
// the no-more-data state.
#pragma once

#include "widgets/refresh/QVRefreshComponent.h"

class QVRefreshFooter : public QVRefreshComponent {
public:
    using QVRefreshComponent::QVRefreshComponent;

    template <class T = QVRefreshFooter>
    static std::shared_ptr<T> footerWithRefreshingBlock(Block block) {
        auto footer = make<T>();
        footer->refreshingBlock = std::move(block);
        return footer;
    }
    template <class T = QVRefreshFooter>
    static std::shared_ptr<T> footerWithRefreshingTarget(std::weak_ptr<const void> target, Action action) {
        auto footer = make<T>();
        footer->setRefreshingTarget(std::move(target), std::move(action));
        return footer;
    }

    // State 5: the final text shows and nothing loads until resetNoMoreData.
    virtual void endRefreshingWithNoMoreData();
    void noticeNoMoreData() { endRefreshingWithNoMoreData(); }
    virtual void resetNoMoreData();

    // Hides the footer while the list is empty (through the scroll view's reload-data block).
    bool isAutomaticallyHidden() const { return automaticallyHidden_; }
    void setAutomaticallyHidden(bool hidden) { automaticallyHidden_ = hidden; }
    double ignoredScrollViewContentInsetBottom = 0;

    void willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) override;
    std::string className() const override { return "QVRefreshFooter"; }

protected:
    void prepare() override;

private:
    bool automaticallyHidden_ = false;
};
