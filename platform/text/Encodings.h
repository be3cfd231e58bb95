// String encodings: text to bytes and back in the encodings the platform names (UTF-8, UTF-16,
// ASCII, Latin-1, GB 18030 through iconv, and its non-lossy ASCII form). Both directions answer
// absent when the input cannot be represented or is not valid in its encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {

enum class StringEncoding {
    ASCII,
    UTF8,
    ISOLatin1,
    NonLossyASCII,  // ASCII with "\\" for a backslash and "\uXXXX" for every other UTF-16 unit
    UTF16,          // with a byte-order mark (little-endian when writing; big-endian when unmarked)
    UTF16BigEndian,
    UTF16LittleEndian,
    GB18030,
};

namespace str {

// The text's bytes in `encoding` (dataUsingEncoding:); absent when a character has no representation
// there or the text is not valid UTF-8.
std::optional<Data> encode(std::string_view text, StringEncoding encoding);
// UTF-8 text from bytes in `encoding` (initWithData:encoding:); absent when the bytes are invalid.
std::optional<std::string> decode(std::string_view bytes, StringEncoding encoding);
std::optional<std::string> decode(const Data& bytes, StringEncoding encoding);

// The non-lossy ASCII form both ways: "😠" <-> "\uD83D\uDE20". Decoding also reads three-digit
// octal escapes and lower-case hex, and answers absent on a malformed escape or a lone surrogate.
std::string toNonLossyASCII(std::string_view text);
std::optional<std::string> fromNonLossyASCII(std::string_view ascii);

// The value of a hexadecimal digit of either case, or -1.
int hexDigitValue(char c);

}  // namespace str
}  // namespace ns
