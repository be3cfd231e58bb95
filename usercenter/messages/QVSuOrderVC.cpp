/*
 * Builds the two booking screens from the shared list screen; they differ only in title and API
 * path. The all-games screen adds a right bar button that pushes the player's bookings screen.
 */
#include "usercenter/messages/QVSuOrderVC.h"

#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

QVSuOrderVC::QVSuOrderVC() : QVSuOrderListVC("游戏预约", kQVApiTable[QVApiBookingList]) {}

QVSuMyOrderVC::QVSuMyOrderVC() : QVSuOrderListVC("我的预约", kQVApiTable[QVApiMyBookingList]) {}

std::shared_ptr<ui::Button> QVSuOrderVC::navBtn() {
    // The button is made once and kept in navBtn_, so both calls in viewDidLoad get the same
    // button.
    if (!navBtn_) {
        navBtn_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
        navBtn_->setFrame({{0, 0}, {80, 25}});
        navBtn_->setTitle("我的预约", ui::ControlStateNormal);
        navBtn_->setTitleColor(UIColor_XTExtention::colorWithHexString("#333333"), ui::ControlStateNormal);
        navBtn_->titleLabel()->setFont(ui::Font::systemFontOfSize(14, ui::FontWeightMedium));
        navBtn_->addTarget(self<QVSuOrderVC>(), &QVSuOrderVC::goToMyOrderVc, ui::ControlEventTouchUpInside);
    }
    return navBtn_;
}

void QVSuOrderVC::viewDidLoad() {
    // The button sits in a holder view the size of its bounds (80 by 25), and the holder becomes
    // the bar item.
    auto holder = std::make_shared<ui::View>(navBtn()->bounds());
    holder->addSubview(navBtn());
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(holder));
    // The bar item is set up before the base's viewDidLoad runs.
    QVSuOrderListVC::viewDidLoad();
}

void QVSuOrderVC::goToMyOrderVc() {
    // Nothing happens when the screen is not inside a navigation controller.
    if (auto nav = navigationController()) nav->pushViewController(std::make_shared<QVSuMyOrderVC>(), true);
}
