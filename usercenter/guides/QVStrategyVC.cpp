/*
 * Gives the guides list its API path from the API table and registers QVStrategyCell on the list's
 * table.
 */
#include "usercenter/guides/QVStrategyVC.h"

#include "channel/net/QVApiPath.h"
#include "usercenter/guides/QVStrategyCell.h"

std::string QVStrategyVC::listPath() const {
    return kQVApiTable[QVApiGuides];
}

void QVStrategyVC::registerCell(ui::TableView& table) const {
    QVStrategyCell::registerIn(table);
}
