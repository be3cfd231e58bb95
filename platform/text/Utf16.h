// UTF-16 views of UTF-8 text: the platform counts, indexes and cuts strings in UTF-16 code units, so
// every length, index and range that crosses this layer is in those units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/Range.h"

namespace ns::str {

// Reads the character at byte offset `i` and advances past it. A byte that does not start a valid
// sequence reads as U+FFFD and advances by one, so invalid input is never skipped silently.
char32_t decodeUtf8(std::string_view text, std::size_t& i);
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view text);

// Invalid UTF-8 bytes become U+FFFD (one unit each); lone surrogates become U+FFFD on the way back.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Length in UTF-16 code units.
std::size_t length(std::string_view text);
// The code unit at `index`, or 0 past the end.
char16_t characterAt(std::string_view text, std::size_t index);

// Byte offset of a UTF-16 index (clamped to the text). An index that falls between the two halves of
// a surrogate pair goes to the character's end when `roundUp`, else to its start.
std::size_t byteOffset(std::string_view text, std::size_t utf16Index, bool roundUp = false);
// UTF-16 index of a byte offset (clamped to the text).
std::size_t utf16Index(std::string_view text, std::size_t byteOffset);

// Substrings by UTF-16 range, clamped to the text. A bound that falls inside a surrogate pair drops
// that half character rather than producing a broken one.
std::string substring(std::string_view text, Range range);
std::string substringFrom(std::string_view text, std::size_t index);
std::string substringTo(std::string_view text, std::size_t index);

// The composed character sequence (grapheme cluster: emoji with modifiers, flags, base + combining
// marks) that holds `index`; past the end answers {length, 0}.
Range composedCharacterRange(std::string_view text, std::size_t index);
// `range` widened so that it neither starts nor ends inside a composed character sequence.
Range composedCharacterRange(std::string_view text, Range range);

}  // namespace ns::str
