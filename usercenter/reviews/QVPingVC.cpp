/*
 * Drives the game's review list on QVPingListVC. A tappable banner pushes the rules web page, and
 * a header row holds a title and a sort dropdown. The comment bar posts new reviews. The dropdown
 * choice is kept in flag and sent as "px" on every list request, and each choice reloads the list.
 * Views are built lazily when first accessed and framed in viewDidAppear, stacked as banner,
 * header row, table and input bar. Selecting a row pushes QVPingTwoVC with that review as its
 * head.
 */
#include "usercenter/reviews/QVPingVC.h"

#include "channel/net/QVApiPath.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/reviews/QVPingCell.h"
#include "usercenter/reviews/QVPingTwoVC.h"
#include "usercenter/welfare/QVSuSdpPost.h"

void QVPingVC::viewDidLoad() {
    QVPingListVC::viewDidLoad();
    _initUI();
}

void QVPingVC::_initUI() {
    view()->setBackgroundColor(ui::Color::clearColor());
    view()->addSubview(picView());
    // Starts on index 1 of menuArr, which matches the menu's initial title "按热度".
    flag = 1;
    // The option index is sent directly as px, so reordering these titles changes which sort each
    // one requests.
    menuArr = {"按时间", "按热度"};
    view()->addSubview(topView());
    auto table = tableView();
    QVPingCell::registerIn(*table);
    table->rowHeight = ui::TableViewAutomaticDimension;
    table->setBackgroundColor(ui::Color::clearColor());
    setShowRefreshHeader(true);
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
}

void QVPingVC::viewDidAppear(bool animated) {
    QVPingListVC::viewDidAppear(animated);
    const ui::Size size = view()->bounds().size;
    const double h = inputView()->heightThatFits();
    inputView()->setFrame({{0, size.height - h}, {size.width, h}});
    picView()->setFrame({{0, 0}, {size.width, 44}});
    topView()->setFrame({{0, 44 + 10}, {size.width, 30}});
    // For example, with a height of 667 and a bar of 50: the banner spans 0 to 44, the header row
    // starts at 54, the table runs from 84 and is 533 tall, and the input sits at 617.
    const double top = topView()->frame().origin.y + 30;
    tableView()->setFrame({{0, top}, {size.width, size.height - h - top}});
}

std::shared_ptr<ui::ImageView> QVPingVC::picView() {
    if (!picView_) {
        picView_ = std::make_shared<ui::ImageView>();
        picView_->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_ping_topPic.png"));
        picView_->contentMode = ui::ContentMode::ScaleAspectFit;
        picView_->userInteractionEnabled = true;
        // The closure holds the page weakly; a tap after the page is gone does nothing.
        std::weak_ptr<QVPingVC> weak = self<QVPingVC>();
        picView_->addGestureRecognizer(
            std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
                if (auto page = weak.lock()) page->goToRoleVC();
            }));
    }
    return picView_;
}

void QVPingVC::goToRoleVC() {
    QVSuWebVC::pushFrom(*this, "评论规则", ns::format("%@Agreement/yz", kQVApiTable[QVApiBaseURL]));
}

std::shared_ptr<ui::View> QVPingVC::topView() {
    if (!topView_) {
        // Built at the view's current width; viewDidAppear later reframes it to the full width.
        topView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {view()->bounds().size.width, 30}});
        auto label = std::make_shared<ui::Label>(ui::Rect{{16, 0}, {100, 30}});
        label->setText("游戏点评");
        label->textAlignment = ui::TextAlignment::Left;
        label->setTextColor(ui::Color::blackColor());
        label->setFont(ui::Font::systemFontOfSize(15, ui::FontWeightMedium));
        topView_->addSubview(label);
        topView_->addSubview(menu());
    }
    return topView_;
}

std::shared_ptr<QVDropdownMenu> QVPingVC::menu() {
    if (!menu_) {
        const double screenWidth = ui::Screen::mainScreen().bounds().size.width;
        // Right-aligned 16 points from the screen edge: on a 375-wide screen, x is 279.
        menu_ = QVDropdownMenu::initWithFrame({{screenWidth - 80 - 16, 0}, {80, 30}});
        // The page serves as both data source and delegate, answering from menuArr.
        menu_->dataSource = std::static_pointer_cast<QVDropdownMenuDataSource>(self<QVPingVC>());
        menu_->delegate = std::static_pointer_cast<QVDropdownMenuDelegate>(self<QVPingVC>());
        menu_->setBackgroundColor(ui::Color::clearColor());
        menu_->setTitle("按热度");
        menu_->setTitleFont(ui::Font::boldSystemFontOfSize(12));
        menu_->setTitleColor(ui::Color::darkGrayColor());
        menu_->setTitleAlignment(0);
        menu_->setTitleEdgeInsets({0, 15, 0, 0});
        menu_->setRotateIcon(UIImage_QVColor::sdkImageNamed("qv_tab_autoArrow.png"));
        menu_->setRotateIconSize({15, 15});
        menu_->optionFont = ui::Font::systemFontOfSize(12);
        menu_->optionTextColor = ui::Color::darkGrayColor();
        menu_->optionBgColor = ui::Color::colorWithRed(240.0 / 255, 240.0 / 255, 240.0 / 255);
        menu_->optionLineColor = ui::Color::whiteColor();
        menu_->optionTextAlignment = 1;
        menu_->optionIconSize = {1, 1};
    }
    return menu_;
}

unsigned long QVPingVC::numberOfOptionsInDropdownMenu(QVDropdownMenu&) {
    return menuArr.size();
}

std::string QVPingVC::dropdownMenu_titleForOptionAtIndex(QVDropdownMenu&, unsigned long index) {
    // at() throws for an index outside menuArr.
    return menuArr.at(index);
}

void QVPingVC::dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long index,
                                                               const std::string&) {
    flag = static_cast<int>(index);
    tableViewDidTriggerHeaderRefresh();
}

std::shared_ptr<ui::TableViewCell> QVPingVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& path) {
    // The cast relies on QVPingCell's nib building a QVPingCell.
    auto cell = std::dynamic_pointer_cast<QVPingCell>(
        table.dequeueReusableCellWithIdentifier(QVPingCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    cell->myVC = self<QVPingVC>();
    return cell;
}

void QVPingVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    auto replies = std::make_shared<QVPingTwoVC>();
    // The tapped review becomes the reply page's header, and its Id is what that page's list asks
    // for.
    replies->headModel = modelAt(path.row);
    // Without a navigation controller, the reply page is created but never shown.
    if (auto nav = navigationController()) nav->pushViewController(replies, true);
}

std::string QVPingVC::listPath() const {
    return kQVApiTable[QVApiCommentsGet];
}

ns::Dictionary QVPingVC::listParameters() const {
    auto parameters = QVSuSdpPost::sessionParameters({"appid", "gid", "username", "cpsId"});
    parameters.set("px", flag);
    return parameters;
}

ns::Dictionary QVPingVC::commitParameters() const {
    // No review id is sent here, because a post from this page is a new review; the reply page
    // adds pid instead.
    return QVSuSdpPost::sessionParameters({"gid", "username", "appid", "cpsId"});
}
