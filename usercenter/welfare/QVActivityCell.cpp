/*
 * Builds and registers the activity cell: the shared post card plus a centred, white, 12-pt tag
 * label near the card's top-left. setDic fills the tag after the base cell's fields.
 */
#include "usercenter/welfare/QVActivityCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildActivityCell(const std::shared_ptr<ui::Responder>&) {
    auto cell =
        std::make_shared<QVActivityCell>(ui::TableViewCellStyle::Default, QVActivityCell::kIdentifier);
    auto card = QVSuPostCell::buildCard(*cell, 220);
    auto tag = std::make_shared<ui::Label>(ui::Rect{{12, 12}, {56, 20}});
    tag->setFont(ui::Font::systemFontOfSize(12));
    tag->setTextColor(ui::Color::whiteColor());
    tag->textAlignment = ui::TextAlignment::Center;
    card->addSubview(tag);
    cell->tagL = tag;
    return {cell};
}

KX_REGISTER_NIB(QVActivityCell::kIdentifier, buildActivityCell);

}  // namespace

void QVActivityCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}

void QVActivityCell::setDic(const ns::Value& dic) {
    QVSuPostCell::setDic(dic);
    // tagL is dereferenced without a check, so the cell is expected to come from
    // buildActivityCell, which sets it.
    auto tag = tagL.lock();
    tag->setText(ns::format("%@", dic["flag"]));
    // A flag_color that is not a string passes an empty string to the hex parser.
    tag->setBackgroundColor(UIColor_XTExtention::colorWithHexString(
        dic["flag_color"].isString() ? dic["flag_color"].stringValue() : ""));
}
