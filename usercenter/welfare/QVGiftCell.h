// QVGiftCell: a gift pack: its name with what it holds and until when, or, once received, its code
// and how to use it; the button receives it or copies the code.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

class QVGiftCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "QVGiftCell";
    using ui::TableViewCell::TableViewCell;
    // Registers the nib for the identifier on the table.
    static void registerIn(ui::TableView& table);

    std::weak_ptr<ui::Label> nameL, showL, timeL;
    std::weak_ptr<ui::Button> btn;
    // Run after a receive the server did not refuse (the list reloads).
    std::function<void()> doRefrsh;

    const ns::Value& dic() const { return dic_; }
    void setDic(const ns::Value& dic);
    // Copies a received gift's code, else asks the server for one.
    void doBtnClick();

    std::string className() const override { return "QVGiftCell"; }

private:
    ns::Value dic_;
};
