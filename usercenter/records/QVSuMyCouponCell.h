// QVSuMyCouponCell: one of the player's own coupons: value, least payment, game and end date, on a
// background that tells usable coupons from the others.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "usercenter/coupons/QVSuCouponModel.h"

class QVSuMyCouponCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuMyCouponCell";

    std::shared_ptr<ui::Image> image0, image1;  // other coupons; usable coupons
    std::shared_ptr<ui::ImageView> bgPic;
    std::shared_ptr<ui::Label> moneyL, manL, showL, nameL, timeL;

    // The nib's setup: both backgrounds stretched between their fixed ends.
    void awakeFromNib();
    std::shared_ptr<QVSuCouponModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVSuCouponModel> model);
    const std::string& status() const { return status_; }
    // "1" (usable) shows image1, any other status image0.
    void setStatus(const std::string& status);

    std::string className() const override { return "QVSuMyCouponCell"; }
    using ui::TableViewCell::TableViewCell;

private:
    std::shared_ptr<QVSuCouponModel> model_;
    std::string status_;
};
