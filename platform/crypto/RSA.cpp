/*
 * Wraps mbed TLS pk contexts holding RSA keys in shared handles, so copies of a key share one
 * context. The parse helpers reject anything that is not RSA, and key objects are only built from
 * a context that parsed or generated successfully. Public keys come from DER, PEM, or Base64 that
 * is stripped of whitespace and then parsed as DER; they encrypt with PKCS#1 v1.5 and export
 * SubjectPublicKeyInfo. Private keys come from generation, PEM or DER; they decrypt, derive their
 * public key by writing it as DER and reparsing it, and export PEM. The padding and key generation
 * draw their randomness from drbgRandom.
 */
#include "platform/crypto/RSA.h"

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <string>
#include <vector>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"

namespace cc {

namespace {

// The deleter frees mbed TLS's internal allocations before deleting the struct itself, and the
// last shared owner runs it.
std::shared_ptr<mbedtls_pk_context> newContext() {
    auto* ctx = new mbedtls_pk_context;
    mbedtls_pk_init(ctx);
    return std::shared_ptr<mbedtls_pk_context>(ctx, [](mbedtls_pk_context* p) {
        mbedtls_pk_free(p);
        delete p;
    });
}

bool isRsa(mbedtls_pk_context* pk) {
    return mbedtls_pk_get_type(pk) == MBEDTLS_PK_RSA;
}

std::shared_ptr<mbedtls_pk_context> parsePublic(const unsigned char* bytes, std::size_t length) {
    auto pk = newContext();
    // A key that parses but is not RSA (an EC key, say) is also rejected, so the later
    // mbedtls_pk_rsa calls always see an RSA context.
    if (mbedtls_pk_parse_public_key(pk.get(), bytes, length) != 0 || !isRsa(pk.get())) return nullptr;
    return pk;
}

std::shared_ptr<mbedtls_pk_context> parsePrivate(const unsigned char* bytes, std::size_t length) {
    auto pk = newContext();
    // The nullptr, 0 pair is an empty password, so an encrypted private key fails to parse here.
    if (mbedtls_pk_parse_key(pk.get(), bytes, length, nullptr, 0) != 0 || !isRsa(pk.get())) return nullptr;
    return pk;
}

// PEM parsing in mbed TLS wants the terminating NUL counted in the length (and none inside).
std::shared_ptr<mbedtls_pk_context> parsePem(
    std::string_view pem, std::shared_ptr<mbedtls_pk_context> (*parse)(const unsigned char*, std::size_t)) {
    // An embedded NUL would end the text early for the parser, so such input is refused outright.
    if (pem.find('\0') != std::string_view::npos) return nullptr;
    std::string text(pem);
    // The appended NUL is counted in text.size(): a 450-character PEM is passed with length 451.
    text.push_back('\0');
    return parse(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

std::optional<RSAPublicKey> RSAPublicKey::fromDER(const ns::Data& der) {
    // Empty input is rejected before mbed TLS sees it.
    if (der.empty()) return std::nullopt;
    auto pk = parsePublic(der.data(), der.size());
    if (!pk) return std::nullopt;
    return RSAPublicKey(std::move(pk));
}

std::optional<RSAPublicKey> RSAPublicKey::fromPEM(std::string_view pem) {
    auto pk = parsePem(pem, parsePublic);
    if (!pk) return std::nullopt;
    return RSAPublicKey(std::move(pk));
}

std::optional<RSAPublicKey> RSAPublicKey::fromBase64(std::string_view text) {
    // CR, LF, space and tab are dropped, so Base64 wrapped at 64 columns decodes as one string;
    // any other stray character is left for base64Decode to reject.
    std::string compact;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact += c;
    auto der = base64Decode(compact);
    if (!der) return std::nullopt;
    return fromDER(*der);
}

std::size_t RSAPublicKey::size() const {
    return mbedtls_pk_get_len(pk_.get());
}

std::optional<ns::Data> RSAPublicKey::encryptPKCS1v15(const ns::Data& plain) const {
    mbedtls_rsa_context* rsa = mbedtls_pk_rsa(*pk_);
    const std::size_t k = size();
    // The padding takes at least 11 bytes, so a 128-byte modulus carries at most 117 plaintext
    // bytes; 118 returns nullopt.
    if (plain.size() + 11 > k) return std::nullopt;
    ns::Data out(k);
    // drbgRandom supplies the random padding, so encrypting the same plaintext twice gives
    // different ciphertexts, each exactly k bytes long.
    if (mbedtls_rsa_rsaes_pkcs1_v15_encrypt(rsa, drbgRandom, nullptr, MBEDTLS_RSA_PUBLIC, plain.size(),
                                            plain.data(), out.data()) != 0)
        return std::nullopt;
    return out;
}

ns::Data RSAPublicKey::subjectPublicKeyInfo() const {
    // The buffer is sized from the modulus: 576 bytes for a 256-byte modulus.
    std::vector<unsigned char> buffer(size() * 2 + 64);
    // mbed TLS writes DER backwards, at the end of the buffer.
    int written = mbedtls_pk_write_pubkey_der(pk_.get(), buffer.data(), buffer.size());
    // A negative result is an mbed TLS error code, and zero bytes also yields empty data.
    if (written <= 0) return {};
    return ns::Data(buffer.end() - written, buffer.end());
}

std::optional<RSAPrivateKey> RSAPrivateKey::generate(unsigned bits, int exponent) {
    auto pk = newContext();
    // The context must be set up as RSA before mbedtls_pk_rsa can reach its RSA part.
    if (mbedtls_pk_setup(pk.get(), mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)) != 0) return std::nullopt;
    if (mbedtls_rsa_gen_key(mbedtls_pk_rsa(*pk), drbgRandom, nullptr, bits, exponent) != 0)
        return std::nullopt;
    return RSAPrivateKey(std::move(pk));
}

std::optional<RSAPrivateKey> RSAPrivateKey::fromPEM(std::string_view pem) {
    auto pk = parsePem(pem, parsePrivate);
    if (!pk) return std::nullopt;
    return RSAPrivateKey(std::move(pk));
}

std::optional<RSAPrivateKey> RSAPrivateKey::fromDER(const ns::Data& der) {
    if (der.empty()) return std::nullopt;
    auto pk = parsePrivate(der.data(), der.size());
    if (!pk) return std::nullopt;
    return RSAPrivateKey(std::move(pk));
}

std::size_t RSAPrivateKey::size() const {
    return mbedtls_pk_get_len(pk_.get());
}

RSAPublicKey RSAPrivateKey::publicKey() const {
    std::vector<unsigned char> buffer(size() * 2 + 64);
    int written = mbedtls_pk_write_pubkey_der(pk_.get(), buffer.data(), buffer.size());
    // The public half is written as DER at the buffer's end, as in subjectPublicKeyInfo, then
    // reparsed, so the returned key owns its own context.
    return *RSAPublicKey::fromDER(ns::Data(buffer.end() - written, buffer.end()));
}

std::optional<ns::Data> RSAPrivateKey::decryptPKCS1v15(const ns::Data& cipher) const {
    mbedtls_rsa_context* rsa = mbedtls_pk_rsa(*pk_);
    // A ciphertext must be exactly the modulus length.
    if (cipher.size() != size()) return std::nullopt;
    ns::Data out(size());
    std::size_t length = 0;
    if (mbedtls_rsa_rsaes_pkcs1_v15_decrypt(rsa, drbgRandom, nullptr, MBEDTLS_RSA_PRIVATE, &length,
                                            cipher.data(), out.data(), out.size()) != 0)
        return std::nullopt;
    // out starts at the modulus length, as an upper bound, and shrinks to the decrypted length.
    out.resize(length);
    return out;
}

std::string RSAPrivateKey::pem() const {
    std::vector<unsigned char> buffer(size() * 8 + 256);
    if (mbedtls_pk_write_key_pem(pk_.get(), buffer.data(), buffer.size()) != 0) return {};
    // The PEM writer ends its text with a NUL, and the string stops there.
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace cc
