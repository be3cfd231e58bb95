#include "usercenter/welfare/QVSuPagedListVC.h"

#include "usercenter/welfare/QVSuSdpPost.h"

namespace {

void append(std::vector<ns::Value>& rows, const ns::Value& reply) {
    const ns::Value& lists = reply["lists"];
    if (!lists.isArray()) return;
    rows.insert(rows.end(), lists.array().begin(), lists.array().end());
}

}  // namespace

void QVSuPagedListVC::tableViewDidTriggerHeaderRefresh() {
    request(1, true);
}

void QVSuPagedListVC::tableViewDidTriggerFooterRefresh() {
    // The page counts as asked for even when the request fails, so the next try asks for the one after.
    page += 1;
    request(page, false);
}

void QVSuPagedListVC::request(int pagecode, bool isHeader) {
    ns::Dictionary parameters = listParameters();
    parameters.set("pagecode", pagecode);
    QVSuSdpPost::post<QVSuPagedListVC>(
        listPath(), std::move(parameters), self<QVSuPagedListVC>(),
        [isHeader](QVSuPagedListVC& list, const ns::Value& reply) {
            if (isHeader) {
                list.dataSource().clear();
                append(list.dataSource(), reply);
                list.firstPageLoaded(reply);
                list.page = reply["now_page"].intValue();
                list.totalPage = reply["total_page"].intValue();
                list.setShowRefreshFooter(true);
            } else {
                append(list.dataSource(), reply);
                list.page = reply["now_page"].intValue();
            }
            list.tableViewDidFinishTriggerHeader(isHeader, true);
        },
        [isHeader](QVSuPagedListVC& list) { list.tableViewDidFinishTriggerHeader(isHeader, false); });
}

long QVSuPagedListVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource().size());
}
