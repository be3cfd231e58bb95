// wk::detail::PageTouches: a web view's touches given to its page as a touch screen's: the finger
// that goes down in the page's area (PageArea.h) begins there, moves and ends, at points of the page
// in its own coordinates. One finger at a time. Main thread only.
#pragma once

#include <vector>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace wk::detail {

class EnginePage;

class PageTouches {
public:
    // `page` is the view's engine page (none yet: the touches go nowhere); `area` is where the view
    // shows it, in the view's bounds.
    void began(EnginePage* page, const ui::View& view, const ui::Rect& area,
               const std::vector<ui::Touch>& touches);
    void moved(EnginePage* page, const ui::View& view, const ui::Rect& area,
               const std::vector<ui::Touch>& touches);
    void ended(EnginePage* page, const ui::View& view, const ui::Rect& area,
               const std::vector<ui::Touch>& touches);
    // The engine has no cancel for a touch screen's touch: the finger is lifted where it last was.
    void cancelled(EnginePage* page);

private:
    bool down_ = false;  // a finger is on the page
    ui::Point last_;     // where it is, in the page
};

}  // namespace wk::detail
