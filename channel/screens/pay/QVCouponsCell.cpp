/*
 * Builds the coupon cell in code under the nib name "QVCouponsCell", styles it once in
 * awakeFromNib, fills its labels from a model in setModel and passes the kept model on when its
 * button is tapped. The cell holds its subviews only weakly, since the view tree owns them, so
 * each use locks the reference and skips a view that is gone.
 */
#include "channel/screens/pay/QVCouponsCell.h"

#include "channel/screens/base/UIButton_FillColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Nib.h"

namespace {

// Gives each label its font size and an accessibility identifier for lookups.
std::shared_ptr<ui::Label> label(ui::Rect frame, ui::Float size, const std::string& identifier) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::systemFontOfSize(size));
    l->accessibilityIdentifier = identifier;
    return l;
}

// The owner is ignored; the cell is sized 335 by 100 with the card inset 10 by 5 inside it.
std::vector<std::shared_ptr<ui::View>> buildCouponsCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVCouponsCell>(ui::TableViewCellStyle::Default, QVCouponsCell::kReuseIdentifier);
    cell->setFrame({{0, 0}, {335, 100}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto bg = std::make_shared<ui::View>(ui::Rect{{10, 5}, {315, 90}});
    bg->setBackgroundColor(ui::Color::whiteColor());
    // The chooser's list is as wide as its panel: the card keeps its margins, the button its place at
    // the right.
    bg->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    cell->contentView()->addSubview(bg);
    auto money = label({{10, 10}, {90, 30}}, 22, "coupon_amount");
    auto minimum = label({{10, 50}, {90, 20}}, 12, "coupon_minimum");
    auto name = label({{110, 10}, {120, 20}}, 15, "coupon_name");
    auto kind = label({{110, 35}, {120, 16}}, 12, "coupon_kind");
    auto time = label({{110, 60}, {120, 16}}, 12, "coupon_time");
    for (const auto& l : {money, minimum, name, kind, time}) bg->addSubview(l);
    auto pick = ui::Button::buttonWithType(ui::ButtonType::Custom);
    pick->setFrame({{240, 28}, {65, 34}});
    pick->setTitle("使用", ui::ControlStateNormal);
    pick->accessibilityIdentifier = "coupon_use";
    pick->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    // The button's target is the cell, whose btnClick forwards the model last given to setModel.
    pick->addTarget(cell, &QVCouponsCell::btnClick, ui::ControlEventTouchUpInside);
    bg->addSubview(pick);
    cell->bgView = bg;
    // The amount label goes into couponsL and the minimum-order label into moneyL; setModel writes
    // to them by these names.
    cell->couponsL = money;
    cell->moneyL = minimum;
    cell->nameL = name;
    cell->showL = kind;
    cell->timeL = time;
    cell->btn = pick;
    // The builder calls awakeFromNib itself, so the corner rounding and the button's state colours
    // are in place before the cell is used.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB("QVCouponsCell", buildCouponsCell);

}  // namespace

void QVCouponsCell::awakeFromNib() {
    setBackgroundColor(ui::Color::clearColor());
    if (auto button = btn.lock()) {
        button->titleLabel()->lineBreakMode = ui::LineBreakMode::ByWordWrapping;
        button->layer().cornerRadius = 5;
        button->setClipsToBounds(true);
        // Blue when enabled and grey when disabled, so a coupon that cannot be used on this order
        // shows grey.
        UIButton_FillColor::setBackgroundColor(
            *button, ui::Color::colorWithRed(48.0 / 255, 146.0 / 255, 246.0 / 255), ui::ControlStateNormal);
        UIButton_FillColor::setBackgroundColor(*button, ui::Color::colorWithWhite(170.0 / 255, 1),
                                               ui::ControlStateDisabled);
    }
    if (auto bg = bgView.lock()) {
        bg->layer().cornerRadius = 5;
        bg->setClipsToBounds(true);
    }
}

void QVCouponsCell::setModel(const QVCouponsModel& coupon) {
    model = coupon;
    if (auto button = btn.lock()) {
        // Only av exactly "1" enables the button; "0" or an empty text disables it.
        button->setEnabled(coupon.av == "1");
        button->layer().setBackgroundColor(
            ui::Color::colorWithRed(40.0 / 255, 144.0 / 255, 249.0 / 255).CGColor());
    }
    if (auto l = nameL.lock()) l->setText(ns::format("%@", coupon.coupon_name));
    // For example, coupon_money "5" shows "5元", and pay_money "50" shows "满50元可用".
    if (auto l = couponsL.lock()) l->setText(ns::format("%@元", coupon.coupon_money));
    if (auto l = moneyL.lock()) l->setText(ns::format("满%@元可用", coupon.pay_money));
    if (auto l = timeL.lock()) l->setText(ns::format("有效期:%@", coupon.av_time));
    // A gid whose integer value is non-zero marks a coupon for this game; 0 marks a general one.
    if (auto l = showL.lock()) l->setText(coupon.gid.intValue() != 0 ? "专用券" : "通用券");
}

void QVCouponsCell::btnClick(ui::Button&) {
    // If setModel was never called, this hands on a default-constructed model.
    if (couponsBlock) couponsBlock(model);
}
