/*
 * A label that keeps its own x, y and width from setFrame, so setText can measure the text at
 * width w and set the frame back to a single line.
 */
#include "channel/screens/base/QVShowLabel.h"

#include <cmath>
#include <limits>

#include "platform/ui/TextLayout.h"

void QVShowLabel::setFrame(const ui::Rect& frame) {
    ui::Label::setFrame(frame);
    x = frame.origin.x;
    y = frame.origin.y;
    width = frame.size.width;
    setNumberOfLines(0);
}

void QVShowLabel::setText(const std::string& text) {
    ui::Label::setText(text);
    constexpr double unbounded = std::numeric_limits<double>::max();
    height = ui::boundingRect(text, {w, unbounded}, ui::StringDrawingUsesLineFragmentOrigin,
                              {{ui::FontAttributeName, font()}})
                 .size.height;
    const double lineHeight = font().lineHeight();
    // Goes through this class's setFrame, which stores the same x, y and width again and keeps the
    // line limit off.
    setFrame({{x, y}, {width, lineHeight}});
    maxHeight = static_cast<int>(std::ceil(sizeThatFits({w, unbounded}).height));
    // The division truncates: maxHeight 58 with a 19.1-point line gives 3 rows.
    rows = static_cast<int>(maxHeight / lineHeight);
}
