// cc Base64 (RFC 4648) as the platform's data object does it: optional line breaks on encoding,
// strict decoding that refuses any character outside the alphabet and malformed padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace cc {

using Base64EncodingOptions = std::uint32_t;
inline constexpr Base64EncodingOptions Base64Encoding64CharacterLineLength = 1;
inline constexpr Base64EncodingOptions Base64Encoding76CharacterLineLength = 2;
inline constexpr Base64EncodingOptions Base64EncodingEndLineWithCarriageReturn = 16;
inline constexpr Base64EncodingOptions Base64EncodingEndLineWithLineFeed = 32;

using Base64DecodingOptions = std::uint32_t;
inline constexpr Base64DecodingOptions Base64DecodingIgnoreUnknownCharacters = 1;

// Padded Base64. With a line length the lines are separated (never terminated) by CR LF, or by the
// line ending(s) chosen.
std::string base64Encode(const ns::Data& data, Base64EncodingOptions options = 0);
std::string base64Encode(std::string_view bytes, Base64EncodingOptions options = 0);

// nullopt for anything that is not padded Base64 (a length not a multiple of 4, a character outside
// the alphabet, CR/LF and spaces included, "=" other than one or two at the end). With
// Base64DecodingIgnoreUnknownCharacters, characters outside the alphabet are dropped first.
std::optional<ns::Data> base64Decode(std::string_view text, Base64DecodingOptions options = 0);

}  // namespace cc
