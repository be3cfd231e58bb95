/*
 * Builds the VIP row cell in code, under the nib name its identifier gives. The cell has two
 * centred labels, tagged 10 and 11, splitting the row in half. setDic fills them from item1 and
 * item2, and setIsFirst recolours both for the heading row or a data row.
 */
#include "usercenter/welfare/QVWelfareVipCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildWelfareVipCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVWelfareVipCell>(ui::TableViewCellStyle::Default, QVWelfareVipCell::kIdentifier);
    cell->setFrame({{0, 0}, {311, 44}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    for (int column = 0; column < 2; ++column) {
        // Column 0 starts at x 0 and column 1 at 155.5, the two halves of the 311-point width;
        // their masks let them stretch with the cell.
        auto label = std::make_shared<ui::Label>(ui::Rect{{155.5 * column, 0}, {155.5, 44}});
        label->tag = 10 + column;
        label->textAlignment = ui::TextAlignment::Center;
        label->autoresizingMask =
            ui::ViewAutoresizingFlexibleWidth |
            (column == 0 ? ui::ViewAutoresizingFlexibleRightMargin : ui::ViewAutoresizingFlexibleLeftMargin);
        cell->contentView()->addSubview(label);
    }
    return {cell};
}

KX_REGISTER_NIB(QVWelfareVipCell::kIdentifier, buildWelfareVipCell);

std::shared_ptr<ui::Label> column(ui::View& cell, int tag) {
    return std::dynamic_pointer_cast<ui::Label>(cell.viewWithTag(tag));
}

}  // namespace

void QVWelfareVipCell::setDic(const ns::Value& dic) {
    dic_ = dic;
    for (int i = 1; i <= 2; ++i) {
        // 9 + i maps item1 to label 10 and item2 to label 11; a label that is not found is
        // skipped.
        if (auto label = column(*this, 9 + i)) label->setText(ns::format("%@", dic[ns::format("item%d", i)]));
    }
}

void QVWelfareVipCell::setIsFirst(bool isFirst) {
    isFirst_ = isFirst;
    // Background, text colour and font are all set on each call, so a reused cell switches fully
    // between the heading and data styles.
    const ui::Color background = UIColor_XTExtention::colorWithHexString(isFirst ? "#E2EAFD" : "#F2F3F1");
    const ui::Color text = UIColor_XTExtention::colorWithHexString(isFirst ? "#4816CA" : "#666666");
    const ui::Font font =
        isFirst ? ui::Font::systemFontOfSize(16, ui::FontWeightSemibold) : ui::Font::systemFontOfSize(16);
    for (int tag : {10, 11}) {
        auto label = column(*this, tag);
        if (!label) continue;
        label->setBackgroundColor(background);
        label->setTextColor(text);
        label->setFont(font);
    }
}
