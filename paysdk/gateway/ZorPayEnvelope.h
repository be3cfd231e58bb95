// The gateway envelope's routines: the session key of a request, the RSA block of that key under the
// gateway's public key, triple DES (ECB, PKCS#7) under the key, and the envelope that joins them with
// their five-digit length fields. Each routine takes an output area and an in/out length: called
// without an area it answers the size it needs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// One request's session key: 24 characters, then zero bytes, so it is also a C string.
struct APTaskInfoData {
    std::array<char, 30> bytes{};

    const char* key() const { return bytes.data(); }
    std::string_view text() const { return std::string_view(bytes.data()); }
};

// The characters a session key is drawn from (it has two "s" and no "x", as the gateway expects).
inline constexpr std::string_view kZorPaySessionKeyAlphabet = "0123456789abcdefghijklmnopqrstuvwsyz";
inline constexpr std::size_t kZorPaySessionKeyLength = 24;

// A new session key from the system's CSPRNG.
APTaskInfoData ZorPaySessionKeyGenerate();

// Return codes besides a positive count of bytes written.
inline constexpr std::int32_t kZorPayBufferTooSmall = -16;  // the needed size is in the length
inline constexpr std::int32_t kZorPayNoOutputArea = -18;
inline constexpr std::int32_t kZorPayPartTooLong = -20;  // a part no five-digit length can describe
inline constexpr std::int32_t kZorPayRsaFailed = 0;

inline constexpr std::int32_t kZorPayRsaBlockLength = 128;
// The largest part a "%05d" length field describes.
inline constexpr std::int32_t kZorPayMaxPartLength = 99999;

// The ciphertext length of n plaintext bytes: the smallest multiple of 8 above n.
constexpr std::int64_t ZorPayCipherLength(std::int64_t n) {
    return (n / 8 + 1) * 8;
}

// The RSA PKCS#1 v1.5 block of the plaintext C string under the key text (Base64 of an RSA-1024
// SubjectPublicKeyInfo). 128 on success; kZorPayBufferTooSmall (length set to 128) without an area
// of 128 bytes; 0 when the key cannot be used.
std::int32_t ZorPayRsaEncryptWithKey(unsigned char* out, std::int32_t* length, const char* plain,
                                     const char* publicKey);
// The same, asking for the size first: 0 when the key cannot be used, kZorPayBufferTooSmall with
// the size when the area is smaller, else the block written.
std::int32_t ZorPayRsaEncrypt(unsigned char* out, std::int32_t* length, const char* plain,
                              const char* publicKey);

// Triple DES, ECB, PKCS#7 padding, the 24 key characters as a three-key key. `operation` 0 encrypts
// and 1 decrypts. The needed size is the smallest multiple of 8 above the input length; an input
// length below 1 measures the input as a C string.
std::int32_t ZorPayTripleDesCrypt(unsigned char* out, std::int32_t* length, const unsigned char* input,
                                  std::int32_t inputLength, int operation, const char* key);
// Decrypts an answer body, asking for the size first.
std::int32_t ZorPayTripleDesDecrypt(unsigned char* out, std::int32_t* length, const unsigned char* cipher,
                                    std::int32_t cipherLength, const char* sessionKey);

// "%05d" of the RSA block length, the block, "%05d" of the ciphertext length, the ciphertext:
// 10 + 128 + C bytes. kZorPayBufferTooSmall with the needed size; 0 when the RSA step fails;
// kZorPayPartTooLong when the ciphertext would exceed 99999 bytes.
std::int32_t ZorPayEnvelopeEncrypt(unsigned char* out, std::int32_t* length, const unsigned char* params,
                                   std::int32_t paramsLength, const char* sessionKey, const char* publicKey);
