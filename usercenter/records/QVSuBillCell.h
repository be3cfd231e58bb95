// QVSuBillCell: one balance record: its time, remark and signed amount.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class QVSuBillCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSuBillCell";

    std::shared_ptr<ui::Label> timeL, numL, extL;

    const ns::Value& dic() const { return dic_; }
    // "time" and "remark" of the row.
    void setDic(ns::Value dic);
    bool isGet() const { return isGet_; }
    // The row's "money" signed "+" for income, "-" for spending.
    void setIsGet(bool isGet);

    std::string className() const override { return "QVSuBillCell"; }
    using ui::TableViewCell::TableViewCell;

private:
    ns::Value dic_;
    bool isGet_ = false;
};
