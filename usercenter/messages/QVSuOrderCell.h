// QVSuOrderCell: a bookable game: icon, name, info line, up to three welfare labels and a discount tag.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "usercenter/messages/QVSuOrderModel.h"

class QVSuOrderCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuOrderCell";

    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<ui::Label> nameL, showL, tagL;

    std::shared_ptr<QVSuOrderModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVSuOrderModel> model);

    std::string className() const override { return "QVSuOrderCell"; }
    using ui::TableViewCell::TableViewCell;

private:
    std::shared_ptr<QVSuOrderModel> model_;
};
