// QVPingCell: a review in the review list: the author with badges, the text, the reward badge and
// the like button.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "usercenter/reviews/QVPingModel.h"

class QVPingCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVPingCell";
    using ui::TableViewCell::TableViewCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);

    std::weak_ptr<ui::View> bgView, goldView;
    std::weak_ptr<ui::ImageView> iconView, goodIcon, goldPicView, vipPic, payPic;
    std::weak_ptr<ui::Label> nameL, timeL, showL, numberL, goldL;
    std::weak_ptr<ui::Button> goodBtn;
    std::shared_ptr<ui::LayoutConstraint> payPicLeft;
    std::weak_ptr<ui::ViewController> myVC;

    // The nib's setup: the tilted reward badge and the tap on the payment badge.
    void awakeFromNib();
    std::shared_ptr<QVPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVPingModel> model);
    void doGoodBtnClick();
    void layoutSubviews() override;

    std::string className() const override { return "QVPingCell"; }

private:
    std::shared_ptr<QVPingModel> model_;
};
