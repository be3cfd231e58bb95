// UIColor(XTExtention): colours from hexadecimal texts and numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/Color.h"

namespace UIColor_XTExtention {

// "#RRGGBB", "0XRRGGBB" or "RRGGBB" (any case, blanks and line breaks around ignored); anything
// else gives the clear colour.
ui::Color colorWithHexString(std::string_view color);
// 0xAARRGGBB; an alpha byte of 0 means opaque.
ui::Color fromHexValue(std::uint32_t hex);
ui::Color fromHexValue_alpha(std::uint32_t hex, double alpha);
// 0xRGB, four bits a channel.
ui::Color fromShortHexValue(std::uint32_t hex);
ui::Color fromShortHexValue_alpha(std::uint32_t hex, double alpha);

}  // namespace UIColor_XTExtention
