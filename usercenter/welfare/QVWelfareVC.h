// QVWelfareVC: the welfare page: the rebate notice, the VIP level table and the box-welfare text,
// the last two folding to a few lines or rows.
#pragma once

#include <memory>
#include <vector>

#include "channel/screens/base/QVShowLabel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QVWelfareVC : public ui::ViewController, public ui::TableViewDelegate, public ui::TableViewDataSource {
public:
    // The scene's outlets.
    std::weak_ptr<ui::View> fanliView;
    std::weak_ptr<ui::Label> fanliL;
    std::weak_ptr<ui::Button> fanliBtn;
    std::weak_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::LayoutConstraint> tableViewH;
    std::weak_ptr<ui::View> vipView;
    std::weak_ptr<ui::Button> vipBtn;
    std::shared_ptr<ui::LayoutConstraint> tableViewBottom;
    std::weak_ptr<QVShowLabel> fuliL;
    std::shared_ptr<ui::LayoutConstraint> fuliH;
    std::shared_ptr<ui::LayoutConstraint> fuliBottom;
    std::weak_ptr<ui::Button> fuliBtn;
    std::weak_ptr<ui::View> fuliView;

    // The VIP rows: the heading row, then the server's rows.
    std::vector<ns::Value> dataSource;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // The page's one request.
    void loadData();
    // Opens the customer-service tab.
    void doFanliBtnClick();
    // Shows the whole box-welfare text or folds it to three lines.
    void showFuliOrClose(ui::Button& button);
    // Shows every VIP row or the first four.
    void doVipBtnClick(ui::Button& button);

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVWelfareVC"; }

private:
    void _initUI();
    void show(const ns::Value& data);
    double threeLines() const;
};
