/*
 * Runs the page requests for list screens. The header refresh asks for page 1 and replaces the
 * rows; the footer refresh asks for the following page and appends its rows. Subclasses supply the
 * path and parameters. Both the success and failure callbacks end with
 * tableViewDidFinishTriggerHeader, telling it which refresh finished and whether it succeeded.
 */
#include "usercenter/welfare/QVSuPagedListVC.h"

#include "usercenter/welfare/QVSuSdpPost.h"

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
            // Only the first page resets page and totalPage and turns on the footer, so next-page
            // requests become possible only after a first page has loaded.
            if (isHeader) {
                list.dataSource().clear();
                list.appendRows(reply["lists"]);
                list.firstPageLoaded(reply);
                list.page = reply["now_page"].intValue();
                list.totalPage = reply["total_page"].intValue();
                list.setShowRefreshFooter(true);
            } else {
                list.appendRows(reply["lists"]);
                // The server's now_page replaces the local count: a reply for page 3 leaves page
                // at 3.
                list.page = reply["now_page"].intValue();
            }
            list.tableViewDidFinishTriggerHeader(isHeader, true);
        },
        [isHeader](QVSuPagedListVC& list) { list.tableViewDidFinishTriggerHeader(isHeader, false); });
}

long QVSuPagedListVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource().size());
}

void QVSuPagedListVC::appendRows(const ns::Value& lists) {
    // A reply without an array in "lists" adds nothing but still counts as a success.
    if (!lists.isArray()) return;
    dataSource().insert(dataSource().end(), lists.array().begin(), lists.array().end());
}
