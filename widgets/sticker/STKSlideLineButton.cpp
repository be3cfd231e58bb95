/*
 * Draws one-pixel hairlines 22 points tall, centred vertically, on the left and/or right edge
 * according to the linePosition bits. The setters skip unchanged values. Layout sizes both lines
 * at every pass and colours the chosen ones, but re-parents them only when the chosen set differs
 * from lineViews_.
 */
#include "widgets/sticker/STKSlideLineButton.h"

#include "widgets/sticker/STKUtilities.h"

void STKSlideLineButton::setLinePosition(unsigned position) {
    if (position == linePosition_) return;
    linePosition_ = position;
    setNeedsLayout();
}

void STKSlideLineButton::setLineColor(const ui::Color& color) {
    if (color == lineColor_) return;
    lineColor_ = color;
    setNeedsLayout();
}

void STKSlideLineButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    const double w = bounds().width(), h = bounds().height(), pixel = STKOnePixelToPoint();
    if (!leftLine_) leftLine_ = std::make_shared<ui::View>();
    if (!rightLine_) rightLine_ = std::make_shared<ui::View>();
    // With a height of 44 the lines run from y = 11 to 33. The right line sits one pixel in from
    // the right edge.
    leftLine_->setFrame(ui::Rect{0, (h - 22) / 2, pixel, 22});
    rightLine_->setFrame(ui::Rect{w - pixel, (h - 22) / 2, pixel, 22});
    std::vector<std::shared_ptr<ui::View>> lines;
    // Position is a bit mask: Both (3) sets the left and right bits, None (0) draws no line.
    if (linePosition_ & LinePositionLeft) lines.push_back(leftLine_);
    if (linePosition_ & LinePositionRight) lines.push_back(rightLine_);
    for (const auto& line : lines) line->setBackgroundColor(lineColor_);
    // The lines change places only when the position changed: moving views here would ask for
    // another layout at every pass.
    if (lines == lineViews_) return;
    for (const auto& line : lineViews_) line->removeFromSuperview();
    lineViews_ = std::move(lines);
    for (const auto& line : lineViews_) addSubview(line);
}
