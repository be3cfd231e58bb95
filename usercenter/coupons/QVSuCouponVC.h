// QVSuCouponVC: the coupon centre: the vouchers the player can claim for this game, claimed one at a
// time or all at once for the sub-account chosen at login.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "usercenter/coupons/QVSuCouponModel.h"
#include "widgets/refresh/QVRefreshViewController.h"

class QVSuCouponVC : public QVRefreshViewController {
public:
    // "我的抵扣券" at the right of the navigation bar.
    std::shared_ptr<ui::Button> navBtn();

    void loadView() override;
    void viewDidLoad() override;
    // The table between the layout's header and bottom bar, which grow on screens with a home bar.
    void viewWillLayoutSubviews() override;

    // The voucher list (once, when the view loads).
    void tableViewDidTriggerHeaderRefresh() override;
    // Claims every voucher.
    void getAllCoupons();
    // Opens the box's web address.
    void goToBox();
    void goToMyCouponVC();

    // The model of a row.
    std::shared_ptr<QVSuCouponModel> modelAt(long row);

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    // Claimed vouchers keep their row at height 0.
    std::optional<ui::Float> tableView_heightForRowAtIndexPath(ui::TableView&,
                                                               const ui::IndexPath& path) override;
    // Claims the row's voucher.
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

    std::string className() const override { return "QVSuCouponVC"; }

private:
    void _initUI();
    void getCoupon(const ui::IndexPath& path);

    std::shared_ptr<ui::Button> navBtn_;
    std::weak_ptr<ui::View> header_;  // the band above the list, holding the box link
    std::weak_ptr<ui::Button> boxBtn_;
};
