// QVRefreshViewController: the base of the paged list screens: a table with a pull-down header and
// an automatic footer, the page counters, and the hooks a screen overrides to load its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QVRefreshViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    bool showRefreshHeader() const { return showRefreshHeader_; }
    // Installs (YES) or removes (NO) the pull-down header; nothing when unchanged.
    void setShowRefreshHeader(bool show);
    bool showRefreshFooter() const { return showRefreshFooter_; }
    void setShowRefreshFooter(bool show);
    bool isHeaderRefreshing() const;
    bool isFooterRefreshing() const;

    std::int32_t page = 0;
    std::int32_t totalPage = 0;
    std::shared_ptr<ui::Label> navTitleL;
    std::shared_ptr<ui::TableView> tableView();
    std::vector<ns::Value>& dataSource() { return dataSource_; }
    std::shared_ptr<ui::View> defaultFooterView();

    void viewDidLoad() override;

    // The screen's first-page and next-page loads; empty here.
    virtual void tableViewDidTriggerHeaderRefresh() {}
    virtual void tableViewDidTriggerFooterRefresh() {}
    // Starts the first-page load directly, without the header's animation.
    void autoTriggerHeaderRefresh();
    // Ends a load (isHeader: the first page; reload: reload the table). Any thread: the work is
    // queued on the main queue.
    void tableViewDidFinishTriggerHeader(bool isHeader, bool reload);

    long numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    long tableView_numberOfRowsInSection(ui::TableView&, long) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath&) override;

private:
    bool showRefreshHeader_ = false;
    bool showRefreshFooter_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<ns::Value> dataSource_;
    std::shared_ptr<ui::View> defaultFooterView_;
};
