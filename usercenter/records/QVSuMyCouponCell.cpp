/*
 * Builds the coupon cell in code under its nib identifier and fills it. The registered builder
 * lays out the background and five labels, then calls awakeFromNib to load both stretched
 * backgrounds. setModel writes the texts, and setStatus picks one of the two backgrounds, so
 * setStatus relies on awakeFromNib having run first.
 */
#include "usercenter/records/QVSuMyCouponCell.h"

#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/foundation/Value.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"

namespace {

using QVSuCellLabels::addLabel;

// The responder argument is ignored. The cell starts 375 by 100, the same height as the row height
// the coupon list sets.
std::vector<std::shared_ptr<ui::View>> buildMyCouponCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVSuMyCouponCell>(ui::TableViewCellStyle::Default, QVSuMyCouponCell::kIdentifier);
    cell->setFrame({{0, 0}, {375, 100}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    auto content = cell->contentView();
    cell->bgPic = std::make_shared<ui::ImageView>(ui::Rect{{15, 8}, {345, 84}});
    // Only the background follows the cell's width; the labels keep fixed frames measured from the
    // left.
    cell->bgPic->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    content->addSubview(cell->bgPic);
    cell->moneyL = addLabel(*content, {{30, 20}, {90, 34}}, 26, "#FF5A3C");
    cell->manL = addLabel(*content, {{30, 58}, {90, 20}}, 12, "#999999");
    cell->showL = addLabel(*content, {{130, 18}, {210, 22}}, 15, "#333333");
    cell->nameL = addLabel(*content, {{130, 42}, {210, 18}}, 12, "#666666");
    cell->timeL = addLabel(*content, {{130, 62}, {210, 18}}, 12, "#999999");
    // Called by hand because the cell is built in code; without it image0 and image1 stay null and
    // setStatus shows no background.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVSuMyCouponCell::kIdentifier, buildMyCouponCell);

// The left 226 and right 18 points stay as drawn and only the strip between them stretches; a
// missing image gives null.
std::shared_ptr<ui::Image> stretched(const char* name) {
    auto image = UIImage_QVColor::sdkImageNamed(name);
    return image ? image->resizableImageWithCapInsets({0, 226, 0, 18}, ui::ImageResizingMode::Stretch)
                 : nullptr;
}

}  // namespace

void QVSuMyCouponCell::awakeFromNib() {
    image0 = stretched("qv_tab_myCouponBg0.png");
    image1 = stretched("qv_tab_myCouponBg1.png");
}

void QVSuMyCouponCell::setModel(std::shared_ptr<QVSuCouponModel> model) {
    model_ = std::move(model);
    // A null model leaves the labels with whatever texts they had before.
    if (!model_) return;
    moneyL->setAttributedText(NSString_URLEncode::getPriceAttribute(ns::format("¥%@", model_->coupon_money),
                                                                    ui::Font::systemFontOfSize(20)));
    manL->setText(ns::format("满%@可用", model_->pay_money));
    showL->setText(ns::format("满%@减%@", model_->pay_money, model_->coupon_money));
    nameL->setText(ns::format("%@可用", model_->gamename));
    timeL->setText(ns::format("%@到期", model_->end_time));
}

void QVSuMyCouponCell::setStatus(const std::string& status) {
    status_ = status;
    // The status goes through intValue, so "1" picks image1, and "2", "0" or unparsable text picks
    // image0.
    bgPic->setImage(ns::Value(status).intValue() == 1 ? image1 : image0);
}
