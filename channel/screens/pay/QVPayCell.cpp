/*
 * Builds the pay-way row in code under the nib name "QVPayCell" and fills it from a row
 * dictionary: "z" picks the icon and whether a balance shows, and "b" gives the name. The mark
 * button takes no touches; it only mirrors the cell's selection through setSelected.
 */
#include "channel/screens/pay/QVPayCell.h"

#include "channel/screens/pay/QVPayPrices.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Nib.h"

namespace {

// The row is a fixed 375 by 50, with the mark at x 335 and a half-point separator at the bottom.
std::vector<std::shared_ptr<ui::View>> buildPayCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVPayCell>(ui::TableViewCellStyle::Default, QVPayCell::kReuseIdentifier);
    cell->setFrame({{0, 0}, {375, 50}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{{15, 13}, {24, 24}});
    content->addSubview(icon);
    auto name = std::make_shared<ui::Label>(ui::Rect{{50, 15}, {110, 20}});
    name->setFont(ui::Font::systemFontOfSize(15));
    content->addSubview(name);
    auto money = std::make_shared<ui::Label>(ui::Rect{{160, 15}, {160, 20}});
    money->setFont(ui::Font::systemFontOfSize(13));
    money->setTextColor(ui::Color::grayColor());
    content->addSubview(money);
    auto mark = ui::Button::buttonWithType(ui::ButtonType::Custom);
    mark->setFrame({{335, 15}, {20, 20}});
    mark->setImage(UIImage_QVColor::sdkImageNamed("tov_pay_btnNormalBg.png"), ui::ControlStateNormal);
    mark->setImage(UIImage_QVColor::sdkImageNamed("tov_pay_btnSelectedBg.png"), ui::ControlStateSelected);
    // With interaction off, taps reach the cell itself, and the mark changes only through
    // setSelected.
    mark->userInteractionEnabled = false;
    content->addSubview(mark);
    auto line = std::make_shared<ui::View>(ui::Rect{{15, 49.5}, {360, 0.5}});
    line->setBackgroundColor(ui::Color::colorWithWhite(230.0 / 255, 1));
    content->addSubview(line);
    cell->iconView = icon;
    cell->nameL = name;
    cell->moneyL = money;
    cell->statusBtn = mark;
    cell->line = line;
    return {cell};
}

KX_REGISTER_NIB("QVPayCell", buildPayCell);

}  // namespace

void QVPayCell::setDic(const ns::Value& row, const Balances& balances) {
    dic = row;
    // The style code is read as unsigned long long, then compared with the PayStyle codes.
    const unsigned long style = row["z"].unsignedLongLongValue();
    // A missing or null "b" gives an empty name.
    if (auto label = nameL.lock()) label->setText(row["b"].isNilOrNull() ? "" : row["b"].stringValue());
    if (auto label = moneyL.lock()) {
        // For other styles the label is only hidden, and it keeps its old text.
        label->setHidden(!QVPayPrices::showsBalance(style));
        // "%.f" rounds to whole units: a balance of 12.6 shows "（余额:13平台币）".
        if (style == QVPayPrices::kPtb) label->setText(ns::format("（余额:%.f平台币）", balances.ptb));
        if (style == QVPayPrices::kDjq) label->setText(ns::format("（余额:%.f元）", balances.djq));
        if (style == QVPayPrices::kXin) label->setText(ns::format("（余额:%.f元）", balances.xin));
    }
    if (auto icon = iconView.lock())
        icon->setImage(UIImage_QVColor::sdkImageNamed(QVPayPrices::iconName(style)));
}

void QVPayCell::setSelected(bool selected, bool animated) {
    // The base call runs first so the cell's own state changes, then the mark follows it.
    ui::TableViewCell::setSelected(selected, animated);
    if (auto mark = statusBtn.lock()) mark->setSelected(selected);
}
