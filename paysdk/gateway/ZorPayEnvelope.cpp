/*
 * Implements the gateway envelope: random session keys, RSA PKCS#1 v1.5 encryption under a cached
 * public key, 3DES ECB with PKCS#7 under the session key, and the framed envelope that joins them.
 * Every routine follows a two-call size protocol. A call without an output area answers
 * kZorPayBufferTooSmall and stores the needed size in *length, and each wrapper runs that query
 * itself before writing. ZorPayEnvelopeEncrypt chains the RSA and 3DES routines this way, so one
 * session key encrypts the parameters and also travels RSA-wrapped in front of them.
 */
#include "paysdk/gateway/ZorPayEnvelope.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/crypto/Cryptor.h"
#include "platform/crypto/RSA.h"
#include "platform/crypto/Random.h"

namespace {

// Key texts longer than this are outside the format.
constexpr std::size_t kMaxKeyText = 1023;

// The last key parsed, so that a run of envelopes under one key parses it once. The lock also keeps
// two threads from using one mbed TLS context at the same time.
ns::Lock keyMutex;
std::string cachedKeyText KX_GUARDED_BY(keyMutex);
std::optional<cc::RSAPublicKey> cachedKey KX_GUARDED_BY(keyMutex);

// The key of the text when it is an RSA key whose block fits the format; held under keyMutex.
const cc::RSAPublicKey* usableKey(const char* text) KX_REQUIRES(keyMutex) {
    if (!text) return nullptr;
    // strnlen reads at most kMaxKeyText + 1 bytes, so an oversized or unterminated key text is
    // rejected without scanning past that bound.
    const std::size_t length = strnlen(text, kMaxKeyText + 1);
    if (length == 0 || length > kMaxKeyText) return nullptr;
    const std::string_view keyText(text, length);
    // The key is reparsed only when the text differs or the last parse failed; a failed parse
    // leaves cachedKey empty, so the same text is parsed again on the next call.
    if (keyText != cachedKeyText || !cachedKey) {
        cachedKey = cc::RSAPublicKey::fromBase64(keyText);
        cachedKeyText = keyText;
    }
    // A key that parses but whose size is not kZorPayRsaBlockLength (128) is refused.
    if (!cachedKey || cachedKey->size() != static_cast<std::size_t>(kZorPayRsaBlockLength)) return nullptr;
    return &*cachedKey;
}

void writeLength(unsigned char* out, std::int32_t value) {
    char field[6];
    // snprintf writes five digits and a terminator into six bytes, and only the digits are copied,
    // so the output gets no terminator; for example, 128 becomes "00128".
    std::snprintf(field, sizeof field, "%05d", static_cast<int>(value));
    std::memcpy(out, field, 5);
}

}  // namespace

APTaskInfoData ZorPaySessionKeyGenerate() {
    APTaskInfoData info;
    for (std::size_t i = 0; i < kZorPaySessionKeyLength; ++i) {
        // arc4random_uniform draws without modulo bias over the alphabet's characters; the bytes
        // after the 24th stay zero from APTaskInfoData's initializer.
        const auto index =
            cc::arc4random_uniform(static_cast<std::uint32_t>(kZorPaySessionKeyAlphabet.size()));
        info.bytes[i] = kZorPaySessionKeyAlphabet[index];
    }
    return info;
}

std::int32_t ZorPayRsaEncryptWithKey(unsigned char* out, std::int32_t* length, const char* plain,
                                     const char* publicKey) {
    if (!length || !plain) return kZorPayRsaFailed;
    ns::Locker guard(keyMutex);
    const cc::RSAPublicKey* key = usableKey(publicKey);
    if (!key) return kZorPayRsaFailed;
    // *length is set to 128 before the area check, so both a size query and a too-small area
    // report the block size.
    const std::int32_t available = *length;
    *length = kZorPayRsaBlockLength;
    if (!out || available < kZorPayRsaBlockLength) return kZorPayBufferTooSmall;
    // The plaintext is measured with strlen, so its terminator is not encrypted.
    const auto block = key->encryptPKCS1v15(ns::Data(plain, plain + std::strlen(plain)));
    if (!block || block->size() != static_cast<std::size_t>(kZorPayRsaBlockLength)) return kZorPayRsaFailed;
    std::memcpy(out, block->data(), block->size());
    return kZorPayRsaBlockLength;
}

std::int32_t ZorPayRsaEncrypt(unsigned char* out, std::int32_t* length, const char* plain,
                              const char* publicKey) {
    if (!length) return kZorPayRsaFailed;
    std::int32_t needed = 0;
    const std::int32_t query = ZorPayRsaEncryptWithKey(nullptr, &needed, plain, publicKey);
    // Any result other than kZorPayBufferTooSmall means the key or the plaintext could not be
    // used, and it is passed through unchanged.
    if (query != kZorPayBufferTooSmall) return query;
    if (!out || *length < needed) {
        *length = needed;
        return kZorPayBufferTooSmall;
    }
    return ZorPayRsaEncryptWithKey(out, length, plain, publicKey);
}

std::int32_t ZorPayTripleDesCrypt(unsigned char* out, std::int32_t* length, const unsigned char* input,
                                  std::int32_t inputLength, int operation, const char* key) {
    if (!length || !input || !key) return kZorPayNoOutputArea;
    // For example, input "abc" with inputLength 0 is measured as 3 bytes and needs 8; 16 input
    // bytes need 24, because PKCS#7 always adds padding.
    if (inputLength < 1)
        inputLength = static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(input)));
    const auto needed = static_cast<std::int32_t>(ZorPayCipherLength(inputLength));
    if (*length < needed) {
        *length = needed;
        return kZorPayBufferTooSmall;
    }
    if (!out) return kZorPayNoOutputArea;
    std::vector<unsigned char> work(static_cast<std::size_t>(needed), 0);
    std::size_t moved = 0;
    const cc::CCCryptorStatus status =
        cc::CCCrypt(operation == 0 ? cc::kCCEncrypt : cc::kCCDecrypt, cc::kCCAlgorithm3DES,
                    cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode, key, cc::kCCKeySize3DES, nullptr, input,
                    static_cast<std::size_t>(inputLength), work.data(), work.size(), &moved);
    if (status != cc::kCCSuccess) return kZorPayNoOutputArea;
    std::memcpy(out, work.data(), moved);
    *length = static_cast<std::int32_t>(moved);
    return *length;
}

std::int32_t ZorPayTripleDesDecrypt(unsigned char* out, std::int32_t* length, const unsigned char* cipher,
                                    std::int32_t cipherLength, const char* sessionKey) {
    if (!length) return kZorPayNoOutputArea;
    std::int32_t needed = 0;
    const std::int32_t query = ZorPayTripleDesCrypt(nullptr, &needed, cipher, cipherLength, 1, sessionKey);
    if (query != kZorPayBufferTooSmall) return query;
    if (!out || *length < needed) {
        *length = needed;
        // Without an area the result is kZorPayNoOutputArea rather than kZorPayBufferTooSmall,
        // although *length still holds the size.
        return out ? kZorPayBufferTooSmall : kZorPayNoOutputArea;
    }
    return ZorPayTripleDesCrypt(out, length, cipher, cipherLength, 1, sessionKey);
}

std::int32_t ZorPayEnvelopeEncrypt(unsigned char* out, std::int32_t* length, const unsigned char* params,
                                   std::int32_t paramsLength, const char* sessionKey, const char* publicKey) {
    if (!length) return kZorPayNoOutputArea;
    std::int32_t rsaLength = 0;
    const std::int32_t rsa = ZorPayRsaEncrypt(nullptr, &rsaLength, sessionKey, publicKey);
    // An RSA size query that does not answer kZorPayBufferTooSmall ends the envelope, as
    // kZorPayRsaFailed unless it was kZorPayNoOutputArea.
    if (rsa != kZorPayBufferTooSmall) return rsa == kZorPayNoOutputArea ? rsa : kZorPayRsaFailed;
    std::int32_t cipherLength = 0;
    const std::int32_t des =
        ZorPayTripleDesCrypt(nullptr, &cipherLength, params, paramsLength, 0, sessionKey);
    if (des != kZorPayBufferTooSmall) return kZorPayNoOutputArea;
    if (cipherLength > kZorPayMaxPartLength) return kZorPayPartTooLong;

    // Two five-byte length fields plus both parts; for example, 40 parameter bytes give 48
    // ciphertext bytes, so needed is 128 + 48 + 10 = 186.
    const std::int32_t needed = rsaLength + cipherLength + 10;
    if (!out || *length < needed) {
        *length = needed;
        return kZorPayBufferTooSmall;
    }
    // The block is written after the first length field, and that field is filled only once the
    // block is written at its expected length.
    std::int32_t written = *length - 5;
    if (ZorPayRsaEncrypt(out + 5, &written, sessionKey, publicKey) != rsaLength) return kZorPayRsaFailed;
    writeLength(out, rsaLength);

    written = *length - 10 - rsaLength;
    const std::int32_t des2 =
        ZorPayTripleDesCrypt(out + 10 + rsaLength, &written, params, paramsLength, 0, sessionKey);
    if (des2 < 1) return des2;
    // The second field comes from the ciphertext count actually written, not from the size query.
    writeLength(out + 5 + rsaLength, written);
    *length = rsaLength + written + 10;
    return *length;
}
