/*
 * Implements Base64 encoding and strict decoding over raw buffers, with public wrappers that
 * choose the alphabet and the padding rule. Encoding turns 3-byte blocks into 4 characters, then
 * writes a 2- or 3-character tail. Decoding walks a four-state machine over 6-bit values from a
 * lookup table. It skips whitespace, stops at the first pad or NUL, and then checks the padding
 * and left-over bits. The buffer layer returns 0 for any failure, which the Data wrappers turn
 * into an absent result.
 */
#include "paysupport/deviceid/VOZURBase64.h"

#include <algorithm>
#include <array>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';
// Marks bytes outside the alphabet; it cannot collide with a real value, which is always 0 to 63.
constexpr std::uint8_t kInvalid = 99;

using Table = std::array<std::uint8_t, 256>;

// Built at compile time: every entry starts invalid, then the 64 alphabet characters get their
// positions, e.g. 'A' maps to 0 and '/' to 63 in the standard table.
constexpr Table decodingTable(const char* alphabet) {
    Table table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t value = 0; value < 64; ++value)
        table[static_cast<std::uint8_t>(alphabet[value])] = value;
    return table;
}

constexpr Table kStandardTable = decodingTable(kStandard);
constexpr Table kWebSafeTable = decodingTable(kWebSafe);

constexpr bool isWhitespace(std::uint8_t c) {
    // Tab through carriage return (9 to 13), space, and the bytes 160 and 255 are skipped while
    // decoding.
    return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 160 || c == 255;
}

std::size_t encodedLength(std::size_t length, bool padded) {
    // Each 6 bits of input need one character, rounded up, e.g. 5 bytes are 40 bits, which is 7
    // characters unpadded and 8 padded.
    std::size_t characters = (length * 8 + 5) / 6;
    return padded ? (characters + 3) / 4 * 4 : characters;
}

std::size_t decodingCapacity(std::size_t length) {
    // An upper bound for decoded bytes: 3 for each 4 characters, rounded up, e.g. 24 characters
    // give 18 and 25 give 21.
    return (length + 3) / 4 * 3;
}

std::optional<std::string> asText(const std::optional<ns::Data>& encoded) {
    if (!encoded) return std::nullopt;
    return ns::stringFromData(*encoded);
}

bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 128) return false;
    return true;
}

}  // namespace

std::size_t VOZURBase64::baseEncode(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dest,
                                    std::size_t destLen, Charset charset, bool padded) {
    if (!src || srcLen == 0 || !dest || destLen == 0) return 0;
    // A destination that is too short fails outright rather than receiving a truncated string.
    if (destLen < encodedLength(srcLen, padded)) return 0;
    const char* alphabet = charset == Charset::Standard ? kStandard : kWebSafe;
    std::size_t out = 0;
    std::size_t in = 0;
    // Each block b0 b1 b2 is split into four 6-bit indices: the top 6 bits of b0, then 2+4, 4+2
    // and the low 6 bits of b2.
    for (; in + 3 <= srcLen; in += 3) {
        const std::uint8_t b0 = src[in], b1 = src[in + 1], b2 = src[in + 2];
        dest[out++] = alphabet[b0 >> 2];
        dest[out++] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        dest[out++] = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        dest[out++] = alphabet[b2 & 63];
    }
    // One left-over byte gives 2 characters (its 8 bits plus 4 zero bits) and two pads when
    // padded; two bytes give 3 characters and one pad.
    if (srcLen - in == 1) {
        const std::uint8_t b0 = src[in];
        dest[out++] = alphabet[b0 >> 2];
        dest[out++] = alphabet[(b0 & 3) << 4];
        if (padded) {
            dest[out++] = kPad;
            dest[out++] = kPad;
        }
    } else if (srcLen - in == 2) {
        const std::uint8_t b0 = src[in], b1 = src[in + 1];
        dest[out++] = alphabet[b0 >> 2];
        dest[out++] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        dest[out++] = alphabet[(b1 & 15) << 2];
        if (padded) dest[out++] = kPad;
    }
    return out;
}

std::size_t VOZURBase64::baseDecode(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dest,
                                    std::size_t destLen, Charset charset, bool requirePadding) {
    if (!src || srcLen == 0 || !dest || destLen == 0) return 0;
    const Table& table = charset == Charset::Standard ? kStandardTable : kWebSafeTable;
    // dest is zeroed because the states OR bits into bytes that were started earlier, and the
    // final check reads dest[i].
    std::fill(dest, dest + destLen, std::uint8_t{0});
    int state = 0;
    std::size_t i = 0;
    std::size_t at = 0;
    bool sawPad = false;
    // A NUL byte ends the input early, as if the buffer were shorter.
    for (; at < srcLen && src[at] != 0; ++at) {
        const std::uint8_t c = src[at];
        if (isWhitespace(c)) continue;
        if (c == kPad) {
            sawPad = true;
            break;
        }
        const std::uint8_t v = table[c];
        if (v == kInvalid) return 0;
        // Each state writes into dest[i] and, from state 1 on, the following byte.
        if (i >= destLen || (state != 0 && state != 3 && i + 1 >= destLen)) return 0;
        // state counts characters within the current group of four: 0 starts a byte with 6 bits, 1
        // and 2 each complete a byte and start the next, and 3 completes the third byte.
        switch (state) {
            case 0:
                dest[i] = static_cast<std::uint8_t>(v << 2);
                state = 1;
                break;
            case 1:
                dest[i] |= v >> 4;
                dest[i + 1] = static_cast<std::uint8_t>((v & 15) << 4);
                ++i;
                state = 2;
                break;
            case 2:
                dest[i] |= v >> 2;
                dest[i + 1] = static_cast<std::uint8_t>((v & 3) << 6);
                ++i;
                state = 3;
                break;
            default:
                dest[i] |= v;
                ++i;
                state = 0;
                break;
        }
    }

    if (sawPad) {
        // A pad after 0 or 1 characters of a group cannot end valid Base64, e.g. "A=" is rejected.
        if (state == 0 || state == 1) return 0;
        // With 2 characters before the pad, a second pad must follow, possibly after whitespace,
        // so "QQ=" fails. With 3 characters, the pad may be last. After the pads only whitespace
        // may remain.
        const bool padWasLast = at + 1 >= srcLen || src[at + 1] == 0;
        if (padWasLast) {
            if (state == 2) return 0;
        } else {
            std::size_t next = at + 1;
            if (state == 2) {
                while (next < srcLen && src[next] != 0 && isWhitespace(src[next])) ++next;
                if (next >= srcLen || src[next] != kPad) return 0;
                ++next;
            }
            for (; next < srcLen && src[next] != 0; ++next)
                if (!isWhitespace(src[next])) return 0;
        }
    } else if (requirePadding ? state != 0 : state == 1) {
        return 0;
    }

    // The bits after the last whole byte must be zero, so "QR==" fails where "QQ==" gives the byte
    // 0x41.
    if (i < destLen && dest[i] != 0) return 0;  // left-over bits of the last character
    // A decode that yields no bytes, such as whitespace alone, also returns 0 and so reads as
    // failure.
    return i;
}

std::optional<ns::Data> VOZURBase64::baseEncode(const void* bytes, std::size_t length, Charset charset,
                                                bool padded) {
    // The buffer is sized exactly by encodedLength, so only empty or null input makes the buffer
    // layer return 0 and the result absent.
    ns::Data out(encodedLength(length, padded));
    const std::size_t written =
        baseEncode(static_cast<const std::uint8_t*>(bytes), length, out.data(), out.size(), charset, padded);
    if (written == 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<ns::Data> VOZURBase64::baseDecode(const void* bytes, std::size_t length, Charset charset,
                                                bool requirePadding) {
    // decodingCapacity leaves room for a full last group; the result is then trimmed to the bytes
    // actually written.
    ns::Data out(decodingCapacity(length));
    const std::size_t written = baseDecode(static_cast<const std::uint8_t*>(bytes), length, out.data(),
                                           out.size(), charset, requirePadding);
    if (written == 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<ns::Data> VOZURBase64::encodeData(const ns::Data& data) {
    return baseEncode(data.data(), data.size(), Charset::Standard, true);
}

std::optional<ns::Data> VOZURBase64::encodeBytes(const void* bytes, std::size_t length) {
    return baseEncode(bytes, length, Charset::Standard, true);
}

std::optional<std::string> VOZURBase64::stringByEncodingData(const ns::Data& data) {
    return asText(encodeData(data));
}

std::optional<std::string> VOZURBase64::stringByEncodingBytes(const void* bytes, std::size_t length) {
    return asText(encodeBytes(bytes, length));
}

std::optional<ns::Data> VOZURBase64::decodeData(const ns::Data& data) {
    return baseDecode(data.data(), data.size(), Charset::Standard, true);
}

std::optional<ns::Data> VOZURBase64::decodeBytes(const void* bytes, std::size_t length) {
    return baseDecode(bytes, length, Charset::Standard, true);
}

std::optional<ns::Data> VOZURBase64::decodeString(std::string_view text) {
    // Bytes of 128 and above are refused here, so the whitespace bytes 160 and 255 can only arrive
    // through the Data and byte entry points.
    if (!isASCII(text)) return std::nullopt;
    return baseDecode(text.data(), text.size(), Charset::Standard, true);
}

std::optional<ns::Data> VOZURBase64::webSafeEncodeData(const ns::Data& data, bool padded) {
    return baseEncode(data.data(), data.size(), Charset::WebSafe, padded);
}

std::optional<ns::Data> VOZURBase64::webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded) {
    return baseEncode(bytes, length, Charset::WebSafe, padded);
}

std::optional<std::string> VOZURBase64::stringByWebSafeEncodingData(const ns::Data& data, bool padded) {
    return asText(webSafeEncodeData(data, padded));
}

std::optional<std::string> VOZURBase64::stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                     bool padded) {
    return asText(webSafeEncodeBytes(bytes, length, padded));
}

std::optional<ns::Data> VOZURBase64::webSafeDecodeData(const ns::Data& data) {
    // false for requirePadding lets unpadded input that ends in 2 or 3 characters through, e.g.
    // "QUI" gives three bytes.
    return baseDecode(data.data(), data.size(), Charset::WebSafe, false);
}

std::optional<ns::Data> VOZURBase64::webSafeDecodeBytes(const void* bytes, std::size_t length) {
    return baseDecode(bytes, length, Charset::WebSafe, false);
}

std::optional<ns::Data> VOZURBase64::webSafeDecodeString(std::string_view text) {
    if (!isASCII(text)) return std::nullopt;
    return baseDecode(text.data(), text.size(), Charset::WebSafe, false);
}
