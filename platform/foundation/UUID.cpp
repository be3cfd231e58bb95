/*
 * Makes random version-4 identifiers and converts between their 16 bytes and the 36-character
 * dashed hex text. Parsing accepts only the exact length, dashes at the four fixed positions and
 * hex digits everywhere else.
 */
#include "platform/foundation/UUID.h"

#include "platform/foundation/Random.h"

namespace ns {

namespace {

constexpr bool isDash(std::size_t position) {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UUID::UUID() {
    randomBytes(bytes_.data(), bytes_.size());
    // Byte 6's high nibble becomes 4 (the version) and byte 8's top two bits become 10 (the
    // variant), which leaves 122 random bits.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDash(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // Even nibbles fill the high half of a byte: for "ab" the byte is 0xa0 after the first
        // digit and 0xab after the second.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::UUIDString() const {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 0xF];
    }
    return out;
}

}  // namespace ns
