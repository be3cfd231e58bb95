/*
 * Converts between UTF-8 strings and bytes in the supported encodings. `encode` first checks that
 * its input is valid UTF-8, and `decode` returns no string when the bytes do not form text in the
 * chosen encoding. UTF-8, ASCII and Latin-1 are converted byte by byte. The three UTF-16 variants
 * go through code units that are checked for unpaired surrogates. The backslash-escape form
 * (NonLossyASCII) uses the same check, and GB18030 is converted by the system's iconv.
 */
#include "platform/text/Encodings.h"

#include <iconv.h>
#include <cerrno>

#include "platform/text/Utf16.h"

namespace ns::str {

namespace {

// Converts whole input with iconv; absent on any invalid or unrepresentable sequence.
std::optional<std::string> iconvConvert(std::string_view input, const char* from, const char* to) {
    // `iconv_open` takes the target encoding first.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(input.size() * 2 + 16, '\0');
    // The POSIX `iconv` signature takes a non-const pointer to the input even though it only reads
    // it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        std::size_t outLeft = out.size() - used;
        // `iconv` advances `in`, `inLeft` and `dst` past what it converted, so the loop resumes
        // where it stopped after the buffer grows.
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = out.size() - outLeft;
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                // On E2BIG the buffer doubles and conversion continues; `used` keeps the bytes
                // already written.
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;  // EILSEQ or a truncated sequence (EINVAL)
            break;
        }
        if (r > 0) {
            ok = false;  // irreversible (lossy) conversions count as failures
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

Data toData(std::string_view bytes) {
    return Data(bytes.begin(), bytes.end());
}

void appendUnit(Data& out, char16_t u, bool bigEndian) {
    // Splits a code unit into its two bytes in the chosen order: U+00E9 becomes 00 E9 big-endian
    // or E9 00 little-endian.
    auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
}

// UTF-16 units back to UTF-8, refusing lone surrogates.
std::optional<std::string> fromUnits(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
            // A high surrogate followed by a low one is a valid pair; both units are skipped.
            if (i + 1 < units.size() && units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return std::nullopt;
        }
    }
    return fromUtf16(units);
}

std::optional<std::string> decodeUtf16(std::string_view bytes, bool bigEndian, bool readMark) {
    // An odd number of bytes cannot hold whole 16-bit units.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::size_t i = 0;
    if (readMark && bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        // A byte-order mark, when one is read, overrides the given order and is not decoded.
        // Without one, the caller's order is used.
        if (b0 == 0xFE && b1 == 0xFF) bigEndian = true, i = 2;
        if (b0 == 0xFF && b1 == 0xFE) bigEndian = false, i = 2;
    }
    std::u16string units;
    for (; i < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return fromUnits(units);
}

}  // namespace

std::optional<Data> encode(std::string_view text, StringEncoding encoding) {
    if (!isValidUtf8(text)) return std::nullopt;
    switch (encoding) {
        case StringEncoding::UTF8:
            return toData(text);
        case StringEncoding::ASCII:
            for (char c : text) {
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            }
            return toData(text);
        case StringEncoding::ISOLatin1: {
            Data out;
            for (std::size_t i = 0; i < text.size();) {
                char32_t c = decodeUtf8(text, i);
                // Latin-1 holds only U+0000..U+00FF; any later code point makes the whole encoding
                // fail.
                if (c > 0xFF) return std::nullopt;
                out.push_back(static_cast<std::uint8_t>(c));
            }
            return out;
        }
        case StringEncoding::NonLossyASCII:
            return toData(toNonLossyASCII(text));
        case StringEncoding::UTF16:
        case StringEncoding::UTF16BigEndian:
        case StringEncoding::UTF16LittleEndian: {
            // Plain UTF16 is written little-endian with the mark FF FE in front. Decoding plain
            // UTF16 without a mark assumes big-endian.
            bool bigEndian = encoding == StringEncoding::UTF16BigEndian;
            Data out;
            if (encoding == StringEncoding::UTF16) appendUnit(out, 0xFEFF, bigEndian);
            for (char16_t u : toUtf16(text)) appendUnit(out, u, bigEndian);
            return out;
        }
        case StringEncoding::GB18030:
            if (auto bytes = iconvConvert(text, "UTF-8", "GB18030")) return toData(*bytes);
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> decode(std::string_view bytes, StringEncoding encoding) {
    switch (encoding) {
        case StringEncoding::UTF8:
            if (!isValidUtf8(bytes)) return std::nullopt;
            return std::string(bytes);
        case StringEncoding::ASCII:
            for (char c : bytes) {
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            }
            return std::string(bytes);
        case StringEncoding::ISOLatin1: {
            std::string out;
            // Each Latin-1 byte is its own code point, so every byte sequence decodes.
            for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
            return out;
        }
        case StringEncoding::NonLossyASCII:
            return fromNonLossyASCII(bytes);
        case StringEncoding::UTF16:
            return decodeUtf16(bytes, true, true);
        case StringEncoding::UTF16BigEndian:
            return decodeUtf16(bytes, true, false);
        case StringEncoding::UTF16LittleEndian:
            return decodeUtf16(bytes, false, false);
        case StringEncoding::GB18030:
            return iconvConvert(bytes, "GB18030", "UTF-8");
    }
    return std::nullopt;
}

std::optional<std::string> decode(const Data& bytes, StringEncoding encoding) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), encoding);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toNonLossyASCII(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char16_t u : toUtf16(text)) {
        if (u == '\\') {
            out += "\\\\";
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
        }
    }
    return out;
}

std::optional<std::string> fromNonLossyASCII(std::string_view ascii) {
    std::u16string units;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        auto c = static_cast<unsigned char>(ascii[i]);
        if (c >= 0x80) return std::nullopt;
        if (c != '\\') {
            units += static_cast<char16_t>(c);
            continue;
        }
        if (i + 1 >= ascii.size()) return std::nullopt;
        char next = ascii[i + 1];
        if (next == '\\') {
            units += u'\\';
            ++i;
        } else if (next == 'u' || next == 'U') {
            // Needs the backslash, 'u' and four hex digits, six characters in all starting at `i`.
            if (i + 6 > ascii.size()) return std::nullopt;
            int value = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                int d = hexDigitValue(ascii[k]);
                if (d < 0) return std::nullopt;
                value = value * 16 + d;
            }
            units += static_cast<char16_t>(value);
            i += 5;
        } else if (next >= '0' && next <= '3') {
            if (i + 4 > ascii.size()) return std::nullopt;
            int value = 0;
            for (std::size_t k = i + 1; k < i + 4; ++k) {
                if (ascii[k] < '0' || ascii[k] > '7') return std::nullopt;
                value = value * 8 + (ascii[k] - '0');
            }
            units += static_cast<char16_t>(value);
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    // Escapes can produce unpaired surrogates; `fromUnits` rejects them.
    return fromUnits(units);
}

}  // namespace ns::str
