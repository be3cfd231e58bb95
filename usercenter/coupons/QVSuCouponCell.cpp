#include "usercenter/coupons/QVSuCouponCell.h"

#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"

namespace {

using QVSuCellLabels::addLabel;

std::vector<std::shared_ptr<ui::View>> buildCouponCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVSuCouponCell>(ui::TableViewCellStyle::Default, QVSuCouponCell::kIdentifier);
    cell->setFrame({{0, 0}, {375, 110}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    auto content = cell->contentView();
    cell->bgPic = std::make_shared<ui::ImageView>(ui::Rect{{15, 10}, {345, 90}});
    cell->bgPic->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    content->addSubview(cell->bgPic);
    cell->moneyL = addLabel(*content, {{25, 25}, {90, 36}}, 28, "#FF5A3C");
    cell->manL = addLabel(*content, {{25, 64}, {90, 20}}, 12, "#999999");
    cell->showL = addLabel(*content, {{130, 25}, {220, 22}}, 15, "#333333");
    cell->timeL = addLabel(*content, {{130, 60}, {220, 20}}, 12, "#999999");
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVSuCouponCell::kIdentifier, buildCouponCell);

}  // namespace

void QVSuCouponCell::awakeFromNib() {
    if (auto background = UIImage_QVColor::sdkImageNamed("qv_su_couponCellBg.png")) {
        bgPic->setImage(
            background->resizableImageWithCapInsets({0, 36, 0, 179}, ui::ImageResizingMode::Stretch));
    }
}

void QVSuCouponCell::setModel(std::shared_ptr<QVSuCouponModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    moneyL->setText(ns::format("%@", model_->coupon_money));
    manL->setText(ns::format("满%@元可用", model_->pay_money));
    showL->setText(ns::format("适用于《%@》", model_->gamename));
    timeL->setText(model_->time);
}
