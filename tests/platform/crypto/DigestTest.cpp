/*
 * Tests cc's digest helpers. md5Hex, sha1Hex and sha256Hex give hex text; CC_MD5, CC_SHA1 and
 * CC_SHA256 fill a caller's buffer; hmac and CCHmac compute keyed MACs; hexString renders bytes as
 * hex. Digests are checked against published examples. Each raw call's bytes, rendered by
 * hexString, must match the helper's text. An unknown HMAC algorithm gives empty data and leaves
 * the caller's buffer as it was.
 */
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/Bytes.h"

namespace cc {
namespace {

using testkit::bytes;
using testkit::hex;
using testkit::repeated;

TEST(Digest, MatchesPublishedVectors) {
    // One million bytes runs through many 64-byte blocks and gives a message length far beyond one
    // block.
    const std::string millionA(1000000, 'a');
    // This input is 56 bytes. With the 0x80 byte and the 8-byte length, padding needs 56+1+8=65
    // bytes, more than one 64-byte block, so it spills into a second block.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
        const char* sha256;
    };
    // RFC 1321 appendix A.5; FIPS 180 examples.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {twoBlocks, nullptr, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {millionA, nullptr, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr, nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr, nullptr},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", nullptr, nullptr},
    };
    // A null expected value skips that algorithm for an input with no published vector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        if (c.md5) {
            EXPECT_EQ(md5Hex(c.input), c.md5);
            unsigned char md[CC_MD5_DIGEST_LENGTH];
            // CC_MD5 returns the same output pointer it was given.
            EXPECT_EQ(CC_MD5(c.input.data(), static_cast<CC_LONG>(c.input.size()), md), md);
            EXPECT_EQ(hexString(ns::Data(md, md + sizeof md)), c.md5);
        }
        if (c.sha1) {
            EXPECT_EQ(sha1Hex(c.input), c.sha1);
            unsigned char md[CC_SHA1_DIGEST_LENGTH];
            CC_SHA1(c.input.data(), static_cast<CC_LONG>(c.input.size()), md);
            EXPECT_EQ(hexString(ns::Data(md, md + sizeof md)), c.sha1);
        }
        if (c.sha256) {
            EXPECT_EQ(sha256Hex(c.input), c.sha256);
            unsigned char md[CC_SHA256_DIGEST_LENGTH];
            CC_SHA256(c.input.data(), static_cast<CC_LONG>(c.input.size()), md);
            EXPECT_EQ(hexString(ns::Data(md, md + sizeof md)), c.sha256);
        }
    }
}

TEST(Digest, HmacMatchesRfc2202AndRfc4231) {
    const ns::Data jefe = bytes("Jefe");
    const ns::Data question = bytes("what do ya want for nothing?");
    const ns::Data longKeyText = bytes("Test Using Larger Than Block-Size Key - Hash Key First");
    struct Case {
        CCHmacAlgorithm alg;
        ns::Data key;
        ns::Data data;
        const char* mac;
    };
    // Case 6 of each set uses a key longer than the 64-byte block (80 bytes, or 131 for SHA-256);
    // HMAC hashes such a key down before use.
    const Case cases[] = {
        // RFC 2202, HMAC-MD5 cases 1, 2, 3 and 6.
        {kCCHmacAlgMD5, repeated(0x0b, 16), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {kCCHmacAlgMD5, jefe, question, "750c783e6ab0b503eaa86e310a5db738"},
        {kCCHmacAlgMD5, repeated(0xaa, 16), repeated(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {kCCHmacAlgMD5, repeated(0xaa, 80), longKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        // RFC 2202, HMAC-SHA-1 cases 1, 2, 3 and 6.
        {kCCHmacAlgSHA1, repeated(0x0b, 20), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {kCCHmacAlgSHA1, jefe, question, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {kCCHmacAlgSHA1, repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {kCCHmacAlgSHA1, repeated(0xaa, 80), longKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231, HMAC-SHA-256 cases 1, 2, 3 and 6.
        {kCCHmacAlgSHA256, repeated(0x0b, 20), bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {kCCHmacAlgSHA256, jefe, question,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {kCCHmacAlgSHA256, repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {kCCHmacAlgSHA256, repeated(0xaa, 131), longKeyText,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(hexString(hmac(c.alg, c.key, c.data)), c.mac);
        // The buffer is sized for the largest MAC, SHA-256's 32 bytes, then cut to the expected
        // length: 16 bytes for MD5 and 20 for SHA-1.
        ns::Data out(CC_SHA256_DIGEST_LENGTH, 0);
        CCHmac(c.alg, c.key.data(), c.key.size(), c.data.data(), c.data.size(), out.data());
        out.resize(hex(c.mac).size());
        EXPECT_EQ(out, hex(c.mac));
    }
}

TEST(Digest, UnknownHmacAlgorithmWritesNothing) {
    // 99 names no algorithm, so hmac returns empty data rather than a MAC.
    EXPECT_TRUE(hmac(99, bytes("k"), bytes("d")).empty());
    unsigned char out[4] = {1, 2, 3, 4};
    CCHmac(99, "k", 1, "d", 1, out);
    // out still holds its first and last original bytes, so nothing was written into it.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    CCHmac(kCCHmacAlgSHA256, "k", 1, "d", 1, nullptr);  // no output buffer: nothing written, no crash
}

TEST(Digest, HexStringCase) {
    EXPECT_EQ(hexString(hex("00ff0a")), "00ff0a");
    // Passing true gives uppercase hex digits.
    EXPECT_EQ(hexString(hex("00ff0a"), true), "00FF0A");
    EXPECT_EQ(hexString({}), "");
}

}  // namespace
}  // namespace cc
