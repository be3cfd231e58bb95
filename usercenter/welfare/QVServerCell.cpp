/*
 * Builds the server-opening cell in code and registers that builder as the nib for the cell's
 * identifier, so a table that registers the identifier gets cells laid out here. The builder fills
 * the weak outlets and then calls awakeFromNib itself to tint the point icon. setDic writes a
 * row's server name, day and hour, and open state into the labels.
 */
#include "usercenter/welfare/QVServerCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "usercenter/frame/QVSuCellLabels.h"

namespace {

using QVSuCellLabels::addLabel;

std::vector<std::shared_ptr<ui::View>> buildServerCell(const std::shared_ptr<ui::Responder>&) {
    auto cell = std::make_shared<QVServerCell>(ui::TableViewCellStyle::Default, QVServerCell::kIdentifier);
    // The cell is laid out for a 343 × 44 row, which is the row height QVServerVC sets.
    cell->setFrame({{0, 0}, {343, 44}});
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clearColor());
    auto content = cell->contentView();
    auto point = std::make_shared<ui::ImageView>(ui::Rect{{16, 18}, {8, 8}});
    point->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_point.png"));
    content->addSubview(point);
    cell->pointIcon = point;
    cell->serverL = addLabel(*content, {{32, 12}, {120, 20}}, 14);
    cell->timeL = addLabel(*content, {{152, 12}, {110, 20}}, 14);
    // The status badge sits at the right edge; its flexible left margin keeps it pinned there when
    // the cell is wider than 343.
    auto status = addLabel(*content, {{271, 11}, {56, 22}}, 14);
    status->setFont(ui::Font::systemFontOfSize(12));
    status->setTextColor(ui::Color::whiteColor());
    status->textAlignment = ui::TextAlignment::Center;
    // The radius is half the 22-point height, so the badge's ends are fully round; clipping makes
    // the background follow the corners.
    status->layer().cornerRadius = 11;
    status->setClipsToBounds(true);
    status->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    cell->statusL = status;
    // This is called by hand because no real nib is loaded; pointIcon must already be assigned,
    // since awakeFromNib locks it.
    cell->awakeFromNib();
    return {cell};
}

KX_REGISTER_NIB(QVServerCell::kIdentifier, buildServerCell);

}  // namespace

void QVServerCell::registerIn(ui::TableView& table) {
    table.registerNib(kIdentifier, kIdentifier);
}

void QVServerCell::awakeFromNib() {
    auto point = pointIcon.lock();
    // The image is redrawn as a template so the tint colour below replaces its own colours; when
    // there is no image, only the tint is set.
    if (auto image = point->image())
        point->setImage(image->imageWithRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    point->setTintColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
}

void QVServerCell::setDic(const ns::Value& dic) {
    dic_ = dic;
    serverL.lock()->setText(ns::format("%@", dic["servername"]));
    // The day and hour are joined with a single space.
    timeL.lock()->setText(ns::format("%@ %@", dic["day"], dic["hour"]));
    auto status = statusL.lock();
    // "status" is read as a boolean: open servers get a light grey badge and the others get the
    // accent colour.
    const bool open = dic["status"].boolValue();
    status->setText(open ? "已开服" : "未开服");
    status->setBackgroundColor(open ? ui::Color::lightGrayColor()
                                    : UIColor_XTExtention::colorWithHexString("#6137E7"));
}
