// QVSuPostCell: a post of the game (activity or guide): its picture, title and publishing date on a
// rounded, shadowed card.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class QVSuPostCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;

    std::weak_ptr<ui::View> bgView;
    std::weak_ptr<ui::Label> nameL, timeL;
    std::weak_ptr<ui::ImageView> picView;

    const ns::Value& dic() const { return dic_; }
    virtual void setDic(const ns::Value& dic);
    void layoutSubviews() override;

    // The card with its picture over the title and date, as both nibs lay it out; returns the card.
    static std::shared_ptr<ui::View> buildCard(QVSuPostCell& cell, double height);

private:
    ns::Value dic_;
};
