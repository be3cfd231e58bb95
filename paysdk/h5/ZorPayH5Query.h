// ZorPayH5Query: reads what cashier pages hand back in their URLs: result pairs of a query, the
// parameters of a bridge message, a field cut out of a query, a native call, and the setResult
// commands of an exit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ZorPayH5Query {

// "k=v" parts split at "&", taken as they are (no decoding); later pairs win; other parts skipped.
ns::Value resultDicWithQuery(std::string_view query);
// Bridge parameters: nil for a text shorter than 2; pairs split at the first "=", both sides
// non-empty, values percent-decoded as UTF-8; later pairs win.
ns::Value dictionaryFromString(std::string_view text);
// The text after the first `start` (the whole text when absent) and before the first `end`; nil for
// an empty text or an empty start marker.
std::optional<std::string> subStrInStr(std::string_view text, std::string_view start, std::string_view end);
// A "callNativeFunc" query, "func=<name>&cbId=<id>&data=<percent-encoded JSON>": the name, and the
// data parsed (nil when absent or not JSON). The callback id is not used.
struct NativeCall {
    std::string name;
    ns::Value data;
};
NativeCall nativeCall(std::string_view query);
// An exit's "result": Base64 JSON whose "name" holds ";"-separated "loc:setResult" commands; the
// last one with a non-empty status gives "memo", "result" and "resultStatus". Nil when none does or
// the text does not decode.
ns::Value exitResult(std::string_view base64);

}  // namespace ZorPayH5Query
