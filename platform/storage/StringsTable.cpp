/*
 * Turns the bytes of a ".strings" file into a key-to-text dictionary. parseStringsTable looks at
 * the leading bytes: binary or XML property lists go to PropertyListSerialization and must hold a
 * dictionary, while anything else is decoded to UTF-8 text and handed to Parser. Parser is a
 * single forward pass over that text, with one cursor and one failure flag shared by skipSpace,
 * token and quoted. Any syntax error makes the whole result nullopt rather than a partial table.
 */
#include "platform/storage/StringsTable.h"

#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/text/Encodings.h"
#include "platform/text/Utf16.h"

namespace ns {

namespace {

// Reads the old-style text form: entries `key = value;` or `key;` (value = key), quoted or bare
// words, C and C++ comments, optionally inside one pair of braces.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Example: `"a" = "b"; c;` gives {a: "b", c: "c"}. A leading '{' must be closed by a '}'
    // followed only by whitespace or comments.
    std::optional<Dictionary> parse() {
        Dictionary table;
        skipSpace();
        bool braced = peek('{');
        if (braced) ++i_;
        for (;;) {
            skipSpace();
            // failed_ is only set by skipSpace on an unterminated block comment; that leaves i_ on
            // the comment's '/', so the peeks inside an entry also fail.
            if (failed_) return std::nullopt;
            if (i_ >= s_.size()) break;
            if (braced && peek('}')) {
                ++i_;
                skipSpace();
                // Text after the closing brace rejects the whole table.
                if (i_ < s_.size()) return std::nullopt;
                return table;
            }
            auto key = token();
            if (!key) return std::nullopt;
            skipSpace();
            // The `key;` form keeps the key as its own value.
            std::string value = *key;
            if (peek('=')) {
                ++i_;
                skipSpace();
                auto v = token();
                if (!v) return std::nullopt;
                value = std::move(*v);
                skipSpace();
            }
            // Every entry, including the last, must end with ';'.
            if (!peek(';')) return std::nullopt;
            ++i_;
            table.set(std::move(*key), std::move(value));
        }
        // The text ended while a brace was still open.
        if (braced) return std::nullopt;  // no closing brace
        return table;
    }

private:
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    // A "//" comment stops before its newline, which the next pass of the loop consumes as
    // whitespace.
    void skipSpace() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (s_.compare(i_, 2, "//") == 0) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.compare(i_, 2, "/*") == 0) {
                std::size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) {
                    failed_ = true;
                    return;
                }
                i_ = end + 2;
            } else {
                return;
            }
        }
    }

    // A bare word runs through '/', so `a//b` is one word; "//" only starts a comment where
    // skipSpace runs.
    static bool isWordCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // A bare word of length zero (for example at '=' or ';') is nullopt, which fails the parse.
    std::optional<std::string> token() {
        if (peek('"')) return quoted();
        std::size_t start = i_;
        while (i_ < s_.size() && isWordCharacter(s_[i_])) ++i_;
        if (i_ == start) return std::nullopt;
        return std::string(s_.substr(start, i_ - start));
    }

    std::optional<std::string> quoted() {
        ++i_;  // opening quote
        std::string out;
        std::u16string units;  // \u escapes, joined so that surrogate pairs combine
        auto flushUnits = [&] {
            if (!units.empty()) out += str::fromUtf16(units);
            units.clear();
        };
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') {
                flushUnits();
                return out;
            }
            if (c != '\\') {
                flushUnits();
                out += c;
                continue;
            }
            // A backslash as the last character leaves the string unterminated.
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            if (e == 'u' || e == 'U') {
                int value = 0, digits = 0;
                for (; digits < 4 && i_ < s_.size() && str::hexDigitValue(s_[i_]) >= 0; ++digits)
                    value = value * 16 + str::hexDigitValue(s_[i_++]);
                if (digits == 0) return std::nullopt;
                units += static_cast<char16_t>(value);
                continue;
            }
            flushUnits();
            // Up to three octal digits, masked to 0–255 and appended as that code point in UTF-8:
            // \101 gives "A", and \351 gives the two UTF-8 bytes of U+00E9.
            if (e >= '0' && e <= '7') {
                int value = e - '0', digits = 1;
                for (; digits < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++digits)
                    value = value * 8 + (s_[i_++] - '0');
                str::appendUtf8(out, static_cast<char32_t>(value & 0xff));
                continue;
            }
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                default:
                    out += e;  // \" \\ \' and any other character stand for themselves
                    break;
            }
        }
        return std::nullopt;  // unterminated
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool failed_ = false;
};

// Compares raw bytes, so the prefix can hold byte-order marks as well as ASCII.
bool startsWith(const Data& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::optional<Dictionary> parseStringsTable(const Data& bytes) {
    if (startsWith(bytes, "bplist") || startsWith(bytes, "<?xml")) {
        Value plist = PropertyListSerialization::propertyListWithData(bytes);
        if (!plist.isDictionary()) return std::nullopt;
        return plist.dictionary();
    }
    std::optional<std::string> text;
    // Either byte-order mark selects UTF-16 decoding.
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        text = str::decode(bytes, StringEncoding::UTF16);
    } else {
        std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
        // Without a UTF-16 mark, only valid UTF-8 is accepted (after dropping a UTF-8 mark); no
        // other encoding is tried.
        if (str::isValidUtf8(raw)) text = std::string(raw);
    }
    if (!text) return std::nullopt;
    return Parser(*text).parse();
}

}  // namespace ns
