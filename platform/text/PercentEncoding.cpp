/*
 * Percent-encodes and decodes text as UTF-8 characters and writes each escaped byte as '%'
 * followed by two upper-case hex digits. Encoding tests each decoded character against an allowed
 * set. The encoding-aware variant converts each run of characters to escape into the target
 * encoding in one call, and the legacy escaper builds its set from a fixed URL-legal list.
 * Decoding gathers each run of consecutive escapes into bytes before converting them.
 */
#include "platform/text/PercentEncoding.h"

#include "platform/base/NoDestructor.h"
#include "platform/text/Utf16.h"

namespace ns::str {

namespace {

void appendEscaped(std::string& out, std::string_view bytes) {
    // The high nibble comes first, then the low one: byte 0xE9 becomes "%E9".
    static const char* hex = "0123456789ABCDEF";
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
}

const CharacterSet& legacyLegal() {
    static const kx::NoDestructor<CharacterSet> set(CharacterSet::fromString(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$&'()*+,-./:;=?@_~"));
    return *set;
}

}  // namespace

std::string addingPercentEncoding(std::string_view text, const CharacterSet& allowed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = decodeUtf8(text, i);
        std::string_view bytes = text.substr(start, i - start);
        // A lone byte decoded as U+FFFD is invalid UTF-8 and is always escaped; a real U+FFFD in
        // the text spans three bytes and is tested against the set like any other character.
        bool valid = !(c == 0xFFFD && bytes.size() == 1);
        if (valid && allowed.contains(c)) {
            out.append(bytes);
        } else {
            appendEscaped(out, bytes);
        }
    }
    return out;
}

std::optional<std::string> addingPercentEncoding(std::string_view text, const CharacterSet& allowed,
                                                 StringEncoding encoding) {
    if (encoding == StringEncoding::UTF8) return addingPercentEncoding(text, allowed);
    // Validity is checked up front, so the run loops below never meet malformed bytes.
    if (!isValidUtf8(text)) return std::nullopt;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of characters to escape is converted at once (the encodings here are stateless).
        std::size_t runStart = i;
        // Each pass takes a run to escape, then a run to keep; whichever run is non-empty advances
        // i, so the loop ends.
        while (i < text.size()) {
            std::size_t next = i;
            if (allowed.contains(decodeUtf8(text, next))) break;
            i = next;
        }
        if (i > runStart) {
            auto bytes = encode(text.substr(runStart, i - runStart), encoding);
            if (!bytes) return std::nullopt;
            appendEscaped(out, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
        std::size_t keptStart = i;
        while (i < text.size()) {
            std::size_t next = i;
            if (!allowed.contains(decodeUtf8(text, next))) break;
            i = next;
        }
        out.append(text.substr(keptStart, i - keptStart));
    }
    return out;
}

std::optional<std::string> addingPercentEscapes(std::string_view text, StringEncoding encoding,
                                                std::string_view leaveUnescaped,
                                                std::string_view legalToEscape) {
    CharacterSet allowed = legacyLegal();
    if (!leaveUnescaped.empty()) allowed = allowed.adding(leaveUnescaped);
    // Removal comes after addition, so a character named in both lists is escaped.
    if (!legalToEscape.empty()) allowed = allowed.removing(legalToEscape);
    return addingPercentEncoding(text, allowed, encoding);
}

std::optional<std::string> replacingPercentEscapes(std::string_view text, StringEncoding encoding) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            std::size_t next = text.find('%', i);
            if (next == std::string_view::npos) next = text.size();
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        std::string bytes;
        // Consecutive escapes are collected so that a multi-byte character such as "%C3%A9" is
        // decoded as one unit; a '%' without two hex digits after it answers nil.
        while (i < text.size() && text[i] == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 3;
        }
        auto decoded = decode(bytes, encoding);
        if (!decoded) return std::nullopt;
        out += *decoded;
    }
    // The check covers the literal text between escapes as well.
    if (encoding == StringEncoding::UTF8 && !isValidUtf8(out)) return std::nullopt;
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    return replacingPercentEscapes(text, StringEncoding::UTF8);
}

}  // namespace ns::str
