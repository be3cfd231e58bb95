// STKSlideLineButton: a button with 22-point hairlines on its left, right or both sides.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Button.h"

class STKSlideLineButton : public ui::Button {
public:
    enum : unsigned {
        LinePositionNone = 0,
        LinePositionLeft = 1,
        LinePositionRight = 2,
        LinePositionBoth = 3
    };
    using ui::Button::Button;

    unsigned linePosition() const { return linePosition_; }
    // Both setters ask for layout only when the value changed.
    void setLinePosition(unsigned position);
    const ui::Color& lineColor() const { return lineColor_; }
    void setLineColor(const ui::Color& color);
    const std::vector<std::shared_ptr<ui::View>>& lineViews() const { return lineViews_; }

    void layoutSubviews() override;
    std::string className() const override { return "STKSlideLineButton"; }

private:
    unsigned linePosition_ = LinePositionNone;
    ui::Color lineColor_ = ui::Color::blackColor();
    std::vector<std::shared_ptr<ui::View>> lineViews_;
    std::shared_ptr<ui::View> leftLine_, rightLine_;
};
