/*
 * Tests cc::crypt and the lower-level CCCrypt with AES, DES and 3DES. Known-answer vectors check
 * ECB and CBC both ways. Further tests cover PKCS#7 padded lengths, a zero IV against no IV, and a
 * table of inputs that must fail with a given status. The direct CCCrypt calls check output-buffer
 * sizing, in-place operation and null pointers. crypt gives an optional result and, when passed a
 * pointer, writes its status there; the tests treat kCCSuccess as the status of a good run.
 */
#include "platform/crypto/Cryptor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto/Digest.h"
#include "testkit/Bytes.h"

namespace cc {
namespace {

using testkit::bytes;
using testkit::hex;

// One known-answer case. Key, IV, plaintext and ciphertext are hex text turned into bytes with
// hex; options 0 means CBC, and kCCOptionECBMode selects ECB.
struct Vector {
    const char* name;
    CCAlgorithm alg;
    CCOptions options;
    const char* key;
    const char* iv;  // empty: none
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C, SP 800-38A F.2, the DES validation example, FIPS 81 and SP 800-67.
const Vector kVectors[] = {
    {"AES-128 ECB", kCCAlgorithmAES, kCCOptionECBMode, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192 ECB", kCCAlgorithmAES, kCCOptionECBMode, "000102030405060708090a0b0c0d0e0f1011121314151617", "",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256 ECB", kCCAlgorithmAES, kCCOptionECBMode,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"AES-128 CBC", kCCAlgorithmAES, 0, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {"AES-256 CBC", kCCAlgorithmAES, 0, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    {"DES ECB", kCCAlgorithmDES, kCCOptionECBMode, "133457799bbcdff1", "", "0123456789abcdef",
     "85e813540f0ab405"},
    {"DES ECB FIPS 81", kCCAlgorithmDES, kCCOptionECBMode, "0123456789abcdef", "",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"DES CBC FIPS 81", kCCAlgorithmDES, 0, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"3DES ECB SP 800-67", kCCAlgorithm3DES, kCCOptionECBMode,
     "0123456789abcdef23456789abcdef01456789abcdef0123", "",
     "5468652071756663 6b2062726f776e20 666f78206a756d70",
     "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
};

// Drops spaces so a long hex string can be written in groups, then decodes it as hex does; the
// 3DES plaintext is written this way.
ns::Data hexSpaced(const char* text) {
    std::string compact;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') compact += *p;
    return hex(compact);
}

TEST(CCCrypt, MatchesPublishedVectorsBothWays) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.name);
        // Only the plaintext goes through hexSpaced; the other fields are written without spaces.
        const ns::Data key = hex(v.key), iv = hex(v.iv), plain = hexSpaced(v.plain), cipher = hex(v.cipher);
        CCCryptorStatus status = -1;
        auto encrypted = crypt(kCCEncrypt, v.alg, v.options, key, iv, plain, &status);
        ASSERT_EQ(status, kCCSuccess);
        // Compared as text, so the vectors must be lowercase hex, which is hexString's default
        // case.
        EXPECT_EQ(hexString(*encrypted), v.cipher);
        auto decrypted = crypt(kCCDecrypt, v.alg, v.options, key, iv, cipher, &status);
        ASSERT_EQ(status, kCCSuccess);
        EXPECT_EQ(*decrypted, plain);
    }
}

TEST(CCCrypt, Pkcs7PaddingAddsOneToOneBlockAndRoundTrips) {
    const ns::Data key = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
    for (CCAlgorithm alg : {kCCAlgorithmAES, kCCAlgorithmDES, kCCAlgorithm3DES}) {
        // Block size is 16 bytes for AES and 8 for DES and 3DES.
        const std::size_t bs = alg == kCCAlgorithmAES ? 16 : 8;
        // Each key is cut from the one 24-byte key: 8 bytes for DES, 16 for AES-128, all 24 for
        // 3DES.
        const ns::Data k(key.begin(), key.begin() + (alg == kCCAlgorithmDES   ? 8
                                                     : alg == kCCAlgorithmAES ? 16
                                                                              : 24));
        for (CCOptions mode : {kCCOptionECBMode, CCOptions{0}}) {
            // Lengths 0 to 2*bs+1 cover the empty input, every partial block, and exact multiples
            // of the block with one byte past.
            for (std::size_t n = 0; n <= 2 * bs + 1; ++n) {
                SCOPED_TRACE(testing::Message() << "alg " << alg << " mode " << mode << " length " << n);
                ns::Data plain(n);
                for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
                // An empty IV in CBC mode acts as all zeros, as the zero-IV test below shows.
                auto cipher = crypt(kCCEncrypt, alg, kCCOptionPKCS7Padding | mode, k, {}, plain);
                ASSERT_TRUE(cipher);
                // PKCS#7 always adds 1 to bs bytes. For AES, n=15 gives (0+1)*16=16, n=16 gives
                // (1+1)*16=32, and n=0 gives one whole block of padding.
                EXPECT_EQ(cipher->size(), (n / bs + 1) * bs);
                auto back = crypt(kCCDecrypt, alg, kCCOptionPKCS7Padding | mode, k, {}, *cipher);
                ASSERT_TRUE(back);
                EXPECT_EQ(*back, plain);
            }
        }
    }
}

TEST(CCCrypt, PaddedCiphertextStartsWithTheUnpaddedOne) {
    // FIPS 81's 24-byte text is whole blocks: PKCS#7 appends one full block of 0x08.
    const ns::Data key = hex("0123456789abcdef");
    // 24 bytes is exactly three DES blocks, so padding adds a whole fourth block.
    const ns::Data plain = hex("4e6f77206973207468652074696d6520666f7220616c6c20");
    auto padded =
        crypt(kCCEncrypt, kCCAlgorithmDES, kCCOptionECBMode | kCCOptionPKCS7Padding, key, {}, plain);
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->size(), 32u);
    // ECB seals each block alone, so the first 24 bytes match the unpadded FIPS 81 ciphertext and
    // the last 8 are the pad block sealed by itself.
    EXPECT_EQ(hexString(ns::Data(padded->begin(), padded->begin() + 24)),
              "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    auto padBlock = crypt(kCCEncrypt, kCCAlgorithmDES, kCCOptionECBMode, key, {}, ns::Data(8, 0x08));
    EXPECT_EQ(ns::Data(padded->begin() + 24, padded->end()), *padBlock);
}

// In CBC mode, leaving out the IV gives the same ciphertext as an IV of 16 zero bytes.
TEST(CCCrypt, ZeroIvEqualsNoIv) {
    const ns::Data key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // 30 bytes pad to two blocks, so the IV affects the first block and, through chaining, the
    // second.
    const ns::Data plain = bytes("sixteen byte msg and some more");
    auto withZeros = crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key, ns::Data(16, 0), plain);
    auto withNone = crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key, {}, plain);
    EXPECT_EQ(*withZeros, *withNone);
}

TEST(CCCrypt, ReportsThePlatformStatuses) {
    const ns::Data aesKey(16, 0x11);
    const ns::Data desKey(8, 0x22);
    auto good = *crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aesKey, {}, bytes("hello"));
    ns::Data badPadding = good;
    badPadding.back() ^= 0x01;  // changes the last plaintext byte, i.e. the padding length
    // Ciphertexts of chosen final blocks, made without padding, then read back as padded.
    auto sealed = [&](ns::Data plain) {
        // ECB without padding seals each chosen block unchanged, so decrypting with padding sees
        // exactly the chosen final bytes.
        return *crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, aesKey, {}, plain);
    };
    // Fills whole blocks with 'A' (0x41) and overwrites the end with tail. For example,
    // endingWith(1, {0x02, 0x03, 0x03}) is 13 A bytes then 02 03 03: the last byte claims 3
    // padding bytes, but the first of them is 02.
    auto endingWith = [](std::size_t blocks, std::initializer_list<std::uint8_t> tail) {
        ns::Data plain(16 * blocks, 0x41);
        std::copy(tail.begin(), tail.end(), plain.end() - static_cast<std::ptrdiff_t>(tail.size()));
        return plain;
    };

    struct Case {
        const char* name;
        CCOperation op;
        CCAlgorithm alg;
        CCOptions options;
        ns::Data key;
        ns::Data input;
        CCCryptorStatus status;
    };
    // The padding rows require a last byte from 1 to 16, with every byte it counts equal to it;
    // 0x11 (17) is refused even with a second block before it. The other rows cover block
    // alignment, key lengths (15-byte AES, 9-byte DES and 16-byte two-key 3DES are refused),
    // option bit 4, operation 7, and RC4, which is not offered.
    const Case cases[] = {
        {"bad padding", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aesKey, badPadding,
         kCCDecodeError},
        {"zero padding byte", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding | kCCOptionECBMode, aesKey,
         *crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, aesKey, {}, ns::Data(16, 0x00)),
         kCCDecodeError},
        {"wrong first padding byte", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding | kCCOptionECBMode,
         aesKey, sealed(endingWith(1, {0x02, 0x03, 0x03})), kCCDecodeError},
        {"wrong middle padding byte", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding | kCCOptionECBMode,
         aesKey, sealed(endingWith(2, {0x04, 0x04, 0x05, 0x04})), kCCDecodeError},
        {"padding byte 17 in one block", kCCDecrypt, kCCAlgorithmAES,
         kCCOptionPKCS7Padding | kCCOptionECBMode, aesKey, sealed(endingWith(1, {0x11})), kCCDecodeError},
        {"padding byte 0 in two blocks", kCCDecrypt, kCCAlgorithmAES,
         kCCOptionPKCS7Padding | kCCOptionECBMode, aesKey, sealed(endingWith(2, {0x00})), kCCDecodeError},
        {"padding byte 17 in two blocks", kCCDecrypt, kCCAlgorithmAES,
         kCCOptionPKCS7Padding | kCCOptionECBMode, aesKey, sealed(endingWith(2, {0x11})), kCCDecodeError},
        {"empty padded input",
         kCCDecrypt,
         kCCAlgorithmAES,
         kCCOptionPKCS7Padding,
         aesKey,
         {},
         kCCDecodeError},
        {"partial block decrypt", kCCDecrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, desKey, ns::Data(12, 1),
         kCCAlignmentError},
        {"partial block without padding", kCCEncrypt, kCCAlgorithmAES, 0, aesKey, ns::Data(15, 1),
         kCCAlignmentError},
        {"short AES key", kCCEncrypt, kCCAlgorithmAES, 0, ns::Data(15, 1), ns::Data(16, 1), kCCKeySizeError},
        {"long DES key", kCCEncrypt, kCCAlgorithmDES, 0, ns::Data(9, 1), ns::Data(8, 1), kCCKeySizeError},
        {"two-key 3DES", kCCEncrypt, kCCAlgorithm3DES, 0, ns::Data(16, 1), ns::Data(8, 1), kCCKeySizeError},
        {"unknown option", kCCEncrypt, kCCAlgorithmAES, 4, aesKey, ns::Data(16, 1), kCCParamError},
        {"unknown operation", 7, kCCAlgorithmAES, 0, aesKey, ns::Data(16, 1), kCCParamError},
        {"unoffered algorithm", kCCEncrypt, kCCAlgorithmRC4, 0, aesKey, ns::Data(16, 1), kCCUnimplemented},
    };
    // Every case must give no result and exactly the status listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCCryptorStatus status = 0;
        EXPECT_FALSE(crypt(c.op, c.alg, c.options, c.key, {}, c.input, &status));
        EXPECT_EQ(status, c.status);
    }
}

TEST(CCCrypt, PaddingOfExactlyOneBlockIsAccepted) {
    // The boundary beside the refused lengths 0 and 17: a final block of sixteen 0x10 bytes is all padding.
    const ns::Data key(16, 0x11);
    ns::Data plain(16, 0x41);
    // The 32-byte plaintext is sealed without padding, so on decryption its final block of sixteen
    // 0x10 bytes reads as 16 padding bytes and is removed whole.
    plain.insert(plain.end(), 16, 0x10);
    auto cipher = crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, key, {}, plain);
    ASSERT_TRUE(cipher);
    auto opened =
        crypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionECBMode | kCCOptionPKCS7Padding, key, {}, *cipher);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, ns::Data(16, 0x41));
}

TEST(CCCrypt, CbcIvOfTheWrongLengthIsAParameterError) {
    const ns::Data key(16, 0x11);
    // In CBC mode any IV length other than the 16-byte AES block is refused, shorter or longer.
    for (std::size_t length : {1u, 8u, 15u, 17u, 32u}) {
        SCOPED_TRACE(length);
        CCCryptorStatus status = 0;
        EXPECT_FALSE(crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key, ns::Data(length, 1),
                           bytes("hello"), &status));
        EXPECT_EQ(status, kCCParamError);
    }
    CCCryptorStatus status = 0;
    EXPECT_TRUE(crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key, ns::Data(16, 1),
                      bytes("hello"), &status));
    EXPECT_EQ(status, kCCSuccess);
}

TEST(CCCrypt, TooSmallBufferTellsTheNeededSize) {
    const ns::Data key(16, 7);
    // 16 bytes of input with PKCS#7 need 32 bytes of output, because padding adds a full block;
    // this 16-byte buffer is too small.
    unsigned char out[16];
    std::size_t moved = 0;
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr,
                      "0123456789abcdef", 16, out, sizeof out, &moved),
              kCCBufferTooSmall);
    // When the buffer is too small, moved reports the size needed rather than the bytes written.
    EXPECT_EQ(moved, 32u);
    // One byte short is too small as well; the exact size is enough.
    unsigned char exact[32];
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr,
                      "0123456789abcdef", 16, exact, sizeof exact - 1, &moved),
              kCCBufferTooSmall);
    EXPECT_EQ(moved, 32u);
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr,
                      "0123456789abcdef", 16, exact, sizeof exact, &moved),
              kCCSuccess);
    EXPECT_EQ(moved, 32u);
}

TEST(CCCrypt, DecryptsInPlace) {
    const ns::Data key(24, 0x5a);
    ns::Data buffer = bytes("in place, twenty-four b.");
    const ns::Data plain = buffer;
    std::size_t moved = 0;
    // Input and output are the same buffer. The 24 bytes are three whole 3DES blocks and no
    // padding is asked for, so the output is the same size; the null IV in CBC mode acts as zeros.
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithm3DES, 0, key.data(), key.size(), nullptr, buffer.data(),
                      buffer.size(), buffer.data(), buffer.size(), &moved),
              kCCSuccess);
    EXPECT_NE(buffer, plain);
    ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithm3DES, 0, key.data(), key.size(), nullptr, buffer.data(),
                      buffer.size(), buffer.data(), buffer.size(), &moved),
              kCCSuccess);
    EXPECT_EQ(buffer, plain);
}

TEST(CCCrypt, MissingBuffersWithALengthAreParameterErrors) {
    // A null pointer with a length is refused before any byte is read or written through it.
    const ns::Data key(16, 0x11);
    const ns::Data input(16, 0x22);
    unsigned char out[32];
    struct Case {
        const char* name;
        const void* key;
        const void* in;
        void* out;
    };
    const Case cases[] = {
        {"no key", nullptr, input.data(), out},
        {"no input", key.data(), nullptr, out},
        {"no output", key.data(), input.data(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // moved starts at 99 so the check below shows that a refused call sets it to 0.
        std::size_t moved = 99;
        EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, c.key, key.size(), nullptr,
                          c.in, input.size(), c.out, sizeof out, &moved),
                  kCCParamError);
        EXPECT_EQ(moved, 0u);
    }
}

}  // namespace
}  // namespace cc
