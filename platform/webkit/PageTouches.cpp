// Touches on the web views, given to their pages.
#include "platform/webkit/PageTouches.h"

#include "platform/webkit/EnginePage.h"
#include "platform/webkit/PageArea.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"

namespace wk::detail {

namespace {

// The offset is taken from the area's origin. For example, a touch at (30, 100) in the view with
// the area at (10, 64) lands at (20, 36) in the page.
ui::Point inPage(const ui::View& view, const ui::Rect& area, const ui::Touch& touch) {
    const ui::Point p = touch.locationInView(&view);
    return {p.x - area.minX(), p.y - area.minY()};
}

}  // namespace

void PageTouches::began(EnginePage* page, const ui::View& view, const ui::Rect& area,
                        const std::vector<ui::Touch>& touches) {
    // Only the first touch is followed. A new began while a finger is down, or before the page
    // exists, is ignored.
    if (!page || down_ || touches.empty()) return;
    // The margin of a view's insets shows no page.
    if (!area.contains(touches.front().locationInView(&view))) return;
    // down_ is set only together with a sent Begin, so a touch that starts in the margin sends no
    // Move or End later.
    down_ = true;
    last_ = inPage(view, area, touches.front());
    page->touch(EnginePage::TouchPhase::Begin, last_.x, last_.y);
}

void PageTouches::moved(EnginePage* page, const ui::View& view, const ui::Rect& area,
                        const std::vector<ui::Touch>& touches) {
    // Moves keep going past the area's edges, so the page may get negative points or points beyond
    // its size.
    if (!down_ || touches.empty()) return;
    last_ = inPage(view, area, touches.front());
    page->touch(EnginePage::TouchPhase::Move, last_.x, last_.y);
}

void PageTouches::ended(EnginePage* page, const ui::View& view, const ui::Rect& area,
                        const std::vector<ui::Touch>& touches) {
    // The last point is updated before the End, and cancelled sends it, so a finger that is down
    // gets exactly one End.
    if (!touches.empty()) last_ = inPage(view, area, touches.front());
    cancelled(page);
}

void PageTouches::cancelled(EnginePage* page) {
    // With no finger down, nothing is sent, so a second end or cancel is harmless.
    if (!down_) return;
    page->touch(EnginePage::TouchPhase::End, last_.x, last_.y);
    down_ = false;
}

}  // namespace wk::detail

namespace wk {

// Each handler works out the area again from the current bounds and scroll view, so a change of
// layout or insets between touches is taken into account.
void WebView::touchesBegan(const std::vector<ui::Touch>& touches) {
    touches_.began(page_.get(), *this, detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesMoved(const std::vector<ui::Touch>& touches) {
    touches_.moved(page_.get(), *this, detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesEnded(const std::vector<ui::Touch>& touches) {
    touches_.ended(page_.get(), *this, detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesCancelled(const std::vector<ui::Touch>&) {
    touches_.cancelled(page_.get());
}

}  // namespace wk

namespace ui {

// The ui web view takes the same path through its own PageTouches.
void WebView::touchesBegan(const std::vector<Touch>& touches) {
    touches_.began(page_.get(), *this, wk::detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesMoved(const std::vector<Touch>& touches) {
    touches_.moved(page_.get(), *this, wk::detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesEnded(const std::vector<Touch>& touches) {
    touches_.ended(page_.get(), *this, wk::detail::pageArea(bounds(), scrollView_.get()), touches);
}
void WebView::touchesCancelled(const std::vector<Touch>&) {
    touches_.cancelled(page_.get());
}

}  // namespace ui
