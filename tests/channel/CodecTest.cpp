// The channel body codec: golden vectors of the wire text, both framing forms of replies, and bad
// input that must give nothing rather than end the process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/cxrLFCGzipUtillity.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "testkit/Bytes.h"
#include "testkit/StandInServer.h"
#include "testkit/TestData.h"

namespace {

using testkit::bytes;

constexpr std::size_t kCap = 8 * 1024 * 1024;

std::string inflatedText(const ns::Data& body) {
    auto inflated = cxrLFCGzipUtillity::uncompressZippedData(body, kCap);
    return inflated ? ns::stringFromData(*inflated) : std::string("<not gzip>");
}

ns::Data gzip(std::string_view text) {
    return bytes(testkit::gzipCompress(text));
}

ns::Data zlibDeflate(std::string_view text) {
    uLongf size = compressBound(text.size());
    ns::Data out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

ns::Value jsonValue(std::string_view text) {
    return ns::JSONSerialization::JSONObjectWithString(text);
}

// The wire numbers of a Base64 text: each character plus the first unit of its key-table entry.
std::vector<long long> wireNumbers(std::string_view base64) {
    const auto table = DecodeGzipBase64::getArray();
    std::vector<long long> numbers;
    for (std::size_t i = 0; i < base64.size(); ++i)
        numbers.push_back(static_cast<unsigned char>(base64[i]) + static_cast<long long>(table[i % 64][0]));
    return numbers;
}

// The reply text of wire numbers (given as decimal texts) between two framing characters.
std::string wireText(const std::vector<std::string>& numbers, std::string_view first = "x",
                     std::string_view last = "y") {
    std::string text(first);
    for (std::size_t i = 0; i < numbers.size(); ++i) text += (i > 0 ? "_" : "") + numbers[i];
    return text + std::string(last);
}

std::vector<std::string> decimal(const std::vector<long long>& numbers) {
    std::vector<std::string> out;
    for (long long n : numbers) out.push_back(std::to_string(n));
    return out;
}

}  // namespace

TEST(ChannelCodec, EncodesTheWireTextOfGoldenRequests) {
    const std::string pad40(40, 'a');
    const struct {
        std::string json;
        std::string wire;
    } cases[] = {
        {"{}", "x182_106_155_96y"},
        {R"({"a":1})", "x182_176_181_139_193_20119_177_170_211_145_175_132y"},
        // 48 bytes: exactly 64 Base64 characters, no line break.
        {R"({"k":")" + pad40 + R"("})",
         "x182_176_181_149_193_20119_177_155_198_151_184_175_146_199_22895_180_186_120_160_156_208_129_171_"
         "22373_"
         "161_135_186_141_163_141_169_140_175_136_191_142_167_143_172_20217_172_138_187_147_157_140_168_165_"
         "164_"
         "190_28093_186_200_150_143_209_176_213_180_174_23754_189_158_151y"},
        // 49 bytes: CR LF after character 64, encoded with key entries 0 and 1 ("94_65").
        {R"({"k":")" + pad40 + R"(a"})",
         "x182_176_181_149_193_20119_177_155_198_151_184_175_146_199_22895_180_186_120_160_156_208_129_171_"
         "22373_"
         "161_135_186_141_163_141_169_140_175_136_191_142_167_143_172_20217_172_138_187_147_157_140_168_165_"
         "164_"
         "190_28093_186_200_150_143_209_176_213_180_174_23754_193_153_199_94_65_209_116_181_20074y"},
    };
    for (const auto& c : cases) {
        auto body = DecodeGzipBase64::codingJSON(jsonValue(c.json));
        ASSERT_TRUE(body) << c.json;
        EXPECT_EQ(inflatedText(*body), c.wire) << c.json;
        // The reply decoder is strict Base64: request text with line breaks (past 48 bytes of JSON) is
        // only readable by a server that drops them first.
        ns::Value decoded = DecodeGzipBase64::decodingJSON(*body);
        if (c.json.size() <= 48) {
            EXPECT_EQ(decoded, jsonValue(c.json)) << c.json;
        } else {
            EXPECT_TRUE(decoded.isNil()) << c.json;
        }
    }
}

TEST(ChannelCodec, DecodesRepliesWhateverTheirFramingCharacters) {
    const struct {
        std::string wire;
        bool zlibFormat;
        std::string json;
    } cases[] = {
        {"中182_176_181_89_193_20119_177_155_186_147_187_186_130_222_22928_181_176_138_166_162_228_140_219_"
         "22377_"
         "190_138_204_146_179_128_167_144_191_161_177_143_180_137_163_20174!",
         false, R"({"z":"1","x":"登录成功"})"},
        // 92 Base64 characters without line breaks: the key table wraps at 64.
        {"q182_176_181_141_218_20063_148_158_182_170_225_191_133_179_22899_192_196_83_189_157_198_147_175_"
         "22387_"
         "169_169_189_152_147_163_181_140_186_120_190_143_157_166_217_20218_183_139_191_158_141_159_209_166_"
         "172_"
         "175_28105_130_210_135_150_159_163_247_167_177_23763_173_137_142_179_105_227_85_210_20100_181_167_"
         "199_"
         "152_218_175_155_200_22891_191_187_116_147_174_209_113_216_22374_174_136_164_98Q",
         true, R"({"code":1,"msg":"ok","data":{"url":"https://dl.tolvek.example/sdk"}})"},
    };
    for (const auto& c : cases) {
        ns::Data body = c.zlibFormat ? zlibDeflate(c.wire) : gzip(c.wire);
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(body), jsonValue(c.json)) << c.json;
    }
}

TEST(ChannelCodec, BadInputDecodesToNothing) {
    ns::LogCapture log(true);
    const struct {
        const char* what;
        ns::Data body;
    } cases[] = {
        {"empty body", {}},
        {"not gzip or zlib", bytes("<html>502 Bad Gateway</html>")},
        {"empty inflated text", gzip("")},
        {"a single character", gzip("x")},
        {"only the frame", gzip("xy")},
        {"truncated gzip",
         [] {
             ns::Data d = gzip("x182_106_155_96y");
             d.resize(d.size() / 2);
             return d;
         }()},
        {"numbers that are no Base64", gzip("x1_2_3_4y")},
        {"Base64 of bytes that are no UTF-8", gzip("x128_102_159_96y")},
        {"Base64 of text that is no JSON", gzip("x170_142_181_141y")},
        {"not numbers at all", gzip("x我们_abc_-_y")},
        {"huge numbers", gzip("x99999999999999999999_-99999999999999999999y")},
        {"a number below the smallest int", gzip("x-2147483648_-9223372036854775808y")},
        {"a sign alone", gzip("x-_+y")},
        {"a number with trailing text", gzip("x182abc_106y")},
        {"trailing garbage after the stream",
         [] {
             ns::Data d = *DecodeGzipBase64::codingJSON(jsonValue(R"({"a":"1"})"));
             d.push_back('!');
             return d;
         }()},
        {"a second gzip member",
         [] {
             ns::Data d = *DecodeGzipBase64::codingJSON(jsonValue(R"({"a":"1"})"));
             ns::Data again = d;
             d.insert(d.end(), again.begin(), again.end());
             return d;
         }()},
        // 65 KB that inflate to 64 MiB: refused at the cap, never inflated whole.
        {"a body beyond the reply cap", kxtest::testData("channel_gzip_bomb_64MiB.gz")},
        {"invalid UTF-8 text", bytes(testkit::gzipCompress(std::string("x\xff\xfe_1y")))},
        {"no closing character, only continuation bytes",
         bytes(testkit::gzipCompress(std::string("x182\x80\x80\x80\x80")))},
    };
    for (const auto& c : cases) EXPECT_TRUE(DecodeGzipBase64::decodingJSON(c.body).isNil()) << c.what;
}

// Replies that differ from a good one in one place only, each in a way a lax reader would let
// through: a framing character beyond the BMP, a number that wraps round 32 bits or whose unit is
// 256 off (a char cast would hide it), a ':' read as a digit, Base64 without its padding.
TEST(ChannelCodec, RepliesThatOnlyLookValidDecodeToNothing) {
    ns::LogCapture log(true);
    const std::vector<long long> good =
        wireNumbers(cc::base64Encode(bytes(R"({"a":"1","bb":"22","ccc":"333"})")));
    ASSERT_EQ(DecodeGzipBase64::decodingJSON(gzip(wireText(decimal(good)))),
              jsonValue(R"({"a":"1","bb":"22","ccc":"333"})"));
    auto changed = [&](std::size_t index, std::string number) {
        std::vector<std::string> numbers = decimal(good);
        numbers[index] = std::move(number);
        return wireText(numbers);
    };
    // The good text with the separator after number `index` replaced: read as a separator, the byte
    // would give back the same JSON.
    auto separatedBy = [&](std::size_t index, char separator) {
        std::vector<std::string> numbers = decimal(good);
        numbers[index] += separator + numbers[index + 1];
        numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        return wireText(numbers);
    };
    std::size_t large = 0;  // a number of at least 256, so that 256 less is still a number
    while (large < good.size() && good[large] < 256) ++large;
    std::size_t round = 0;  // a number ending in 0, so that ':' can stand for its last two digits
    while (round < good.size() && (good[round] % 10 != 0 || good[round] < 10)) ++round;
    ASSERT_LT(large, good.size());
    ASSERT_LT(round, good.size());

    const std::string unpadded = cc::base64Encode(bytes(R"({"a":1})"));
    ASSERT_TRUE(unpadded.ends_with("=="));
    // '@' as the third byte of a group ends its Base64 in an odd sextet then 'A' (0): a reader that let
    // '.' through as 64 would carry its bit into the odd sextet and read the same JSON.
    const std::string ats = cc::base64Encode(bytes(R"({"a":"@@@"})"));
    ASSERT_EQ(ats.substr(10, 2), "BA");
    ASSERT_EQ(DecodeGzipBase64::decodingJSON(gzip(wireText(decimal(wireNumbers(ats))))),
              jsonValue(R"({"a":"@@@"})"));
    std::string outside = ats;
    outside[11] = '.';
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a first character beyond the BMP", wireText(decimal(good), "\xF0\x9F\x98\x80", "y")},
        {"a last character beyond the BMP", wireText(decimal(good), "x", "\xF0\x9F\x98\x80")},
        {"an overlong first character", wireText(decimal(good), "\xE0\x80\x80", "y")},
        {"a surrogate as the last character", wireText(decimal(good), "x", "\xED\xA0\x80")},
        {"a number 2^32 over", changed(0, std::to_string(good[0] + 4294967296LL))},
        {"a unit 256 below zero", changed(large, std::to_string(good[large] - 256))},
        {"a unit 256 above ASCII", changed(0, std::to_string(good[0] + 256))},
        {"a ':' after the digits", changed(round, std::to_string(good[round] / 10 - 1) + ":")},
        {"an 'x' in a separator's place (150x160)", separatedBy(0, 'x')},
        {"a space in a separator's place", separatedBy(good.size() / 2, ' ')},
        {"a '-' in the last separator's place", separatedBy(good.size() - 2, '-')},
        {"a character outside the Base64 alphabet", wireText(decimal(wireNumbers(outside)))},
        {"Base64 without its padding",
         wireText(decimal(wireNumbers(std::string_view(unpadded).substr(0, unpadded.size() - 2))))},
    };
    for (const auto& c : cases) EXPECT_TRUE(DecodeGzipBase64::decodingJSON(gzip(c.text)).isNil()) << c.what;
}

// The framing characters are dropped unread whatever their UTF-8 length up to three bytes (one
// UTF-16 unit), at both edges of each length's lead-byte range.
TEST(ChannelCodec, FramingCharactersOfOneToThreeBytesAreDroppedUnread) {
    const std::string json = R"({"a":"1"})";
    const std::vector<std::string> numbers = decimal(wireNumbers(cc::base64Encode(bytes(json))));
    const std::string framing[] = {"\x01", "\x7f", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBD"};
    for (std::size_t i = 0; i < std::size(framing); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(gzip(wireText(numbers, framing[i], "y"))), jsonValue(json));
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(gzip(wireText(numbers, "x", framing[i]))), jsonValue(json));
    }
}

TEST(ChannelCodec, RefusesWhatIsNoJSONObjectAndLogsIt) {
    ns::LogCapture log(true);
    EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Value()));
    EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Value("text")));
    EXPECT_TRUE(log.contains("JSON序列化失败----"));
}

TEST(ChannelCodec, ArraysAndPlainGzipJSON) {
    ns::Value list = jsonValue(R"([1,"二",{"k":null}])");
    auto body = DecodeGzipBase64::codingJSON(list);
    ASSERT_TRUE(body);
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(*body), list);
    EXPECT_EQ(DecodeGzipBase64::cxr_decodingJSON(gzip(R"({"a":[1,2]})")), jsonValue(R"({"a":[1,2]})"));
    EXPECT_TRUE(DecodeGzipBase64::cxr_decodingJSON(gzip("x182y")).isNil());
}

TEST(ChannelCodec, KeyTableHasSixtyFourOneCharacterEntriesAndStringsSplitByCodeUnit) {
    auto table = DecodeGzipBase64::getArray();
    ASSERT_EQ(table.size(), 64u);
    for (const auto& entry : table) EXPECT_EQ(entry.size(), 1u);
    auto units = DecodeGzipBase64::getArrayFromStr("a中😀");
    ASSERT_EQ(units.size(), 4u);  // the emoji is two UTF-16 code units
    EXPECT_EQ(units[1], u"中");
}

TEST(ChannelGzip, CompressesAndInflatesAndRefusesEmptyInput) {
    ns::LogCapture log(true);
    EXPECT_FALSE(cxrLFCGzipUtillity::gzipData({}));
    EXPECT_TRUE(
        log.contains("+[cxrLFCGzipUtillity gzipData:]: Error: Can't compress an empty or nil NSData object"));
    std::string text(100000, 'z');
    auto zipped = cxrLFCGzipUtillity::gzipData(bytes(text));
    ASSERT_TRUE(zipped);
    EXPECT_EQ((*zipped)[0], 0x1f);  // a gzip header
    EXPECT_EQ((*zipped)[1], 0x8b);
    EXPECT_EQ(inflatedText(*zipped), text);  // grows its buffer many times over
    EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData({}, kCap), ns::Data());
}

// The gzip trailer (CRC-32 and length) is checked: a reply cut inside it or with a wrong CRC is refused.
TEST(ChannelGzip, ARepliesTrailerIsChecked) {
    constexpr std::size_t kCap = 1024 * 1024;  // far above the reply
    auto zipped = cxrLFCGzipUtillity::gzipData(bytes("{\"code\":1,\"data\":\"trailer\"}"));
    ASSERT_TRUE(zipped);
    for (std::size_t cut = 1; cut <= 8; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(
            cxrLFCGzipUtillity::uncompressZippedData(ns::Data(zipped->begin(), zipped->end() - cut), kCap));
    }
    ns::Data wrongCrc = *zipped;
    wrongCrc[wrongCrc.size() - 8] ^= 0x01;
    EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(wrongCrc, kCap));
    ns::Data wrongLength = *zipped;
    wrongLength[wrongLength.size() - 4] ^= 0x01;
    EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(wrongLength, kCap));
    EXPECT_TRUE(cxrLFCGzipUtillity::uncompressZippedData(*zipped, kCap));
}

TEST(ChannelGzip, CompressesInputThatDoesNotShrink) {
    for (std::size_t size : {1u, 7u, 64u, 4096u}) {
        ns::Data noise(size);
        for (std::size_t i = 0; i < size; ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        auto zipped = cxrLFCGzipUtillity::gzipData(noise);
        ASSERT_TRUE(zipped) << size;
        EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(*zipped, kCap), noise) << size;
    }
}

// The cap holds while inflating: a stream of exactly the cap inflates, one byte more is refused.
TEST(ChannelGzip, InflatesUpToTheCapAndNoFurther) {
    const std::string text(4096, 'a');
    const ns::Data zipped = gzip(text);
    const std::pair<std::size_t, bool> caps[] = {{4096, true}, {4095, false}, {100000, true}, {0, false}};
    for (const auto& [cap, fits] : caps) {
        auto inflated = cxrLFCGzipUtillity::uncompressZippedData(zipped, cap);
        EXPECT_EQ(inflated.has_value(), fits) << cap;
        if (inflated) {
            EXPECT_EQ(ns::stringFromData(*inflated), text);
        }
    }
    EXPECT_FALSE(
        cxrLFCGzipUtillity::uncompressZippedData(kxtest::testData("channel_gzip_bomb_64MiB.gz"), kCap));
}

// A stream that inflates to exactly the cap is read even when the cap leaves no room at all: a
// stream of nothing under a cap of 0, in either wrapping.
TEST(ChannelGzip, AStreamOfNothingFitsACapOfNothing) {
    for (const ns::Data& empty : {gzip(""), zlibDeflate("")}) {
        ASSERT_FALSE(empty.empty());
        EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(empty, 0), ns::Data());
    }
    EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(gzip("x"), 0));
}

// Each thread compresses with a stream of its own, which goes when the thread ends (the leak check at
// the process's exit would find it otherwise).
TEST(ChannelGzip, CompressesOnAWorkerThread) {
    const std::string text(5000, 'w');
    std::optional<ns::Data> zipped;
    std::thread worker([&] { zipped = cxrLFCGzipUtillity::gzipData(bytes(text)); });
    worker.join();
    ASSERT_TRUE(zipped);
    EXPECT_EQ(inflatedText(*zipped), text);
}
