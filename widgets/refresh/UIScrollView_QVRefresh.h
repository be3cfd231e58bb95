// UIScrollView(QVRefresh): the refresh header and footer attached to a scroll view, the list's row
// count and the reload-data block; UITableView/UICollectionView(QVRefresh): reloading with that block.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

class QVRefreshHeader;
class QVRefreshFooter;

namespace UIScrollView_QVRefresh {

using ReloadDataBlock = std::function<void(long totalDataCount)>;

// The widgets are kept by the scroll view as subviews; the associations do not retain them.
std::shared_ptr<QVRefreshHeader> QV_header(const std::shared_ptr<ui::ScrollView>& self);
// A different header replaces the current one (inserted below every other subview); none removes it.
void setQV_header(const std::shared_ptr<ui::ScrollView>& self,
                  const std::shared_ptr<QVRefreshHeader>& header);
std::shared_ptr<QVRefreshFooter> QV_footer(const std::shared_ptr<ui::ScrollView>& self);
void setQV_footer(const std::shared_ptr<ui::ScrollView>& self,
                  const std::shared_ptr<QVRefreshFooter>& footer);
inline std::shared_ptr<QVRefreshHeader> header(const std::shared_ptr<ui::ScrollView>& self) {
    return QV_header(self);
}
inline void setHeader(const std::shared_ptr<ui::ScrollView>& self,
                      const std::shared_ptr<QVRefreshHeader>& h) {
    setQV_header(self, h);
}
inline std::shared_ptr<QVRefreshFooter> footer(const std::shared_ptr<ui::ScrollView>& self) {
    return QV_footer(self);
}
inline void setFooter(const std::shared_ptr<ui::ScrollView>& self,
                      const std::shared_ptr<QVRefreshFooter>& f) {
    setQV_footer(self, f);
}

ReloadDataBlock QV_reloadDataBlock(const std::shared_ptr<ui::ScrollView>& self);
void setQV_reloadDataBlock(const std::shared_ptr<ui::ScrollView>& self, ReloadDataBlock block);

// Rows of all sections of a table, items of all sections of a collection view, else 0.
long QV_totalDataCount(ui::ScrollView& self);
// Calls the reload-data block, when there is one, with the total data count.
void executeReloadDataBlock(const std::shared_ptr<ui::ScrollView>& self);

}  // namespace UIScrollView_QVRefresh

namespace UITableView_QVRefresh {
// Reloads the table, then runs its reload-data block.
void QV_reloadData(const std::shared_ptr<ui::TableView>& self);
}  // namespace UITableView_QVRefresh

namespace UICollectionView_QVRefresh {
void QV_reloadData(const std::shared_ptr<ui::CollectionView>& self);
}  // namespace UICollectionView_QVRefresh
