// QVSuMyCouponVC: "我的抵扣券", the player's own coupons page by page in three tabs: usable, used and
// unusable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "usercenter/coupons/QVSuCouponModel.h"
#include "usercenter/welfare/QVSuPagedListVC.h"

class QVSuMyCouponVC : public QVSuPagedListVC {
public:
    std::shared_ptr<ui::View> indicator;  // the underline under the current tab
    std::shared_ptr<ui::Button> nowBtn;   // the current tab, disabled while current
    std::string status;                   // sent to the server: "1" usable, "2" used, "0" unusable
    const std::vector<std::string> statusArr{"1", "2", "0"};

    // The tab bar under the navigation bar (made on first use).
    std::shared_ptr<ui::View> topView();

    void viewDidLoad() override;
    // A tab tap: the tapped tab becomes current and its first page loads.
    void btnClick(ui::Button& sender);

    std::shared_ptr<QVSuCouponModel> modelAt(long row);

    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVSuMyCouponVC"; }

protected:
    std::string listPath() const override;
    ns::Dictionary listParameters() const override;
    void appendRows(const ns::Value& lists) override;

private:
    void _initUI();

    std::shared_ptr<ui::View> topView_;
};
