#include "paysupport/security/ASSAes.h"

#include <algorithm>

#include "platform/crypto/Cryptor.h"

namespace {

// The key is defined as the string's first 16 bytes. (A bounded conversion into 33 bytes would
// fail for the 64-character key string and leave the bytes to the platform; this rule is explicit.)
ns::Data keyBytes(const std::string& key) {
    ns::Data bytes(cc::kCCKeySizeAES128, 0);
    std::copy_n(key.begin(), std::min(key.size(), bytes.size()), bytes.begin());
    return bytes;
}

std::optional<ns::Data> run(cc::CCOperation op, const std::optional<ns::Data>& data,
                            const std::optional<std::string>& key) {
    if (!data) return std::nullopt;
    if (data->empty()) return data;
    if (!key || key->empty()) return std::nullopt;
    return cc::crypt(op, cc::kCCAlgorithmAES128, cc::kCCOptionPKCS7Padding, keyBytes(*key), {}, *data);
}

}  // namespace

std::optional<ns::Data> ASSAesEncrypt(const std::optional<ns::Data>& data,
                                      const std::optional<std::string>& key) {
    return run(cc::kCCEncrypt, data, key);
}

std::optional<ns::Data> ASSAesDecrypt(const std::optional<ns::Data>& data,
                                      const std::optional<std::string>& key) {
    return run(cc::kCCDecrypt, data, key);
}
