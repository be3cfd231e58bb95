// QVPingTwoHead: the review at the top of its reply screen: the author with badges, the text, the
// reward badge and the like button.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "usercenter/reviews/QVPingModel.h"

class QVPingTwoHead : public ui::View {
public:
    using ui::View::View;

    std::weak_ptr<ui::View> goldView;
    std::weak_ptr<ui::ImageView> iconView, vipPic, payPic, goodPic, goldPic;
    std::weak_ptr<ui::Label> nameL, timeL, showL, goodL, goldL;
    std::weak_ptr<ui::Button> goodBtn;
    std::shared_ptr<ui::LayoutConstraint> payPicLeft;
    std::weak_ptr<ui::ViewController> myVC;

    // The nib's setup: the tilted reward badge and the tap on the payment badge.
    void awakeFromNib();
    std::shared_ptr<QVPingModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVPingModel> model);
    void doGoodBtnClick();
    void layoutSubviews() override;

    std::string className() const override { return "QVPingTwoHead"; }

private:
    std::shared_ptr<QVPingModel> model_;
};
