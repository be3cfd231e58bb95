// ns::JSONSerialization: JSON text to and from Values, with the platform's options and writing style.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

// Values are copy-on-write, so the two mutability options change nothing; they are accepted for
// callers that pass them.
enum JSONReadingOptions {
    JSONReadingMutableContainers = 1,
    JSONReadingMutableLeaves = 2,
    JSONReadingAllowFragments = 4,
};

enum JSONWritingOptions {
    JSONWritingPrettyPrinted = 1,
    JSONWritingSortedKeys = 2,
    JSONWritingFragmentsAllowed = 4,
    JSONWritingWithoutEscapingSlashes = 8,
};

// Reading keeps number kinds (integers stay Integer, "1.0" stays Double, true/false are Bool;
// integers beyond the signed 64-bit range become Double), key order and JSON null as Value::null(). Input is
// UTF-8 (a byte-order mark is skipped). Nesting deeper than 512 levels is refused.
//
// Writing follows the platform's style: compact without spaces, or pretty with a two-space indent
// and " : " between key and value; "/" is escaped as "\/" (unless JSONWritingWithoutEscapingSlashes); text
// other than control characters is written as UTF-8, unescaped; a Double prints as its number description
// ("1", "0.5", "1e+20"). Keys come in insertion order unless JSONWritingSortedKeys sorts them.
//
// Failures answer nil / nullopt and set *error (CocoaErrorDomain, 3840 reading, 3851 writing) with
// a localized description and the detail under "NSDebugDescription"; nothing throws.
struct JSONSerialization {
    static Value JSONObjectWithData(const Data& data, int options = 0, Error* error = nullptr);
    static Value JSONObjectWithString(std::string_view text, int options = 0, Error* error = nullptr);
    static std::optional<Data> dataWithJSONObject(const Value& obj, int options = 0, Error* error = nullptr);
    static std::optional<std::string> stringWithJSONObject(const Value& obj, int options = 0,
                                                           Error* error = nullptr);
    // A top-level array or dictionary holding only strings (valid UTF-8), finite numbers, booleans,
    // null, arrays and dictionaries.
    static bool isValidJSONObject(const Value& obj);

    JSONSerialization() = delete;
};

}  // namespace ns
