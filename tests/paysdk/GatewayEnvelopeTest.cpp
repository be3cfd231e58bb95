// The gateway envelope: its layout byte for byte, the routines' size queries and return codes, the
// session key, and the gateway key that the envelope is sealed under.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

#include "paysdk/gateway/ZorPaySecurity.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Cryptor.h"
#include "platform/crypto/Digest.h"
#include "platform/text/Format.h"
#include "testkit/Bytes.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

using testkit::bytes;

APTaskInfoData fixedKey(std::string_view text) {
    APTaskInfoData info;
    std::copy(text.begin(), text.end(), info.bytes.begin());
    return info;
}

std::string textOf(const ns::Data& data, std::size_t offset, std::size_t length) {
    return std::string(data.begin() + offset, data.begin() + offset + length);
}

std::string rsaSessionKey(const ns::Data& envelope, const cc::RSAPrivateKey& key) {
    auto plain = key.decryptPKCS1v15(ns::Data(envelope.begin() + 5, envelope.begin() + 133));
    return plain ? std::string(plain->begin(), plain->end()) : "(does not open)";
}

TEST(PayEnvelope, GoldenVectorForAFixedSessionKey) {
    const std::string key = "0123456789abcdefghijklmn";
    const std::string params = R"({"action":{"type":"cashier","method":"main"},"external_info":"order"})";
    // Made outside our code:
    //   printf '%s' '<params>' | openssl enc -des-ede3 -nosalt -K $(printf <key> | xxd -p) | xxd -p -c 36
    // with <key> the session key below.
    const std::string expectedCipherHex =
        "4a6b5f5f7388599adc794d145cc20664da1a870200478ddaaab6c1ecc1abef497963deb2"
        "256668213f860c119b22ce9d30ef96954ae6a4e80ee92e12dc60107a5a37537d6d8a5aa7";

    auto envelope = ZorPaySecurity::sharedSecurity().encryptData(bytes(params), fixedKey(key));
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->size(), 10u + 128u + 72u);
    EXPECT_EQ(textOf(*envelope, 0, 5), "00128");
    EXPECT_EQ(textOf(*envelope, 133, 5), "00072");
    EXPECT_EQ(cc::hexString(ns::Data(envelope->begin() + 138, envelope->end())), expectedCipherHex);
    // The RSA block opens with the gateway's private key (the stand-in's) to the session key.
    EXPECT_EQ(rsaSessionKey(*envelope, testkit::payGatewayTestKey()), key);
}

TEST(PayEnvelope, CiphertextIsTheNextMultipleOfEightAbove) {
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 8}, {7, 8}, {8, 16}, {16, 24}, {100, 104}};
    for (const auto& [n, c] : cases) {
        auto envelope = ZorPaySecurity::sharedSecurity().encryptData(ns::Data(n, 'p'),
                                                                     fixedKey("abcdefghijklmnopqrstuvwy"));
        ASSERT_TRUE(envelope) << n;
        EXPECT_EQ(envelope->size(), 138 + c) << n;
        EXPECT_EQ(textOf(*envelope, 133, 5), ns::format("%05d", static_cast<int>(c))) << n;
    }
}

TEST(PayEnvelope, SameParametersGiveTheSameCipherAndFreshRsaBlocks) {
    const auto info = fixedKey("zzzzyyyywwwwssss00001111");
    auto first = ZorPaySecurity::sharedSecurity().encryptData(bytes("hello gateway"), info);
    auto second = ZorPaySecurity::sharedSecurity().encryptData(bytes("hello gateway"), info);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(textOf(*first, 133, first->size() - 133), textOf(*second, 133, second->size() - 133));
    EXPECT_NE(textOf(*first, 5, 128), textOf(*second, 5, 128));
}

TEST(PayEnvelope, AnswerBodiesOpenUnderTheSessionKeyOnly) {
    const auto info = fixedKey("0123456789abcdefghijklmn");
    auto cipher =
        cc::crypt(cc::kCCEncrypt, cc::kCCAlgorithm3DES, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode,
                  bytes(info.text()), {}, bytes("{\"tid\":\"1\"}"));
    ASSERT_TRUE(cipher);
    auto plain = ZorPaySecurity::sharedSecurity().decryptData(*cipher, info);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ns::stringFromData(*plain), "{\"tid\":\"1\"}");
    EXPECT_FALSE(ZorPaySecurity::sharedSecurity().decryptData(ns::Data(7, 1), info));  // not whole blocks
    EXPECT_FALSE(
        ZorPaySecurity::sharedSecurity().decryptData(ns::Data(cipher->begin(), cipher->end() - 8),
                                                     fixedKey("nmlkjihgfedcba9876543210")));  // padding
    // An emptied body is refused without reading the bytes it held before.
    ns::Data emptied(8, 'x');
    emptied.clear();
    EXPECT_FALSE(ZorPaySecurity::sharedSecurity().decryptData(emptied, info));
}

TEST(PayEnvelope, RoutinesAnswerTheirSizeAndCodes) {
    const std::string key = ZorPaySettings::gatewayPublicKey();
    std::int32_t length = 0;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(nullptr, &length, "k", key.c_str()), kZorPayBufferTooSmall);
    EXPECT_EQ(length, 128);
    length = 0;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(nullptr, &length, "k", "bm90IGEga2V5"), kZorPayRsaFailed);

    const unsigned char input[] = "0123456789";
    length = 0;
    EXPECT_EQ(ZorPayTripleDesCrypt(nullptr, &length, input, 10, 0, "0123456789abcdefghijklmn"),
              kZorPayBufferTooSmall);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(ZorPayTripleDesCrypt(nullptr, &length, input, 10, 0, "0123456789abcdefghijklmn"),
              kZorPayNoOutputArea);

    length = 0;
    EXPECT_EQ(ZorPayEnvelopeEncrypt(nullptr, &length, input, 10, "0123456789abcdefghijklmn", key.c_str()),
              kZorPayBufferTooSmall);
    EXPECT_EQ(length, 10 + 128 + 16);
    length = 0;
    EXPECT_EQ(ZorPayEnvelopeEncrypt(nullptr, &length, input, 10, "0123456789abcdefghijklmn", "AAAA"),
              kZorPayRsaFailed);
}

// The routines' limits, both edges: a key text of 1023 characters is read and one of 1024 refused
// (spaces inside a key text are skipped, so both hold the same key), an output area one byte short
// of the RSA block or of the ciphertext is refused and one of exactly that size is enough, and no
// session key gives no ciphertext.
TEST(PayEnvelope, KeyTextsAndOutputAreasAtTheirLimits) {
    const std::string key = ZorPaySettings::gatewayPublicKey();
    ASSERT_LT(key.size(), 1023u);
    const std::string longest = key + std::string(1023 - key.size(), ' ');
    const std::string tooLong = key + std::string(1024 - key.size(), ' ');
    std::int32_t length = 0;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(nullptr, &length, "k", longest.c_str()), kZorPayBufferTooSmall);
    EXPECT_EQ(length, 128);
    length = 0;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(nullptr, &length, "k", tooLong.c_str()), kZorPayRsaFailed);

    unsigned char block[128] = {};
    length = 127;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(block, &length, "k", key.c_str()), kZorPayBufferTooSmall);
    EXPECT_EQ(length, 128);
    length = 128;
    EXPECT_EQ(ZorPayRsaEncryptWithKey(block, &length, "k", key.c_str()), 128);

    const unsigned char input[] = "0123456789";
    unsigned char cipher[16] = {};
    length = 15;
    EXPECT_EQ(ZorPayTripleDesCrypt(cipher, &length, input, 10, 0, "0123456789abcdefghijklmn"),
              kZorPayBufferTooSmall);
    EXPECT_EQ(length, 16);
    length = 16;
    EXPECT_EQ(ZorPayTripleDesCrypt(cipher, &length, input, 10, 0, "0123456789abcdefghijklmn"), 16);
    length = 16;
    EXPECT_EQ(ZorPayTripleDesCrypt(cipher, &length, input, 10, 0, nullptr), kZorPayNoOutputArea);
    // Without a key even the size query is refused: no size is promised for what cannot be made.
    length = 0;
    EXPECT_EQ(ZorPayTripleDesCrypt(nullptr, &length, input, 10, 0, nullptr), kZorPayNoOutputArea);
    EXPECT_EQ(length, 0);
}

TEST(PayEnvelope, ACiphertextBeyondFiveDigitsIsRefused) {
    const auto info = fixedKey("0123456789abcdefghijklmn");
    // 99991 bytes give 99992 bytes of ciphertext (the largest that fits); 99992 would give 100000.
    EXPECT_TRUE(ZorPaySecurity::sharedSecurity().encryptData(ns::Data(99991, 'a'), info));
    EXPECT_FALSE(ZorPaySecurity::sharedSecurity().encryptData(ns::Data(99992, 'a'), info));
    std::int32_t length = 0;
    ns::Data big(99992, 'a');
    EXPECT_EQ(ZorPayEnvelopeEncrypt(nullptr, &length, big.data(), 99992, info.key(),
                                    ZorPaySettings::gatewayPublicKey().c_str()),
              kZorPayPartTooLong);
}

TEST(PayEnvelope, SessionKeysAreFreshCharactersOfTheAlphabetThenZeros) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const APTaskInfoData info = ZorPaySessionKeyGenerate();
        ASSERT_EQ(info.text().size(), 24u);
        EXPECT_EQ(info.text().find_first_not_of(kZorPaySessionKeyAlphabet), std::string::npos);
        EXPECT_EQ(info.text().find('x'), std::string::npos);
        for (std::size_t b = 24; b < 30; ++b) EXPECT_EQ(info.bytes[b], 0);
        seen.insert(std::string(info.text()));
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(PayEnvelope, TheGatewayKeyIsTheSettingsUntilAUsableOneIsSaved) {
    auto& security = ZorPaySecurity::sharedSecurity();
    const std::string shipped = ZorPaySettings::gatewayPublicKey();
    EXPECT_EQ(shipped.size(), 216u);
    EXPECT_EQ(security.publicKey(), shipped);
    EXPECT_EQ(cc::base64Encode(testkit::payGatewayTestKey().publicKey().subjectPublicKeyInfo()), shipped);

    // Neither nil, a number, text that is no key nor a key of another size replaces it.
    const auto rsa2048 = cc::RSAPrivateKey::generate(2048);
    for (const ns::Value& refused :
         {ns::Value(), ns::Value(3), ns::Value("not a key"),
          ns::Value(cc::base64Encode(rsa2048->publicKey().subjectPublicKeyInfo()))}) {
        EXPECT_FALSE(security.savePublicKey(refused)) << refused.description();
        EXPECT_EQ(security.publicKey(), shipped);
    }

    const auto rotated = cc::RSAPrivateKey::generate(1024);
    ASSERT_TRUE(
        security.savePublicKey(ns::Value(cc::base64Encode(rotated->publicKey().subjectPublicKeyInfo()))));
    auto envelope = security.encryptData(bytes("x"), fixedKey("0123456789abcdefghijklmn"));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(rsaSessionKey(*envelope, *rotated), "0123456789abcdefghijklmn");
    EXPECT_EQ(rsaSessionKey(*envelope, testkit::payGatewayTestKey()), "(does not open)");
}

// The key text's limit as the envelope sees it: a saved key and the one it reads from the keychain.
TEST(PayEnvelope, AKeyTextOf1023CharactersIsTheLongestUsed) {
    auto& security = ZorPaySecurity::sharedSecurity();
    const std::string key = ZorPaySettings::gatewayPublicKey();
    const std::string longest = key + std::string(1023 - key.size(), ' ');
    const std::string tooLong = longest + " ";
    EXPECT_TRUE(ZorPaySecurity::isUsablePublicKey(longest));
    EXPECT_FALSE(ZorPaySecurity::isUsablePublicKey(tooLong));
    EXPECT_FALSE(ZorPaySecurity::isUsablePublicKey(""));
    const struct {
        const std::string& stored;
        bool sealed;
    } cases[] = {{longest, true}, {tooLong, false}};
    for (const auto& c : cases) {
        APKKeychainBindings::sharedKeychainBindings()->setString(c.stored, "public_key");
        EXPECT_EQ(security.encryptData(bytes("x"), fixedKey("0123456789abcdefghijklmn")).has_value(),
                  c.sealed)
            << c.stored.size();
    }
}

// Each routine refuses what is missing and, asked with no area or too small a one, answers the size
// it needs; an area of exactly that size is enough.
TEST(PayEnvelope, EachRoutineAnswersItsSizeAndTakesAnAreaOfExactlyThatSize) {
    const std::string key = ZorPaySettings::gatewayPublicKey();
    const char* session = "0123456789abcdefghijklmn";
    std::int32_t length = 128;
    unsigned char area[512] = {};
    EXPECT_EQ(ZorPayRsaEncryptWithKey(area, &length, nullptr, key.c_str()), kZorPayRsaFailed);
    EXPECT_EQ(ZorPayRsaEncryptWithKey(area, &length, "k", nullptr), kZorPayRsaFailed);
    EXPECT_EQ(ZorPayRsaEncrypt(area, &length, "k", "AAAA"), kZorPayRsaFailed);
    EXPECT_EQ(ZorPayRsaEncryptWithKey(nullptr, &length, "k", key.c_str()), kZorPayBufferTooSmall);

    // What each routine answers with no area, then one byte short of it, then exactly it.
    const unsigned char input[] = "0123456789";
    const auto cipher =
        cc::crypt(cc::kCCEncrypt, cc::kCCAlgorithm3DES, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode,
                  bytes(session), {}, bytes("{\"tid\":\"1\"}"));
    ASSERT_TRUE(cipher);
    const auto cipherLength = static_cast<std::int32_t>(cipher->size());
    const struct {
        const char* name;
        std::function<std::int32_t(unsigned char*, std::int32_t*)> run;
        std::int32_t needed, written, withoutArea;
    } cases[] = {
        {"rsa",
         [&](unsigned char* out, std::int32_t* n) { return ZorPayRsaEncrypt(out, n, "k", key.c_str()); }, 128,
         128, kZorPayBufferTooSmall},
        {"decrypt",
         [&](unsigned char* out, std::int32_t* n) {
             return ZorPayTripleDesDecrypt(out, n, cipher->data(), cipherLength, session);
         },
         24, 11, kZorPayNoOutputArea},
        {"envelope",
         [&](unsigned char* out, std::int32_t* n) {
             return ZorPayEnvelopeEncrypt(out, n, input, 10, session, key.c_str());
         },
         154, 154, kZorPayBufferTooSmall},
    };
    for (const auto& c : cases) {
        length = 1000;
        EXPECT_EQ(c.run(nullptr, &length), c.withoutArea) << c.name;
        EXPECT_EQ(length, c.needed) << c.name;
        length = c.needed - 1;
        EXPECT_EQ(c.run(area, &length), kZorPayBufferTooSmall) << c.name;
        EXPECT_EQ(length, c.needed) << c.name;
        length = c.needed;
        EXPECT_EQ(c.run(area, &length), c.written) << c.name;
        EXPECT_EQ(length, c.written) << c.name;
    }

    // A length below one means a text that runs to its terminating zero.
    unsigned char measured[16] = {}, counted[16] = {};
    std::int32_t measuredLength = 16, countedLength = 16;
    EXPECT_EQ(ZorPayTripleDesCrypt(measured, &measuredLength, input, 0, 0, session), 16);
    EXPECT_EQ(ZorPayTripleDesCrypt(counted, &countedLength, input, 10, 0, session), 16);
    EXPECT_TRUE(std::equal(std::begin(measured), std::end(measured), std::begin(counted)));
}

}  // namespace
