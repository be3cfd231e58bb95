/*
 * Builds the sub-account row cell under QVSubViewCell::kIdentifier and registers it as the
 * "QVSubViewCell" nib, which QVSubView registers for dequeueing. It holds a name label and a fixed
 * last-login label, both kept as weak pointers that the picker fills and toggles.
 */
#include "channel/screens/login/QVSubViewCell.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Nib.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildSubViewCell(const std::shared_ptr<ui::Responder>&) {
    // The cell carries the shared identifier, so the table's reuse queue matches the registration
    // in QVSubView.
    auto cell = std::make_shared<QVSubViewCell>(ui::TableViewCellStyle::Default, QVSubViewCell::kIdentifier);
    cell->setFrame({{0, 0}, {280, 55}});
    // The name spans x 20 to 190. The last-login label spans x 190 to 270, leaving a 10 margin in
    // the 280-wide cell.
    auto name = std::make_shared<ui::Label>(ui::Rect{{20, 0}, {170, 55}});
    name->setFont(ui::Font::systemFontOfSize(16));
    name->accessibilityIdentifier = "nameL";
    cell->contentView()->addSubview(name);
    cell->nameL = name;
    auto last = std::make_shared<ui::Label>(ui::Rect{{190, 0}, {80, 55}});
    // The label's text never changes. QVSubView only hides or shows it per row.
    last->setText("上次登录");
    last->setFont(ui::Font::systemFontOfSize(12));
    last->setTextColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    last->textAlignment = ui::TextAlignment::Right;
    last->accessibilityIdentifier = "lastL";
    cell->contentView()->addSubview(last);
    cell->lastL = last;
    return {cell};
}

KX_REGISTER_NIB("QVSubViewCell", buildSubViewCell);

}  // namespace

std::string QVSubViewCell::className() const {
    return "QVSubViewCell";
}
