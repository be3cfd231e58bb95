// QVSubViewCell: a row of the sub-account picker: the sub-account's nickname and the mark of the
// one used last.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class QVSubViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVSubViewCell";

    std::weak_ptr<ui::Label> nameL;
    std::weak_ptr<ui::Label> lastL;

    std::string className() const override;
    using ui::TableViewCell::TableViewCell;
};
