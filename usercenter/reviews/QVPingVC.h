// QVPingVC: the game's reviews, sorted by time or by popularity through a dropdown, under a banner
// opening the review rules; a review opens its replies, the comment bar posts a review.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "usercenter/reviews/QVPingListVC.h"
#include "widgets/dropdown/QVDropdownMenu.h"

class QVPingVC : public QVPingListVC, public QVDropdownMenuDataSource, public QVDropdownMenuDelegate {
public:
    std::shared_ptr<ui::View> topView();
    std::shared_ptr<QVDropdownMenu> menu();
    std::shared_ptr<ui::ImageView> picView();
    std::vector<std::string> menuArr;
    // The order sent as "px": 0 by time, 1 by popularity.
    int flag = 1;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Pushes the review rules page.
    void goToRoleVC();

    unsigned long numberOfOptionsInDropdownMenu(QVDropdownMenu&) override;
    double dropdownMenu_heightForOptionAtIndex(QVDropdownMenu&, unsigned long) override { return 30; }
    std::string dropdownMenu_titleForOptionAtIndex(QVDropdownMenu&, unsigned long index) override;
    // Sorts by the chosen option from the first page (the current option too).
    void dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long index,
                                                         const std::string&) override;

    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    // Pushes the review's replies.
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

    std::string className() const override { return "QVPingVC"; }

protected:
    std::string listPath() const override;
    ns::Dictionary listParameters() const override;
    ns::Dictionary commitParameters() const override;

private:
    void _initUI();
    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<QVDropdownMenu> menu_;
    std::shared_ptr<ui::ImageView> picView_;
};
