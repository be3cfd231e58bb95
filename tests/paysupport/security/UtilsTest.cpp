// The security SDK's toolbox: tolerant reads, the blank test, the sorted text, digests, the gzip
// server form and the JSON wrapper.
#include <gtest/gtest.h>
#include <zlib.h>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/security/ASSAes.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"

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
