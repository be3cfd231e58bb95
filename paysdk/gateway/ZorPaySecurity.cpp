/*
 * Seals request parameters in the gateway envelope, using the task info's session key and the
 * gateway's RSA public key, and opens answer bodies by triple-DES decryption under the same
 * session key. Each codec calls its C function twice: first without a buffer to learn the size,
 * then with a buffer of that size, trimmed afterwards to the bytes written. The public key is the
 * stored keychain item when there is one, else the settings' default. savePublicKey stores only
 * keys that pass isUsablePublicKey.
 */
#include "paysdk/gateway/ZorPaySecurity.h"

#include <cstring>
#include <vector>

#include "paysdk/gateway/ZorPaySettings.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "platform/base/NoDestructor.h"

namespace {

constexpr const char* kPublicKeyItem = "public_key";
constexpr std::size_t kMaxKeyText = 1023;

}  // namespace

ZorPaySecurity& ZorPaySecurity::sharedSecurity() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<ZorPaySecurity> security;
    return *security;
}

std::optional<ns::Data> ZorPaySecurity::encryptData(const ns::Data& params,
                                                    const APTaskInfoData& info) const {
    // Parameters are refused when their ciphertext would be longer than the envelope's length
    // field can carry.
    if (ZorPayCipherLength(static_cast<std::int64_t>(params.size())) > kZorPayMaxPartLength)
        return std::nullopt;
    std::string key = publicKey();
    if (key.size() > kMaxKeyText) return std::nullopt;
    const auto* input = params.data();
    const auto inputLength = static_cast<std::int32_t>(params.size());

    std::int32_t size = 0;
    const std::int32_t query =
        ZorPayEnvelopeEncrypt(nullptr, &size, input, inputLength, info.key(), key.c_str());
    // The sizing call must report the buffer as too small and give a positive size; any other
    // answer means the key or the input was refused.
    if (query != kZorPayBufferTooSmall || size < 1) return std::nullopt;
    ns::Data envelope(static_cast<std::size_t>(size), 0);
    const std::int32_t written =
        ZorPayEnvelopeEncrypt(envelope.data(), &size, input, inputLength, info.key(), key.c_str());
    if (written < 1) return std::nullopt;
    envelope.resize(static_cast<std::size_t>(written));
    return envelope;
}

std::optional<ns::Data> ZorPaySecurity::decryptData(const ns::Data& cipher,
                                                    const APTaskInfoData& info) const {
    if (cipher.empty() || cipher.size() > static_cast<std::size_t>(kZorPayMaxPartLength)) return std::nullopt;
    const auto cipherLength = static_cast<std::int32_t>(cipher.size());
    std::int32_t size = 0;
    ZorPayTripleDesDecrypt(nullptr, &size, cipher.data(), cipherLength, info.key());
    if (size < 1) return std::nullopt;
    ns::Data plain(static_cast<std::size_t>(size), 0);
    const std::int32_t written =
        ZorPayTripleDesDecrypt(plain.data(), &size, cipher.data(), cipherLength, info.key());
    // Zero bytes written is accepted and gives an empty plaintext; only a negative result fails.
    if (written < 0) return std::nullopt;
    plain.resize(static_cast<std::size_t>(written));
    return plain;
}

std::string ZorPaySecurity::publicKey() const {
    if (auto stored = APKKeychainBindings::sharedKeychainBindings()->stringForKey(kPublicKeyItem))
        return *stored;
    return ZorPaySettings::gatewayPublicKey();
}

bool ZorPaySecurity::isUsablePublicKey(const std::string& text) {
    if (text.empty() || text.size() > kMaxKeyText) return false;
    std::int32_t size = 0;
    // The key passes when sizing an encryption of the empty string with it reports the buffer as
    // too small; no bytes are actually encrypted.
    return ZorPayRsaEncryptWithKey(nullptr, &size, "", text.c_str()) == kZorPayBufferTooSmall;
}

bool ZorPaySecurity::savePublicKey(const ns::Value& key) {
    if (!key.isString() || !isUsablePublicKey(key.string())) return false;
    APKKeychainBindings::sharedKeychainBindings()->setString(key.string(), kPublicKeyItem);
    return true;
}
