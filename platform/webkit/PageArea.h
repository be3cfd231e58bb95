// Where a web view shows its page: its bounds less its scroll view's insets (a controller's inset
// for the bars over it keeps the page's first line below them).
#pragma once

#include <algorithm>

#include "platform/ui/ScrollView.h"

namespace wk::detail {

inline ui::Rect pageArea(const ui::Rect& bounds, const ui::ScrollView* scroll) {
    if (!scroll) return bounds;
    const ui::EdgeInsets in = scroll->adjustedContentInset();
    ui::Rect area = ui::insetRect(bounds, in);
    area.size.width = std::max<ui::Float>(0, area.size.width);
    area.size.height = std::max<ui::Float>(0, area.size.height);
    return area;
}

}  // namespace wk::detail
