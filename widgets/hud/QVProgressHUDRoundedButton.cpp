/*
 * Gives the HUD buttons their pill look: a 1-point border in the title colour, a faint fill while
 * highlighted, and a corner radius of half the height. The two subclasses differ only in when they
 * report a size.
 */
#include "widgets/hud/QVProgressHUDRoundedButton.h"

#include <cmath>

namespace hud_detail {

RoundedButtonBase::RoundedButtonBase() : ui::Button({}, ui::ButtonType::Custom) {
    layer().borderWidth = 1;
}

void RoundedButtonBase::setTitleColor(std::optional<ui::Color> color, unsigned state) {
    ui::Button::setTitleColor(color, state);
    // Re-applied so the highlight fill follows the new title colours; a nullopt colour leaves the
    // border unchanged.
    setHighlighted(isHighlighted());
    if (color) layer().borderColor = color->CGColor();
}

void RoundedButtonBase::setHighlighted(bool highlighted) {
    ui::Button::setHighlighted(highlighted);
    // The fill comes from the selected-state title colour at alpha 0.1, and from clear when not
    // highlighted.
    ui::Color base = titleColorForState(ui::ControlStateSelected);
    setBackgroundColor(highlighted ? base.colorWithAlphaComponent(0.1) : ui::Color::clearColor());
}

void RoundedButtonBase::layoutSubviews() {
    ui::Button::layoutSubviews();
    // Rounded up, so a button 31 high gets radius 16 and fully round ends.
    layer().cornerRadius = std::ceil(bounds().height() / 2);
}

}  // namespace hud_detail

ui::Size QVProgressHUDRoundedButton::intrinsicContentSize() const {
    auto title = titleForState(ui::ControlStateNormal);
    if (allControlEvents() == 0 || !title || title->empty()) return {0, 0};
    ui::Size size = ui::Button::intrinsicContentSize();
    // For example, a button whose own size is 60 by 30 reports 80 by 30.
    size.width += 20;
    return size;
}

ui::Size QVLegacyProgressHUDRoundedButton::intrinsicContentSize() const {
    if (allControlEvents() == 0) return {0, 0};
    ui::Size size = ui::Button::intrinsicContentSize();
    size.width += 20;
    return size;
}
