/*
 * Builds and registers the reply cell under its identifier: a 375x100 unselectable cell whose
 * author row and badges come from QVPingBadges. The view references are copied onto the cell
 * before awakeFromNib runs. setModel fills those views and requests layout, and layoutSubviews
 * then places the payment badge using the VIP badge and the shared constraint.
 */
#include "usercenter/reviews/QVPingTwoCell.h"

#include "platform/ui/Nib.h"
#include "usercenter/reviews/QVPingBadges.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildPingTwoCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVPingTwoCell>(ui::TableViewCellStyle::Default, QVPingTwoCell::kIdentifier);
    cell->setFrame({{0, 0}, {375, 100}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto author = QVPingBadges::buildAuthor(*cell->contentView(), 375, 20);
    cell->iconView = author.iconView;
    cell->nameL = author.nameL;
    cell->timeL = author.timeL;
    cell->showL = author.showL;
    cell->vipPic = author.vipPic;
    cell->payPic = author.payPic;
    cell->payPicLeft = author.payPicLeft;
    // Runs only after the references are set, because it dereferences payPic.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVPingTwoCell::kIdentifier, buildPingTwoCell);

}  // namespace

void QVPingTwoCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}

void QVPingTwoCell::awakeFromNib() {
    std::weak_ptr<QVPingTwoCell> weak = self<QVPingTwoCell>();
    // The closure holds the cell weakly and reads myVC at tap time, so it yields null once either
    // is gone.
    QVPingBadges::tapOpensLevels(*payPic.lock(), [weak] {
        auto cell = weak.lock();
        return cell ? cell->myVC.lock() : nullptr;
    });
}

void QVPingTwoCell::setModel(std::shared_ptr<QVPingModel> model) {
    model_ = std::move(model);
    // A null model is stored, but the views keep their previous content.
    if (!model_) return;
    QVPingBadges::fillAuthor(*model_, *iconView.lock(), *nameL.lock(), *timeL.lock(), *showL.lock());
    QVPingBadges::fillBadges(*model_, *vipPic.lock(), *payPic.lock(), *payPicLeft);
    setNeedsLayout();
}

void QVPingTwoCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    QVPingBadges::placePayBadge(*vipPic.lock(), *payPic.lock(), *payPicLeft);
}
