// The identifier layer's small utilities: the device model, random and HMAC texts, big-endian
// integers, the string hash that fills the identifier's fields, and Base64 with line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class VOZURBaseUtils {
public:
    // The device model that the kernel reports for "hw.machine"; absent when unknown.
    static std::optional<std::string> platform();
    // Four random 32-bit values (never 0xffffffff), little-endian, as 24 Base64 characters.
    static std::string uniqueID();
    // HMAC-SHA1 of the data under the key's bytes, as Base64 (28 characters).
    static std::string hmacBase64Value(const ns::Data& data, std::string_view key);
    VOZURBaseUtils() = delete;
};

class VOZURIntUtils {
public:
    // Most significant byte first.
    static ns::Data bytes(std::uint32_t value);
    static std::int32_t positive(std::int32_t value);
    VOZURIntUtils() = delete;
};

class VOZURStringUtils {
public:
    static bool isEmpty(const std::optional<std::string>& text);
    // 31 × h + each byte taken as a signed byte, wrapping at 32 bits, over as many bytes of the
    // UTF-8 form as the text has UTF-16 units; 0 for an empty text.
    static std::int32_t hashCode(std::string_view text);
    VOZURStringUtils() = delete;
};

class VOZURTypeConvert {
public:
    // Padded standard Base64; with `separateLines`, CR LF after every 64 characters but the last
    // line's. Absent for no input.
    static std::optional<std::string> newBase64Encode(const void* bytes, std::size_t length,
                                                      bool separateLines);
    // newBase64Encode with line breaks; absent for empty data.
    static std::optional<std::string> NSData2Base64(const ns::Data& data);
    VOZURTypeConvert() = delete;
};
