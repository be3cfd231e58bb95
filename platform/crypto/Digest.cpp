/*
 * Message digests, HMAC and hex text over mbed TLS's generic message-digest interface. The CC_
 * functions write into a buffer the caller supplies, while md5/sha1/sha256 return Data sized by
 * mbed TLS. CCHmac and hmac share hmacInfo to turn the platform's HMAC algorithm code into an mbed
 * TLS digest. hexString turns any Data into two characters per byte, and the *Hex helpers chain it
 * onto a digest.
 */
#include "platform/crypto/Digest.h"

#include <mbedtls/md.h>

namespace cc {

namespace {

// Any code not listed here gives nullptr, which makes CCHmac write nothing and hmac return empty
// Data.
const mbedtls_md_info_t* hmacInfo(CCHmacAlgorithm algorithm) {
    switch (algorithm) {
        case kCCHmacAlgSHA1:
            return mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
        case kCCHmacAlgMD5:
            return mbedtls_md_info_from_type(MBEDTLS_MD_MD5);
        case kCCHmacAlgSHA256:
            return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
        case kCCHmacAlgSHA384:
            return mbedtls_md_info_from_type(MBEDTLS_MD_SHA384);
        case kCCHmacAlgSHA512:
            return mbedtls_md_info_from_type(MBEDTLS_MD_SHA512);
        case kCCHmacAlgSHA224:
            return mbedtls_md_info_from_type(MBEDTLS_MD_SHA224);
        default:
            return nullptr;
    }
}

// `md` must already hold the full digest: 16 bytes for MD5, 20 for SHA-1, 28 for SHA-224, 32 for
// SHA-256, 48 for SHA-384 and 64 for SHA-512.
unsigned char* digest(mbedtls_md_type_t type, const void* data, std::size_t len, unsigned char* md) {
    mbedtls_md(mbedtls_md_info_from_type(type), static_cast<const unsigned char*>(data), len, md);
    return md;
}

ns::Data digestData(mbedtls_md_type_t type, const void* data, std::size_t len) {
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(type);
    // The output is sized from the digest's own length, so, for example, SHA-256 always gives 32
    // bytes.
    ns::Data out(mbedtls_md_get_size(info));
    mbedtls_md(info, static_cast<const unsigned char*>(data), len, out.data());
    return out;
}

}  // namespace

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_MD5, data, len, md);
}
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_SHA1, data, len, md);
}
unsigned char* CC_SHA224(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_SHA224, data, len, md);
}
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_SHA256, data, len, md);
}
unsigned char* CC_SHA384(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_SHA384, data, len, md);
}
unsigned char* CC_SHA512(const void* data, CC_LONG len, unsigned char* md) {
    return digest(MBEDTLS_MD_SHA512, data, len, md);
}

void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data,
            std::size_t dataLength, void* macOut) {
    const mbedtls_md_info_t* info = hmacInfo(algorithm);
    // Silently does nothing for an unknown algorithm or a null output, leaving the caller's buffer
    // as it was.
    if (!info || !macOut) return;
    mbedtls_md_hmac(info, static_cast<const unsigned char*>(key), keyLength,
                    static_cast<const unsigned char*>(data), dataLength, static_cast<unsigned char*>(macOut));
}

ns::Data md5(std::string_view bytes) {
    return digestData(MBEDTLS_MD_MD5, bytes.data(), bytes.size());
}
ns::Data md5(const ns::Data& data) {
    return digestData(MBEDTLS_MD_MD5, data.data(), data.size());
}
ns::Data sha1(std::string_view bytes) {
    return digestData(MBEDTLS_MD_SHA1, bytes.data(), bytes.size());
}
ns::Data sha1(const ns::Data& data) {
    return digestData(MBEDTLS_MD_SHA1, data.data(), data.size());
}
ns::Data sha256(std::string_view bytes) {
    return digestData(MBEDTLS_MD_SHA256, bytes.data(), bytes.size());
}
ns::Data sha256(const ns::Data& data) {
    return digestData(MBEDTLS_MD_SHA256, data.data(), data.size());
}

ns::Data hmac(CCHmacAlgorithm algorithm, const ns::Data& key, const ns::Data& data) {
    const mbedtls_md_info_t* info = hmacInfo(algorithm);
    if (!info) return {};
    // Sized from the digest length, so CCHmac fills it completely.
    ns::Data out(mbedtls_md_get_size(info));
    CCHmac(algorithm, key.data(), key.size(), data.data(), data.size(), out.data());
    return out;
}

std::string hexString(const ns::Data& data, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        // High nibble first, so byte 0xAB becomes "ab", or "AB" when upperCase is set; the output
        // is always twice the input length.
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

std::string md5Hex(std::string_view bytes) {
    // Uses hexString's default letter case.
    return hexString(md5(bytes));
}
std::string sha1Hex(std::string_view bytes) {
    return hexString(sha1(bytes));
}
std::string sha256Hex(std::string_view bytes) {
    return hexString(sha256(bytes));
}

}  // namespace cc
