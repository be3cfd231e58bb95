/*
 * Holds each round indicator's state in one look record: every setter stores a changed value and
 * requests a redraw, and drawRect draws the whole bounds through drawRound, using the older style
 * only for the legacy view below system 7.
 */
#include "widgets/hud/QVRoundProgressView.h"

#include "widgets/hud/QVProgressHUDTypes.h"

namespace hud_detail {

RoundProgressBase::RoundProgressBase(const ui::Rect& frame) : ui::View(frame) {
    // Progress is drawn in opaque white by default, the background tint in white at alpha 0.1.
    look_.progressTintColor = ui::Color::colorWithWhite(1, 1);
    look_.backgroundTintColor = ui::Color::colorWithWhite(1, 0.1);
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void RoundProgressBase::setProgress(float progress) {
    if (progress == look_.progress) return;
    look_.progress = progress;
    setNeedsDisplay();
}

void RoundProgressBase::setProgressTintColor(const ui::Color& color) {
    if (color == look_.progressTintColor) return;
    look_.progressTintColor = color;
    setNeedsDisplay();
}

void RoundProgressBase::setBackgroundTintColor(const ui::Color& color) {
    if (color == look_.backgroundTintColor) return;
    look_.backgroundTintColor = color;
    setNeedsDisplay();
}

void RoundProgressBase::drawRect(const ui::Rect&) {
    // The dirty rect is ignored; the whole bounds are redrawn each time.
    drawRound(bounds(), look_, drawsOlder());
}

}  // namespace hud_detail

bool QVLegacyRoundProgressView::drawsOlder() const {
    // True below the system-7 CoreFoundation version.
    return hud_system::coreFoundationVersion() < hud_system::kCFVersion7;
}
