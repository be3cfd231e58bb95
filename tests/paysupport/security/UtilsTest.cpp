// The security SDK's toolbox: tolerant reads, the blank test, the sorted text, digests, the gzip
// server form and the JSON wrapper.
#include <gtest/gtest.h>
#include <zlib.h>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/security/ASSAes.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "platform/crypto/Random.h"
#include "testkit/Bytes.h"

namespace {

// No key or an empty one is no cipher (never the all-zero key); nothing to seal stays nothing.
TEST(ASSAes, AnEmptyKeyIsNoCipher) {
    const ns::Data data{'r', 'e', 'c', 'o', 'r', 'd'};
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(ASSAesEncrypt(data, key), std::nullopt);
        EXPECT_EQ(ASSAesDecrypt(ns::Data(16, 0), key), std::nullopt);
    }
    const auto sealed = ASSAesEncrypt(data, std::string("k"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 16u);
    EXPECT_EQ(ASSAesDecrypt(sealed, std::string("k")), data);
    EXPECT_EQ(ASSAesEncrypt(ns::Data{}, std::string("")), ns::Data{});

    // A record that opens to bytes that are no text reads as absent.
    const auto notText = ASSCommonUtils::encryptWithAESandBASE64(std::string("ok\xFF\xFE"));
    ASSERT_TRUE(notText);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(notText), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(
                  ASSCommonUtils::encryptWithAESandBASE64(std::string("ok"))),
              "ok");
}

// The key is the string's first 16 bytes, zero-filled when shorter: whatever lies in the string's
// storage past its end is not key. (Golden ciphertexts from openssl, AES-128-CBC, zero IV.)
TEST(ASSAes, AShortKeyIsFilledWithZeros) {
    const struct {
        std::size_t length;
        const char* sealed;
    } cases[] = {
        {1, "3fdd0f9e62dcf98a6be325b4f0c84ea3"},
        {5, "b79c8086643d8d407b93a41cfb67f3c3"},
    };
    for (const auto& c : cases) {
        // A key cut down from a longer one still holds the old bytes behind its end.
        std::optional<std::string> key(std::in_place, 40, 'k');
        key->resize(c.length);
        const auto sealed = ASSAesEncrypt(ns::dataFromString("record"), key);
        EXPECT_EQ(sealed, testkit::hex(c.sealed)) << c.length;
        EXPECT_EQ(ASSAesDecrypt(testkit::hex(c.sealed), key), ns::dataFromString("record")) << c.length;
    }
}

// Nothing in gives nothing out, at every step of the server form and the record envelope.
TEST(ASSCommonUtils, NothingGivesNothing) {
    EXPECT_EQ(ASSAesEncrypt(std::nullopt, std::string("k")), std::nullopt);
    EXPECT_EQ(ASSAesDecrypt(std::nullopt, std::string("k")), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::formatDataForServer(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::encodeBase64Data(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::encodeBase64(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::encodeBase64(ns::Data{}), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::gzipAndBase64String(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::encryptWithAESandBASE64(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(std::nullopt), std::nullopt);
}

// Inflates a gzip stream; nullopt when it is not one.
std::optional<ns::Data> gunzip(const ns::Data& stream) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return std::nullopt;
    ns::Data out;
    std::uint8_t chunk[4096];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// Bytes that do not compress fill the first output buffer exactly, and more; no data at all is
// compressed as an empty stream (empty data is refused, above).
TEST(ASSCommonUtils, GzipOfEveryKindOfInput) {
    const std::optional<ns::Data> inputs[] = {cc::randomBytes(40000), cc::randomBytes(16300),
                                              ns::Data(100000, 'x'), ns::dataFromString("a")};
    for (const auto& input : inputs) {
        const auto stream = ASSCommonUtils::gzipData(input);
        ASSERT_TRUE(stream) << input->size();
        EXPECT_EQ(gunzip(*stream), input) << input->size();
    }
    const auto none = ASSCommonUtils::gzipData(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(gunzip(*none), ns::Data{});
}

TEST(ASSCommonUtils, SortedTextIsCaseInsensitiveWithTheFinalAmpersand) {
    ns::Value dictionary = ns::Value::dictionary({{"b", "2"}, {"A", "1"}, {"c", 3}});
    EXPECT_EQ(ASSCommonUtils::stringFromSortedDictionary(dictionary), "A=1&b=2&c=3&");
    EXPECT_EQ(ASSCommonUtils::stringFromSortedDictionary(ns::Value::dictionary({})), "");
    EXPECT_EQ(ASSCommonUtils::stringFromSortedDictionary(ns::Value()), "");
}

TEST(ASSCommonUtils, DigestsInLowerCaseHex) {
    EXPECT_EQ(ASSCommonUtils::sha1FromString(std::string("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ASSCommonUtils::md5FromString(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ASSCommonUtils::sha1FromString(std::string("abc\0def", 7)),
              *ASSCommonUtils::sha1FromString("abc"));
    EXPECT_EQ(ASSCommonUtils::sha1FromString(std::nullopt), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::md5FromString(std::nullopt), std::nullopt);
}

TEST(ASSCommonUtils, BlankMeansOnlySpaces) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"", true}, {"   ", true}, {"\t", false}, {"\n", false}, {" a ", false},
    };
    for (const auto& [text, blank] : cases) EXPECT_EQ(ASSCommonUtils::isBlankString(text), blank);
}

TEST(ASSCommonUtils, DictionaryReadsTakeOnlyStrings) {
    ns::Value dictionary = ns::Value::dictionary({{"s", "text"}, {"n", 7}});
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionary(dictionary, "s", ""), ns::Value("text"));
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionary(dictionary, "n", "d"), ns::Value("d"));
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionary(dictionary, "missing", "d"), ns::Value("d"));
    EXPECT_EQ(ASSCommonUtils::getValueFromDictionary(ns::Value(), "s", "d"), ns::Value("d"));
    EXPECT_EQ(ASSCommonUtils::getValueFromProperty(ns::Value()), ns::Value(""));
}

TEST(ASSCommonUtils, ServerFormIsGzipPrefixedWebSafeBase64) {
    EXPECT_EQ(ASSCommonUtils::formatDataForServer(ns::Data{1, 2, 3})->size(), 7u);
    EXPECT_EQ(ASSCommonUtils::gzipData(ns::Data{}), std::nullopt);
    EXPECT_EQ(ASSCommonUtils::encodeBase64Data(ns::Data{}), std::nullopt);

    const std::string text(40000, 'x');  // more than one output chunk before compression
    auto form = ASSCommonUtils::gzipAndBase64String(text);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->find_first_of("+/"), std::string::npos);
    auto bytes = ASSSecurityBase64::webSafeDecodeString(*form);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 6u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "gzip");
    EXPECT_EQ((*bytes)[4], 0x1F);
    EXPECT_EQ((*bytes)[5], 0x8B);

    // The stream inflates back to the text.
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 31), Z_OK);
    std::string out(text.size() + 16, '\0');
    stream.next_in = bytes->data() + 4;
    stream.avail_in = static_cast<uInt>(bytes->size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(out, text);
}

TEST(ASSJsonWrapper, CompactTextAndTolerantParsing) {
    EXPECT_EQ(ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value::dictionary({{"a", "1"}})),
              "{\"a\":\"1\"}");
    EXPECT_EQ(ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value("text")), std::nullopt);
    EXPECT_EQ(ASSJsonWrapper::convertoDictionaryWithJsonString(std::string("{\"a\":1}\0garbage", 15)),
              ns::Value::dictionary({{"a", 1}}));
    EXPECT_TRUE(ASSJsonWrapper::convertoDictionaryWithJsonString(std::string("{")).isNil());
    EXPECT_TRUE(ASSJsonWrapper::convertoDictionaryWithJsonData(std::nullopt).isNil());
}

}  // namespace
