#include "platform/text/Strings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/text/Utf16.h"

namespace ns::str {
namespace {

// "😠" is one code point outside the BMP: two UTF-16 units, four UTF-8 bytes.
const std::string Angry = "😠";
// A flag (two regional indicators) and a thumbs-up with a skin tone: 4 units each, one character.
const std::string Flag = "🇨🇳";
const std::string Thumb = "👍🏽";

TEST(Utf16, LengthsCountCodeUnits) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},   {"abc", 3}, {"中文", 2}, {Angry, 2},       {"a" + Angry + "b", 4},
        {Flag, 4}, {Thumb, 4}, {"é", 1},    {"e\xCC\x81", 2}, {"\xFF", 1},  // an invalid byte counts as one
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(length(text), units) << text;
}

TEST(Utf16, ConversionsRoundTrip) {
    std::string text = "a中" + Angry + Flag;
    std::u16string units = toUtf16(text);
    ASSERT_EQ(units.size(), 8u);
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE20);
    EXPECT_EQ(fromUtf16(units), text);
    EXPECT_EQ(characterAt(text, 1), u'中');
    EXPECT_EQ(characterAt(text, 3), 0xDE20);
    EXPECT_EQ(characterAt(text, 99), 0);
    EXPECT_EQ(fromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate is replaced
}

TEST(Utf16, ValidityOfUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"中文" + Angry, true},
        {"\xEF\xBF\xBD", true},  // U+FFFD itself
        {"\xC3", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},  // overlong, surrogate
        {"\xF4\x90\x80\x80", false},
        {"a\x80", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid);
}

// Both edges of every range the decoder checks: lead bytes, least values, the surrogate gap and the
// last code point.
TEST(Utf16, EdgesOfEachSequenceLength) {
    const std::pair<std::string, bool> cases[] = {
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xC1\xBF", false},
        {"\xE0\xA0\x80", true},
        {"\xE0\x9F\xBF", false},
        {"\xED\x9F\xBF", true},
        {"\xED\xA0\x80", false},
        {"\xED\xBF\xBF", false},
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE4\xB8", false},
        {"\xE4\xB8"
         "a",
         false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(text);
        // A valid sequence is one character (two units above the basic plane); an invalid one is not.
        if (valid) EXPECT_EQ(length(text), text.size() == 4 ? 2u : 1u) << testing::PrintToString(text);
    }
    // A character cut by the end of the text is invalid even where the bytes after it would finish it.
    const std::string whole = "\xC3\xA9\xE4\xB8\xAD";
    EXPECT_FALSE(isValidUtf8(std::string_view(whole.data(), 1)));
    EXPECT_FALSE(isValidUtf8(std::string_view(whole.data(), 4)));
    EXPECT_EQ(length(std::string_view(whole.data(), 4)), 3u);
}

TEST(Utf16, SubstringsByUtf16Range) {
    std::string text = "ab" + Angry + "中c";  // units: a b D83D DE20 中 c
    struct Case {
        Range range;
        std::string want;
    };
    const Case cases[] = {
        {{0, 2}, "ab"},        {{2, 2}, Angry},
        {{4, 2}, "中c"},       {{1, 100}, "b" + Angry + "中c"},  // clamped
        {{100, 3}, ""},        {{3, 2}, "中"},  // starts inside the pair: the half character is dropped
        {{1, 2}, "b"},                          // ends inside the pair
        {{0, NotFound}, text}, {{SIZE_MAX, SIZE_MAX}, ""},  // never wraps around
    };
    for (const auto& c : cases) EXPECT_EQ(substring(text, c.range), c.want) << c.range.location;
    EXPECT_EQ(substringTo(text, 3), "ab");
    EXPECT_EQ(substringFrom(text, 3), "中c");
    EXPECT_EQ(substringFrom(text, 4), "中c");
    EXPECT_EQ(byteOffset(text, 4), 6u);
    EXPECT_EQ(utf16Index(text, 6), 4u);
}

TEST(Utf16, ComposedCharacterSequences) {
    std::string text =
        "a" + Flag + Thumb + "e\xCC\x81" + "中";  // a | flag 1..4 | thumb 5..8 | é 9..10 | 中 11
    struct Case {
        std::size_t index;
        Range want;
    };
    const Case cases[] = {
        {0, {0, 1}}, {1, {1, 4}},  {3, {1, 4}},   {6, {5, 4}},
        {8, {5, 4}}, {10, {9, 2}}, {11, {11, 1}}, {12, {12, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(composedCharacterRange(text, c.index), c.want) << c.index;
    // A run cut in the middle of sequences is widened at both ends.
    EXPECT_EQ(composedCharacterRange(text, Range{2, 5}), (Range{1, 8}));
    EXPECT_EQ(composedCharacterRange(text, Range{0, 1}), (Range{0, 1}));
    EXPECT_EQ(composedCharacterRange(text, Range{10, 50}), (Range{9, 3}));
}

TEST(Strings, RangeOfString) {
    std::string text = "Hello 中文 hello" + Angry + "!";
    struct Case {
        std::string needle;
        unsigned options;
        Range want;
    };
    const Case cases[] = {
        {"hello", 0, {9, 5}},
        {"HELLO", CaseInsensitiveSearch, {0, 5}},
        {"hello", CaseInsensitiveSearch | BackwardsSearch, {9, 5}},
        {"中文", LiteralSearch, {6, 2}},
        {"!", 0, {16, 1}},
        {Angry, 0, {14, 2}},
        {"Hello", AnchoredSearch, {0, 5}},
        {"hello", AnchoredSearch, Range::notFound()},
        {"!", AnchoredSearch | BackwardsSearch, {16, 1}},
        {"absent", 0, Range::notFound()},
        {"", 0, Range::notFound()},
    };
    for (const auto& c : cases) EXPECT_EQ(rangeOf(text, c.needle, c.options), c.want) << c.needle;
    EXPECT_EQ(rangeOf(text, "hello", CaseInsensitiveSearch, Range{1, 100}), (Range{9, 5}));
    EXPECT_EQ(rangeOf(text, "hello", 0, Range{0, 12}), Range::notFound());
    EXPECT_TRUE(contains(text, "文 h"));
    EXPECT_TRUE(hasPrefix(text, "Hell"));
    EXPECT_TRUE(hasSuffix(text, Angry + "!"));
    EXPECT_FALSE(hasPrefix(text, ""));  // as the platform answers for an empty prefix
}

TEST(Strings, Comparisons) {
    struct Case {
        std::string a, b;
        unsigned options;
        ComparisonResult want;
    };
    const Case cases[] = {
        {"abc", "abd", 0, ComparisonResult::Ascending},
        {"abc", "ABC", 0, ComparisonResult::Descending},
        {"abc", "ABC", CaseInsensitiveSearch, ComparisonResult::Same},
        {"Straße", "STRASSE", CaseInsensitiveSearch, ComparisonResult::Descending},  // simple folding only
        {"ab", "abc", 0, ComparisonResult::Ascending},
        {"1.10", "1.9", NumericSearch, ComparisonResult::Descending},
        {"1.10", "1.9", 0, ComparisonResult::Ascending},
        {"8.4.1", "8.4.2", NumericSearch, ComparisonResult::Ascending},
        {"8.4.1", "8.4.1", NumericSearch, ComparisonResult::Same},
        {"10.0", "9.3.1", NumericSearch, ComparisonResult::Descending},
        {"1.01", "1.1", NumericSearch, ComparisonResult::Same},
        {"file2", "file10", NumericSearch, ComparisonResult::Ascending},
    };
    for (const auto& c : cases) EXPECT_EQ(compare(c.a, c.b, c.options), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersions("8.4.1", "8"), ComparisonResult::Descending);
    EXPECT_TRUE(equalsIgnoringCase("GB18030", "gb18030"));
}

TEST(Strings, Trimming) {
    EXPECT_EQ(trimmingWhitespace(" \t a b \t "), "a b");
    EXPECT_EQ(trimmingWhitespace("\n a \n"), "\n a \n");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\r\n\t a b \u3000\n"), "a b");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(trimming("--中-文--", CharacterSet::fromString("-")), "中-文");
    EXPECT_EQ(trimming("xx" + Angry + "xx", CharacterSet::fromString("x" + Angry)), "");
}

TEST(Strings, CaseMapping) {
    EXPECT_EQ(lowercase("ÀBC Déf"), "àbc déf");
    EXPECT_EQ(uppercase("straße abc"), "STRASSE ABC");
    EXPECT_EQ(uppercase("中文a"), "中文A");
    EXPECT_EQ(capitalized("hello wORLD\tfoo-bar"), "Hello World\tFoo-bar");
    EXPECT_EQ(lowercase("I"), "i");  // never the Turkish dotless i
}

TEST(Strings, SplitJoinReplace) {
    using V = std::vector<std::string>;
    EXPECT_EQ(componentsSeparatedBy("a&b&&c", "&"), (V{"a", "b", "", "c"}));
    EXPECT_EQ(componentsSeparatedBy("k=v", "="), (V{"k", "v"}));
    EXPECT_EQ(componentsSeparatedBy("", "&"), (V{""}));
    EXPECT_EQ(componentsSeparatedBy("abc", ""), (V{"abc"}));
    EXPECT_EQ(componentsSeparatedBy("1_2_", "_"), (V{"1", "2", ""}));
    EXPECT_EQ(componentsSeparatedByCharacters("a b\nc", CharacterSet::whitespaceAndNewlines()),
              (V{"a", "b", "c"}));
    EXPECT_EQ(join(V{"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join(V{}, ","), "");
    EXPECT_EQ(replacingOccurrences("a.b.c", ".", "/"), "a/b/c");
    EXPECT_EQ(replacingOccurrences("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replacingOccurrences("abc", "", "x"), "abc");
    EXPECT_EQ(replacingOccurrences("Ab中ab", "AB", "-", CaseInsensitiveSearch), "-中-");
    EXPECT_EQ(replacingOccurrences("abab", "ab", "-", AnchoredSearch | BackwardsSearch), "ab-");
    EXPECT_EQ(replacingCharacters("ab" + Angry + "c", Range{2, 2}, "X"), "abXc");
}

}  // namespace
}  // namespace ns::str
