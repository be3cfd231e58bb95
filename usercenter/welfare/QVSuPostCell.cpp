/*
 * Fills and styles a post cell. buildCard lays out, for a given row height, a white card with a
 * picture above the title and date, and stores those views in the cell's weak outlets. setDic
 * writes a post's title, date and picture address into them. layoutSubviews rounds the card's
 * corners and gives it a shadow on each layout pass, after autoresizing has fitted the card to the
 * cell.
 */
#include "usercenter/welfare/QVSuPostCell.h"

#include "channel/screens/base/UIImageView_QVExtension.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "widgets/geometry/UIView_Extension.h"

void QVSuPostCell::setDic(const ns::Value& dic) {
    dic_ = dic;
    nameL.lock()->setText(ns::format("%@", dic["post_title"]));
    timeL.lock()->setText(ns::format("发布时间：%@", dic["post_date"]));
    // The picture is loaded from the text of "pic1".
    UIImageView_QVExtension::setGameIconWithUrlStr(*picView.lock(), ns::format("%@", dic["pic1"]), "");
}

void QVSuPostCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (auto card = bgView.lock()) {
        // When the card outlet has expired, the styling is skipped.
        card->layer().cornerRadius = 10;
        UIView_Extension::setShadowWithRadius(*card, 10);
    }
}

std::shared_ptr<ui::View> QVSuPostCell::buildCard(QVSuPostCell& cell, double height) {
    cell.setFrame({{0, 0}, {343, height}});
    cell.selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell.setBackgroundColor(ui::Color::clearColor());
    // The card is inset 8 points at the top and bottom and 16 at each side: for height 300 it is
    // 311 × 284.
    auto card = std::make_shared<ui::View>(ui::Rect{{16, 8}, {311, height - 16}});
    card->setBackgroundColor(ui::Color::whiteColor());
    card->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    cell.contentView()->addSubview(card);
    // The picture keeps its height; the title wraps and the row grows with it.
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, {311, height - 76}});
    picture->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    picture->setClipsToBounds(true);
    card->addSubview(picture);
    auto name = std::make_shared<ui::Label>(ui::Rect{{12, height - 70}, {287, 22}});
    name->setFont(ui::Font::systemFontOfSize(15, ui::FontWeightMedium));
    name->setNumberOfLines(0);
    // The title grows with the card's height, so wrapped lines have room when the row is taller.
    name->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    card->addSubview(name);
    auto time = std::make_shared<ui::Label>(ui::Rect{{12, height - 44}, {287, 18}});
    time->setFont(ui::Font::systemFontOfSize(12));
    time->setTextColor(ui::Color::grayColor());
    // A flexible top margin keeps the date at a fixed distance from the card's bottom.
    time->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin;
    card->addSubview(time);
    cell.bgView = card;
    cell.picView = picture;
    cell.nameL = name;
    cell.timeL = time;
    return card;
}
