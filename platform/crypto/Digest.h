// cc digests and HMAC in the platform's call shapes (CC_MD5, CC_SHA1, CC_SHA256, CCHmac), over
// mbed TLS, plus Data and hex forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace cc {

using CC_LONG = std::uint32_t;

inline constexpr std::size_t CC_MD5_DIGEST_LENGTH = 16;
inline constexpr std::size_t CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr std::size_t CC_SHA224_DIGEST_LENGTH = 28;
inline constexpr std::size_t CC_SHA256_DIGEST_LENGTH = 32;
inline constexpr std::size_t CC_SHA384_DIGEST_LENGTH = 48;
inline constexpr std::size_t CC_SHA512_DIGEST_LENGTH = 64;

// Each writes the digest of `len` bytes to `md` and answers `md`.
unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA224(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA384(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA512(const void* data, CC_LONG len, unsigned char* md);

using CCHmacAlgorithm = std::uint32_t;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA1 = 0;
inline constexpr CCHmacAlgorithm kCCHmacAlgMD5 = 1;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA256 = 2;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA384 = 3;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA512 = 4;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA224 = 5;

// Writes the MAC (the digest length of `algorithm`) to `macOut`; an unknown algorithm writes nothing.
void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data,
            std::size_t dataLength, void* macOut);

ns::Data md5(std::string_view bytes);
ns::Data md5(const ns::Data& data);
ns::Data sha1(std::string_view bytes);
ns::Data sha1(const ns::Data& data);
ns::Data sha256(std::string_view bytes);
ns::Data sha256(const ns::Data& data);
// The MAC, or empty data for an unknown algorithm.
ns::Data hmac(CCHmacAlgorithm algorithm, const ns::Data& key, const ns::Data& data);

// Two hex digits per byte, lower-case unless asked ("%02x" / "%02X").
std::string hexString(const ns::Data& data, bool upperCase = false);
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace cc
