// The platform's string operations on UTF-8 text: search, comparison, trimming, case mapping,
// splitting and replacing. Ranges and indexes are in UTF-16 code units (see Utf16.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/CharacterSet.h"
#include "platform/text/Range.h"

namespace ns::str {

// Search and comparison options, with the platform's values.
enum CompareOptions : unsigned {
    CaseInsensitiveSearch = 1,
    LiteralSearch = 2,  // code-unit comparison; searches here are always literal otherwise too
    BackwardsSearch = 4,
    AnchoredSearch = 8,  // only at the start (at the end when searching backwards)
    NumericSearch = 64,  // runs of digits compare by value: "1.10" after "1.9"
};

// The range of the first (or last, backwards) occurrence of `needle` within `within` (the whole text
// when absent); Range::notFound() when there is none or the needle is empty.
Range rangeOf(std::string_view text, std::string_view needle, unsigned options = 0,
              std::optional<Range> within = std::nullopt);
bool contains(std::string_view text, std::string_view needle, unsigned options = 0);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

ComparisonResult compare(std::string_view a, std::string_view b, unsigned options = 0);
ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
// Case folding does not depend on the locale here, so the localized form is the same comparison.
inline ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return caseInsensitiveCompare(a, b);
}
// Version strings ("8.4.1" vs "8.4.2", "1.10" vs "1.9"): numeric comparison.
ComparisonResult compareVersions(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Removes the characters of `set` from both ends.
std::string trimming(std::string_view text, const CharacterSet& set);
std::string trimmingWhitespace(std::string_view text);  // spaces and tabs
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Locale-independent case mapping; `capitalized` upper-cases the first letter of each word (words
// are delimited by white space and newlines) and lower-cases the rest.
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);
std::string capitalized(std::string_view text);

// Splits at every occurrence; an empty separator or text answers the text as the only component.
std::vector<std::string> componentsSeparatedBy(std::string_view text, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharacters(std::string_view text, const CharacterSet& set);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement,
                                 unsigned options = 0);
// Replaces the characters in a UTF-16 range (clamped) with `replacement`.
std::string replacingCharacters(std::string_view text, Range range, std::string_view replacement);

}  // namespace ns::str
