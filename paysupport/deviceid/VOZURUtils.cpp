/*
 * Small stateless helpers for the identifier code: the device's machine name, random and HMAC
 * values in Base64, big-endian packing of 32-bit integers, a string hash with multiplier 31 over
 * signed bytes, and Base64 text for raw bytes. The helpers do not call one another, except
 * NSData2Base64, which goes through newBase64Encode with line breaks on.
 */
#include "paysupport/deviceid/VOZURUtils.h"

#include <algorithm>
#include <cstdlib>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/device/DeviceProfile.h"
#include "platform/text/Utf16.h"

std::optional<std::string> VOZURBaseUtils::platform() {
    std::string machine = dev::DeviceProfile::current().machine;
    // An empty machine name is reported as absent rather than as empty text.
    if (machine.empty()) return std::nullopt;
    return machine;
}

std::string VOZURBaseUtils::uniqueID() {
    ns::Data bytes;
    // Four 32-bit random values, each laid out least significant byte first, give 16 bytes and so
    // 24 Base64 characters.
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t value = cc::arc4random() % 4294967295u;
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return cc::base64Encode(bytes);
}

std::string VOZURBaseUtils::hmacBase64Value(const ns::Data& data, std::string_view key) {
    return cc::base64Encode(cc::hmac(cc::kCCHmacAlgSHA1, ns::dataFromString(key), data));
}

ns::Data VOZURIntUtils::bytes(std::uint32_t value) {
    // The most significant byte comes first, so 0x01020304 becomes 01 02 03 04.
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::int32_t VOZURIntUtils::positive(std::int32_t value) {
    // The absolute value of the smallest integer does not exist; it stays as it is.
    return value == INT32_MIN ? value : std::abs(value);
}

bool VOZURStringUtils::isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

std::int32_t VOZURStringUtils::hashCode(std::string_view text) {
    const std::size_t count = std::min(ns::str::length(text), text.size());
    std::uint32_t h = 0;  // unsigned arithmetic wraps as the 32-bit accumulator does
    for (std::size_t i = 0; i < count; ++i)
        h = 31u * h +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(text[i])));
    return static_cast<std::int32_t>(h);
}

std::optional<std::string> VOZURTypeConvert::newBase64Encode(const void* bytes, std::size_t length,
                                                             bool separateLines) {
    // A null pointer or zero length gives absent rather than empty text.
    if (!bytes || length == 0) return std::nullopt;
    return cc::base64Encode(std::string_view(static_cast<const char*>(bytes), length),
                            separateLines ? cc::Base64Encoding64CharacterLineLength : 0);
}

std::optional<std::string> VOZURTypeConvert::NSData2Base64(const ns::Data& data) {
    // The output is always broken into lines of 64 characters.
    return newBase64Encode(data.data(), data.size(), true);
}
