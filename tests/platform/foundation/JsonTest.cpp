/*
 * Checks the JSON reader and writer against exact expected text: compact and pretty output, key
 * order, number kinds, fragments, slash escaping, and the error each rejected input or value
 * yields. Reading goes through JSONObjectWithString or JSONObjectWithData, which return nil and
 * fill the Error on failure. Writing goes through stringWithJSONObject, which returns an optional,
 * or dataWithJSONObject. Option flags can be or-ed together, as the slash case shows.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ns {
namespace {

TEST(JSONSerialization, CompactTextRoundTripsWithOrderKindsAndText) {
    // Each text is already in the writer's compact form, so reading and then writing must give it
    // back byte for byte. This covers key order, slashes written back as "\/", escapes inside
    // strings, and non-ASCII text that is written unescaped.
    const char* texts[] = {
        R"({"z":1,"a":[true,false,null],"m":{"x":2.5,"y":"中文"},"empty":{},"list":[]})",
        R"([1,-3,0.125,"a\/b","tab\tquote\"back\\slash"])",
        R"({"url":"http:\/\/example.com\/a?b=1","emoji":"😀"})",
    };
    for (const char* text : texts) {
        Error error;
        Value v = JSONSerialization::JSONObjectWithString(text, 0, &error);
        ASSERT_FALSE(v.isNil()) << text << ": " << error.description();
        // value_or keeps a failed write from passing by accident, since "(failed)" matches none of
        // the texts.
        EXPECT_EQ(JSONSerialization::stringWithJSONObject(v).value_or("(failed)"), text);
    }
}

TEST(JSONSerialization, ReadingKeepsNumberKinds) {
    struct Case {
        const char* text;
        Value::Kind kind;
        double value;
    };
    // The spelling decides the kind: a fraction or an exponent gives Double, and an integer that
    // fits in 64 bits stays Integer. 9223372036854775808 is one past the largest long long, so it
    // falls back to Double.
    const Case cases[] = {
        {"[1]", Value::Kind::Integer, 1},
        {"[1.0]", Value::Kind::Double, 1},
        {"[1e2]", Value::Kind::Double, 100},
        {"[-0]", Value::Kind::Integer, 0},
        {"[true]", Value::Kind::Bool, 1},
        {"[false]", Value::Kind::Bool, 0},
        {"[9223372036854775807]", Value::Kind::Integer, 9223372036854775807.0},
        {"[-9223372036854775808]", Value::Kind::Integer, -9223372036854775808.0},
        {"[9223372036854775808]", Value::Kind::Double, 9223372036854775808.0},
        {"[123456789012345678901234567890]", Value::Kind::Double, 123456789012345678901234567890.0},
    };
    for (const auto& c : cases) {
        Value v = JSONSerialization::JSONObjectWithString(c.text)[0];
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.value) << c.text;
    }
    // This is checked on its own because EXPECT_DOUBLE_EQ above cannot tell 2^63 - 1 from 2^63;
    // only an exact long long read proves no double was used.
    EXPECT_EQ(JSONSerialization::JSONObjectWithString("[9223372036854775807]")[0].longLongValue(),
              std::numeric_limits<long long>::max());
}

TEST(JSONSerialization, ReadsNullAsNullAndSkipsAByteOrderMark) {
    Value v =
        JSONSerialization::JSONObjectWithData(dataFromString("\xEF\xBB\xBF{\"a\":null,\"b\":\"\\u4e2d\"}"));
    EXPECT_TRUE(v["a"].isNull());
    EXPECT_EQ(v["b"].string(), "中");
    // Keys keep the order they had in the text.
    EXPECT_EQ(v.dictionary().keys(), (std::vector<std::string>{"a", "b"}));
}

TEST(JSONSerialization, FragmentsNeedTheOption) {
    const std::pair<const char*, Value> cases[] = {
        {"\"abc\"", Value("abc")}, {"12", Value(12)}, {"null", Value::null()}, {"true", Value(true)}};
    for (const auto& [text, expected] : cases) {
        Error error;
        // Without JSONReadingAllowFragments a top-level scalar is refused, with the same
        // corrupt-read code as malformed text.
        EXPECT_TRUE(JSONSerialization::JSONObjectWithString(text, 0, &error).isNil()) << text;
        EXPECT_EQ(error.code, PropertyListReadCorruptError) << text;
        EXPECT_EQ(JSONSerialization::JSONObjectWithString(text, JSONReadingAllowFragments), expected) << text;
    }
    // Slashes are escaped by default, and JSONWritingWithoutEscapingSlashes turns that off.
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(Value("a/b"), JSONWritingFragmentsAllowed),
              "\"a\\/b\"");
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(Value(2.5), JSONWritingFragmentsAllowed), "2.5");
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(
                  Value("a/b"), JSONWritingFragmentsAllowed | JSONWritingWithoutEscapingSlashes),
              "\"a/b\"");
}

TEST(JSONSerialization, BadInputIsRefusedWithAnError) {
    // 600 opening brackets then 600 closing ones: well formed, but deeper than the limit tested
    // further down.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {"{", "unterminated object"},
        {"[1,]", "trailing comma"},
        {"{\"a\":1} x", "garbage after the value"},
        {"{'a':1}", "single quotes"},
        {"[NaN]", "NaN"},
        {"[1e400]", "number out of range"},
        {"[\"\xFF\xFE\"]", "invalid UTF-8"},
        {"[\"\\ud800\"]", "lone surrogate"},
        {"{\"a\" 1}", "missing colon"},
        {"[01]", "leading zero"},
        {deep, "nesting deeper than 512"},
    };
    for (const auto& [text, why] : cases) {
        Error error;
        Value v =
            JSONSerialization::JSONObjectWithData(dataFromString(text), JSONReadingAllowFragments, &error);
        EXPECT_TRUE(v.isNil()) << why;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << why;
        EXPECT_EQ(error.code, PropertyListReadCorruptError) << why;
        EXPECT_FALSE(error.userInfo[DebugDescriptionErrorKey].string().empty()) << why;
        // Every read failure gives the same localized text; only the debug description differs.
        EXPECT_EQ(error.localizedDescription(),
                  "The data couldn’t be read because it isn’t in the correct format.");
    }
}

TEST(JSONSerialization, WritesThePlatformPrettyForm) {
    Value v = Value::dictionary({{"name", "中文/x"},
                                 {"list", Value::array({1, Value::dictionary({{"c", Value::null()}})})},
                                 {"empty", Value(Array{})},
                                 {"ok", true}});
    // Pretty output indents by two spaces and puts " : " between a key and its value. An empty
    // array is written as its two brackets on separate lines with a blank line between them.
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(v, JSONWritingPrettyPrinted),
              "{\n"
              "  \"name\" : \"中文\\/x\",\n"
              "  \"list\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"c\" : null\n"
              "    }\n"
              "  ],\n"
              "  \"empty\" : [\n"
              "\n"
              "  ],\n"
              "  \"ok\" : true\n"
              "}");
}

TEST(JSONSerialization, SortsKeysWhenAsked) {
    Value v = Value::dictionary({{"b", 1}, {"a", Value::dictionary({{"y", 1}, {"x", 2}})}, {"c", 3}});
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(v, JSONWritingSortedKeys),
              R"({"a":{"x":2,"y":1},"b":1,"c":3})");
    // Without the option, keys are written in insertion order, in nested dictionaries too.
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(v), R"({"b":1,"a":{"y":1,"x":2},"c":3})");
}

TEST(JSONSerialization, WritesNumbersAsThePlatformDoes) {
    Value v = Value::array({1, 1.0, 0.1, -2.5, 1e20, true, 12345678901LL});
    // 1.0 is written as "1" and 1e20 in exponent form, while the 64-bit integer keeps all its
    // digits.
    EXPECT_EQ(JSONSerialization::stringWithJSONObject(v), "[1,1,0.1,-2.5,1e+20,true,12345678901]");
}

TEST(JSONSerialization, WritingRefusesWhatJSONCannotHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<Value, const char*> cases[] = {
        {Value::array({nan}), "NaN"},
        {Value::dictionary({{"a", inf}}), "infinity"},
        {Value::array({Value(Data{1, 2})}), "data"},
        {Value::array({Value(Date{0})}), "date"},
        {Value::array({Value(std::make_shared<Object>())}), "object"},
        {Value::array({Value()}), "nil element"},
        {Value::array({"\xC3"}), "invalid UTF-8"},
        {Value::dictionary({{"\xFF", 1}}), "invalid UTF-8 key"},
        {Value("top-level string"), "fragment without the option"},
        {Value(), "nil"},
    };
    for (const auto& [value, why] : cases) {
        Error error;
        // Every case fails with the write-invalid code, and isValidJSONObject agrees with
        // dataWithJSONObject.
        EXPECT_FALSE(JSONSerialization::dataWithJSONObject(value, 0, &error)) << why;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << why;
        EXPECT_EQ(error.code, PropertyListWriteInvalidError) << why;
        EXPECT_FALSE(error.userInfo[DebugDescriptionErrorKey].string().empty()) << why;
        EXPECT_FALSE(JSONSerialization::isValidJSONObject(value)) << why;
    }
}

TEST(JSONSerialization, ValidObjectCheck) {
    // Only an array or a dictionary is valid at the top; a lone scalar or null is not, and one bad
    // element anywhere spoils the whole value.
    const std::pair<Value, bool> cases[] = {
        {Value(Array{}), true},
        {Value(Dictionary{}), true},
        {Value::dictionary({{"a", Value::array({1, 2.5, "x", Value::null(), true})}}), true},
        {Value("text"), false},
        {Value(1), false},
        {Value::null(), false},
        {Value::array({std::nan("")}), false},
        {Value::dictionary({{"d", Value(Data{})}}), false},
    };
    for (const auto& [value, valid] : cases)
        EXPECT_EQ(JSONSerialization::isValidJSONObject(value), valid) << value.description();
}

TEST(JSONSerialization, NestingOf512IsReadAndOf513Refused) {
    // Builds depth levels of empty arrays; for example, 2 gives "[[]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(JSONSerialization::JSONObjectWithString(nested(512)).isArray());
    Error error;
    EXPECT_TRUE(JSONSerialization::JSONObjectWithString(nested(513), 0, &error).isNil());
    EXPECT_EQ(error.code, PropertyListReadCorruptError);
}

}  // namespace
}  // namespace ns
