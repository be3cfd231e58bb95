/*
 * Stateless helpers for screen geometry, choosing a window to present on, hexadecimal colours,
 * solid-colour images, JSON conversion and percent-encoding. colorWithHexStr reads its three
 * channel pairs through floatWithHexStr, dictFromStr passes its bytes to dictFromData, and
 * NSString_APEX uses urlEncode for its escaping.
 */
#include "paysdk/support/MMPTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/graphics/Context.h"
#include "platform/text/Encodings.h"
#include "platform/text/PercentEncoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"

ui::Rect MMPTools::screenRect() {
    ui::Rect bounds = ui::Screen::mainScreen().bounds();
    // Only the longer side is truncated, and only when the screen reports landscape: 812.5 x 375
    // becomes 375 x 812, while 375 x 812.5 keeps its fraction.
    const bool landscape = bounds.size.width > bounds.size.height;
    const ui::Float shorter = std::min(bounds.size.width, bounds.size.height);
    const ui::Float longer = std::max(bounds.size.width, bounds.size.height);
    bounds.size = {shorter, landscape ? std::trunc(longer) : longer};
    return bounds;
}

std::shared_ptr<ui::Window> MMPTools::keyWindow() {
    auto& application = ui::Application::sharedApplication();
    auto windows = application.windows();
    if (!windows.empty()) {
        const auto& first = windows.front();
        // Only sizes are compared, so a full-size first window at an offset still wins over the
        // key window.
        if (!first->isHidden() && first->frame().size == ui::Screen::mainScreen().bounds().size) return first;
    }
    return application.keyWindow();
}

double MMPTools::floatWithHexStr(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // The prefix is skipped only when a hex digit follows it, so "0x" alone scans its "0" and
    // yields 0.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        ns::str::hexDigitValue(text[i + 2]) >= 0)
        i += 2;
    unsigned long long value = 0;
    bool scanned = false;
    for (; i < text.size() && ns::str::hexDigitValue(text[i]) >= 0; ++i) {
        // The value saturates instead of wrapping. A two-digit pair stays within 255: "ff" gives
        // 1.0 and "80" gives 128/255 ≈ 0.502.
        value = std::min<unsigned long long>(value * 16 + ns::str::hexDigitValue(text[i]), 0xFFFFFFFFULL);
        scanned = true;
    }
    return scanned ? static_cast<double>(value) / 255.0 : 0;
}

std::optional<ui::Color> MMPTools::colorWithHexStr(const std::optional<std::string>& text) {
    // Only the length is checked. The first character is ignored whatever it is, and a pair scans
    // up to its first non-hex character, so "#1g0000" gives red 1/255.
    if (!text || text->size() != 7) return std::nullopt;
    return ui::Color::colorWithRed(floatWithHexStr(text->substr(1, 2)), floatWithHexStr(text->substr(3, 2)),
                                   floatWithHexStr(text->substr(5, 2)), 1.0);
}

std::shared_ptr<ui::Image> MMPTools::imageWithColor(const ui::Color& color, ui::Size size) {
    // Scale 1 makes the pixel size equal the point size, and the image is taken before the context
    // is ended.
    ui::GraphicsBeginImageContextWithOptions(size, false, 1);
    if (auto* context = ui::GraphicsGetCurrentContext()) {
        context->setFillColor(color.CGColor());
        context->fillRect({{0, 0}, size});
    }
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

ns::Value MMPTools::dictFromStr(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    return dictFromData(ns::Data(text->begin(), text->end()));
}

ns::Value MMPTools::dictFromData(const ns::Value& data) {
    if (!data.isData()) return {};
    return ns::JSONSerialization::JSONObjectWithData(data.data());
}

std::optional<ns::Data> MMPTools::dataFromDict(const ns::Value& dictionary) {
    if (!dictionary.isDictionary()) return std::nullopt;
    return ns::JSONSerialization::dataWithJSONObject(dictionary);
}

std::string MMPTools::urlEncode(std::string_view text) {
    // Because the reserved characters are escaped, "a=b&c" becomes "a%3Db%26c". A failed encoding
    // yields the empty string.
    return ns::str::addingPercentEscapes(text, ns::StringEncoding::UTF8, {}, "!*'();:@&=+$,/?%#[]")
        .value_or("");
}
