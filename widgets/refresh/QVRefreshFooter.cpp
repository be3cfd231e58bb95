/*
 * The base of footers. It is 44 high and not auto-hidden by default. Inside a table or collection
 * view it registers a reload-data block that hides the footer when the data count is zero and
 * auto-hide is on. Ending with no more data and resetting are plain state changes.
 */
#include "widgets/refresh/QVRefreshFooter.h"

#include "widgets/geometry/UIView_Extension.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

void QVRefreshFooter::prepare() {
    QVRefreshComponent::prepare();
    UIView_Extension::setHeight(*this, 44);
    setAutomaticallyHidden(false);
}

void QVRefreshFooter::willMoveToSuperview(const std::shared_ptr<ui::View>& newSuperview) {
    QVRefreshComponent::willMoveToSuperview(newSuperview);
    auto scroll = scrollView();
    if (!newSuperview || !scroll) return;
    // Other scroll views get no reload-data block, so auto-hide has no effect there.
    if (!dynamic_cast<ui::TableView*>(scroll.get()) && !dynamic_cast<ui::CollectionView*>(scroll.get()))
        return;
    auto weak = weakSelf<QVRefreshFooter>();
    UIScrollView_QVRefresh::setQV_reloadDataBlock(scroll, [weak](long totalDataCount) {
        auto self = weak.lock();
        // The block checks the flag each time, so turning auto-hide on later still works. For
        // example, 0 rows hides the footer and 3 rows shows it.
        if (self && self->isAutomaticallyHidden()) self->setHidden(totalDataCount == 0);
    });
}

void QVRefreshFooter::endRefreshingWithNoMoreData() {
    setState(QVRefreshStateNoMoreData);
}

void QVRefreshFooter::resetNoMoreData() {
    setState(QVRefreshStateIdle);
}
