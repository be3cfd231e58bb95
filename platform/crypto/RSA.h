// cc RSA keys over mbed TLS: public keys parsed from SubjectPublicKeyInfo (or PKCS#1) DER, PEM or
// Base64 text, PKCS#1 v1.5 encryption; private keys for the stand-in servers and tests (generate,
// parse, decrypt).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

struct mbedtls_pk_context;

namespace cc {

class RSAPublicKey {
public:
    // nullopt when the bytes are not an RSA public key.
    static std::optional<RSAPublicKey> fromDER(const ns::Data& der);
    static std::optional<RSAPublicKey> fromPEM(std::string_view pem);
    // Base64 of the DER, as keys are shipped in settings; line breaks and spaces are allowed.
    static std::optional<RSAPublicKey> fromBase64(std::string_view text);

    // The modulus length in bytes (128 for RSA-1024): the size of every ciphertext.
    std::size_t size() const;
    // PKCS#1 v1.5 encryption with fresh random padding; nullopt when `plain` is longer than size() - 11.
    std::optional<ns::Data> encryptPKCS1v15(const ns::Data& plain) const;
    // The key as SubjectPublicKeyInfo DER (what certificate pinning compares).
    ns::Data subjectPublicKeyInfo() const;

private:
    explicit RSAPublicKey(std::shared_ptr<mbedtls_pk_context> pk) : pk_(std::move(pk)) {}
    std::shared_ptr<mbedtls_pk_context> pk_;
    friend class RSAPrivateKey;
};

class RSAPrivateKey {
public:
    // A new key pair (e.g. 1024 or 2048 bits, exponent 65537), from the CTR-DRBG.
    static std::optional<RSAPrivateKey> generate(unsigned bits, int exponent = 65537);
    // PKCS#1 or PKCS#8, PEM (NUL-free text) or DER, unencrypted.
    static std::optional<RSAPrivateKey> fromPEM(std::string_view pem);
    static std::optional<RSAPrivateKey> fromDER(const ns::Data& der);

    std::size_t size() const;
    RSAPublicKey publicKey() const;
    // nullopt when the ciphertext does not decrypt to valid PKCS#1 v1.5 padding.
    std::optional<ns::Data> decryptPKCS1v15(const ns::Data& cipher) const;
    std::string pem() const;

private:
    explicit RSAPrivateKey(std::shared_ptr<mbedtls_pk_context> pk) : pk_(std::move(pk)) {}
    std::shared_ptr<mbedtls_pk_context> pk_;
};

}  // namespace cc
