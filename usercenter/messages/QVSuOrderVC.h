// QVSuOrderVC: "游戏预约", every game that can be booked, with a way to the player's own bookings.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "usercenter/messages/QVSuOrderListVC.h"

class QVSuOrderVC : public QVSuOrderListVC {
public:
    QVSuOrderVC();
    // "我的预约" at the right of the navigation bar.
    std::shared_ptr<ui::Button> navBtn();
    void viewDidLoad() override;
    void goToMyOrderVc();
    std::string className() const override { return "QVSuOrderVC"; }

private:
    std::shared_ptr<ui::Button> navBtn_;
};

// QVSuMyOrderVC: "我的预约", the games the player has booked.
class QVSuMyOrderVC : public QVSuOrderListVC {
public:
    QVSuMyOrderVC();
    std::string className() const override { return "QVSuMyOrderVC"; }
};
