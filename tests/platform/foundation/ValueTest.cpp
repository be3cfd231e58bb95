/*
 * Checks Value, Dictionary, Date, Data and Error against literal expected text: string-to-number
 * conversions, how description() prints scalars and nested collections, copy-on-write dictionaries
 * kept in insertion order, and one-line error descriptions. The expected strings serve as the
 * specification of each printed form.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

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
    // Conversions read the leading numeric prefix after whitespace: "  -7abc" gives -7, "3.75"
    // truncates to int 3, "1e3" is int 1 but double 1000, and ".5" is false and int 0 yet double
    // 0.5. Out-of-range integers clamp to INT_MAX or INT_MIN while the double keeps the full
    // value.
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
    // Doubles with no fraction print as integers, so 1.0 gives "1", and true prints as the number
    // 1.
    const std::pair<Value, const char*> cases[] = {
        {Value(1), "1"},    {Value(0.9), "0.9"},   {Value(1.0), "1"},
        {Value(true), "1"}, {Value(-2.5), "-2.5"}, {Value(12345678901LL), "12345678901"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.description(), text);
}

TEST(Value, CollectionsDescribeInTheMultiLineForm) {
    Value v = Value::dictionary({{"a", 1}, {"list", Value::array({"x y", 2})}});
    // Entries print as "key = value;" indented four spaces; a nested array starts right after the
    // "=" with its own indent, giving "list =     (", and the text containing a space is quoted.
    EXPECT_EQ(v.description(), "{\n    a = 1;\n    list =     (\n        \"x y\",\n        2\n    );\n}");
}

TEST(Value, DictionaryKeepsInsertionOrderAndCopiesOnWrite) {
    Value a = Value::dictionary({{"z", 1}, {"a", 2}});
    // b shares a's storage until mutableDictionary() is called, so the writes below must leave a
    // with its two entries.
    Value b = a;
    b.mutableDictionary().set("m", 3);
    b.mutableDictionary().set("z", 9);
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(b.dictionary().keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(b["z"].intValue(), 9);
    // Setting a nil Value removes the key instead of storing nil.
    b.mutableDictionary().set("a", Value());
    EXPECT_FALSE(b.dictionary().contains("a"));
    EXPECT_TRUE(a["missing"].isNil());
}

// Lookups, replacement in place and removal behave the same at every size: small dictionaries are
// searched in order, larger ones through an index, and a dictionary crosses between the two as it
// grows and shrinks.
TEST(Value, DictionaryFindsEveryKeyAtEverySize) {
    // Each size builds a fresh dictionary of keys k0 to k(size-1) whose values equal their index;
    // size 1 is left empty by the removal below.
    for (std::size_t size : {1u, 15u, 16u, 17u, 18u, 40u}) {
        Dictionary d;
        for (std::size_t i = 0; i < size; ++i) d.set("k" + std::to_string(i), static_cast<long long>(i));
        d.set("k0", "first");  // replaced where it stands
        ASSERT_EQ(d.size(), size) << size;
        EXPECT_EQ(d.keys().front(), "k0") << size;
        EXPECT_EQ(d["k0"].string(), "first") << size;
        for (std::size_t i = 1; i < size; ++i)
            EXPECT_EQ(d["k" + std::to_string(i)].intValue(), static_cast<int>(i)) << size << " k" << i;
        EXPECT_FALSE(d.contains("k" + std::to_string(size))) << size;

        // Removing the first key shifts the rest; each is still found, in order.
        EXPECT_TRUE(d.remove("k0")) << size;
        EXPECT_FALSE(d.remove("k0")) << size;
        ASSERT_EQ(d.size(), size - 1) << size;
        for (std::size_t i = 1; i < size; ++i) {
            EXPECT_EQ(d.keys()[i - 1], "k" + std::to_string(i)) << size;
            EXPECT_EQ(d["k" + std::to_string(i)].intValue(), static_cast<int>(i)) << size << " k" << i;
        }
        d.set("again", true);
        EXPECT_TRUE(d["again"].boolValue()) << size;
        EXPECT_EQ(d.keys().back(), "again") << size;
    }
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
    // Numbers compare by numeric value across int, double and bool, but a numeric string never
    // equals a number.
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value("1"));
}

TEST(Value, DatesAndDataDescribeAsThePlatformPrintsThem) {
    // Dates are seconds since 1970 printed in UTC, with fractions dropped toward the earlier
    // second: 978307200.999 still prints midnight and -0.5 prints the last second of 1969. Data
    // prints lower-case hex in groups of four bytes.
    const std::pair<Value, const char*> cases[] = {
        {Value(Date{978307200}), "2001-01-01 00:00:00 +0000"},
        {Value(Date{978307200.999}), "2001-01-01 00:00:00 +0000"},
        {Value(Date{-0.5}), "1969-12-31 23:59:59 +0000"},
        {Value(Date::distantPast()), "0001-01-01 00:00:00 +0000"},
        {Value(Date::distantFuture()), "4001-01-01 00:00:00 +0000"},
        {Value(Data{1, 2, 3, 4, 5, 6}), "<01020304 0506>"},
        {Value(Data{0xAB}), "<ab>"},
        {Value(Data{}), "<>"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.description(), text);
}

TEST(Value, CollectionsQuoteTextsThatAreNotPlainWords) {
    Value v = Value::dictionary({
        {"word", "plain_Word1"},
        {"space", "two words"},
        {"version", "1.0"},
        {"empty", ""},
        {"chinese", "中文"},
        {"emoji", "😀"},
        {"escapes", "a\"b\\c\nd"},
        {"negative", -1},
        {"fraction", 0.5},
        {"count", 12},
        {"null", Value::null()},
        {"date", Value(Date{978307200})},
        {"Content-Type", Value(Data{1})},
    });
    // In a collection only texts made of letters, digits and underscores stay bare; the empty
    // text, "1.0", negative and fractional numbers, null and dates are quoted, and keys follow the
    // same rule. Non-ASCII characters become \U escapes of their UTF-16 units, two for the emoji.
    EXPECT_EQ(v.description(),
              "{\n"
              "    word = plain_Word1;\n"
              "    space = \"two words\";\n"
              "    version = \"1.0\";\n"
              "    empty = \"\";\n"
              "    chinese = \"\\U4e2d\\U6587\";\n"
              "    emoji = \"\\Ud83d\\Ude00\";\n"
              "    escapes = \"a\\\"b\\\\c\\nd\";\n"
              "    negative = \"-1\";\n"
              "    fraction = \"0.5\";\n"
              "    count = 12;\n"
              "    null = \"<null>\";\n"
              "    date = \"2001-01-01 00:00:00 +0000\";\n"
              "    \"Content-Type\" = <01>;\n"
              "}");
    // Outside a collection a text prints as it stands.
    EXPECT_EQ(Value("中文 x").description(), "中文 x");
}

TEST(Value, CollectionsInsideArraysStartOneIndentFurther) {
    Value v = Value::array({Value::dictionary({{"a", 1}}), Value::array({2}), Value(Array{})});
    // Each array element is indented four spaces; a nested collection adds its own four before its
    // opening bracket, giving eight, prints its entries at eight and closes at four.
    EXPECT_EQ(v.description(),
              "(\n"
              "        {\n"
              "        a = 1;\n"
              "    },\n"
              "        (\n"
              "        2\n"
              "    ),\n"
              "        (\n"
              "    )\n"
              ")");
    EXPECT_EQ(Value(Dictionary{}).description(), "{\n}");
}

TEST(Value, NullCharPointerIsNilAndOverflowingTextReadsAsInfinity) {
    const char* none = nullptr;
    EXPECT_TRUE(Value(none).isNil());
    EXPECT_TRUE(std::isinf(Value("1e400").doubleValue()));
    // Underflow reads as zero, and doubleValue accepts a leading plus sign and an exponent,
    // stopping at the first character that cannot continue the number.
    EXPECT_EQ(Value("-1e-400").doubleValue(), 0.0);
    EXPECT_EQ(Value("  +2.5e1x").doubleValue(), 25.0);
}

TEST(Error, DescribesItselfOnOneLineAsThePlatformDoes) {
    // The description puts domain, code and quoted localized description on one line, then the
    // user info entries separated by commas; CocoaErrorDomain prints as "NSCocoaErrorDomain".
    Error e(CocoaErrorDomain, 3840, Dictionary{{LocalizedDescriptionKey, "Bad data."}, {"line", 3}});
    EXPECT_EQ(e.description(),
              "Error Domain=NSCocoaErrorDomain Code=3840 \"Bad data.\" UserInfo={NSLocalizedDescription=Bad "
              "data., line=3}");
    EXPECT_EQ(Error("Custom", -1).description(),
              "Error Domain=Custom Code=-1 \"The operation couldn’t be completed. (Custom error -1.)\"");
    // cocoaError stores the path under FilePathErrorKey, and its message names only the last path
    // component.
    Error file = cocoaError(FileReadNoSuchFileError, "", "/a/b/c.plist");
    EXPECT_EQ(file.localizedDescription(),
              "The file “c.plist” couldn’t be opened because there is no such file.");
    EXPECT_EQ(file.userInfo[FilePathErrorKey].string(), "/a/b/c.plist");
}

}  // namespace
}  // namespace ns
