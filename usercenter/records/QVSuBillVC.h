// QVSuBillVC: the records of one balance (platform coins, vouchers or star coins), income and
// spending in two tabs, narrowed by a drop-down filter where the kind has one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "widgets/dropdown/QVDropdownMenu.h"
#include "widgets/refresh/QVRefreshViewController.h"

class QVSuBillVC : public QVRefreshViewController,
                   public QVDropdownMenuDataSource,
                   public QVDropdownMenuDelegate {
public:
    bool isPtb = false;    // platform coins
    bool isStars = false;  // star coins; vouchers when neither is set

    // The scene's header panel, its tabs, the underline and the kind label.
    std::shared_ptr<ui::View> bgView;
    std::shared_ptr<ui::Button> oneBtn, twoBtn, nowBtn;
    std::shared_ptr<ui::View> indicator;
    std::shared_ptr<ui::Label> showL;

    std::vector<std::string> menuArr;  // the filter options of the current tab
    std::string url;                   // the path of the current list
    long flag = 0;                     // sent as "screen": 1 after a tab change, option + 1 after a pick

    // The filter drop-down (made on first use).
    std::shared_ptr<QVDropdownMenu> menu();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    // A tab tap: the other list of the kind, its filter, and its first page.
    void doTypeBtnClick(ui::Button& sender);

    unsigned long numberOfOptionsInDropdownMenu(QVDropdownMenu&) override;
    double dropdownMenu_heightForOptionAtIndex(QVDropdownMenu&, unsigned long) override { return 30; }
    std::string dropdownMenu_titleForOptionAtIndex(QVDropdownMenu&, unsigned long index) override;
    void dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long index,
                                                         const std::string&) override;

    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;

    std::string className() const override { return "QVSuBillVC"; }

private:
    void _initUI();
    void load(bool first);
    void centreIndicator();

    std::shared_ptr<QVDropdownMenu> menu_;
};
