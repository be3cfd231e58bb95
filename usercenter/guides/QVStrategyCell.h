// QVStrategyCell: a guide post: its picture, title and publishing date on a card.
#pragma once

#include "platform/ui/TableView.h"
#include "usercenter/welfare/QVSuPostCell.h"

class QVStrategyCell : public QVSuPostCell {
public:
    static constexpr const char* kIdentifier = "QVStrategyCell";
    using QVSuPostCell::QVSuPostCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);
    std::string className() const override { return "QVStrategyCell"; }
};
