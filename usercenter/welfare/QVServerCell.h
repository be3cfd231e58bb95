// QVServerCell: a server opening: the server's name, its day and hour, and whether it is open.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

class QVServerCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVServerCell";
    using ui::TableViewCell::TableViewCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);

    std::weak_ptr<ui::Label> statusL, timeL, serverL;
    std::weak_ptr<ui::ImageView> pointIcon;

    // The nib's setup: the point drawn as a template in the accent colour.
    void awakeFromNib();
    const ns::Value& dic() const { return dic_; }
    void setDic(const ns::Value& dic);

    std::string className() const override { return "QVServerCell"; }

private:
    ns::Value dic_;
};
