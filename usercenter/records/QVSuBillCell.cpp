/*
 * Builds the balance record row in code, registered as a nib, and fills it in two steps. setDic
 * shows the row's time and remark; setIsGet then signs its money. setIsGet reads dic_, so it must
 * come after setDic for the same row.
 */
#include "usercenter/records/QVSuBillCell.h"

#include "platform/text/Format.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"
#include "usercenter/frame/QVSuReply.h"

namespace {

using QVSuCellLabels::addLabel;

std::vector<std::shared_ptr<ui::View>> buildBillCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVSuBillCell>(ui::TableViewCellStyle::Default, QVSuBillCell::kIdentifier);
    cell->setFrame({{0, 0}, {343, 45}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto content = cell->contentView();
    cell->timeL = addLabel(*content, {{10, 4}, {200, 18}}, 12, "#999999");
    cell->extL = addLabel(*content, {{10, 23}, {200, 18}}, 13, "#333333");
    cell->numL = addLabel(*content, {{213, 12}, {120, 20}}, 15, "#FF5A3C");
    cell->numL->textAlignment = ui::TextAlignment::Right;
    // The amount is right-aligned and keeps to the right edge as the cell widens, because its left
    // margin is flexible.
    cell->numL->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    return {cell};
}

KX_REGISTER_NIB(QVSuBillCell::kIdentifier, buildBillCell);

}  // namespace

void QVSuBillCell::setDic(ns::Value dic) {
    // The row is kept so that setIsGet can read "money" from it afterwards.
    dic_ = std::move(dic);
    timeL->setText(QVSuReply::text(dic_["time"]));
    extL->setText(QVSuReply::text(dic_["remark"]));
}

void QVSuBillCell::setIsGet(bool isGet) {
    isGet_ = isGet;
    // E.g. "money" 12.5 with isGet true shows "+12.5"; the value is formatted as it came, so no
    // rounding or currency is added.
    numL->setText(ns::format("%@%@", isGet ? "+" : "-", dic_["money"]));
}
