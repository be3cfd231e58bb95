/*
 * Builds colours from hex text and from integers. The text form strips an optional prefix and
 * scans three two-digit pairs, while the integer forms mask out 8-bit or 4-bit channels and scale
 * each one to 0..1.
 */
#include "channel/util/UIColor_XTExtention.h"

#include <string>

#include "platform/text/Encodings.h"
#include "platform/text/Strings.h"

namespace UIColor_XTExtention {
namespace {

// The leading hexadecimal digits of a pair, as a scanner reads them; none reads as 0.
unsigned scanHexPair(std::string_view pair) {
    unsigned value = 0;
    for (char c : pair) {
        // Scanning stops at the first character that is not a hex digit, so "1G" reads as 1 and
        // "G1" as 0.
        int digit = ns::str::hexDigitValue(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}  // namespace

ui::Color colorWithHexString(std::string_view color) {
    std::string text = ns::str::uppercase(ns::str::trimmingWhitespaceAndNewlines(color));
    // The length is checked before the prefix is removed and again after; for example "#FF8800"
    // becomes "FF8800", giving red 1, green 136/255 ≈ 0.533 and blue 0.
    if (text.size() < 6) return ui::Color::clearColor();
    if (text.starts_with("0X")) text.erase(0, 2);
    if (text.starts_with("#")) text.erase(0, 1);
    if (text.size() != 6) return ui::Color::clearColor();
    std::string_view digits(text);
    return ui::Color::colorWithRed(scanHexPair(digits.substr(0, 2)) / 255.0,
                                   scanHexPair(digits.substr(2, 2)) / 255.0,
                                   scanHexPair(digits.substr(4, 2)) / 255.0, 1);
}

ui::Color fromHexValue(std::uint32_t hex) {
    std::uint32_t alphaByte = (hex >> 24) & 255;
    // For example 0x80FF0000 has alpha byte 128, so alpha is 128/255 ≈ 0.502 and red is 1.
    return fromHexValue_alpha(hex, alphaByte != 0 ? alphaByte / 255.0 : 1.0);
}

ui::Color fromHexValue_alpha(std::uint32_t hex, double alpha) {
    return ui::Color::colorWithRed(((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0,
                                   (hex & 255) / 255.0, alpha);
}

ui::Color fromShortHexValue(std::uint32_t hex) {
    return fromShortHexValue_alpha(hex, 1);
}

ui::Color fromShortHexValue_alpha(std::uint32_t hex, double alpha) {
    // Each 4-bit channel is divided by 15, so 0xF80 gives red 1, green 8/15 ≈ 0.533 and blue 0.
    return ui::Color::colorWithRed(((hex >> 8) & 15) / 15.0, ((hex >> 4) & 15) / 15.0, (hex & 15) / 15.0,
                                   alpha);
}

}  // namespace UIColor_XTExtention
