/*
 * Tests `parseStringsTable`, which turns the bytes of a strings file into a key-to-string table.
 * It is checked against the old-style text form, UTF-16 in both byte orders, UTF-8 with a byte
 * order mark, every escape, XML and binary property-list dictionaries, and a set of malformed
 * inputs that it must refuse. Each test builds its input in memory and reads entries back by key.
 */
#include "platform/storage/StringsTable.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"

namespace ns {
namespace {

// Builds UTF-16 bytes behind a byte order mark, FE FF for big endian and FF FE for little, then
// splits each code unit into high and low bytes; for example u'A' (0x0041) becomes 00 41 big
// endian and 41 00 little endian.
Data utf16(const std::u16string& text, bool bigEndian) {
    Data out = bigEndian ? Data{0xFE, 0xFF} : Data{0xFF, 0xFE};
    for (char16_t unit : text) {
        std::uint8_t hi = static_cast<std::uint8_t>(unit >> 8), lo = static_cast<std::uint8_t>(unit & 0xff);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    }
    return out;
}

// The table holds seven entries, because comments produce none.
TEST(StringsTable, ReadsTheOldStyleTextForm) {
    const std::string text = R"(/* Header comment */
"SDPNetworking.failed" = "Request failed: %@";
// line comment
"quote" = "say \"hi\"\n\ttabbed \\ done";
"escaped" = "\U4E2D\u6587 \UD83D\UDE20";
bare_key = bare.value;
"same";
"中文" = "汉字";
"empty" = "";
)";
    auto table = parseStringsTable(dataFromString(text));
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)["SDPNetworking.failed"].string(), "Request failed: %@");
    EXPECT_EQ((*table)["quote"].string(), "say \"hi\"\n\ttabbed \\ done");
    EXPECT_EQ((*table)["escaped"].string(), "中文 😠");
    EXPECT_EQ((*table)["bare_key"].string(), "bare.value");
    // A key written alone before its semicolon maps to itself.
    EXPECT_EQ((*table)["same"].string(), "same");
    EXPECT_EQ((*table)["中文"].string(), "汉字");
    EXPECT_EQ((*table)["empty"].string(), "");
    EXPECT_EQ(table->size(), 7u);

    // A table may also be wrapped in one pair of braces.
    auto braced = parseStringsTable(dataFromString("{ \"a\" = \"b\"; }"));
    ASSERT_TRUE(braced);
    EXPECT_EQ((*braced)["a"].string(), "b");
}

// The byte order is taken from the byte order mark, so one text must parse the same both ways.
TEST(StringsTable, ReadsUtf16WithEitherByteOrderAndUtf8WithABom) {
    const std::u16string text = u"\"下拉可以刷新\" = \"Pull down to refresh\";\n\"key\" = \"值\";";
    for (bool bigEndian : {false, true}) {
        auto table = parseStringsTable(utf16(text, bigEndian));
        ASSERT_TRUE(table) << bigEndian;
        EXPECT_EQ((*table)["下拉可以刷新"].string(), "Pull down to refresh");
        EXPECT_EQ((*table)["key"].string(), "值");
    }
    // The UTF-8 byte order mark is skipped rather than becoming part of the first key.
    auto bom = parseStringsTable(dataFromString("\xEF\xBB\xBF\"k\" = \"v\";"));
    ASSERT_TRUE(bom);
    EXPECT_EQ((*bom)["k"].string(), "v");
}

TEST(StringsTable, ReadsEveryEscapeOfQuotedText) {
    struct Case {
        const char* quoted;
        std::string expected;
    };
    // Unicode escapes take at most four hex digits and octal escapes at most three, so trailing
    // digits stay literal text; unknown escapes such as \q and \8 yield the character itself.
    const Case cases[] = {
        {R"(\n\t\r)", "\n\t\r"},
        {R"(\a\b\f\v)", "\a\b\f\v"},
        {R"(\q\'\\)", "q'\\"},
        {R"(\u0041)", "A"},             // zeros are digits
        {R"(\u00411)", "A1"},           // four digits at most
        {R"(\u4E2Dx\u6587)", "中x文"},  // escapes stay where they are written
        {R"(\u4E2D\n)", "中\n"},
        {R"(\101)", "A"},    // octal
        {R"(\1011)", "A1"},  // three octal digits at most
        {R"(\17)", "\x0f"},  // 7 is an octal digit
        {R"(\10)", "\b"},    // so is 0
        {R"(\18)",
         "\x01"
         "8"},  // 8 is not
        {R"(\7)", "\a"},
        {R"(\0)", std::string(1, '\0')},
        {R"(\8)", "8"},
        {R"(\777)", "\xC3\xBF"},  // one byte's character
    };
    // Each escape is wrapped as the value of key k, so only the escape decides the result.
    for (const auto& c : cases) {
        auto table = parseStringsTable(dataFromString(std::string("\"k\" = \"") + c.quoted + "\";"));
        ASSERT_TRUE(table) << c.quoted;
        EXPECT_EQ((*table)["k"].string(), c.expected) << c.quoted;
    }
}

TEST(StringsTable, BareWordsSpacesAndComments) {
    const std::string text =
        "azAZ09_$+/:.- = value;\r\n\"a\"\f=\v\"b\"\t;/*/ still a comment */\"c\" = \"d\";";
    auto table = parseStringsTable(dataFromString(text));
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)["azAZ09_$+/:.-"].string(), "value");
    EXPECT_EQ((*table)["a"].string(), "b");
    EXPECT_EQ((*table)["c"].string(), "d");
    EXPECT_EQ(table->size(), 3u);
}

// Both property-list formats are accepted, but only when the root is a dictionary.
TEST(StringsTable, ReadsPropertyListDictionaries) {
    for (auto format : {PropertyListXMLFormat_v1_0, PropertyListBinaryFormat_v1_0}) {
        auto data = PropertyListSerialization::dataWithPropertyList(Value::dictionary({{"k", "v"}}), format);
        ASSERT_TRUE(data);
        auto table = parseStringsTable(*data);
        ASSERT_TRUE(table) << format;
        EXPECT_EQ((*table)["k"].string(), "v");

        auto list = PropertyListSerialization::dataWithPropertyList(Value::array({"k", "v"}), format);
        ASSERT_TRUE(list);
        EXPECT_FALSE(parseStringsTable(*list)) << format;  // a table is a dictionary
    }
}

TEST(StringsTable, RefusesMalformedTables) {
    const char* bad[] = {
        "\"a\" = \"b\"",            // no semicolon
        "\"a\" = \"unterminated;",  // open quote
        "\"a\" \"b\";",             // no equals sign
        "/* open comment",
        "{ \"a\" = \"b\";",           // no closing brace
        "{ \"a\" = \"b\"; } \"c\";",  // text after the closing brace
        "= \"b\";",
        "\"a\" = \"\\u\";",   // escape without digits
        "\xff\xfe\xfd",       // not UTF-8
        "\"a\" = \"\xc3\";",  // a cut UTF-8 sequence
        "\"a\" = \"b\"; }",   // a closing brace without an opening one
        "\"a\" = \"\\",       // a backslash at the end
        "\"a\" = \"\\u",      // a \u at the end
        "a = b",              // a bare word at the end
        "a = `b;",
        "a = {b;",
        "a = @b;",
        "a = [b;",
        "\"a\" = ;",  // an equals sign without a value
        "a =;",
    };
    for (const char* text : bad) EXPECT_FALSE(parseStringsTable(dataFromString(text))) << text;
    // Empty input is a valid, empty table and not a failure.
    auto empty = parseStringsTable({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace ns
