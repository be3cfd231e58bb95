// The Base64 codec under its three names: alphabets, padding rules, the whitespace set and strict
// left-over bits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "paysupport/deviceid/VOZURBase64.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"

namespace {

using Bytes = std::optional<std::string>;

Bytes text(const std::optional<ns::Data>& data) {
    if (!data) return std::nullopt;
    return ns::stringFromData(*data);
}

template <class Codec>
class Base64Codec : public ::testing::Test {};
using CodecNames = ::testing::Types<VOZURBase64, ASSSecurityBase64, RazUzoRCryptoBase64>;
TYPED_TEST_SUITE(Base64Codec, CodecNames);

TYPED_TEST(Base64Codec, EncodesWithBothAlphabets) {
    using C = TypeParam;
    const std::string abc = "abc";
    const std::string fb = "\xFB";
    EXPECT_EQ(C::stringByEncodingBytes(abc.data(), abc.size()), "YWJj");
    EXPECT_EQ(C::stringByEncodingData(ns::dataFromString(fb)), "+w==");
    EXPECT_EQ(C::stringByWebSafeEncodingData(ns::dataFromString(fb), true), "-w==");
    EXPECT_EQ(C::stringByWebSafeEncodingData(ns::dataFromString(fb), false), "-w");
    EXPECT_EQ(C::stringByWebSafeEncodingBytes("AB", 2, false), "QUI");
    EXPECT_EQ(text(C::encodeData(ns::dataFromString("AB"))), "QUI=");
    EXPECT_EQ(text(C::webSafeEncodeBytes("\xFB\xFF", 2, true)), "-_8=");
    EXPECT_EQ(text(C::encodeBytes("\xFB\xFF", 2)), "+/8=");
    // Empty input encodes to nothing.
    EXPECT_EQ(C::encodeData({}), std::nullopt);
    EXPECT_EQ(C::stringByEncodingBytes(nullptr, 0), std::nullopt);
    EXPECT_EQ(C::webSafeEncodeData({}, true), std::nullopt);
    // No bytes to read, whatever length comes with them, encode to nothing.
    EXPECT_EQ(C::encodeBytes(nullptr, 3), std::nullopt);
    EXPECT_EQ(C::stringByEncodingBytes(nullptr, 5), std::nullopt);
    EXPECT_EQ(C::webSafeEncodeBytes(nullptr, 2, false), std::nullopt);
}

// Every length across the three remainders encodes as the platform's encoder does, and decodes back.
TYPED_TEST(Base64Codec, RoundTripsEveryLength) {
    using C = TypeParam;
    for (std::size_t n = 1; n <= 49; ++n) {
        const ns::Data data = cc::randomBytes(n);
        const std::string padded = cc::base64Encode(data);
        EXPECT_EQ(C::stringByEncodingData(data), padded) << n;
        std::string webSafe = padded;
        for (char& c : webSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
        const std::string unpadded = webSafe.substr(0, webSafe.find('='));
        EXPECT_EQ(C::stringByWebSafeEncodingData(data, true), webSafe) << n;
        EXPECT_EQ(C::stringByWebSafeEncodingData(data, false), unpadded) << n;
        EXPECT_EQ(C::decodeString(padded), data) << n;
        EXPECT_EQ(C::webSafeDecodeString(webSafe), data) << n;
        EXPECT_EQ(C::webSafeDecodeString(unpadded), data) << n;
    }
}

struct DecodeCase {
    std::string input;
    Bytes standard;  // decodeData: standard alphabet, padding required
    Bytes webSafe;   // webSafeDecodeData: web-safe alphabet, padding not required
};

TYPED_TEST(Base64Codec, DecodesByTheRules) {
    using C = TypeParam;
    const DecodeCase cases[] = {
        {"YWJj", "abc", "abc"},
        {"QQ==", "A", "A"},
        {"QQ", std::nullopt, "A"},  // padding required only by the standard operations
        {"QUI", std::nullopt, "AB"},
        {"QUJDQQ", std::nullopt, "ABCA"},
        {"QR==", std::nullopt, std::nullopt},   // left-over bits 0x10
        {"QUJ=", std::nullopt, std::nullopt},   // left-over bits 0x40
        {"QUO", std::nullopt, std::nullopt},    // left-over bits without padding
        {"QQ=", std::nullopt, std::nullopt},    // second padding character missing
        {"QQ= ", std::nullopt, std::nullopt},   // ... also when blanks follow
        {"QQ= \n=", "A", "A"},                  // whitespace between the two
        {"QQ==x", std::nullopt, std::nullopt},  // only whitespace after the padding
        {"QUI=", "AB", "AB"},
        {"QUI= \n", "AB", "AB"},
        {"QUI=x", std::nullopt, std::nullopt},
        {"QUI==", std::nullopt, std::nullopt},
        {"=QUJ", std::nullopt, std::nullopt},      // padding in state 0
        {"Q===", std::nullopt, std::nullopt},      // padding in state 1
        {"QUJD=", std::nullopt, std::nullopt},     // padding after a whole group, as the last character
        {"QUJD= \n", std::nullopt, std::nullopt},  // ... or followed by whitespace alone
        {"QUJDA=", std::nullopt, std::nullopt},    // padding after one character of a group
        {"QUJDA= ", std::nullopt, std::nullopt},
        {"Q", std::nullopt, std::nullopt},  // one character is never a byte
        {"QUJD", "ABC", "ABC"},
        {"QU J\nD", "ABC", "ABC"},
        {std::string("\t\n\v\f\r QUJD \r\n", 13), "ABC", "ABC"},
        {"QU*D", std::nullopt, std::nullopt},
        {"+w==", "\xFB", std::nullopt},  // each alphabet refuses the other's two characters
        {"-w==", std::nullopt, "\xFB"},
        {"-w", std::nullopt, "\xFB"},
        {"/w==", "\xFF", std::nullopt},
        {"_w", std::nullopt, "\xFF"},
        {"", std::nullopt, std::nullopt},
        {" \n\t", std::nullopt, std::nullopt},           // only whitespace decodes to nothing
        {std::string("QUJD\0Zm9v!", 10), "ABC", "ABC"},  // a zero byte ends the input
        {std::string("QUI=\0x", 6), "AB", "AB"},
        {std::string("QUI= \0x", 7), "AB", "AB"},  // ... also after blanks that follow the pad
        {std::string("QQ=\0=", 5), std::nullopt, std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        const ns::Data input = ns::dataFromString(c.input);
        EXPECT_EQ(text(C::decodeData(input)), c.standard) << '"' << c.input << '"';
        EXPECT_EQ(text(C::decodeBytes(c.input.data(), c.input.size())), c.standard) << '"' << c.input << '"';
        EXPECT_EQ(text(C::webSafeDecodeData(input)), c.webSafe) << '"' << c.input << '"';
        EXPECT_EQ(text(C::webSafeDecodeBytes(c.input.data(), c.input.size())), c.webSafe)
            << '"' << c.input << '"';
        EXPECT_EQ(text(C::decodeString(c.input)), c.standard) << '"' << c.input << '"';
        EXPECT_EQ(text(C::webSafeDecodeString(c.input)), c.webSafe) << '"' << c.input << '"';
    }
}

// Bytes 160 and 255 are whitespace to the byte operations; other bytes from 128 up are invalid, and
// a string with any of them is not ASCII, so the string operations refuse it.
TYPED_TEST(Base64Codec, HighBytesAreWhitespaceOrInvalid) {
    using C = TypeParam;
    const std::string spaced = "QU\xA0JD\xFF";
    EXPECT_EQ(text(C::decodeBytes(spaced.data(), spaced.size())), "ABC");
    EXPECT_EQ(text(C::webSafeDecodeData(ns::dataFromString(spaced))), "ABC");
    EXPECT_EQ(C::decodeString(spaced), std::nullopt);
    EXPECT_EQ(C::webSafeDecodeString(spaced), std::nullopt);
    for (int byte : {0x80, 0x9F, 0xA1, 0xFE}) {
        const std::string bad = std::string("QU") + static_cast<char>(byte) + "JD";
        EXPECT_EQ(C::decodeBytes(bad.data(), bad.size()), std::nullopt) << byte;
        EXPECT_EQ(C::webSafeDecodeBytes(bad.data(), bad.size()), std::nullopt) << byte;
    }
    EXPECT_EQ(C::decodeBytes(nullptr, 4), std::nullopt);
    // The string operations look at every byte, even past the NUL that ends what the decoder reads.
    const std::string hidden("QUJD\0\x80", 6);
    EXPECT_EQ(text(C::decodeBytes(hidden.data(), hidden.size())), "ABC");
    EXPECT_EQ(C::decodeString(hidden), std::nullopt);
    EXPECT_EQ(C::webSafeDecodeString(hidden), std::nullopt);
}

}  // namespace
