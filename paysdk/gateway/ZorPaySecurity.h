// ZorPaySecurity: seals a request's parameters in the gateway envelope, opens the gateway's answer
// bodies, and keeps the gateway's RSA public key (the one the gateway last sent, else the default of
// the settings).
#pragma once

#include <optional>
#include <string>

#include "paysdk/gateway/ZorPayEnvelope.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

class ZorPaySecurity {
public:
    static ZorPaySecurity& sharedSecurity();

    // The envelope of the parameter bytes under the session key; nil when the key cannot be used
    // or the ciphertext would not fit its length field.
    std::optional<ns::Data> encryptData(const ns::Data& params, const APTaskInfoData& info) const;
    // The plaintext of an answer body; nil when it does not decrypt (length, padding).
    std::optional<ns::Data> decryptData(const ns::Data& cipher, const APTaskInfoData& info) const;

    // The keychain's "public_key", else the default key of the settings.
    std::string publicKey() const;
    // Stores a key that the gateway sent, replacing the previous one. Only a string holding an RSA
    // public key the envelope can use is stored; anything else (nil included) changes nothing.
    bool savePublicKey(const ns::Value& key);
    // Whether the text is a key the envelope can use (Base64 of an RSA-1024 SubjectPublicKeyInfo).
    static bool isUsablePublicKey(const std::string& text);

private:
    friend class kx::NoDestructor<ZorPaySecurity>;  // the process-wide instance
    ZorPaySecurity() = default;
};
