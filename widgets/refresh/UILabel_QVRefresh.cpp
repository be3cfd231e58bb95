/*
 * Makes the grey, bold, centred label the refresh widgets use, and measures the width of a label's
 * text.
 */
#include "widgets/refresh/UILabel_QVRefresh.h"

#include <limits>

#include "platform/ui/TextLayout.h"

namespace UILabel_QVRefresh {

std::shared_ptr<ui::Label> QV_label() {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::boldSystemFontOfSize(14));
    label->setTextColor(ui::Color::colorWithRed(90 / 255.0, 90 / 255.0, 90 / 255.0, 1.0));
    label->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    label->textAlignment = ui::TextAlignment::Center;
    label->setBackgroundColor(ui::Color::clearColor());
    return label;
}

double QV_textWith(const ui::Label& self) {
    if (self.text().empty()) return 0;
    // The largest float bounds both sides, so the width is the text's full unwrapped width in the
    // label's font.
    constexpr double largest = std::numeric_limits<float>::max();
    return ui::boundingRect(self.text(), ui::Size{largest, largest}, ui::StringDrawingUsesLineFragmentOrigin,
                            {{ui::FontAttributeName, self.font()}})
        .width();
}

}  // namespace UILabel_QVRefresh
