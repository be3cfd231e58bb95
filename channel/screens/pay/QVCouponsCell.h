// QVCouponsCell: one coupon of the chooser (nib "QVCouponsCell"): its name, amount, minimum order,
// validity, whether it is general or for this game, and the button that picks it.
#pragma once

#include <functional>
#include <memory>

#include "channel/screens/pay/QVCouponsModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class QVCouponsCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QVCouponsCell";

    QVCouponsModel model;
    std::function<void(const QVCouponsModel&)> couponsBlock;
    std::weak_ptr<ui::Label> nameL, couponsL, moneyL, timeL, showL;
    std::weak_ptr<ui::Button> btn;
    std::weak_ptr<ui::View> bgView;

    void awakeFromNib();
    void setModel(const QVCouponsModel& coupon);
    // Hands the model to couponsBlock, when one is set.
    void btnClick(ui::Button& sender);

    std::string className() const override { return "QVCouponsCell"; }
    using ui::TableViewCell::TableViewCell;
};
