/*
 * Converts between UTF-8 and UTF-16 and maps UTF-16 indexes onto UTF-8 byte offsets, decoding from
 * the start of the text on each call. decodeUtf8 is the single decoder: it answers U+FFFD for
 * malformed input and advances one byte, so counting and conversion keep going over invalid text.
 * The substring helpers round range bounds at surrogate pairs. The composed-character functions
 * convert to UTF-16 and use a per-thread ICU character-break iterator.
 */
#include "platform/text/Utf16.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/text/IcuText.h"

namespace ns::str {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Byte offsets of both bounds of a UTF-16 range, rounding each bound inward.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

ByteRange byteRange(std::string_view text, Range range) {
    std::size_t begin = byteOffset(text, range.location, true);
    // range.end() could wrap, so the end saturates at SIZE_MAX, which byteOffset treats as the end
    // of the text.
    std::size_t endIndex = range.length > SIZE_MAX - range.location ? SIZE_MAX : range.end();
    std::size_t end = byteOffset(text, endIndex, false);
    // In "a" followed by a supplementary character, the empty range {2, 0} sits inside the pair:
    // begin rounds up to byte 5 and end rounds down to byte 1, and max makes the result an empty
    // substring at 5.
    return {begin, std::max(begin, end)};
}

// One character-break iterator per thread, with its own copy of the text: an iterator is not safe
// to share, building one loads rule data, and it keeps referring to its text between uses.
icu::BreakIterator* characterBreaks(const std::u16string& units) {
    struct PerThread {
        std::unique_ptr<icu::BreakIterator> iterator;
        icu::UnicodeString text;
    };
    // Built once per thread under icutext::buildMutex; a failed build stays null, so every later
    // call on that thread answers nullptr and the callers fall back to unit ranges.
    thread_local PerThread state = [] {
        ns::Locker build(icutext::buildMutex());
        UErrorCode status = U_ZERO_ERROR;
        PerThread s;
        s.iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) s.iterator.reset();
        return s;
    }();
    if (!state.iterator) return nullptr;
    state.text.setTo(units.data(), static_cast<int32_t>(units.size()));
    state.iterator->setText(state.text);
    return state.iterator.get();
}

}  // namespace

// The caller must have i < s.size(). Any malformed sequence answers U+FFFD and advances only one
// byte, so the following byte is tried again as a lead byte.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need;
    char32_t c;
    char32_t min;
    // Continuation bytes, C0, C1 and F5 to FF cannot start a valid sequence, so they answer U+FFFD
    // here.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return Replacement;
    }
    // A lead needing `need` continuation bytes needs need + 1 bytes from i; fewer left means a
    // truncated sequence.
    if (s.size() - i <= need) {
        ++i;
        return Replacement;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return Replacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogate code points and
    // values above U+10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return Replacement;
    }
    i += need + 1;
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    // Values that are not Unicode scalar values are written as U+FFFD rather than as invalid
    // bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = Replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = decodeUtf8(text, i);
        // A real U+FFFD is three bytes long; a replacement for an invalid byte consumed one.
        if (c == Replacement && i - start == 1) return false;
    }
    return true;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Each UTF-16 unit comes from at least one byte, so the byte count bounds the result size.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = decodeUtf8(utf8, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::size_t length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) units += decodeUtf8(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

char16_t characterAt(std::string_view text, std::size_t index) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decodeUtf8(text, i);
        if (c >= 0x10000) {
            if (index == units) return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            if (index == units + 1) return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            units += 2;
        } else {
            if (index == units) return static_cast<char16_t>(c);
            ++units;
        }
    }
    // An index at or past the end answers 0.
    return 0;
}

std::size_t byteOffset(std::string_view text, std::size_t index, bool roundUp) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < index) {
        std::size_t start = i;
        std::size_t width = decodeUtf8(text, i) >= 0x10000 ? 2 : 1;
        // For an index at a pair's second half, in "a" followed by a supplementary character,
        // index 2 answers byte 1 when rounding down and byte 5 when rounding up.
        if (units + width > index) return roundUp ? i : start;  // inside a surrogate pair
        units += width;
    }
    // An index past the length answers text.size().
    return i;
}

std::size_t utf16Index(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t units = 0;
    // An offset inside a multi-byte character counts that character whole: offset 1 inside a
    // three-byte character answers 1.
    for (std::size_t i = 0; i < offset;) units += decodeUtf8(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

std::string substring(std::string_view text, Range range) {
    ByteRange r = byteRange(text, range);
    return std::string(text.substr(r.begin, r.end - r.begin));
}

std::string substringFrom(std::string_view text, std::size_t index) {
    return std::string(text.substr(byteOffset(text, index, true)));
}

std::string substringTo(std::string_view text, std::size_t index) {
    return std::string(text.substr(0, byteOffset(text, index, false)));
}

Range composedCharacterRange(std::string_view text, std::size_t index) {
    std::u16string units = toUtf16(text);
    // An index at or past the end answers an empty range at the end; without a break iterator the
    // single unit is answered.
    if (index >= units.size()) return Range{units.size(), 0};
    icu::BreakIterator* it = characterBreaks(units);
    if (!it) return Range{index, 1};
    // following() then previous() brackets the index even inside a surrogate pair, where
    // preceding() would first snap back to the pair's start.
    int32_t end = it->following(static_cast<int32_t>(index));
    if (end == icu::BreakIterator::DONE) end = static_cast<int32_t>(units.size());
    int32_t begin = it->previous();
    if (begin == icu::BreakIterator::DONE) begin = 0;
    // With "e" followed by U+0301, index 1 gives following 2 and previous 0, so the range {0, 2}
    // covers both units.
    return Range{static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)};
}

Range composedCharacterRange(std::string_view text, Range range) {
    std::u16string units = toUtf16(text);
    std::size_t size = units.size();
    std::size_t begin = std::min(range.location, size);
    std::size_t end = range.length > size - begin ? size : begin + range.length;
    icu::BreakIterator* it = characterBreaks(units);
    if (!it) return Range{begin, end - begin};
    // Begin snaps back to the start of the cluster it falls inside and end snaps forward to the
    // end of its cluster, so the range only grows; bounds already on a boundary or at the end stay
    // put.
    if (begin < size && !it->isBoundary(static_cast<int32_t>(begin))) {
        it->following(static_cast<int32_t>(begin));
        begin = static_cast<std::size_t>(it->previous());
    }
    if (end < size && !it->isBoundary(static_cast<int32_t>(end))) {
        end = static_cast<std::size_t>(it->following(static_cast<int32_t>(end)));
    }
    return Range{begin, end - begin};
}

}  // namespace ns::str
