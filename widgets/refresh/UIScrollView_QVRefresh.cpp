/*
 * Attaches a refresh header, footer and reload-data block to a scroll view through associated
 * objects, and runs the block with the list's row or item count after a reload. The widgets are
 * stored as weak pointers while the scroll view's subviews own them, so a widget that has been
 * released reads back as none. Every set is wrapped in will/did change notices under the
 * property's name.
 */
#include "widgets/refresh/UIScrollView_QVRefresh.h"

#include <any>

#include "platform/runtime/Associated.h"
#include "widgets/refresh/QVRefreshFooter.h"
#include "widgets/refresh/QVRefreshHeader.h"

namespace UIScrollView_QVRefresh {
namespace {

constexpr const char* HeaderKey = "QVRefreshHeaderKey";
constexpr const char* FooterKey = "QVRefreshFooterKey";
constexpr const char* ReloadDataBlockKey = "QVRefreshReloadDataBlockKey";

template <class T>
std::shared_ptr<T> widget(const std::shared_ptr<ui::ScrollView>& self, const char* key) {
    // any_cast to a pointer gives null when nothing is stored or the stored type differs, so a
    // missing or released widget answers null.
    auto value = rt::associatedObject(self, key);
    auto* weak = std::any_cast<std::weak_ptr<T>>(&value);
    return weak ? weak->lock() : nullptr;
}

template <class T>
void setWidget(const std::shared_ptr<ui::ScrollView>& self, const std::shared_ptr<T>& next, const char* key,
               const char* announced) {
    auto current = widget<T>(self, key);
    // Setting the widget already attached does nothing, not even the change notices.
    if (current == next) return;
    if (current) current->removeFromSuperview();
    // The old widget leaves its superview first; index 0 puts the new one below the scroll view's
    // other subviews.
    if (next) self->insertSubview(next, 0);
    self->willChangeValueForKey(announced);
    // None stores an empty any rather than an expired weak pointer.
    if (next)
        rt::setAssociatedObject(self, key, std::weak_ptr<T>(next));
    else
        rt::setAssociatedObject(self, key, std::any{});
    self->didChangeValueForKey(announced);
}

}  // namespace

std::shared_ptr<QVRefreshHeader> QV_header(const std::shared_ptr<ui::ScrollView>& self) {
    return widget<QVRefreshHeader>(self, HeaderKey);
}

void setQV_header(const std::shared_ptr<ui::ScrollView>& self,
                  const std::shared_ptr<QVRefreshHeader>& header) {
    setWidget(self, header, HeaderKey, "QV_header");
}

std::shared_ptr<QVRefreshFooter> QV_footer(const std::shared_ptr<ui::ScrollView>& self) {
    return widget<QVRefreshFooter>(self, FooterKey);
}

void setQV_footer(const std::shared_ptr<ui::ScrollView>& self,
                  const std::shared_ptr<QVRefreshFooter>& footer) {
    setWidget(self, footer, FooterKey, "QV_footer");
}

ReloadDataBlock QV_reloadDataBlock(const std::shared_ptr<ui::ScrollView>& self) {
    auto value = rt::associatedObject(self, ReloadDataBlockKey);
    auto* block = std::any_cast<ReloadDataBlock>(&value);
    // Without a stored block this answers an empty function, which executeReloadDataBlock skips.
    return block ? *block : ReloadDataBlock{};
}

void setQV_reloadDataBlock(const std::shared_ptr<ui::ScrollView>& self, ReloadDataBlock block) {
    self->willChangeValueForKey("QV_reloadDataBlock");
    if (block)
        rt::setAssociatedObject(self, ReloadDataBlockKey, std::move(block));
    else
        rt::setAssociatedObject(self, ReloadDataBlockKey, std::any{});
    self->didChangeValueForKey("QV_reloadDataBlock");
}

long QV_totalDataCount(ui::ScrollView& self) {
    long total = 0;
    // A table with sections of 3 and 4 rows answers 7; scroll views that are neither kind answer
    // 0.
    if (auto* table = dynamic_cast<ui::TableView*>(&self)) {
        for (long section = 0, n = table->numberOfSections(); section < n; ++section)
            total += table->numberOfRowsInSection(section);
    } else if (auto* collection = dynamic_cast<ui::CollectionView*>(&self)) {
        for (long section = 0, n = collection->numberOfSections(); section < n; ++section)
            total += collection->numberOfItemsInSection(section);
    }
    return total;
}

void executeReloadDataBlock(const std::shared_ptr<ui::ScrollView>& self) {
    if (auto block = QV_reloadDataBlock(self)) block(QV_totalDataCount(*self));
}

}  // namespace UIScrollView_QVRefresh

void UITableView_QVRefresh::QV_reloadData(const std::shared_ptr<ui::TableView>& self) {
    // Reloading comes first, so the count handed to the block reflects the new data.
    self->reloadData();
    UIScrollView_QVRefresh::executeReloadDataBlock(self);
}

void UICollectionView_QVRefresh::QV_reloadData(const std::shared_ptr<ui::CollectionView>& self) {
    self->reloadData();
    UIScrollView_QVRefresh::executeReloadDataBlock(self);
}
