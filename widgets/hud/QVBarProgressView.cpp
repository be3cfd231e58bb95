/*
 * Holds each bar indicator's state in one look record: every setter stores a changed value and
 * requests a redraw, and drawRect hands that record to drawBar together with the drawsOlder flag,
 * which only the legacy view can turn on.
 */
#include "widgets/hud/QVBarProgressView.h"

#include "widgets/hud/QVProgressHUDTypes.h"

namespace hud_detail {

BarProgressBase::BarProgressBase(const ui::Rect& frame) : ui::View(frame) {
    look_.lineColor = ui::Color::whiteColor();
    look_.progressRemainingColor = ui::Color::clearColor();
    look_.progressColor = ui::Color::whiteColor();
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void BarProgressBase::setProgress(float progress) {
    // An equal value returns early, so repeated updates with the same progress cause no redraw.
    if (progress == look_.progress) return;
    look_.progress = progress;
    setNeedsDisplay();
}

void BarProgressBase::setProgressRemainingColor(const ui::Color& color) {
    if (color == look_.progressRemainingColor) return;
    look_.progressRemainingColor = color;
    setNeedsDisplay();
}

void BarProgressBase::setProgressColor(const ui::Color& color) {
    if (color == look_.progressColor) return;
    look_.progressColor = color;
    setNeedsDisplay();
}

void BarProgressBase::drawRect(const ui::Rect& rect) {
    drawBar(rect, look_, drawsOlder());
}

}  // namespace hud_detail

// True below the system-7 CoreFoundation version, so the legacy bar uses the older drawing only on
// those systems.
bool QVLegacyBarProgressView::drawsOlder() const {
    return hud_system::coreFoundationVersion() < hud_system::kCFVersion7;
}
