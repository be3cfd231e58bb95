/*
 * Base64 over mbed TLS. Encoding pads the output and can break it into lines of 64 or 76
 * characters. Decoding can first drop characters outside the alphabet, then checks the text's
 * shape itself before mbed TLS decodes it. Encoding makes two mbed TLS calls, one to measure and
 * one to write, and then splits the result into lines; decoding sizes its buffer from the text
 * length.
 */
#include "platform/crypto/Base64.h"

#include <mbedtls/base64.h>

namespace cc {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// mbed TLS is lenient about line breaks and spaces; the platform is not, so the shape is checked here.
bool isStrictBase64(std::string_view s) {
    if (s.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // One or two trailing '=' are left out of the alphabet check; e.g. "TWE=" gives padding 1, so
    // only T, W and E are checked.
    if (!s.empty() && s.back() == '=') padding = s[s.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < s.size() - padding; ++i)
        if (!inAlphabet(s[i])) return false;
    return true;
}

}  // namespace

std::string base64Encode(std::string_view bytes, Base64EncodingOptions options) {
    std::size_t needed = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    // Called with no buffer, mbed TLS only reports the size it needs in `needed`; the string is
    // sized to that, and the second call's `written` count trims it in the resize.
    mbedtls_base64_encode(nullptr, 0, &needed, src, bytes.size());
    std::string plain(needed, '\0');
    std::size_t written = 0;
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(plain.data()), plain.size(), &written, src,
                          bytes.size());
    plain.resize(written);

    std::size_t lineLength = (options & Base64Encoding64CharacterLineLength)   ? 64
                             : (options & Base64Encoding76CharacterLineLength) ? 76
                                                                               : 0;
    // Output no longer than one line is returned whole. Otherwise, e.g. 100 characters at 64 per
    // line become 64, a separator and then 36, so the last line has no ending.
    if (lineLength == 0 || plain.size() <= lineLength) return plain;

    std::string separator;
    if (options & Base64EncodingEndLineWithCarriageReturn) separator += '\r';
    if (options & Base64EncodingEndLineWithLineFeed) separator += '\n';
    // With neither line-ending flag set, lines are split with CR LF.
    if (separator.empty()) separator = "\r\n";

    std::string out;
    out.reserve(plain.size() + (plain.size() / lineLength) * separator.size());
    for (std::size_t i = 0; i < plain.size(); i += lineLength) {
        if (i > 0) out += separator;
        out.append(plain, i, lineLength);
    }
    return out;
}

std::string base64Encode(const ns::Data& data, Base64EncodingOptions options) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options);
}

std::optional<ns::Data> base64Decode(std::string_view text, Base64DecodingOptions options) {
    std::string filtered;
    if (options & Base64DecodingIgnoreUnknownCharacters) {
        for (char c : text)
            if (inAlphabet(c) || c == '=') filtered += c;
        text = filtered;
    }
    if (!isStrictBase64(text)) return std::nullopt;

    // Every 4 characters decode to at most 3 bytes, so "TWE=" gets a 3-byte buffer and `written`
    // comes back as 2.
    ns::Data out(text.size() / 4 * 3);
    std::size_t written = 0;
    if (mbedtls_base64_decode(out.data(), out.size(), &written,
                              reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace cc
