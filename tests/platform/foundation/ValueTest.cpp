#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <climits>

namespace ns {
namespace {

TEST(Value, NilIsDistinctFromNull) {
    Value nil;
    EXPECT_TRUE(nil.isNil());
    EXPECT_FALSE(nil.isNull());
    EXPECT_TRUE(Value::null().isNull());
    EXPECT_NE(nil, Value::null());
    EXPECT_EQ(nil.description(), "(null)");
    EXPECT_EQ(Value::null().description(), "<null>");
}

TEST(Value, StringConversionsFollowThePlatform) {
    struct Case {
        const char* text;
        bool boolValue;
        int intValue;
        double doubleValue;
    };
    const Case cases[] = {
        {"true", true, 0, 0.0},
        {"YES", true, 0, 0.0},
        {"false", false, 0, 0.0},
        {"0", false, 0, 0.0},
        {"0012", true, 12, 12.0},
        {"  -7abc", true, -7, -7.0},
        {"3.75", true, 3, 3.75},
        {"", false, 0, 0.0},
        {"abc", false, 0, 0.0},
        {"99999999999", true, INT_MAX, 99999999999.0},
        {"-99999999999", true, INT_MIN, -99999999999.0},
        {"1e3", true, 1, 1000.0},
        {".5", false, 0, 0.5},
    };
    for (const auto& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.boolValue(), c.boolValue) << c.text;
        EXPECT_EQ(v.intValue(), c.intValue) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.doubleValue) << c.text;
    }
}

TEST(Value, NumbersDescribeAsThePlatformPrintsThem) {
    const std::pair<Value, const char*> cases[] = {
        {Value(1), "1"},    {Value(0.9), "0.9"},   {Value(1.0), "1"},
        {Value(true), "1"}, {Value(-2.5), "-2.5"}, {Value(12345678901LL), "12345678901"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.description(), text);
}

TEST(Value, CollectionsDescribeInTheMultiLineForm) {
    Value v = Value::dictionary({{"a", 1}, {"list", Value::array({"x y", 2})}});
    EXPECT_EQ(v.description(), "{\n    a = 1;\n    list =     (\n        \"x y\",\n        2\n    );\n}");
}

TEST(Value, DictionaryKeepsInsertionOrderAndCopiesOnWrite) {
    Value a = Value::dictionary({{"z", 1}, {"a", 2}});
    Value b = a;
    b.mutableDictionary().set("m", 3);
    b.mutableDictionary().set("z", 9);
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(b.dictionary().keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(b["z"].intValue(), 9);
    b.mutableDictionary().set("a", Value());
    EXPECT_FALSE(b.dictionary().contains("a"));
    EXPECT_TRUE(a["missing"].isNil());
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value("1"));
}

}  // namespace
}  // namespace ns
