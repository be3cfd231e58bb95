// The text of a script string literal: a page function receives exactly the text it is given,
// whatever quotes, backslashes, line breaks or closing script tags it holds.
#pragma once

#include <string>
#include <string_view>

namespace ScriptString {

// The inside of a single- or double-quoted literal for the UTF-8 text: quotes, backslash and
// control characters escaped, U+2028 and U+2029 written as escapes, and "</" as "<\/" so that the
// text can never close a script element.
std::string escaped(std::string_view text);

}  // namespace ScriptString
