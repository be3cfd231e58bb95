/*
 * Checks RSAPublicKey and RSAPrivateKey against keys made separately with mbed TLS. The
 * GeneratedKey fixture makes a fresh 1024-bit pair before each test and keeps its DER and PEM
 * public forms and the private context. Ciphertext from the class under test is therefore
 * decrypted by mbed TLS itself, not by the code that made it. Other tests feed the parsers broken
 * armour, NUL bytes, elliptic-curve keys and garbage, and expect an empty optional each time. The
 * last test round-trips a generated private key through its PEM.
 */
#include "platform/crypto/RSA.h"

#include <gtest/gtest.h>
#include <mbedtls/ecp.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"
#include "testkit/Bytes.h"

namespace cc {
namespace {

using testkit::bytes;

// A key pair made with mbed TLS directly, so that what RSAPublicKey encrypts is checked by an
// independent decryption.
class GeneratedKey : public ::testing::Test {
protected:
    void SetUp() override {
        mbedtls_pk_init(&pk_);
        ASSERT_EQ(mbedtls_pk_setup(&pk_, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)), 0);
        // A 1024-bit modulus makes every ciphertext 128 bytes, the figure the tests below compare
        // against; 65537 is the public exponent.
        ASSERT_EQ(mbedtls_rsa_gen_key(mbedtls_pk_rsa(pk_), drbgRandom, nullptr, 1024, 65537), 0);
        std::vector<unsigned char> buffer(1024);
        // mbed TLS writes DER at the end of the buffer and returns its length, so the key is the
        // last n bytes, which the next line copies out.
        int n = mbedtls_pk_write_pubkey_der(&pk_, buffer.data(), buffer.size());
        ASSERT_GT(n, 0);
        der_.assign(buffer.end() - n, buffer.end());
        // The PEM writer puts a NUL-terminated string at the start of the buffer, so the next line
        // can read it as a C string.
        ASSERT_EQ(mbedtls_pk_write_pubkey_pem(&pk_, buffer.data(), buffer.size()), 0);
        pem_ = reinterpret_cast<const char*>(buffer.data());
    }
    void TearDown() override { mbedtls_pk_free(&pk_); }

    ns::Data decrypt(const ns::Data& cipher) {
        // 128 bytes, the modulus size, bounds any PKCS#1 v1.5 plaintext for this key.
        ns::Data out(128);
        std::size_t length = 0;
        int rc = mbedtls_rsa_pkcs1_decrypt(mbedtls_pk_rsa(pk_), drbgRandom, nullptr, MBEDTLS_RSA_PRIVATE,
                                           &length, cipher.data(), out.data(), out.size());
        EXPECT_EQ(rc, 0);
        // On failure the output is emptied, so the caller's comparison fails as well as the EXPECT
        // above.
        out.resize(rc == 0 ? length : 0);
        return out;
    }

    mbedtls_pk_context pk_;
    ns::Data der_;
    std::string pem_;
};

TEST_F(GeneratedKey, EncryptionFromEveryKeyFormDecryptsWithThePrivateKey) {
    std::string base64Wrapped = base64Encode(der_, Base64Encoding64CharacterLineLength);
    // All four are forms of one key: raw DER, PEM, unwrapped Base64 and Base64 wrapped at 64
    // characters, so each must report the same SubjectPublicKeyInfo bytes.
    const std::optional<RSAPublicKey> keys[] = {RSAPublicKey::fromDER(der_), RSAPublicKey::fromPEM(pem_),
                                                RSAPublicKey::fromBase64(base64Encode(der_)),
                                                RSAPublicKey::fromBase64(base64Wrapped)};
    const ns::Data message = bytes("24-byte 3DES session key");
    for (const auto& key : keys) {
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 128u);
        EXPECT_EQ(key->subjectPublicKeyInfo(), der_);
        auto cipher = key->encryptPKCS1v15(message);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), 128u);
        EXPECT_EQ(decrypt(*cipher), message);
    }
}

TEST_F(GeneratedKey, PaddingIsRandomAndLengthIsBounded) {
    auto key = RSAPublicKey::fromDER(der_);
    ASSERT_TRUE(key);
    const ns::Data message = bytes("same text");
    // PKCS#1 v1.5 pads with random bytes, so two encryptions of one message differ.
    EXPECT_NE(*key->encryptPKCS1v15(message), *key->encryptPKCS1v15(message));
    // Padding takes at least 11 bytes, so with a 128-byte modulus 117 is the longest message and
    // 118 is refused.
    EXPECT_TRUE(key->encryptPKCS1v15(ns::Data(117, 'x')));  // 128 - 11
    EXPECT_FALSE(key->encryptPKCS1v15(ns::Data(118, 'x')));
    // An empty message still encrypts, and decrypts back to empty.
    EXPECT_EQ(decrypt(*key->encryptPKCS1v15({})), ns::Data{});
}

TEST_F(GeneratedKey, MalformedPemArmourAroundARealKeyIsRefused) {
    ASSERT_TRUE(RSAPublicKey::fromPEM(pem_));
    const std::string begin = "-----BEGIN PUBLIC KEY-----\n";
    const std::string end = "-----END PUBLIC KEY-----\n";
    const std::string body = pem_.substr(begin.size(), pem_.size() - begin.size() - end.size());
    // Proves the split is exact, so every case below is built from a real key body.
    ASSERT_EQ(begin + body + end, pem_);
    const struct {
        const char* what;
        std::string pem;
    } cases[] = {
        {"no end line", begin + body},
        {"another label", "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n"},
        {"not Base64", begin + "!!" + body + end},
        {"cut short", begin + body.substr(0, body.size() / 2) + "\n" + end},
        {"empty body", begin + end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(RSAPublicKey::fromPEM(c.pem));
    }
}

TEST(RSAPublicKey, RefusesWhatIsNotAnRsaPublicKey) {
    EXPECT_FALSE(RSAPublicKey::fromDER({}));
    EXPECT_FALSE(RSAPublicKey::fromDER(bytes("not a key at all")));
    EXPECT_FALSE(RSAPublicKey::fromPEM("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
    EXPECT_FALSE(RSAPublicKey::fromBase64("!!!"));
    EXPECT_FALSE(RSAPublicKey::fromBase64("QUJD"));  // valid Base64, not DER
}

TEST_F(GeneratedKey, PemWithANulCharacterIsRefused) {
    // mbed TLS reads PEM as a C string: bytes after a NUL would be ignored, not refused.
    EXPECT_FALSE(RSAPublicKey::fromPEM(pem_ + std::string("\0trailing", 9)));
    std::string inside = pem_;
    // The NUL goes before the final newline, inside the armour rather than after it.
    inside.insert(inside.size() - 1, 1, '\0');
    EXPECT_FALSE(RSAPublicKey::fromPEM(inside));
    auto priv = RSAPrivateKey::generate(1024);
    ASSERT_TRUE(priv);
    EXPECT_FALSE(RSAPrivateKey::fromPEM(priv->pem() + std::string("\0", 1)));
}

TEST(RSAKeys, EllipticCurveKeysAreRefused) {
    // A well-formed key of another algorithm: the parser accepts it, the RSA classes must not.
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    ASSERT_EQ(mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), 0);
    ASSERT_EQ(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk), drbgRandom, nullptr), 0);
    std::vector<unsigned char> buffer(2048);
    int n = mbedtls_pk_write_pubkey_der(&pk, buffer.data(), buffer.size());
    ASSERT_GT(n, 0);
    // The buffer is reused for the next write, so each form is copied out before the following
    // call overwrites it.
    const ns::Data publicDer(buffer.end() - n, buffer.end());
    n = mbedtls_pk_write_key_der(&pk, buffer.data(), buffer.size());
    ASSERT_GT(n, 0);
    const ns::Data privateDer(buffer.end() - n, buffer.end());
    ASSERT_EQ(mbedtls_pk_write_key_pem(&pk, buffer.data(), buffer.size()), 0);
    const std::string privatePem = reinterpret_cast<const char*>(buffer.data());
    // Freed here because all three forms are already copies.
    mbedtls_pk_free(&pk);

    EXPECT_FALSE(RSAPublicKey::fromDER(publicDer));
    EXPECT_FALSE(RSAPublicKey::fromBase64(base64Encode(publicDer)));
    EXPECT_FALSE(RSAPrivateKey::fromDER(privateDer));
    EXPECT_FALSE(RSAPrivateKey::fromPEM(privatePem));
}

TEST(RSAPrivateKey, GeneratedPairRoundTripsAndReparses) {
    auto priv = RSAPrivateKey::generate(1024);
    ASSERT_TRUE(priv);
    auto cipher = priv->publicKey().encryptPKCS1v15(bytes("hello gateway"));
    ASSERT_TRUE(cipher);
    EXPECT_EQ(*priv->decryptPKCS1v15(*cipher), bytes("hello gateway"));

    // Reparsing the private key's own PEM must give a key that decrypts the same ciphertext.
    auto again = RSAPrivateKey::fromPEM(priv->pem());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->decryptPKCS1v15(*cipher), bytes("hello gateway"));
    ns::Data tampered = *cipher;
    // The test expects a ciphertext with one bit flipped in its sixth byte to give no plaintext.
    tampered[5] ^= 0x40;
    EXPECT_FALSE(priv->decryptPKCS1v15(tampered));
    // Ten bytes is not the 128-byte modulus length, and must be refused.
    EXPECT_FALSE(priv->decryptPKCS1v15(ns::Data(10, 1)));
}

}  // namespace
}  // namespace cc
