/*
 * Builds the coupon cell in code, registered under its nib name, and fills it from a
 * QVSuCouponModel: awakeFromNib stretches the ticket background and setModel writes the four
 * labels.
 */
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
    // The 110 pt frame matches the row height QVSuCouponVC returns for an unclaimed voucher.
    cell->setFrame({{0, 0}, {375, 110}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    auto content = cell->contentView();
    cell->bgPic = std::make_shared<ui::ImageView>(ui::Rect{{15, 10}, {345, 90}});
    cell->bgPic->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    content->addSubview(cell->bgPic);
    // The art's red stub (its left cap and stretched middle) ends 176 pt from the card's right edge: the
    // value and its condition sit on it in white, the game and the time on the white body.
    constexpr double kStub = 345 - 176;
    // kStub is 169, so the value and condition labels span x 15 to 184 over the stub. The body
    // labels start at 15 + 169 + 14 = 198 and are 152 wide, ending 10 pt inside the card's right
    // edge at 360.
    cell->moneyL = addLabel(*content, {{15, 22}, {kStub, 38}}, 30, "#FFFFFF");
    cell->manL = addLabel(*content, {{15, 64}, {kStub, 20}}, 12, "#FFFFFF");
    for (const auto& onStub : {cell->moneyL, cell->manL}) onStub->textAlignment = ui::TextAlignment::Center;
    cell->showL = addLabel(*content, {{15 + kStub + 14, 25}, {345 - kStub - 24, 22}}, 15, "#333333");
    cell->timeL = addLabel(*content, {{15 + kStub + 14, 60}, {345 - kStub - 24, 20}}, 12, "#999999");
    // The body labels keep their distance from the right edge as the card widens, following the
    // fixed right cap.
    for (const auto& onBody : {cell->showL, cell->timeL})
        onBody->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    // Called last, because it needs bgPic to exist.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVSuCouponCell::kIdentifier, buildCouponCell);

}  // namespace

void QVSuCouponCell::awakeFromNib() {
    if (auto background = UIImage_QVColor::sdkImageNamed("qv_su_couponCellBg.png")) {
        // Only the middle between a 36 pt left cap and a 179 pt right cap stretches; if the image
        // can't be loaded, bgPic stays empty.
        bgPic->setImage(
            background->resizableImageWithCapInsets({0, 36, 0, 179}, ui::ImageResizingMode::Stretch));
    }
}

void QVSuCouponCell::setModel(std::shared_ptr<QVSuCouponModel> model) {
    model_ = std::move(model);
    // A null model is stored but leaves the labels with their previous text.
    if (!model_) return;
    moneyL->setText(ns::format("%@", model_->coupon_money));
    manL->setText(ns::format("满%@元可用", model_->pay_money));
    showL->setText(ns::format("适用于《%@》", model_->gamename));
    timeL->setText(model_->time);
}
