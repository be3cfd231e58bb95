/*
 * Builds and runs a sub-account row. The nib builder registered as kIdentifier lays out a 375×66
 * cell with a bordered card, name and "last used" labels, a three-column strip of role details and
 * an arrow button, then calls awakeFromNib itself. setModel fills the labels and applies the
 * model's isShow flag. The arrow toggles that flag in the model and calls doRefreshBlock so the
 * table can change the row's height. setBtnIsShow sets btnBottom's constant, and layoutSubviews
 * reads it to place the arrow by hand.
 */
#include "usercenter/accounts/QVSuSuNameCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"

namespace {

using QVSuCellLabels::addLabel;

constexpr double kWidth = 375;

std::vector<std::shared_ptr<ui::View>> buildSuNameCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVSuSuNameCell>(ui::TableViewCellStyle::Default, QVSuSuNameCell::kIdentifier);
    cell->setFrame({{0, 0}, {kWidth, 66}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    cell->bgView = std::make_shared<ui::View>(ui::Rect{{15, 5}, {kWidth - 30, 56}});
    cell->bgView->layer().cornerRadius = 6;
    content->addSubview(cell->bgView);
    cell->nameL = addLabel(*cell->bgView, {{12, 8}, {200, 22}}, 15);
    cell->lastL = addLabel(*cell->bgView, {{220, 8}, {80, 22}}, 12);
    cell->lastL->setText("最近登录");
    cell->lastL->setTextColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    cell->titlesView = std::make_shared<ui::View>(ui::Rect{{12, 32}, {kWidth - 90, 20}});
    cell->bgView->addSubview(cell->titlesView);
    // Each detail column is (375 - 90) / 3 = 95 points wide.
    const double third = (kWidth - 90) / 3;
    cell->roleL = addLabel(*cell->titlesView, {{0, 0}, {third, 20}}, 12);
    cell->levelL = addLabel(*cell->titlesView, {{third, 0}, {third, 20}}, 12);
    cell->serverL = addLabel(*cell->titlesView, {{2 * third, 0}, {third, 20}}, 12);
    cell->btn = ui::Button::buttonWithType(ui::ButtonType::Custom);
    cell->btn->setFrame({{kWidth - 70, 16}, {24, 24}});
    cell->btn->setImage(UIImage_QVColor::sdkImageNamed("qv_login_subArrow.png"), ui::ControlStateNormal);
    cell->btn->accessibilityIdentifier = "qvsu.subname.expand";
    cell->btn->addTarget(cell, &QVSuSuNameCell::doBtnClick, ui::ControlEventTouchUpInside);
    cell->bgView->addSubview(cell->btn);
    // The card's bottom equals the arrow's bottom plus the constant, which starts at 10 and is
    // switched between 10 and 40 by setBtnIsShow.
    cell->btnBottom = ui::LayoutConstraint::constraintWithItem(cell->bgView, ui::LayoutAttribute::Bottom,
                                                               ui::LayoutRelation::Equal, cell->btn,
                                                               ui::LayoutAttribute::Bottom, 1, 10);
    cell->bgView->addConstraint(cell->btnBottom);
    // Called here, after bgView and btn exist, because awakeFromNib sets up both.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVSuSuNameCell::kIdentifier, buildSuNameCell);

}  // namespace

void QVSuSuNameCell::awakeFromNib() {
    bgView->layer().borderWidth = 1;
    bgView->layer().borderColor = UIColor_XTExtention::colorWithHexString("#6137E7").CGColor();
    // If the image does not load, the selected state gets no turned arrow.
    if (auto arrow = UIImage_QVColor::sdkImageNamed("qv_login_subArrow.png")) {
        btn->setImage(
            ui::Image::imageWithCGImage(arrow->CGImage(), arrow->scale(), ui::ImageOrientation::Right),
            ui::ControlStateSelected);
    }
}

void QVSuSuNameCell::setModel(std::shared_ptr<QVSuSubNameModel> model) {
    model_ = std::move(model);
    // A null model only clears model_, and the labels keep the previous row's text.
    if (!model_) return;
    nameL->setText(model_->nickname);
    lastL->setHidden(!model_->isLast());
    roleL->setText(ns::format("角色名：%@", model_->rolename));
    levelL->setText(ns::format("等级：%@", model_->rolelevel));
    serverL->setText(ns::format("区服：%@", model_->zonename));
    // The stored flag is applied, so a reused cell shows the expanded or collapsed state of its
    // own model.
    setBtnIsShow(model_->isShow);
}

void QVSuSuNameCell::doBtnClick(ui::Button& sender) {
    // The button's own state is flipped first, and every later step reads the new value from it.
    sender.setSelected(!sender.isSelected());
    setBtnIsShow(sender.isSelected());
    // Writing the flag back to the model is what keeps the state when the cell is reused for
    // another row.
    if (model_) model_->isShow = sender.isSelected();
    // Passes whatever indexPath the owner last stored on this cell.
    if (doRefreshBlock) doRefreshBlock(indexPath);
}

void QVSuSuNameCell::setBtnIsShow(bool isShow) {
    btn->setSelected(isShow);
    // A constant of 40 lifts the arrow while the details show beneath it, and 10 sets it near the
    // bottom when collapsed.
    btnBottom->constant = isShow ? 40 : 10;
    titlesView->setHidden(!isShow);
    // setNeedsLayout is needed because layoutSubviews is where the new constant actually moves the
    // arrow.
    setNeedsLayout();
}

void QVSuSuNameCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // The card fills the row less its margins; the arrow sits btnBottom above the card's bottom.
    const ui::Size size = bounds().size;
    // The card keeps 15-point side margins and 5-point top and bottom margins, so a 66-point row
    // gives a 56-point card.
    bgView->setFrame({{15, 5}, {size.width - 30, size.height - 10}});
    const ui::Rect arrow = btn->frame();
    // The arrow's top is card height - constant - arrow height. For a 66-point row with the
    // constant at 10, that is 56 - 10 - 24 = 22.
    btn->setFrame({{size.width - 70, bgView->bounds().size.height - btnBottom->constant - arrow.size.height},
                   arrow.size});
}
