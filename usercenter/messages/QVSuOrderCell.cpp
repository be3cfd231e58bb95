/*
 * Builds a game row and fills it from a QVSuOrderModel. The registered nib builder lays out the
 * icon, name, summary line, three benefit labels tagged 10 to 12 and a corner discount tag.
 * setModel keeps the model and writes its fields into those views, finding the benefit labels by
 * tag and showing only as many as the model has entries.
 */
#include "usercenter/messages/QVSuOrderCell.h"

#include <cmath>

#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/text/Format.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

using QVSuCellLabels::addLabel;

std::vector<std::shared_ptr<ui::View>> buildOrderCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVSuOrderCell>(ui::TableViewCellStyle::Default, QVSuOrderCell::kIdentifier);
    cell->setFrame({{0, 0}, {375, 90}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    cell->iconView = std::make_shared<ui::ImageView>(ui::Rect{{15, 15}, {60, 60}});
    content->addSubview(cell->iconView);
    cell->nameL = addLabel(*content, {{85, 12}, {200, 22}}, 15, "#333333");
    cell->showL = addLabel(*content, {{85, 36}, {270, 18}}, 12, "#999999");
    for (int i = 0; i < 3; ++i) {
        // The benefit labels sit at x 85, 147 and 209; setModel finds them by the tags 10 to 12.
        auto label = addLabel(*content, {{85.0 + 62 * i, 60}, {58, 18}}, 11, "#FF8A00");
        label->tag = 10 + i;
    }
    cell->tagL = addLabel(*content, {{300, 12}, {60, 18}}, 11, "#FFFFFF");
    cell->tagL->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#FF5A3C"));
    return {cell};
}

KX_REGISTER_NIB(QVSuOrderCell::kIdentifier, buildOrderCell);

}  // namespace

void QVSuOrderCell::setModel(std::shared_ptr<QVSuOrderModel> model) {
    model_ = std::move(model);
    // A null model is stored, but the views keep whatever the previous model put in them.
    if (!model_) return;
    UIImageView_QVExtension::setGameIconWithUrlStr(*iconView, model_->pic1, "qv_tab_gamePlace.png");
    nameL->setText(model_->gamename);
    showL->setText(ns::format("%@ %@ %@人在玩", model_->welfare, model_->gamesize, model_->downloadnum));
    for (std::size_t i = 0; i < 3; ++i) {
        auto label = std::dynamic_pointer_cast<ui::Label>(viewWithTag(10 + static_cast<int>(i)));
        if (!label) continue;
        // With two benefit entries, labels 10 and 11 show them padded with spaces, and label 12 is
        // cleared and hidden.
        const bool shown = model_->fuli.size() > i;
        label->setText(shown ? ns::format(" %@ ", model_->fuli[i]) : "");
        label->setHidden(!shown);
    }
    if (!model_->box_discount.empty()) {
        tagL->setHidden(false);
        tagL->setText(ns::format("  %@  ", model_->box_discount));
        tagL->sizeToFit();
        // A measured line leaves its trailing blanks out: they are given back, so the tag is padded on
        // both sides.
        const ui::Rect fitted = tagL->frame();
        // Two spaces' advance, rounded up: an advance of 3.1 adds ceil(6.2) = 7 points to the
        // fitted width.
        const ui::Float blanks = std::ceil(2 * tagL->font().advance(u' '));
        tagL->setFrame({fitted.origin, {fitted.size.width + blanks, fitted.size.height}});
        // Only the top-right and bottom-left corners are rounded, with a radius of 7.
        UIView_Extension::setCornerRadius(*tagL, 7, ui::RectCornerTopRight | ui::RectCornerBottomLeft);
    } else {
        // Without a discount the tag is hidden and cleared, so a reused cell shows nothing from
        // its last model.
        tagL->setHidden(true);
        tagL->setText("");
    }
}
