// QVUserMsgCell: a message row: icon, title, time, text and a dot while it is unread.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "usercenter/messages/QVUserMsgModel.h"

class QVUserMsgCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVUserMsgCell";

    std::shared_ptr<ui::ImageView> iconView;
    std::shared_ptr<ui::Label> nameL, timeL, showL;
    std::shared_ptr<ui::View> pointView;

    std::shared_ptr<QVUserMsgModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVUserMsgModel> model);

    std::string className() const override { return "QVUserMsgCell"; }
    using ui::TableViewCell::TableViewCell;

private:
    std::shared_ptr<QVUserMsgModel> model_;
};
