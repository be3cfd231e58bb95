/*
 * Builds the message row in code and registers the builder as the nib for QVUserMsgCell's
 * identifier, so a table that registers that nib dequeues these cells. setModel then fills the
 * labels from a QVUserMsgModel and shows or hides the unread dot.
 */
#include "usercenter/messages/QVUserMsgCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"

namespace {

using QVSuCellLabels::addLabel;

std::vector<std::shared_ptr<ui::View>> buildUserMsgCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVUserMsgCell>(ui::TableViewCellStyle::Default, QVUserMsgCell::kIdentifier);
    // The 82-point height matches the rowHeight that QVUserMsgVC sets.
    cell->setFrame({{0, 0}, {375, 82}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    cell->iconView = std::make_shared<ui::ImageView>(ui::Rect{{15, 16}, {50, 50}});
    cell->iconView->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_msgIcon.png"));
    content->addSubview(cell->iconView);
    // The dot spans x 58 to 66, over the top-right corner of the icon (x 15 to 65); a corner
    // radius of half its 8-point side makes it round.
    cell->pointView = std::make_shared<ui::View>(ui::Rect{{58, 16}, {8, 8}});
    cell->pointView->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#FF3B30"));
    cell->pointView->layer().cornerRadius = 4;
    content->addSubview(cell->pointView);
    cell->nameL = addLabel(*content, {{75, 16}, {180, 22}}, 15, "#333333");
    // The time sits right-aligned in x 255 to 360, beside the title, which ends at 255.
    cell->timeL = addLabel(*content, {{255, 16}, {105, 20}}, 12, "#999999");
    cell->timeL->textAlignment = ui::TextAlignment::Right;
    cell->showL = addLabel(*content, {{75, 44}, {285, 20}}, 13, "#666666");
    return {cell};
}

KX_REGISTER_NIB(QVUserMsgCell::kIdentifier, buildUserMsgCell);

}  // namespace

void QVUserMsgCell::setModel(std::shared_ptr<QVUserMsgModel> model) {
    model_ = std::move(model);
    // A null model only drops the held model; the labels and dot keep what they showed.
    if (!model_) return;
    nameL->setText(model_->title);
    timeL->setText(model_->addtime);
    showL->setText(model_->content);
    // The dot hides once status reads as true, e.g. after readNewsWithModel sets it to "1".
    pointView->setHidden(model_->isRead());
}
