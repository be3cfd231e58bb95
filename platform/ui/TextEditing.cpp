/*
 * Clamps UTF-16 ranges to a string, splices replacement text into a range, and picks what a
 * backward delete removes; each function clamps first, so callers may pass ranges past the end.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

#include "platform/text/Utf16.h"

namespace ui::editing {

ns::Range clamp(const std::string& text, ns::Range range) {
    std::size_t length = ns::str::length(text);
    std::size_t location = std::min(range.location, length);
    // Example: with 5 units, {7,3} clamps to {5,0} and {3,10} to {3,2}.
    return {location, std::min(range.length, length - location)};
}

ns::Range replace(std::string& text, ns::Range range, const std::string& replacement) {
    range = clamp(text, range);
    std::string out =
        ns::str::substringTo(text, range.location) + replacement + ns::str::substringFrom(text, range.end());
    text = std::move(out);
    return {range.location, ns::str::length(replacement)};
}

ns::Range backwardDeletionRange(const std::string& text, ns::Range selection) {
    selection = clamp(text, selection);
    if (selection.length > 0) return selection;
    if (selection.location == 0) return {0, 0};
    // Widening to the composed character removes a whole surrogate pair or cluster, not half of
    // one.
    return ns::str::composedCharacterRange(text, selection.location - 1);
}

}  // namespace ui::editing
