/*
 * Tests cc::base64Encode and base64Decode against the RFC 4648 examples, then the strict decoder,
 * the decoder mode that drops unknown characters, and the encoder's line-wrapping flags. Strict
 * decoding accepts only padded text in the standard alphabet. Wrapped or loose text reads back
 * only with Base64DecodingIgnoreUnknownCharacters.
 */
#include "platform/crypto/Base64.h"

#include <gtest/gtest.h>

#include "testkit/Bytes.h"

namespace cc {
namespace {

using testkit::bytes;

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},  // the two symbols beyond letters and digits
    };
    for (const auto& [plain, encoded] : cases) {
        // Each pair is checked both ways: the plain bytes encode to the text, and the text decodes
        // back to the same bytes.
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes(plain));
    }
}

TEST(Base64, StrictDecodingRefusesAnythingButPaddedAlphabet) {
    // Each entry breaks one strict rule: missing or extra padding, whitespace, characters outside
    // the standard alphabet (including the web-safe '-' and '_'), padding in the middle, or text
    // after the padding.
    const char* bad[] = {"Zg=", "Zg", "Z===", "Zm9v\r\n", "Zm9v\n", "Zm 9v", " Zm9v", "Zm9v!", "=Zm9",
                         "Zg==Zg==", "Zm9vYg=a", "Zm-_", "Zm9vYmFy=",
                         // A last character outside the alphabet, which the decoder underneath skips.
                         "Zm9 ", "Zm9\n", "Zg=\n"};
    for (const char* text : bad) EXPECT_FALSE(base64Decode(text)) << text;
}

TEST(Base64, IgnoringUnknownCharactersDropsThemFirst) {
    // CR, LF, space and '*' are removed before decoding, which leaves "Zm9vYmFy", the encoding of
    // "foobar".
    auto decoded = base64Decode("Zm9v\r\nYm Fy*", Base64DecodingIgnoreUnknownCharacters);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes("foobar"));
    // Once CR LF is dropped, "Zm9vY" has 5 characters, which is not a multiple of four, so it is
    // still refused.
    EXPECT_FALSE(base64Decode("Zm9vY\r\n", Base64DecodingIgnoreUnknownCharacters));  // still needs padding
}

TEST(Base64, WrapsLinesWithoutATrailingBreak) {
    ns::Data data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // 100 bytes make 33 full three-byte groups plus one leftover byte, padded to a 34th group; 34
    // groups times 4 characters gives 136.
    const std::string plain = base64Encode(data);  // 136 characters
    ASSERT_EQ(plain.size(), 136u);

    const std::string crlf64 = base64Encode(data, Base64Encoding64CharacterLineLength);
    // Breaks go only between lines: 64 + 64 + 8 characters, with CRLF after the first two lines
    // and nothing after the last.
    EXPECT_EQ(crlf64, plain.substr(0, 64) + "\r\n" + plain.substr(64, 64) + "\r\n" + plain.substr(128));

    const std::string lf76 =
        base64Encode(data, Base64Encoding76CharacterLineLength | Base64EncodingEndLineWithLineFeed);
    EXPECT_EQ(lf76, plain.substr(0, 76) + "\n" + plain.substr(76));

    const std::string cr64 =
        base64Encode(data, Base64Encoding64CharacterLineLength | Base64EncodingEndLineWithCarriageReturn);
    // With only the carriage-return flag, each line ends in a bare CR and no LF.
    EXPECT_EQ(cr64.find('\n'), std::string::npos);
    EXPECT_EQ(cr64[64], '\r');

    // Exactly one line's worth gets no break at all.
    EXPECT_EQ(base64Encode(ns::Data(48, 1), Base64Encoding64CharacterLineLength).size(), 64u);
    // Wrapped text is not strict Base64, but reads back when unknown characters are ignored.
    EXPECT_FALSE(base64Decode(crlf64));
    EXPECT_EQ(*base64Decode(crlf64, Base64DecodingIgnoreUnknownCharacters), data);
}

}  // namespace
}  // namespace cc
