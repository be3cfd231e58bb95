/*
 * Checks the aggregator wire format in both directions against one fixed body. parseForm decodes
 * URL-encoded forms. readSignedBody, expectedSign and decipherPayload open kKnownBody under its
 * key. makeSignedBody must rebuild exactly that text from the JSON payload.
 */
#include <gtest/gtest.h>

#include "testkit/aggregator/AggregatorWire.h"

namespace {

using namespace testkit;

// Made outside this code base: DES-ECB/PKCS#7 under "12345678" with openssl, Base64, "+" as "%2B",
// and md5sum of json_data=J&product_code=TESTPRODUCT01&12345678:
//   printf '{"device_id":"dev-1","platform":1}' |
//     openssl enc -des-ecb -K 3132333435363738 -nosalt -base64 -A -provider legacy -provider default
//   printf
//   'json_data=0D0ofI%%2B1R9eBIuKBiK2ZWCLe6kiU7BYrY7luCcu7PWOr8WHiWzNpVg==&product_code=TESTPRODUCT01&12345678'
//   |
//     md5sum
constexpr const char* kKnownBody =
    "json_data=0D0ofI%2B1R9eBIuKBiK2ZWCLe6kiU7BYrY7luCcu7PWOr8WHiWzNpVg==&product_code=TESTPRODUCT01"
    "&sign=464c1c2ec97856f2c08d6bee70f0ac7b";

TEST(KxAggregatorWire, ReadsFormsAsAWebServerDecodesThem) {
    const std::pair<std::string, AggregatorWire::Fields> cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=x+y&b=x%2By", {{"a", "x y"}, {"b", "x+y"}}},
        {"k=abc==&e=", {{"k", "abc=="}, {"e", ""}}},
        {"n&&m=%E4%B8%AD", {{"n", ""}, {"m", "中"}}},
        {"", {}},
    };
    for (const auto& [text, fields] : cases) {
        std::optional<AggregatorWire::Fields> parsed = AggregatorWire::parseForm(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, fields) << text;
    }
    // A malformed escape fails the whole parse, and so does an escape giving a byte that is not
    // valid UTF-8.
    EXPECT_FALSE(AggregatorWire::parseForm("a=%zz"));
    EXPECT_FALSE(AggregatorWire::parseForm("a=%FF"));
}

TEST(KxAggregatorWire, OpensABodyMadeElsewhere) {
    std::optional<AggregatorWire::SignedBody> body = AggregatorWire::readSignedBody(kKnownBody);
    ASSERT_TRUE(body);
    // Reading undoes the '%2B' escape, so the field holds plain Base64 with its plus sign.
    EXPECT_EQ(body->jsonData, "0D0ofI+1R9eBIuKBiK2ZWCLe6kiU7BYrY7luCcu7PWOr8WHiWzNpVg==");
    EXPECT_EQ(AggregatorWire::expectedSign(*body, "12345678"), body->sign);
    EXPECT_EQ(AggregatorWire::decipherPayload(*body, "12345678"),
              nlohmann::json({{"device_id", "dev-1"}, {"platform", 1}}));
    // Under a different key the payload does not decipher, and the result is empty.
    EXPECT_FALSE(AggregatorWire::decipherPayload(*body, "87654321"));
}

TEST(KxAggregatorWire, MakesBodiesTheWayTheClientDoes) {
    const nlohmann::json payload = {{"device_id", "dev-1"}, {"platform", 1}};
    EXPECT_EQ(AggregatorWire::makeSignedBody(payload, "TESTPRODUCT01", "12345678"), kKnownBody);
}

}  // namespace
