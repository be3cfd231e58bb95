/*
 * Builds the review cell in code on top of QVPingBadges. The builder makes the card and its parts
 * and keeps them in the cell as weak pointers, while the views themselves are held by the card's
 * view tree. awakeFromNib then adds the tilt and the payment-badge tap. setModel fills every part
 * and asks for layout, and layoutSubviews places the payment badge from payPicLeft.
 */
#include "usercenter/reviews/QVPingCell.h"

#include "platform/ui/Nib.h"
#include "usercenter/reviews/QVPingBadges.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

constexpr double kHeight = 150;

std::vector<std::shared_ptr<ui::View>> buildPingCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVPingCell>(ui::TableViewCellStyle::Default, QVPingCell::kIdentifier);
    cell->setFrame({{0, 0}, {375, kHeight}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    // The card is inset 16 at the sides and 8 at the top and bottom: 343 = 375 - 32, and 134 = 150
    // - 16.
    auto card = std::make_shared<ui::View>(ui::Rect{{16, 8}, {343, kHeight - 16}});
    card->setBackgroundColor(ui::Color::whiteColor());
    card->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    cell->contentView()->addSubview(card);
    auto author = QVPingBadges::buildAuthor(*card, 343, 36);
    auto reward = QVPingBadges::buildReward(*card, {253, 0});
    // The like button sits 32 above the card's bottom: y = 134 - 32 = 102.
    auto like = QVPingBadges::buildLike(*card, {257, kHeight - 16 - 32});
    like.goodBtn->addTarget(cell, &QVPingCell::doGoodBtnClick, ui::ControlEventTouchUpInside);
    cell->bgView = card;
    cell->iconView = author.iconView;
    cell->nameL = author.nameL;
    cell->timeL = author.timeL;
    cell->showL = author.showL;
    cell->vipPic = author.vipPic;
    cell->payPic = author.payPic;
    cell->payPicLeft = author.payPicLeft;
    cell->goldView = reward.goldView;
    cell->goldPicView = reward.goldPic;
    cell->goldL = reward.goldL;
    cell->goodBtn = like.goodBtn;
    cell->goodIcon = like.icon;
    cell->numberL = like.countL;
    // Called by hand after every part is assigned, because awakeFromNib locks goldPicView, goldL
    // and payPic.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVPingCell::kIdentifier, buildPingCell);

}  // namespace

void QVPingCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}

void QVPingCell::awakeFromNib() {
    QVPingBadges::tiltReward(*goldPicView.lock(), *goldL.lock());
    // The weak capture keeps the tap closure from holding the cell; the closure yields null once
    // the cell or its screen is gone.
    std::weak_ptr<QVPingCell> weak = self<QVPingCell>();
    QVPingBadges::tapOpensLevels(*payPic.lock(), [weak] {
        auto cell = weak.lock();
        return cell ? cell->myVC.lock() : nullptr;
    });
}

void QVPingCell::setModel(std::shared_ptr<QVPingModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    QVPingBadges::fillAuthor(*model_, *iconView.lock(), *nameL.lock(), *timeL.lock(), *showL.lock());
    QVPingBadges::fillLike(*model_, *numberL.lock(), *goodIcon.lock(), *goodBtn.lock());
    QVPingBadges::fillReward(*model_, *goldView.lock(), *goldPicView.lock(), *goldL.lock());
    // fillBadges only changes the constraint's constant; setNeedsLayout makes layoutSubviews move
    // the badge.
    QVPingBadges::fillBadges(*model_, *vipPic.lock(), *payPic.lock(), *payPicLeft);
    setNeedsLayout();
}

void QVPingCell::doGoodBtnClick() {
    if (!model_) return;
    std::weak_ptr<QVPingCell> weak = self<QVPingCell>();
    // The model is captured so the callback can tell whether the cell still shows this review
    // after reuse. The model itself is updated either way.
    auto model = model_;
    QVPingBadges::like(model, [weak, model] {
        auto cell = weak.lock();
        if (!cell || cell->model_ != model) return;
        QVPingBadges::fillLike(*model, *cell->numberL.lock(), *cell->goodIcon.lock(), *cell->goodBtn.lock());
    });
}

void QVPingCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    QVPingBadges::placePayBadge(*vipPic.lock(), *payPic.lock(), *payPicLeft);
    auto card = bgView.lock();
    // Rounding and shadow are set again on every layout.
    card->layer().cornerRadius = 10;
    UIView_Extension::setShadowWithRadius(*card, 10);
}
