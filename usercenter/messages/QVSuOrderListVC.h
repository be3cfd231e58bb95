// QVSuOrderListVC: the paged list of bookable games that both booking screens show; a row tap opens
// the box's web page, where booking happens.
#pragma once

#include <memory>
#include <string>

#include "usercenter/messages/QVSuOrderModel.h"
#include "usercenter/welfare/QVSuPagedListVC.h"

class QVSuOrderListVC : public QVSuPagedListVC {
public:
    void viewDidLoad() override;
    // The table under the navigation bar, which is taller on screens with a home bar.
    void viewWillLayoutSubviews() override;

    std::shared_ptr<QVSuOrderModel> modelAt(long row);

    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    QVSuOrderListVC(std::string title, std::string path) : title_(std::move(title)), path_(std::move(path)) {}

    std::string listPath() const override { return path_; }
    ns::Dictionary listParameters() const override;
    // The result code is not looked at: whatever "lists" holds is shown.
    void appendRows(const ns::Value& lists) override;

private:
    std::string title_;
    std::string path_;
};
