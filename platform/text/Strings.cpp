/*
 * Implements the string operations over UTF-8 text, converting to UTF-16 wherever positions matter
 * so every Range and index counts UTF-16 code units. Searches and comparisons go through
 * prepared(), which converts the text and, for CaseInsensitiveSearch, applies simple case folding
 * that leaves each unit at its index. rangeOf is the one search routine, used by contains and by
 * the anchored and case-insensitive replacing paths. Prefix and suffix tests and plain replacement
 * work on bytes, while trimming, capitalizing and splitting by character set step through the text
 * with decodeUtf8.
 */
#include "platform/text/Strings.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "platform/text/IcuText.h"

namespace ns::str {

namespace {

// Simple (one-to-one) case folding keeps every index where it was, so ranges found in the folded
// text are ranges of the original.
std::u16string folded(std::u16string s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        // A valid lead-trail pair folds as one code point, and the fold is written back only when
        // it still needs two units, so the length never changes.
        if (U16_IS_LEAD(u) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
            UChar32 c = U16_GET_SUPPLEMENTARY(u, s[i + 1]);
            UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (U_IS_SUPPLEMENTARY(f)) {
                s[i] = U16_LEAD(f);
                s[i + 1] = U16_TRAIL(f);
            }
            ++i;
        } else {
            UChar32 f = u_foldCase(u, U_FOLD_CASE_DEFAULT);
            // A fold that would need two units is dropped for the same reason.
            if (!U_IS_SUPPLEMENTARY(f)) s[i] = static_cast<char16_t>(f);
        }
    }
    return s;
}

std::u16string prepared(std::string_view text, unsigned options) {
    std::u16string units = toUtf16(text);
    return (options & CaseInsensitiveSearch) ? folded(std::move(units)) : units;
}

bool isDigitUnit(char16_t u) {
    return u >= '0' && u <= '9';
}

ComparisonResult order(int c) {
    return c < 0   ? ComparisonResult::Ascending
           : c > 0 ? ComparisonResult::Descending
                   : ComparisonResult::Same;
}

// Compares the digit runs starting at i and j by value and moves past them.
int compareDigitRuns(const std::u16string& a, std::size_t& i, const std::u16string& b, std::size_t& j) {
    while (i < a.size() && a[i] == '0' && i + 1 < a.size() && isDigitUnit(a[i + 1])) ++i;
    while (j < b.size() && b[j] == '0' && j + 1 < b.size() && isDigitUnit(b[j + 1])) ++j;
    // Leading zeros are skipped but a run's last digit is kept, and then a longer run is the
    // larger number: "007" against "10" leaves runs "7" and "10", of lengths 1 and 2, so the
    // result is -1.
    std::size_t ei = i, ej = j;
    while (ei < a.size() && isDigitUnit(a[ei])) ++ei;
    while (ej < b.size() && isDigitUnit(b[ej])) ++ej;
    int result = 0;
    if (ei - i != ej - j) {
        result = ei - i < ej - j ? -1 : 1;
    } else {
        // Runs of equal length compare by their first differing digit; equal values such as "01"
        // and "1" give 0, and the caller goes on past both runs.
        for (std::size_t k = 0; k < ei - i && result == 0; ++k) result = a[i + k] - b[j + k];
    }
    i = ei;
    j = ej;
    return result;
}

// Uses full ICU mapping in the root locale, so the result can change length and does not depend on
// the process locale.
std::string mapCase(std::string_view text, bool upper) {
    icu::UnicodeString s = icutext::toIcu(text);
    if (upper) {
        s.toUpper(icu::Locale::getRoot());
    } else {
        s.toLower(icu::Locale::getRoot());
    }
    return icutext::fromIcu(s);
}

}  // namespace

Range rangeOf(std::string_view text, std::string_view needle, unsigned options, std::optional<Range> within) {
    if (needle.empty()) return Range::notFound();
    std::u16string hay = prepared(text, options);
    std::u16string pin = prepared(needle, options);
    // The window is clamped to the text: on 5 units, within {3, 100} becomes 3 to 5, and within
    // {9, 2} becomes an empty window at 5.
    std::size_t begin = within ? std::min(within->location, hay.size()) : 0;
    std::size_t end = within ? begin + std::min(within->length, hay.size() - begin) : hay.size();
    if (end - begin < pin.size()) return Range::notFound();
    std::u16string_view area(hay.data() + begin, end - begin);
    std::size_t at;
    if (options & AnchoredSearch) {
        // The size check above keeps this from underflowing; an anchored search tests only the
        // area's first or last pin.size() units.
        std::size_t candidate = (options & BackwardsSearch) ? area.size() - pin.size() : 0;
        at = area.compare(candidate, pin.size(), pin) == 0 ? candidate : std::u16string_view::npos;
    } else {
        at = (options & BackwardsSearch) ? area.rfind(pin) : area.find(pin);
    }
    if (at == std::u16string_view::npos) return Range::notFound();
    return Range{begin + at, pin.size()};
}

bool contains(std::string_view text, std::string_view needle, unsigned options) {
    return rangeOf(text, needle, options).found();
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    return !suffix.empty() && text.size() >= suffix.size() &&
           text.substr(text.size() - suffix.size()) == suffix;
}

ComparisonResult compare(std::string_view a, std::string_view b, unsigned options) {
    std::u16string x = prepared(a, options);
    std::u16string y = prepared(b, options);
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if ((options & NumericSearch) && isDigitUnit(x[i]) && isDigitUnit(y[j])) {
            if (int c = compareDigitRuns(x, i, y, j)) return order(c);
            continue;
        }
        if (x[i] != y[j]) return order(x[i] < y[j] ? -1 : 1);
        ++i, ++j;
    }
    // A strict prefix sorts first: "ab" against "abc" ends with j at 2 of 3 and answers Ascending.
    // With NumericSearch, "1.10" against "1.9" reaches runs "10" and "9" and answers Descending.
    return order(i < x.size() ? 1 : j < y.size() ? -1 : 0);
}

ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, CaseInsensitiveSearch);
}

ComparisonResult compareVersions(std::string_view a, std::string_view b) {
    return compare(a, b, NumericSearch);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return caseInsensitiveCompare(a, b) == ComparisonResult::Same;
}

std::string trimming(std::string_view text, const CharacterSet& set) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!set.contains(decodeUtf8(text, next))) break;
        begin = next;
    }
    // Scan forward, remembering where the last character outside the set ended.
    std::size_t end = begin;
    // decodeUtf8 advances i, so end lands just past the last character outside the set; if every
    // character is in the set, begin is already at the end and the result is empty.
    for (std::size_t i = begin; i < text.size();) {
        bool inSet = set.contains(decodeUtf8(text, i));
        if (!inSet) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, CharacterSet::whitespace());
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, CharacterSet::whitespaceAndNewlines());
}

std::string lowercase(std::string_view text) {
    return mapCase(text, false);
}

std::string uppercase(std::string_view text) {
    return mapCase(text, true);
}

std::string capitalized(std::string_view text) {
    const CharacterSet separators = CharacterSet::whitespaceAndNewlines();
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decodeUtf8(text, i);
        if (separators.contains(c)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        std::size_t wordEnd = i;
        while (wordEnd < text.size()) {
            std::size_t next = wordEnd;
            if (separators.contains(decodeUtf8(text, next))) break;
            wordEnd = next;
        }
        // The first character takes the single code point title-case mapping and the rest of the
        // word takes the full lower-case mapping: "hELLO wORLD" becomes "Hello World".
        appendUtf8(out, static_cast<char32_t>(u_totitle(static_cast<UChar32>(c))));
        out += lowercase(text.substr(i, wordEnd - i));
        i = wordEnd;
    }
    return out;
}

std::vector<std::string> componentsSeparatedBy(std::string_view text, std::string_view separator) {
    if (separator.empty()) return {std::string(text)};
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Matches do not overlap and empty components are kept: "a,,b" split at "," gives "a", "",
    // "b".
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::vector<std::string> componentsSeparatedByCharacters(std::string_view text, const CharacterSet& set) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        // Each member character is a separator on its own, so adjacent members leave an empty
        // component between them.
        if (set.contains(decodeUtf8(text, i))) {
            parts.emplace_back(text.substr(start, at - start));
            start = i;
        }
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out += parts[i];
    }
    return out;
}

std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement,
                                 unsigned options) {
    if (target.empty()) return std::string(text);
    // Without case-insensitive or anchored search the target is matched in the bytes; this branch
    // and the case-insensitive one replace front to back even when BackwardsSearch is set.
    if ((options & (CaseInsensitiveSearch | AnchoredSearch)) == 0) {  // plain bytes
        std::string out;
        std::size_t start = 0;
        // The search resumes after each replaced target, so replacing "aa" in "aaa" happens once.
        for (std::size_t at; (at = text.find(target, start)) != std::string_view::npos;) {
            out.append(text.substr(start, at - start)).append(replacement);
            start = at + target.size();
        }
        return out.append(text.substr(start));
    }
    if (options & AnchoredSearch) {
        Range r = rangeOf(text, target, options);
        return r.found() ? replacingCharacters(text, r, replacement) : std::string(text);
    }
    // Case-insensitive: find in UTF-16 and cut the original text at the same places.
    std::string out;
    std::size_t from = 0;  // UTF-16 index
    std::size_t total = length(text);
    while (from < total) {
        // Each search starts at `from`, so replacement text already emitted is never searched
        // again; because the needle is non-empty, r.end() always moves `from` forward.
        Range r = rangeOf(text, target, CaseInsensitiveSearch, Range{from, total - from});
        if (!r.found()) break;
        out += substring(text, Range{from, r.location - from});
        out.append(replacement);
        from = r.end();
    }
    return out + substringFrom(text, from);
}

std::string replacingCharacters(std::string_view text, Range range, std::string_view replacement) {
    std::size_t total = length(text);
    // Bounds clamp like rangeOf's window. The prefix rounds down and the suffix rounds up, so a
    // bound inside a surrogate pair removes the whole pair.
    std::size_t begin = std::min(range.location, total);
    std::size_t end = begin + std::min(range.length, total - begin);
    return substringTo(text, begin) + std::string(replacement) + substringFrom(text, end);
}

}  // namespace ns::str
