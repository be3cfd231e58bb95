// QVUserMsgVC: the message centre: the platform's messages to the account, page by page; opening an
// unread one marks it read and tells the opener to refresh its unread count.
#pragma once

#include <functional>
#include <memory>

#include "usercenter/messages/QVUserMsgModel.h"
#include "widgets/refresh/QVRefreshViewController.h"

class QVUserMsgVC : public QVRefreshViewController {
public:
    // Run after the server confirmed a message read.
    std::function<void()> refreshBlock;

    void viewDidLoad() override;

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    // Marks the message read on the server; the row shows it once the server confirmed.
    void readNewsWithModel(const std::shared_ptr<QVUserMsgModel>& model, const ui::IndexPath& path);

    std::shared_ptr<QVUserMsgModel> modelAt(long row);

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    // Opens the message's page, marking it read when it was not.
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

    std::string className() const override { return "QVUserMsgVC"; }

private:
    void _initUI();
    void load(bool first);
};
