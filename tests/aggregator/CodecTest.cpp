// The DES codec, MD5 and Base64 of the aggregator against published vectors.
#include <gtest/gtest.h>

#include "aggregator/core/NSData_Extend.h"
#include "aggregator/core/NSString_Extend.h"
#include "platform/crypto/Digest.h"
#include "testkit/Bytes.h"

namespace {

using testkit::hex;

}  // namespace

// Each plaintext is already a full eight-byte block, so the padding adds a second block; only the
// first eight cipher bytes are compared with the vector.
TEST(AggregatorCodec, DesMatchesPublishedVectorsWithAPaddingBlock) {
    // Single-block DES vectors (key, plain, cipher); the codec adds one PKCS#7 block of eight 0x08.
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    };
    for (const auto& c : cases) {
        // The hex key becomes eight raw bytes, which are passed as a std::string because the codec
        // takes its key as text.
        ns::Data key = hex(c.key);
        std::string keyText(key.begin(), key.end());
        auto sealed = NSData_Extend::des128Encryptt(hex(c.plain), keyText);
        ASSERT_TRUE(sealed) << c.key;
        ASSERT_EQ(sealed->size(), 16u) << "eight bytes become two blocks";
        EXPECT_EQ(cc::hexString(ns::Data(sealed->begin(), sealed->begin() + 8), true), c.cipher);
        // Deciphering both blocks must strip the padding block and give back exactly the eight
        // plaintext bytes.
        auto opened = NSData_Extend::des128Decryptt(*sealed, keyText);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, hex(c.plain));
    }
}

// desKey keeps the first eight bytes of a longer key and fills a shorter one with zero bytes:
// "plorvantk" gives "plorvant", and "abc" gives a, b, c and five zeros.
TEST(AggregatorCodec, KeyStringIsCutOrZeroFilledToEightBytes) {
    EXPECT_EQ(NSData_Extend::desKey("plorvantk"), ns::dataFromString("plorvant"));
    EXPECT_EQ(NSData_Extend::desKey("abc"), (ns::Data{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    auto a = NSData_Extend::des128Encryptt(ns::dataFromString("config"), "plorvantk");
    auto b = NSData_Extend::des128Encryptt(ns::dataFromString("config"), "plorvant");
    ASSERT_TRUE(a && b);
    // Because the ninth character is dropped, the two keys encipher "config" identically.
    EXPECT_EQ(*a, *b);
    auto c = NSData_Extend::des128Encryptt(ns::dataFromString("config"), std::string(8, '\0'));
    ASSERT_TRUE(c);
    EXPECT_NE(*a, *c) << "the configured key takes effect";
}

TEST(AggregatorCodec, DecipheringRefusesWrongPaddingAndBrokenBlocks) {
    auto sealed = NSData_Extend::des128Encryptt(ns::dataFromString("some text"), "41852967");
    ASSERT_TRUE(sealed);
    // The same cipher text deciphered under another key is refused, and so is one cut to a length
    // that is not a multiple of eight.
    EXPECT_FALSE(NSData_Extend::des128Decryptt(*sealed, "00000000"));
    EXPECT_FALSE(NSData_Extend::des128Decryptt(ns::Data(sealed->begin(), sealed->end() - 1), "41852967"));
    // Empty input still gets one whole padding block, so it comes out eight bytes long.
    EXPECT_EQ(NSData_Extend::des128Encryptt({}, "41852967")->size(), 8u);
}

TEST(AggregatorCodec, UrlEscapedBase64RoundTrip) {
    // Texts whose Base64 holds "+" show the "%2B" escaping; the escaped text decodes back.
    const std::string key = "41852967";
    int sawPlus = 0;
    // The uid varies as i × 7919 over 64 texts so that at least one cipher text's Base64 holds
    // "+", which the final count requires.
    for (int i = 0; i < 64; ++i) {
        std::string text = "{\"uid\":\"" + std::to_string(i * 7919) + "\",\"名\":\"玩家\"}";
        auto plain = NSString_Extend::base64FromDES128Encrypt(text, key);
        auto escaped = NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(text, key);
        ASSERT_TRUE(plain && escaped);
        // The escaped form never keeps a raw "+".
        EXPECT_EQ(escaped->find('+'), std::string::npos);
        if (plain->find('+') != std::string::npos) {
            ++sawPlus;
            EXPECT_NE(escaped->find("%2B"), std::string::npos);
        }
        EXPECT_EQ(NSString_Extend::urlDecodeFromBase64StrOfDes128Decryptt(*escaped, key), text);
        EXPECT_EQ(NSString_Extend::DES128DecryptBase64StrWithKey(*plain, key), text);
    }
    EXPECT_GT(sawPlus, 0);
    EXPECT_FALSE(NSString_Extend::DES128DecryptBase64StrWithKey("not base64!", key));
    // "AAAAAAAAAAA=" is valid Base64 for eight bytes, so this failure has to come from
    // deciphering, not from decoding.
    EXPECT_FALSE(NSString_Extend::urlDecodeFromBase64StrOfDes128Decryptt("AAAAAAAAAAA=", key));
}

TEST(AggregatorCodec, Md5MatchesRfc1321) {
    const std::pair<std::string, std::string> cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
        {"", ""},
    };
    // The expected digests show that hashing stops at an embedded zero byte ("abc\0def" hashes as
    // "abc") and that empty input gives an empty string.
    for (const auto& [text, digest] : cases) EXPECT_EQ(NSString_Extend::md5Stringg(text), digest) << text;
}

TEST(AggregatorCodec, Base64MatchesRfc4648) {
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"", ""},
    };
    // Each pair is checked both ways: encoding the text and decoding the Base64 back.
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(NSString_Extend::base64Stringg(text), encoded) << text;
        EXPECT_EQ(NSString_Extend::stringFromBase64Stringg(encoded), text) << encoded;
    }
    // The decoder refuses a trailing newline, and it also refuses "/w==", whose single byte 0xFF
    // is not UTF-8.
    EXPECT_FALSE(NSString_Extend::stringFromBase64Stringg("Zm9v\n"));
    EXPECT_FALSE(NSString_Extend::stringFromBase64Stringg("/w=="));  // not UTF-8
}
