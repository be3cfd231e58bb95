// QVSuCouponCell: a voucher of the coupon centre: its value, the least payment it needs, the game it
// is for and its validity, on a ticket-shaped background.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "usercenter/coupons/QVSuCouponModel.h"

class QVSuCouponCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuCouponCell";

    std::shared_ptr<ui::Label> moneyL, manL, showL, timeL;
    std::shared_ptr<ui::ImageView> bgPic;

    std::shared_ptr<QVSuCouponModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVSuCouponModel> model);
    // The nib's setup: the background stretched between its fixed ends.
    void awakeFromNib();

    std::string className() const override { return "QVSuCouponCell"; }
    using ui::TableViewCell::TableViewCell;

private:
    std::shared_ptr<QVSuCouponModel> model_;
};
