/*
 * Stateless helpers over the platform UI layer. The pixel size and the screen class are read from
 * the main screen on first use and cached in function-local statics, so later screen changes are
 * not seen. Colour text goes through strtoul into the packed-hex colour builder. Text measuring
 * builds a font and paragraph-style attribute map and makes a single boundingRect call.
 */
#include "widgets/sticker/STKUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

bool STKSystemAtLeast(double version) {
    return ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= version;
}

double STKOnePixelToPoint() {
    // Initialised on the first call only; a scale of 2 gives 0.5 and a scale of 3 about 0.333.
    static const double onePixel = 1.0 / ui::Screen::mainScreen().scale();
    return onePixel;
}

ui::Rect STKEdgeInsetsInsetRect(const ui::Rect& rect, const ui::EdgeInsets& insets) {
    // Example: rect {0,0,100,50} with insets 10 left and right and 5 top and bottom gives
    // {10,5,80,40}. Insets wider than the rect still shift the origin, but the width clamps to 0.
    return ui::Rect{rect.minX() + insets.left, rect.minY() + insets.top,
                    std::max(rect.width() - insets.left - insets.right, 0.0),
                    std::max(rect.height() - insets.top - insets.bottom, 0.0)};
}

namespace UIColor_STK {

std::optional<ui::Color> stk_colorWithRGBString(const std::optional<std::string>& rgb, double alpha) {
    if (!rgb || rgb->size() < 6) return std::nullopt;
    // "#FF8000" (7 characters) becomes "FF8000"; a 6-character text is used as it is.
    const std::string digits = rgb->size() > 6 ? rgb->substr(1) : *rgb;
    // "FF8000" reads as 0xFF8000; the result is cut to 32 bits.
    const auto hex = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return stk_colorWithRGBHex(hex, alpha);
}

ui::Color stk_colorWithRGBHex(std::uint32_t hex, double alpha) {
    // 0xFF8000 gives red 1.0, green 128/255 (about 0.502) and blue 0.
    return ui::Color::colorWithRed(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0,
                                   (hex & 0xFF) / 255.0, alpha);
}

}  // namespace UIColor_STK

ui::Point UIScrollView_STK::stk_maximumContentOffset(const ui::ScrollView& self) {
    const ui::Size content = self.contentSize();
    const ui::EdgeInsets inset = self.contentInset();
    const ui::Rect b = self.bounds();
    // Example: content 300 wide, right inset 0, bounds 320 wide gives -20, which max raises to
    // -inset.left (here 0). Content shorter than the view therefore rests at the top-left offset.
    return ui::Point{std::max(content.width + inset.right - b.width(), -inset.left),
                     std::max(content.height + inset.bottom - b.height(), -inset.top)};
}

namespace UIScreen_STK {

long zui_physicalSize(const ui::Rect& screenBounds) {
    const double shorter = std::min(screenBounds.width(), screenBounds.height());
    // Sorting the sides makes the lookup ignore orientation, so a 568x320 landscape screen matches
    // kind 1.
    const double longer = std::max(screenBounds.width(), screenBounds.height());
    struct Kind {
        double shorter, longer;
        long kind;
    } const kinds[] = {{320, 480, 0}, {320, 568, 1}, {375, 667, 2}, {414, 736, 3}, {375, 812, 4}};
    for (const auto& k : kinds)
        if (shorter == k.shorter && longer == k.longer) return k.kind;
    return -1;
}

bool stk_isIPhoneX() {
    static const bool isX = zui_physicalSize(ui::Screen::mainScreen().bounds()) == 4;
    return isX;
}

}  // namespace UIScreen_STK

namespace NSString_STK {

ui::Size stk_sizeWithFont(std::string_view self, const std::optional<ui::Font>& font, ui::Size size,
                          ui::LineBreakMode mode) {
    ui::Attributes attributes;
    if (font) attributes[ui::FontAttributeName] = *font;
    ui::ParagraphStyle paragraph;
    paragraph.lineBreakMode = mode;
    // A paragraph style is always set, even when no font is given.
    attributes[ui::ParagraphStyleAttributeName] = paragraph;
    return ui::boundingRect(self, size, ui::StringDrawingUsesLineFragmentOrigin, attributes).size;
}

ui::Size stk_sizeWithFont(std::string_view self, const std::optional<ui::Font>& font) {
    // Unbounded width and a height of 1, with word wrapping.
    return stk_sizeWithFont(self, font, ui::Size{std::numeric_limits<double>::max(), 1.0},
                            ui::LineBreakMode::ByWordWrapping);
}

}  // namespace NSString_STK
