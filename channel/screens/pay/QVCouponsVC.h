// QVCouponsVC: the overlay in which the player picks one coupon for the order open in the cashier:
// it lists the coupons the server allows on the amount and hands the tapped one back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/screens/pay/QVCouponsModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QVCouponsVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr ui::Float kRowHeight = 100;

    std::string money;  // the order amount
    std::function<void(const QVCouponsModel&)> couponsBlock;

    std::weak_ptr<ui::View> couponsView;
    std::shared_ptr<ui::LayoutConstraint> left;  // the panel's leading space
    std::vector<QVCouponsModel> dataSource;
    std::shared_ptr<ui::TableView> tableView();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void loadData();
    void doCancel(ui::Button& sender);
    void goToGameBox(ui::Button& sender);

    long tableView_numberOfRowsInSection(ui::TableView&, long) override {
        return static_cast<long>(dataSource.size());
    }
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView&,
                                                                       const ui::IndexPath&) override;
    std::optional<ui::Float> tableView_heightForRowAtIndexPath(ui::TableView&,
                                                               const ui::IndexPath&) override {
        return kRowHeight;
    }

    bool shouldAutorotate() const override { return false; }
    std::string className() const override { return "QVCouponsVC"; }

private:
    std::shared_ptr<ui::TableView> tableView_;
};
