/*
 * Implements two small controls. Switch keeps a flag that setOn changes silently and toggle flips
 * with value-changed; PageControl keeps its current page within 0 to count - 1 and reports taps
 * only when the page moves.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

namespace ui {

// The frame keeps its origin but always gets the 51 by 31 size.
Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, Size{51, 31}}) {}

void Switch::setOn(bool on, bool) {
    on_ = on;
}

void Switch::toggle() {
    if (!isEnabled()) return;
    on_ = !on_;
    sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // With zero pages the current page clamps to 0, never -1.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    if (hidesForSinglePage) setHidden(pages_ <= 1);
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
}

void PageControl::tapSide(bool right) {
    if (!isEnabled()) return;
    int before = current_;
    setCurrentPage(current_ + (right ? 1 : -1));
    if (current_ != before) sendActionsForControlEvents(ControlEventValueChanged);
}

std::string PageControl::displayedText() const {
    return std::to_string(current_ + 1) + "/" + std::to_string(pages_);
}

}  // namespace ui
