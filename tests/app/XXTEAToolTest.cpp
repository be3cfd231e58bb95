// The cache's file format: sizes, known vectors, round trips and what deciphering refuses.
#include <gtest/gtest.h>

#include <string>

#include "app/rescache/XXTEATool.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/Bytes.h"

namespace {

using testkit::bytes;

// Every expected hex string below depends on this exact key text; changing it breaks all the
// vectors.
const std::string kKey = "qTw#4LpzNE8kVDG2";

// Lower-case hex, high nibble first, two characters per byte: 0xfe gives "fe", and empty data
// gives an empty string.
std::string hex(const ns::Data& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(XXTEATool, EnciphersToHandComputedVectors) {
    // Worked out by hand from the cipher's definition, with sign-copying right shifts.
    const std::pair<ns::Data, std::string> cases[] = {
        {bytes("a"), "4b585f5858544541eec83b42026f3798"},
        {bytes("abcd"), "4b585f585854454152c947c3a75d114b"},
        {bytes("hello"), "4b585f58585445412969d240ded9367b55b90282"},
        {testkit::hex("000102030405060708090a0b0c0d0e0f"),
         "4b585f585854454189625e12a57163965c174fb909b8f59de4969da0"},
        {bytes("中文"), "4b585f5858544541b158b577c2d3dcb9e91a76b5"},
    };
    // Each case checks both ways: it enciphers with the text key, and it deciphers the expected
    // bytes with the key already turned into words.
    for (const auto& [plain, cipher] : cases) {
        std::optional<ns::Data> out = XXTEATool::encryptData(plain, kKey);
        ASSERT_TRUE(out);
        EXPECT_EQ(hex(*out), cipher);
        EXPECT_EQ(XXTEATool::decryptData(testkit::hex(cipher), XXTEATool::toLongArray(kKey)), plain);
    }
}

TEST(XXTEATool, FileSizeIsMagicPlusWholeWords) {
    // The sizes fit 8 bytes of magic, then one word per started four bytes, then one further word.
    // For example, length 5 takes two words, so 8 + 4 × 3 = 20, while length 4 takes one word and
    // gives 16.
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 16}, {4, 16}, {5, 20}, {8, 20}, {9, 24}};
    for (const auto& [length, size] : cases) {
        EXPECT_EQ(XXTEATool::encryptData(ns::Data(length, 'x'), kKey)->size(), size) << length;
    }
}

TEST(XXTEATool, RoundTripsEveryLengthFromOneTo64) {
    const XXTEATool::LongArray key = XXTEATool::toLongArray(kKey);
    for (std::size_t length = 1; length <= 64; ++length) {
        ns::Data plain(length);
        // The bytes depend on both index and length and wrap at 256: length 10, index 7 gives 7 ×
        // 37 + 10 = 269, stored as 13. Lengths 1 to 64 hit every remainder modulo four.
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + length);
        std::optional<ns::Data> cipher = XXTEATool::encryptData(plain, key);
        ASSERT_TRUE(cipher) << length;
        EXPECT_EQ(XXTEATool::decryptData(*cipher, key), plain) << length;
    }
}

TEST(XXTEATool, KeyTextIsPaddedOrCutToSixteenBytes) {
    const ns::Data plain = bytes("hello");
    EXPECT_EQ(hex(*XXTEATool::encryptData(plain, "short")), "4b585f5858544541dac583c3eea6509abd7eb778");
    // The explicit length 8 keeps the three NUL bytes. Without it the string would stop at the
    // first NUL, and the check would compare "short" with itself.
    EXPECT_EQ(XXTEATool::encryptData(plain, std::string("short\0\0\0", 8)),
              XXTEATool::encryptData(plain, "short"));
    // kKey is sixteen characters, so this equality shows that bytes past the sixteenth are
    // ignored.
    EXPECT_EQ(XXTEATool::encryptData(plain, kKey + "EXTRA"), XXTEATool::encryptData(plain, kKey));
    EXPECT_NE(XXTEATool::encryptData(plain, "another key 1234"), XXTEATool::encryptData(plain, kKey));
}

TEST(XXTEATool, DataWithoutTheMagicPassesThrough) {
    // "KX_XXTE" is one byte short of the magic, and the lower-case text differs only in case, so
    // each comes back unchanged rather than refused.
    for (std::string_view text : {"", "KX_XXTE", "plain text file", "kx_xxtea12345678"}) {
        EXPECT_EQ(XXTEATool::decryptData(bytes(text), kKey), bytes(text)) << text;
    }
}

TEST(XXTEATool, RefusesWhatCannotBeReadBackOrDoesNotFit) {
    EXPECT_FALSE(XXTEATool::encryptData({}, kKey));  // a one-word block has no inverse
    EXPECT_FALSE(XXTEATool::dataOption(3, bytes("abc"), kKey));
    EXPECT_FALSE(XXTEATool::dataOption(0, bytes("abc"), kKey));
    // Fewer than two words after the magic.
    EXPECT_FALSE(XXTEATool::decryptData(bytes("KX_XXTEA"), kKey));
    EXPECT_FALSE(XXTEATool::decryptData(bytes("KX_XXTEAabcd"), kKey));
    // Two-word blocks whose first word states 100, 5 and 0 bytes: only 4 fit, and 0 is no result.
    EXPECT_FALSE(XXTEATool::decryptData(testkit::hex("4b585f5858544541ebe9595901118d9d"), kKey));
    EXPECT_FALSE(XXTEATool::decryptData(testkit::hex("4b585f58585445415fae936f6a5a1a90"), kKey));
    EXPECT_FALSE(XXTEATool::decryptData(testkit::hex("4b585f58585445418f84de4ee3c4c938"), kKey));
    // The cipher the first test expects for "abcd" is accepted here, so the refusals above come
    // from the stated lengths, not the magic.
    EXPECT_EQ(XXTEATool::decryptData(testkit::hex("4b585f585854454152c947c3a75d114b"), kKey), bytes("abcd"));
}

TEST(XXTEATool, FileOperationsWorkInPlaceAndReportAMissingSource) {
    const std::string dir = ns::HomeDirectory() + "/Documents";
    const std::string plainPath = dir + "/a.js";
    const std::string cipherPath = dir + "/a.js.kx";
    ASSERT_TRUE(ns::writeToFile(bytes("var a = 1;"), plainPath, true));

    EXPECT_TRUE(XXTEATool::encryptFile(plainPath, cipherPath, kKey));
    // "var a = 1;" is 10 bytes: three words plus one more make 16 bytes, and the 8-byte magic
    // brings it to 24.
    EXPECT_EQ(XXTEATool::getFileData(cipherPath)->size(), 24u);
    // Deciphering writes back over the cipher file, so the same path then holds the plain text.
    EXPECT_TRUE(XXTEATool::decryptFile(cipherPath, kKey));
    EXPECT_EQ(XXTEATool::getFileData(cipherPath), bytes("var a = 1;"));

    EXPECT_FALSE(XXTEATool::encryptFile(dir + "/missing.js", dir + "/out", kKey));
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(dir + "/out"));
}

}  // namespace
