// QVPayCell: one pay way of the cashier (nib "QVPayCell"): icon, name, balance and a selection mark.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class QVPayCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QVPayCell";

    // The player's balances the rows of coins, vouchers and star coins show.
    struct Balances {
        double ptb = 0;  // coins
        double djq = 0;  // yuan
        double xin = 0;  // yuan
    };

    std::weak_ptr<ui::ImageView> iconView;
    std::weak_ptr<ui::Label> nameL, moneyL;
    std::weak_ptr<ui::Button> statusBtn;
    std::weak_ptr<ui::View> line;
    ns::Value dic;

    // Shows the row: its name, its icon and, for coins, vouchers and star coins, the balance.
    void setDic(const ns::Value& row, const Balances& balances);
    // The selection mark follows the cell's selection.
    void setSelected(bool selected, bool animated = false) override;

    std::string className() const override { return "QVPayCell"; }
    using ui::TableViewCell::TableViewCell;
};
