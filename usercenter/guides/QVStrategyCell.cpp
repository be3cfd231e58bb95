/*
 * Registers a nib builder under QVStrategyCell's identifier that makes one cell dressed as a
 * 243-point post card, and lets a table register that nib under the same name.
 */
#include "usercenter/guides/QVStrategyCell.h"

#include "platform/ui/Nib.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildStrategyCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVStrategyCell>(ui::TableViewCellStyle::Default, QVStrategyCell::kIdentifier);
    QVSuPostCell::buildCard(*cell, 243);
    return {cell};
}

KX_REGISTER_NIB(QVStrategyCell::kIdentifier, buildStrategyCell);

}  // namespace

void QVStrategyCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}
