// QVSuSuNameCell: a row of the sub-account list: the sub-account's name, a "last used" mark, and an
// arrow that expands the row to its game role, level and server.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableViewCell.h"
#include "usercenter/accounts/QVSuSubNameModel.h"

class QVSuSuNameCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuSuNameCell";

    std::shared_ptr<ui::View> titlesView;  // the role details
    std::shared_ptr<ui::Label> nameL, lastL, roleL, levelL, serverL;
    std::shared_ptr<ui::View> bgView;
    std::shared_ptr<ui::Button> btn;                  // the expand arrow
    std::shared_ptr<ui::LayoutConstraint> btnBottom;  // the space under the arrow

    std::shared_ptr<QVSuSubNameModel> model() const { return model_; }
    void setModel(std::shared_ptr<QVSuSubNameModel> model);
    ui::IndexPath indexPath;
    // Run with indexPath after the row grew or shrank, so that the table asks its height again.
    std::function<void(const ui::IndexPath&)> doRefreshBlock;

    // The nib's setup: the card's border and the arrow's turned image for the selected state.
    void awakeFromNib();
    // The arrow: expands or collapses the row.
    void doBtnClick(ui::Button& sender);
    void setBtnIsShow(bool isShow);

    void layoutSubviews() override;
    std::string className() const override { return "QVSuSuNameCell"; }

    using ui::TableViewCell::TableViewCell;

private:
    std::shared_ptr<QVSuSubNameModel> model_;
};
