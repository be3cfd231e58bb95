// cc::CCCrypt: the platform's one-shot symmetric cipher (DES, triple DES, AES in ECB or CBC, PKCS#7
// or no padding) with its status codes, over mbed TLS, plus a Data-in/Data-out form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

namespace cc {

using CCCryptorStatus = std::int32_t;
using CCOperation = std::uint32_t;
using CCAlgorithm = std::uint32_t;
using CCOptions = std::uint32_t;

inline constexpr CCOperation kCCEncrypt = 0;
inline constexpr CCOperation kCCDecrypt = 1;

inline constexpr CCAlgorithm kCCAlgorithmAES128 = 0;
inline constexpr CCAlgorithm kCCAlgorithmAES = 0;
inline constexpr CCAlgorithm kCCAlgorithmDES = 1;
inline constexpr CCAlgorithm kCCAlgorithm3DES = 2;
inline constexpr CCAlgorithm kCCAlgorithmCAST = 3;
inline constexpr CCAlgorithm kCCAlgorithmRC4 = 4;
inline constexpr CCAlgorithm kCCAlgorithmRC2 = 5;
inline constexpr CCAlgorithm kCCAlgorithmBlowfish = 6;

inline constexpr CCOptions kCCOptionPKCS7Padding = 1;
inline constexpr CCOptions kCCOptionECBMode = 2;

inline constexpr CCCryptorStatus kCCSuccess = 0;
inline constexpr CCCryptorStatus kCCParamError = -4300;
inline constexpr CCCryptorStatus kCCBufferTooSmall = -4301;
inline constexpr CCCryptorStatus kCCMemoryFailure = -4302;
inline constexpr CCCryptorStatus kCCAlignmentError = -4303;
inline constexpr CCCryptorStatus kCCDecodeError = -4304;
inline constexpr CCCryptorStatus kCCUnimplemented = -4305;
inline constexpr CCCryptorStatus kCCOverflow = -4306;
inline constexpr CCCryptorStatus kCCRNGFailure = -4307;
inline constexpr CCCryptorStatus kCCUnspecifiedError = -4308;
inline constexpr CCCryptorStatus kCCCallSequenceError = -4309;
inline constexpr CCCryptorStatus kCCKeySizeError = -4310;
inline constexpr CCCryptorStatus kCCInvalidKey = -4311;

inline constexpr std::size_t kCCKeySizeAES128 = 16;
inline constexpr std::size_t kCCKeySizeAES192 = 24;
inline constexpr std::size_t kCCKeySizeAES256 = 32;
inline constexpr std::size_t kCCKeySizeDES = 8;
inline constexpr std::size_t kCCKeySize3DES = 24;

inline constexpr std::size_t kCCBlockSizeAES128 = 16;
inline constexpr std::size_t kCCBlockSizeDES = 8;
inline constexpr std::size_t kCCBlockSize3DES = 8;

// Encrypts or decrypts `dataIn` into `dataOut` in one call. CBC unless kCCOptionECBMode; a null `iv`
// is all zeros. Statuses: kCCKeySizeError for a key of the wrong length, kCCAlignmentError for input
// that is not whole blocks where padding cannot help, kCCDecodeError for bad PKCS#7 padding,
// kCCBufferTooSmall (with the needed size in *dataOutMoved) when `dataOut` is too short,
// kCCUnimplemented for the algorithms this platform does not offer. `dataIn` and `dataOut` may be the
// same buffer.
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key,
                        std::size_t keyLength, const void* iv, const void* dataIn, std::size_t dataInLength,
                        void* dataOut, std::size_t dataOutAvailable, std::size_t* dataOutMoved);

// CCCrypt on Data: the output, or nullopt with the failing status in *status. An empty `iv` means
// none (zeros).
std::optional<ns::Data> crypt(CCOperation op, CCAlgorithm alg, CCOptions options, const ns::Data& key,
                              const ns::Data& iv, const ns::Data& input, CCCryptorStatus* status = nullptr);

}  // namespace cc
