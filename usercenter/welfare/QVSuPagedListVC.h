// QVSuPagedListVC: a user-centre list loaded page by page on the form transport: the first page
// replaces the rows, the automatic footer appends the next ones until the server's last page. The
// replies carry "lists", "now_page" and "total_page" at their top level and no status.
#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "widgets/refresh/QVRefreshViewController.h"

class QVSuPagedListVC : public QVRefreshViewController {
public:
    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;

protected:
    virtual std::string listPath() const = 0;
    // The request's parameters besides "pagecode".
    virtual ns::Dictionary listParameters() const = 0;
    // After the first page's rows replaced the old ones.
    virtual void firstPageLoaded(const ns::Value&) {}
    // Keeps a reply's "lists" in the data source: the dictionaries as they came unless a list keeps
    // models; nothing when "lists" is no array.
    virtual void appendRows(const ns::Value& lists);

private:
    void request(int pagecode, bool isHeader);
};
