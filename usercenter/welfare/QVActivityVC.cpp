/*
 * Gives the post list its activity endpoint and registers the activity cell on its table.
 */
#include "usercenter/welfare/QVActivityVC.h"

#include "channel/net/QVApiPath.h"
#include "usercenter/welfare/QVActivityCell.h"

std::string QVActivityVC::listPath() const {
    return kQVApiTable[QVApiGameActivity];
}

void QVActivityVC::registerCell(ui::TableView& table) const {
    QVActivityCell::registerIn(table);
}
