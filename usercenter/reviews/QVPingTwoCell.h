// QVPingTwoCell: a reply under a review: the author with badges and the text.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "usercenter/reviews/QVPingModel.h"

class QVPingTwoCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVPingTwoCell";
    using ui::TableViewCell::TableViewCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);

    std::weak_ptr<ui::ImageView> iconView, vipPic, payPic;
    std::weak_ptr<ui::Label> nameL, timeL, showL;
    std::shared_ptr<ui::LayoutConstraint> payPicLeft;
    std::weak_ptr<ui::ViewController> myVC;

    // The nib's setup: the tap on the payment badge.
    void awakeFromNib();
    std::shared_ptr<QVPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVPingModel> model);
    void layoutSubviews() override;

    std::string className() const override { return "QVPingTwoCell"; }

private:
    std::shared_ptr<QVPingModel> model_;
};
