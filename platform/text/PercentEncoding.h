// Percent escapes: encoding with an allowed character set (in UTF-8 or another encoding), the
// platform's legacy URL escaper, and decoding. Escapes are written with upper-case hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/CharacterSet.h"
#include "platform/text/Encodings.h"

namespace ns::str {

// Every character outside `allowed` becomes "%XX" for each of its UTF-8 bytes (a byte that is not
// valid UTF-8 is escaped on its own).
std::string addingPercentEncoding(std::string_view text, const CharacterSet& allowed);
// The same with the bytes of `encoding` (GB 18030, ...); absent when a character to escape has no
// representation in it.
std::optional<std::string> addingPercentEncoding(std::string_view text, const CharacterSet& allowed,
                                                 StringEncoding encoding);

// The legacy escaper: escapes every character that may not stand in a URL, keeping ASCII letters,
// digits and "!$&'()*+,-./:;=?@_~" (so "#" and "%" are escaped), plus `leaveUnescaped`, and escaping
// `legalToEscape` as well.
std::optional<std::string> addingPercentEscapes(std::string_view text, StringEncoding encoding,
                                                std::string_view leaveUnescaped = {},
                                                std::string_view legalToEscape = {});

// "%XX" sequences back to characters, as UTF-8; absent when an escape is malformed or the bytes are
// not valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);
// The same, reading each run of escapes as bytes of `encoding`.
std::optional<std::string> replacingPercentEscapes(std::string_view text, StringEncoding encoding);

}  // namespace ns::str
