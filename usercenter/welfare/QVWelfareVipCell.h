// QVWelfareVipCell: a row of the VIP level table: the level and the recharge it needs, the heading
// row styled apart.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

class QVWelfareVipCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVWelfareVipCell";
    using ui::TableViewCell::TableViewCell;

    const ns::Value& dic() const { return dic_; }
    // Label tag 10 shows "item1", tag 11 "item2".
    void setDic(const ns::Value& dic);
    bool isFirst() const { return isFirst_; }
    void setIsFirst(bool isFirst);

    std::string className() const override { return "QVWelfareVipCell"; }

private:
    ns::Value dic_;
    bool isFirst_ = false;
};
