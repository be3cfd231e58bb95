// Small helpers the sticker keyboard and the comment bar share: one pixel, inset rectangles, colours
// from hex text, the largest scroll offset, screen classes and text measuring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"

// Whether the device runs at least that system version.
bool STKSystemAtLeast(double version);
// 1 / the main screen's scale, computed once.
double STKOnePixelToPoint();
// The rectangle inset by the insets; the size never goes below 0.
ui::Rect STKEdgeInsetsInsetRect(const ui::Rect& rect, const ui::EdgeInsets& insets);

namespace UIColor_STK {
// None for fewer than 6 characters; a longer text skips its first character ("#"); the hex digits
// are read up to the first other character.
std::optional<ui::Color> stk_colorWithRGBString(const std::optional<std::string>& rgb, double alpha = 1);
ui::Color stk_colorWithRGBHex(std::uint32_t hex, double alpha = 1);
}  // namespace UIColor_STK

namespace UIScrollView_STK {
// The offset that shows the end of the content (never above the top-left resting offset).
ui::Point stk_maximumContentOffset(const ui::ScrollView& self);
}  // namespace UIScrollView_STK

namespace UIScreen_STK {
// 0: 320x480, 1: 320x568, 2: 375x667, 3: 414x736, 4: 375x812, -1 otherwise.
long zui_physicalSize(const ui::Rect& screenBounds);
// Whether the main screen is a 375x812 one (computed once).
bool stk_isIPhoneX();
}  // namespace UIScreen_STK

namespace NSString_STK {
ui::Size stk_sizeWithFont(std::string_view self, const std::optional<ui::Font>& font, ui::Size size,
                          ui::LineBreakMode mode);
ui::Size stk_sizeWithFont(std::string_view self, const std::optional<ui::Font>& font);
}  // namespace NSString_STK
