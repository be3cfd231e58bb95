// QVSuPostListVC: a paged list of the game's posts (activities, guides): an empty-list view in the
// middle while there is none, and a tap opening the post's page.
#pragma once

#include <memory>
#include <string>

#include "usercenter/welfare/QVSuPagedListVC.h"

class QVSuPostListVC : public QVSuPagedListVC {
public:
    // The view shown over an empty list: the no-picture image above the empty text.
    std::shared_ptr<ui::View> tempView();

    void viewDidLoad() override;
    // The table fills the view; the empty view sits on its centre.
    void viewWillLayoutSubviews() override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    // Opens the row's "openurl".
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

protected:
    virtual std::string cellIdentifier() const = 0;
    virtual void registerCell(ui::TableView& table) const = 0;
    virtual std::string emptyText() const = 0;
    virtual double rowHeight() const = 0;
    virtual bool pullsToRefresh() const = 0;
    ns::Dictionary listParameters() const override;
    void firstPageLoaded(const ns::Value& reply) override;

private:
    std::shared_ptr<ui::View> tempView_;
};
