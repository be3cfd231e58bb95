// QVPingTwoVC: a review with its replies under it, extended page by page; the comment bar posts a
// reply.
#pragma once

#include <memory>

#include "usercenter/reviews/QVPingListVC.h"
#include "usercenter/reviews/QVPingTwoHead.h"

class QVPingTwoVC : public QVPingListVC {
public:
    // The review shown (set by whoever pushes the screen).
    std::shared_ptr<QVPingModel> headModel;
    std::shared_ptr<QVPingTwoHead> headView();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVPingTwoVC"; }

protected:
    std::string listPath() const override;
    ns::Dictionary listParameters() const override;
    ns::Dictionary commitParameters() const override;

private:
    void _initUI();
    std::shared_ptr<QVPingTwoHead> headView_;
};
