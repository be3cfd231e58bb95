#include "aggregator/core/NSData_Extend.h"

#include <algorithm>

#include "platform/crypto/Cryptor.h"

namespace NSData_Extend {

ns::Data desKey(std::string_view key) {
    // A key string longer than the cipher's 8 bytes keys with its first 8 bytes; a shorter one is
    // zero-filled, as the key buffer always was.
    ns::Data bytes(cc::kCCKeySizeDES, 0);
    std::copy_n(key.begin(), std::min(key.size(), bytes.size()), bytes.begin());
    return bytes;
}

namespace {

std::optional<ns::Data> run(cc::CCOperation op, const ns::Data& data, std::string_view key) {
    return cc::crypt(op, cc::kCCAlgorithmDES, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode, desKey(key),
                     {}, data);
}

}  // namespace

std::optional<ns::Data> des128Encryptt(const ns::Data& data, std::string_view key) {
    return run(cc::kCCEncrypt, data, key);
}

std::optional<ns::Data> des128Decryptt(const ns::Data& data, std::string_view key) {
    return run(cc::kCCDecrypt, data, key);
}

}  // namespace NSData_Extend
