/*
 * Reads numbers, tokens and character runs from the front of a UTF-8 text and keeps a byte offset
 * into it. Each scan first steps over characters of the skip set (whitespace and newlines by
 * default). It then either consumes what it read and advances offset_, or answers absent and
 * leaves offset_ where it was. The scan location that callers see is in UTF-16 units and is
 * converted to and from the byte offset.
 */
#include "platform/text/Scanner.h"

#include <climits>

#include "platform/foundation/Value.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace ns {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t digitsFrom(std::string_view s, std::size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

}  // namespace

Scanner::Scanner(std::string_view text) : text_(text), skipped_(CharacterSet::whitespaceAndNewlines()) {}

std::size_t Scanner::skippedFrom(std::size_t offset) const {
    if (!skipped_) return offset;
    while (offset < text_.size()) {
        std::size_t next = offset;
        if (!skipped_->contains(str::decodeUtf8(text_, next))) break;
        offset = next;
    }
    return offset;
}

// The optional sign and digits after the skipped characters; `end` is where they stop.
std::optional<std::string_view> Scanner::integerText(std::size_t& end) const {
    std::size_t start = skippedFrom(offset_);
    std::size_t i = start;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    std::size_t digitsEnd = digitsFrom(text_, i);
    // A sign with no digits after it, as in "-x", is not a number and consumes nothing.
    if (digitsEnd == i) return std::nullopt;
    end = digitsEnd;
    return std::string_view(text_).substr(start, digitsEnd - start);
}

std::optional<int> Scanner::scanInt() {
    std::size_t end;
    auto digits = integerText(end);
    if (!digits) return std::nullopt;
    offset_ = end;
    return number::intFromString(*digits);
}

std::optional<long long> Scanner::scanLongLong() {
    std::size_t end;
    auto digits = integerText(end);
    if (!digits) return std::nullopt;
    offset_ = end;
    return number::longLongFromString(*digits);
}

std::optional<double> Scanner::scanDouble() {
    std::size_t start = skippedFrom(offset_);
    std::size_t i = start;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    std::size_t intEnd = digitsFrom(text_, i);
    std::size_t end = intEnd;
    // At least one digit is needed before or after the dot: "5." reads 5 and consumes the dot,
    // ".5" reads 0.5, and "." alone answers absent.
    bool any = intEnd > i;
    if (end < text_.size() && text_[end] == '.') {
        std::size_t fracEnd = digitsFrom(text_, end + 1);
        if (fracEnd > end + 1 || any) {
            any = any || fracEnd > end + 1;
            end = fracEnd;
        }
    }
    if (!any) return std::nullopt;
    // An exponent is taken only when it has digits: in "1e" or "1e+" the scan stops after "1".
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        std::size_t expEnd = digitsFrom(text_, e);
        if (expEnd > e) end = expEnd;
    }
    offset_ = end;
    return number::doubleFromString(std::string_view(text_).substr(start, end - start));
}

bool Scanner::scanString(std::string_view token) {
    if (token.empty()) return false;
    std::size_t start = skippedFrom(offset_);
    std::string_view rest = std::string_view(text_).substr(start);
    if (caseSensitive_) {
        if (rest.substr(0, token.size()) != token) return false;
        offset_ = start + token.size();
        return true;
    }
    // Case-insensitive matching works in UTF-16 units and the matched text need not have the
    // token's length, so the match end is converted back to bytes rather than using token.size().
    Range r = str::rangeOf(rest, token, str::CaseInsensitiveSearch | str::AnchoredSearch);
    if (!r.found()) return false;
    offset_ = start + str::byteOffset(rest, r.end());
    return true;
}

std::optional<std::string> Scanner::scanUpToString(std::string_view stop) {
    std::size_t start = skippedFrom(offset_);
    if (start >= text_.size()) return std::nullopt;
    std::string_view rest = std::string_view(text_).substr(start);
    // found defaults to the end, so an empty or missing stop string answers the rest of the text.
    std::size_t found = rest.size();
    if (!stop.empty()) {
        if (caseSensitive_) {
            found = std::min(rest.find(stop), rest.size());
        } else {
            Range r = str::rangeOf(rest, stop, str::CaseInsensitiveSearch);
            if (r.found()) found = str::byteOffset(rest, r.location);
        }
    }
    // Absent when the stop string starts right at the scan position, since nothing would be
    // consumed.
    if (found == 0) return std::nullopt;
    offset_ = start + found;
    return std::string(rest.substr(0, found));
}

std::optional<std::string> Scanner::scanRun(const CharacterSet& set, bool members) {
    std::size_t start = skippedFrom(offset_);
    std::size_t end = start;
    while (end < text_.size()) {
        std::size_t next = end;
        // members chooses between a run of characters in the set and a run of characters outside
        // it.
        if (set.contains(str::decodeUtf8(text_, next)) != members) break;
        end = next;
    }
    if (end == start) return std::nullopt;
    offset_ = end;
    return text_.substr(start, end - start);
}

std::optional<std::string> Scanner::scanCharactersFromSet(const CharacterSet& set) {
    return scanRun(set, true);
}

std::optional<std::string> Scanner::scanUpToCharactersFromSet(const CharacterSet& set) {
    return scanRun(set, false);
}

bool Scanner::isAtEnd() const {
    // True when only skipped characters remain.
    return skippedFrom(offset_) >= text_.size();
}

std::size_t Scanner::scanLocation() const {
    // offset_ is in bytes; in "é1" the offset 2 after "é" reads as UTF-16 location 1.
    return str::utf16Index(text_, offset_);
}

void Scanner::setScanLocation(std::size_t utf16Index) {
    offset_ = str::byteOffset(text_, utf16Index);
}

}  // namespace ns
