/*
 * Wraps the platform cryptor for the identifier envelope. Both directions share one helper that
 * turns the key string into a 16-byte key and runs AES-128 in ECB mode with PKCS#7 padding and no
 * IV.
 */
#include "paysupport/deviceid/VOZURAES.h"

#include <algorithm>

#include "platform/crypto/Cryptor.h"

namespace {

std::optional<ns::Data> crypt(cc::CCOperation op, const ns::Data& data, std::string_view key) {
    // An empty key string would mean an all-zero key: no key is no cipher.
    if (key.empty()) return std::nullopt;
    ns::Data keyBytes(cc::kCCKeySizeAES128, 0);
    // Only the first 16 characters count and shorter keys are zero-filled, e.g. a 10-character key
    // leaves bytes 10 to 15 at 0.
    std::copy_n(key.begin(), std::min(key.size(), keyBytes.size()), keyBytes.begin());
    return cc::crypt(op, cc::kCCAlgorithmAES128, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode, keyBytes,
                     {}, data);
}

}  // namespace

std::optional<ns::Data> VOZURAES::AES256EncryptWithKey(const ns::Data& data, std::string_view key) {
    return crypt(cc::kCCEncrypt, data, key);
}

std::optional<ns::Data> VOZURAES::AES256DecryptWithKey(const ns::Data& data, std::string_view key) {
    return crypt(cc::kCCDecrypt, data, key);
}
