// QVSuOrderListVC: the paged list of bookable games that both booking screens show; a row tap opens
// the box's web page, where booking happens.
#pragma once

#include <memory>
#include <string>

#include "usercenter/messages/QVSuOrderModel.h"
#include "widgets/refresh/QVRefreshViewController.h"

class QVSuOrderListVC : public QVRefreshViewController {
public:
    void viewDidLoad() override;
    // The table under the navigation bar, which is taller on screens with a home bar.
    void viewWillLayoutSubviews() override;

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;

    std::shared_ptr<QVSuOrderModel> modelAt(long row);

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    QVSuOrderListVC(std::string title, std::string path) : title_(std::move(title)), path_(std::move(path)) {}

private:
    void load(bool first);

    std::string title_;
    std::string path_;
};
