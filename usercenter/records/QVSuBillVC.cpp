/*
 * Shows one balance's records in income and spending tabs. loadView builds the header panel.
 * _initUI then picks the kind from isPtb and isStars (read once, so they must be set before the
 * view loads) and sets the labels, list path and filter options. A tab tap or filter pick changes
 * url, menuArr or flag and restarts at page 1. load posts to url with flag as "screen", and cells
 * show the raw row dictionaries, signed by the current tab.
 */
#include "usercenter/records/QVSuBillVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiSupport.h"
#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Font.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/records/QVSuBillCell.h"
#include "usercenter/records/QVSuListSupport.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

namespace {

// Shared styling for both tabs; the caller places and wires them.
std::shared_ptr<ui::Button> tabButton(const char* title, const ui::Rect& frame) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(UIColor_XTExtention::colorWithHexString("#333333"), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
    return button;
}

}  // namespace

void QVSuBillVC::loadView() {
    // The scene: a header panel with the kind label, the two tabs and their underline; the filter
    // sits on its left.
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    // The panel starts 10 points below the navigation bar height and is 80 high.
    bgView = std::make_shared<ui::View>(ui::Rect{{16, QVSuListSupport::top() + 10}, {343, 80}});
    bgView->setBackgroundColor(ui::Color::whiteColor());
    // The panel widens with the root view.
    bgView->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    root->addSubview(bgView);
    showL = std::make_shared<ui::Label>(ui::Rect{{15, 40}, {100, 30}});
    showL->setFont(ui::Font::systemFontOfSize(13));
    bgView->addSubview(showL);
    // The tabs sit at x 125 and 225 in the panel, so their centres are at 165 and 265.
    oneBtn = tabButton("收入", {{125, 40}, {80, 37}});
    twoBtn = tabButton("支出", {{225, 40}, {80, 37}});
    for (const auto& button : {oneBtn, twoBtn}) {
        button->addTarget(self<QVSuBillVC>(), &QVSuBillVC::doTypeBtnClick, ui::ControlEventTouchUpInside);
        bgView->addSubview(button);
    }
    // A 30-wide line at y 77 along the panel's bottom edge; centreIndicator sets its x.
    indicator = std::make_shared<ui::View>(ui::Rect{{0, 77}, {30, 3}});
    indicator->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#4958A7"));
    bgView->addSubview(indicator);
    setView(root);
}

void QVSuBillVC::viewDidLoad() {
    QVRefreshViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<QVDropdownMenu> QVSuBillVC::menu() {
    if (!menu_) {
        menu_ = QVDropdownMenu::initWithFrame({{0, 0}, {100, 30}});
        // The screen acts as the menu's data source and delegate through its two interface bases.
        menu_->dataSource = std::static_pointer_cast<QVDropdownMenuDataSource>(self<QVSuBillVC>());
        menu_->delegate = std::static_pointer_cast<QVDropdownMenuDelegate>(self<QVSuBillVC>());
        menu_->setTitle("后台代充");
        menu_->setTitleFont(ui::Font::boldSystemFontOfSize(12));
        menu_->setTitleColor(ui::Color::darkGrayColor());
        menu_->setTitleAlignment(0);
        menu_->setTitleEdgeInsets({0, 15, 0, 0});
        menu_->setRotateIcon(UIImage_QVColor::sdkImageNamed("qv_tab_autoArrow.png"));
        menu_->setRotateIconSize({15, 15});
        menu_->optionFont = ui::Font::systemFontOfSize(12);
        menu_->optionTextColor = ui::Color::darkGrayColor();
        menu_->optionBgColor = ui::Color::whiteColor();
        menu_->optionLineColor = ui::Color::colorWithRed(240.0 / 255, 240.0 / 255, 240.0 / 255);
        menu_->optionTextAlignment = 1;
        menu_->optionIconSize = {1, 1};
        menu_->setBackgroundColor(ui::Color::clearColor());
    }
    return menu_;
}

void QVSuBillVC::_initUI() {
    view()->setBackgroundColor(ui::Color::colorWithRed(250.0 / 255, 250.0 / 255, 250.0 / 255));
    // isPtb is checked first, so platform coins win if both flags are set.
    if (isPtb) {
        showL->setText("平台币");
        navTitleL->setText("平台币明细");
        // Platform coins leave menuArr empty, so no filter is added.
        url = kQVApiTable[QVApiPtbIncomeLog];
    } else if (isStars) {
        showL->setText("星币");
        navTitleL->setText("星币明细");
        menuArr = {"后台发放", "金币兑换"};
        url = kQVApiTable[QVApiStarIncomeLog];
    } else {
        showL->setText("代金券");
        navTitleL->setText("代金券明细");
        menuArr = {"后台代充", "金币兑换", "渠道代充"};
        url = kQVApiTable[QVApiDjqIncomeLog];
    }
    navTitleL->sizeToFit();
    // The income tab is current at start.
    nowBtn = oneBtn;
    // The menu is built and added only for kinds with options, so menu_ stays null for platform
    // coins.
    if (!menuArr.empty()) {
        menu()->setTitle(menuArr.front());
        bgView->addSubview(menu());
    }
    auto table = tableView();
    table->setBackgroundColor(ui::Color::clearColor());
    table->registerNib(QVSuBillCell::kIdentifier, QVSuBillCell::kIdentifier);
    table->rowHeight = 45;
    // The first load sends flag 0 as "screen".
    tableViewDidTriggerHeaderRefresh();
}

void QVSuBillVC::centreIndicator() {
    // Under the current tab, also on later layout passes.
    indicator->setCenter({nowBtn->center().x, indicator->center().y});
}

void QVSuBillVC::viewWillLayoutSubviews() {
    QVRefreshViewController::viewWillLayoutSubviews();
    // nowBtn is unset until _initUI has run.
    if (nowBtn) centreIndicator();
    // The table starts 5 below the panel; e.g. top 64 puts the panel at 74 to 154 and the table at
    // 159, inset 16 on both sides.
    const double top = bgView->frame().origin.y + bgView->frame().size.height + 5;
    const ui::Size size = view()->bounds().size;
    tableView()->setFrame({{16, top}, {size.width - 32, size.height - top}});
}

void QVSuBillVC::doTypeBtnClick(ui::Button& sender) {
    // Tapping the current tab does nothing and does not reload.
    if (&sender == nowBtn.get()) return;
    // The sender is matched by address to pick the owning pointer.
    nowBtn = &sender == oneBtn.get() ? oneBtn : twoBtn;
    centreIndicator();
    const bool income = nowBtn == oneBtn;
    bool menuShown = true;
    if (isPtb) {
        url = kQVApiTable[income ? QVApiPtbIncomeLog : QVApiPtbSpendingLog];
        // Platform coins have no filter on either tab.
        menuShown = false;
    } else if (isStars) {
        // The spending list has no filter; the income options are kept for the way back.
        url = kQVApiTable[income ? QVApiStarIncomeLog : QVApiStarSpendingLog];
        menuArr = {"后台发放", "金币兑换"};
        menuShown = income;
    } else {
        url = kQVApiTable[income ? QVApiDjqIncomeLog : QVApiDjqSpendingLog];
        // Vouchers have three income filters and two spending filters.
        menuArr = income ? std::vector<std::string>{"后台代充", "金币兑换", "渠道代充"}
                         : std::vector<std::string>{"游戏充值", "代理撤回"};
    }
    // menu_ is null for platform coins, so both calls are skipped.
    if (menu_) menu_->setHidden(!menuShown);
    if (!menuArr.empty() && menu_) menu_->setTitle(menuArr.front());
    // A tab change goes back to flag 1, the first option, which matches the title just set.
    flag = 1;
    tableViewDidTriggerHeaderRefresh();
}

unsigned long QVSuBillVC::numberOfOptionsInDropdownMenu(QVDropdownMenu&) {
    return menuArr.size();
}

std::string QVSuBillVC::dropdownMenu_titleForOptionAtIndex(QVDropdownMenu&, unsigned long index) {
    // An index beyond the options gives an empty title.
    return index < menuArr.size() ? menuArr[index] : "";
}

void QVSuBillVC::dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long index,
                                                                 const std::string&) {
    // Options count from 1 on the server; e.g. the second option, index 1, sends "screen" 2.
    flag = static_cast<long>(index) + 1;
    tableViewDidTriggerHeaderRefresh();
}

void QVSuBillVC::tableViewDidTriggerHeaderRefresh() {
    load(true);
}

void QVSuBillVC::tableViewDidTriggerFooterRefresh() {
    page += 1;
    load(false);
}

void QVSuBillVC::load(bool first) {
    ns::Dictionary parameters{{"username", value(ShareVale::sharedInstance()->userName())},
                              {"appid", value(ShareVale::sharedInstance()->appID())},
                              {"type", "ios"},
                              {"screen", flag},
                              {"pagecode", first ? 1 : page}};
    std::weak_ptr<QVSuBillVC> weak = self<QVSuBillVC>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        url, ns::Value(std::move(parameters)),
        [weak, first](const ns::Value& reply) {
            auto screen = weak.lock();
            if (!screen) return;
            if (first && !QVSuReply::isSuccess(reply)) {
                CXRMessage::showMessage(QVSuReply::message(reply), screen->view());
                // A failed first page shows the server's message and ends the header refresh as
                // failed, keeping the current rows.
                screen->tableViewDidFinishTriggerHeader(true, false);
                return;
            }
            auto& rows = screen->dataSource();
            if (first) rows.clear();
            // Rows are kept as raw dictionaries. A non-array "lists" adds nothing, but the page
            // counters still update.
            const ns::Value lists = reply["c"]["lists"];
            if (lists.isArray())
                for (const auto& row : lists.array()) rows.push_back(row);
            // Paging fields sit inside "c" here, unlike the message list.
            screen->page = reply["c"]["now_page"].intValue();
            if (first) {
                screen->totalPage = reply["c"]["total_page"].intValue();
                screen->setShowRefreshFooter(true);
            }
            screen->tableViewDidFinishTriggerHeader(first, true);
        },
        [weak, first](const ns::Error&) {
            if (auto screen = weak.lock()) screen->tableViewDidFinishTriggerHeader(first, false);
        });
}

long QVSuBillVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    // One section, one row per record.
    return static_cast<long>(dataSource().size());
}

std::shared_ptr<ui::TableViewCell> QVSuBillVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuBillCell>(
        table.dequeueReusableCellWithIdentifier(QVSuBillCell::kIdentifier, path));
    cell->setDic(dataSource().at(static_cast<std::size_t>(path.row)));
    // The sign follows the current tab, not the row: every row on the income tab shows "+".
    cell->setIsGet(nowBtn == oneBtn);
    return cell;
}
