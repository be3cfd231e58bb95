// The text-measuring part of NSString(URLEncode).
#include <cmath>
#include <limits>

#include "channel/util/NSString_URLEncode.h"
#include "platform/ui/TextLayout.h"

namespace NSString_URLEncode {

double getHeightWithText(std::string_view text, double width, double font) {
    // An empty text is measured as one placeholder character, so the result is never the height of
    // nothing.
    std::string_view measured = text.empty() ? std::string_view("无") : text;
    double size = font > 0 ? font : 13.0;
    // The height is left unbounded so that only the width wraps lines; the measured height is then
    // rounded up, for example 15.51 gives 16.
    ui::Size box{std::max(width, 0.0), std::numeric_limits<double>::max()};
    ui::Rect rect = ui::boundingRect(measured, box, ui::StringDrawingUsesLineFragmentOrigin,
                                     {{ui::FontAttributeName, ui::Font::systemFontOfSize(size)}});
    return std::ceil(rect.size.height);
}

ui::AttributedString getPriceAttribute(std::string_view text, const ui::Font& firstFont) {
    ui::AttributedString attributed(text);
    if (attributed.length() > 0) attributed.addAttribute(ui::FontAttributeName, firstFont, {0, 1});
    return attributed;
}

}  // namespace NSString_URLEncode
