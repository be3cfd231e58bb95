// QVActivityCell: an activity post: the post card with a coloured tag.
#pragma once

#include "platform/ui/TableView.h"
#include "usercenter/welfare/QVSuPostCell.h"

class QVActivityCell : public QVSuPostCell {
public:
    static constexpr const char* kIdentifier = "QVActivityCell";
    using QVSuPostCell::QVSuPostCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);

    std::weak_ptr<ui::Label> tagL;

    // Also the tag's text ("flag") on its colour ("flag_color"; clear when no hex colour).
    void setDic(const ns::Value& dic) override;
    std::string className() const override { return "QVActivityCell"; }
};
