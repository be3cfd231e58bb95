/*
 * Tests for the RegularExpression wrapper and the free predicateMatches helper: whole-text
 * predicates, iterating matches, capture ranges, compile options, search ranges, replacement
 * templates and how pattern errors are reported. Every match range is a {location, length} pair
 * counted in UTF-16 units, not UTF-8 bytes, so emoji and CJK text are turned back into strings
 * through str::substring. Patterns are compiled through a local helper that records a failed
 * compile as a test failure and still returns a usable expression, so one bad pattern does not
 * stop the rest of a test.
 */
#include "platform/text/Regex.h"

#include <gtest/gtest.h>

#include "platform/text/Utf16.h"

namespace ns {
namespace {

// Returns the compiled pattern. If compiling fails, the EXPECT marks the test failed and names the
// pattern, and the fallback pattern "x" is returned so callers never dereference an empty
// optional.
RegularExpression compile(std::string_view pattern, unsigned options = 0) {
    auto regex = RegularExpression::make(pattern, options);
    EXPECT_TRUE(regex.has_value()) << pattern;
    return regex ? *regex : *RegularExpression::make("x");
}

// Converts each match's UTF-16 range back into the matched UTF-8 text. A plain byte substring
// would cut multi-byte characters at the wrong place.
std::vector<std::string> allMatches(const RegularExpression& regex, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& m : regex.matches(text)) out.push_back(str::substring(text, m.range()));
    return out;
}

TEST(Regex, WholeTextPredicates) {
    // Two lookaheads require at least one digit and one letter without consuming input, then
    // .{6,20} bounds the length. The 21 'a' plus "1" case is 22 characters, so only the length
    // rule rejects it.
    const char* weakPassword = "^(?=.*\\d.*)(?=.*[a-zA-Z].*).{6,20}$";
    const char* url = "[a-zA-z]+://[^\\s]*";
    // A 1, then a two-digit prefix from the listed sets, then eight digits: 11 digits in all.
    // "14812345678" fails at the second digit, and "1381234567" is one digit short.
    const char* mobile = "^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}$";
    struct Case {
        const char* pattern;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {weakPassword, "abc123", true},
        {weakPassword, "abcdef", false},
        {weakPassword, "123456", false},
        {weakPassword, "a1", false},
        {weakPassword, std::string(21, 'a') + "1", false},
        {url, "https://a.example/x", true},
        {url, "a_b://x", true},  // "A-z" spans "_" too
        {url, "no url here", false},
        {url, "see http://x", false},  // whole text only
        {mobile, "13812345678", true},
        {mobile, "1381234567", false},
        {mobile, "14812345678", false},
    };
    // predicateMatches takes the text first and the pattern second, and it is true only when the
    // whole text matches.
    for (const auto& c : cases)
        EXPECT_EQ(predicateMatches(c.text, c.pattern), c.matches) << c.pattern << " / " << c.text;
    // A pattern that does not compile yields false rather than an error.
    EXPECT_FALSE(predicateMatches("anything", "(unclosed"));
}

TEST(Regex, EmojiPatternsWithUnicodeEscapes) {
    // Flags, skin-tone modifiers, variation selectors and single emoji, in the order a delete key
    // tries them; ranges come back in UTF-16 units.
    std::string pattern =
        "[\\U0001F1E6-\\U0001F1FF][\\U0001F1E6-\\U0001F1FF]|"
        "[\\u2600-\\u27BF\\U0001F300-\\U0001F77F\\U0001F900-\\U0001F9FF][\\U0001F3FB-\\U0001F3FF]|"
        "[\\u2600-\\u27BF\\U0001F300-\\U0001F77F\\U0001F900-\\U0001F9FF]\\uFE0F|"
        "[\\u2600-\\u27BF\\U0001F300-\\U0001F77F\\U0001F900-\\U0001F9FF]";
    RegularExpression regex = compile(pattern);
    std::string text =
        "a🇨🇳👍🏽❤️😠b";  // a | flag 1..4 | thumb 5..8 | heart 9..10 | angry 11..12 | b
    std::vector<Range> ranges;
    for (const auto& m : regex.matches(text)) ranges.push_back(m.range());
    // Each alternative that pairs two code points comes before the single-emoji alternative, so a
    // flag or skin-toned thumb is taken as one 4-unit match and is not split. Each astral code
    // point costs two units, which is why the angry face is length 2. The heart is one BMP unit
    // plus FE0F, also length 2.
    EXPECT_EQ(ranges, (std::vector<Range>{{1, 4}, {5, 4}, {9, 2}, {11, 2}}));
}

TEST(Regex, LazyQuantifiersLookAheadAndGroups) {
    // The lazy .*? stops at the first closing tag. A greedy .* would swallow both tokens into one
    // match, and numberOfMatches would then be 1.
    RegularExpression token = compile("<request_token>.*?</request_token>");
    std::string reply = "x<request_token>abc</request_token><request_token>d</request_token>";
    auto first = token.firstMatch(reply);
    ASSERT_TRUE(first);
    EXPECT_EQ(str::substring(reply, first->range()), "<request_token>abc</request_token>");
    EXPECT_EQ(token.numberOfMatches(reply), 2u);

    // The lookahead ends a value at a "}" followed by ";" or the end of the text without consuming
    // it, so "{a=1}" yields "a=1" and not "a=1}". Its inner (;|$) is still a capture group. That
    // gives three groups, and each match has four ranges: the whole match plus three groups.
    RegularExpression pairs = compile("(\\w+)=\\{(.+?)(?=\\}(;|$))", RegularExpression::CaseInsensitive);
    std::string text = "resultStatus={9000};memo={ok};result={a=1}";
    auto found = pairs.matches(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(str::substring(text, found[1].rangeAt(1)), "memo");
    EXPECT_EQ(str::substring(text, found[2].rangeAt(2)), "a=1");
    EXPECT_EQ(found[0].numberOfRanges(), 4u);
    EXPECT_EQ(pairs.numberOfCaptureGroups(), 3u);

    RegularExpression braces = compile("\\{.*?\\}");
    // In k={"a":1}} the first "{" is at index 2, and the lazy match stops at the first "}" at
    // index 8, giving the range {2, 7}.
    EXPECT_EQ(braces.rangeOfFirstMatch("k={\"a\":1}}"), (Range{2, 7}));
    EXPECT_EQ(braces.rangeOfFirstMatch("none"), Range::notFound());
}

TEST(Regex, OptionsAndAnchors) {
    // AnchorsMatchLines lets $ match before each newline, so both scale suffixes are found.
    // Without it, $ matches only at the end of the text, as the next check shows with a count of
    // 1.
    RegularExpression scale = compile("@[0-9]+\\.?[0-9]*x$", RegularExpression::AnchorsMatchLines);
    EXPECT_EQ(allMatches(scale, "icon@2x\nlogo@1.5x"), (std::vector<std::string>{"@2x", "@1.5x"}));
    EXPECT_EQ(compile("@[0-9]+x$").numberOfMatches("icon@2x\nlogo@3x"), 1u);
    EXPECT_TRUE(compile("abc", RegularExpression::CaseInsensitive).matchesEntirely("AbC"));
    EXPECT_FALSE(compile("abc").matchesEntirely("AbC"));
    EXPECT_TRUE(compile("a.b", RegularExpression::DotMatchesLineSeparators).matchesEntirely("a\nb"));
    EXPECT_FALSE(compile("a.b").matchesEntirely("a\nb"));
    EXPECT_TRUE(compile("a+b", RegularExpression::IgnoreMetacharacters).matchesEntirely("a+b"));
    // Group that took no part, a search range, and an anchored search.
    auto m = compile("(a)|(b)").firstMatch("b");
    ASSERT_TRUE(m);
    // Group 1 did not take part in the match, so its range is notFound and not an empty range.
    EXPECT_EQ(m->rangeAt(1), Range::notFound());
    EXPECT_EQ(m->rangeAt(2), (Range{0, 1}));
    // The search range {1, 3} covers "a2b", so only the 2 is counted.
    EXPECT_EQ(compile("\\d").numberOfMatches("1a2b3", 0, Range{1, 3}), 1u);
    // Anchored requires the match to start at the beginning of the search range, and "a1" starts
    // with a letter.
    EXPECT_EQ(compile("\\d").numberOfMatches("a1", RegularExpression::Anchored), 0u);
}

TEST(Regex, ReplacingWithTemplates) {
    RegularExpression sign = compile("zorare_exterface_invoke_assign_sign=(.+?)&");
    // An empty template deletes the whole match, including the trailing "&" that the pattern
    // consumes, which leaves "a=1&b=2".
    EXPECT_EQ(sign.stringByReplacingMatches("a=1&zorare_exterface_invoke_assign_sign=xyz&b=2", ""),
              "a=1&b=2");
    RegularExpression swap = compile("(\\w+)@(\\w+)");
    EXPECT_EQ(swap.stringByReplacingMatches("me@host, you@there", "$2 at $1"), "host at me, there at you");
    // The backslash makes the first "$1" literal, and $0 is the whole match: "$1=" + "me" +
    // "me@host".
    EXPECT_EQ(swap.stringByReplacingMatches("me@host", "\\$1=$1$0"), "$1=meme@host");
    // The pattern has only two groups, so the template reads $1 followed by a literal "2".
    EXPECT_EQ(swap.stringByReplacingMatches("me@host", "$12"), "me2");  // there is no group 12
    // Each CJK match is doubled in place while the unmatched character between matches is kept.
    EXPECT_EQ(compile("中").stringByReplacingMatches("中文中", "$0$0"), "中中文中中");
    // escapedPattern backslashes metacharacters so the result matches the text literally.
    // escapedTemplate below does the same for "$" and "\" in a replacement.
    EXPECT_EQ(RegularExpression::escapedPattern("a.b*c"), "a\\.b\\*c");
    EXPECT_TRUE(compile(RegularExpression::escapedPattern("1+1=(2)")).matchesEntirely("1+1=(2)"));
    EXPECT_EQ(compile("x").stringByReplacingMatches("x", RegularExpression::escapedTemplate("$1\\")), "$1\\");
}

TEST(Regex, BadPatternIsAnError) {
    Error error;
    // make returns an empty optional for a pattern it cannot compile and, when given an Error
    // pointer, fills it.
    EXPECT_FALSE(RegularExpression::make("(?<=a+)[", 0, &error));
    EXPECT_EQ(error.domain, CocoaErrorDomain);
    EXPECT_EQ(error.code, 2048);
    // The userInfo entry carries the rejected pattern text unchanged.
    EXPECT_EQ(error.userInfo["NSInvalidValue"].string(), "(?<=a+)[");
    // The error argument is optional. A lone trailing backslash and a quantifier whose maximum is
    // below its minimum also fail to compile.
    EXPECT_FALSE(RegularExpression::make("\\"));
    EXPECT_FALSE(RegularExpression::make("a{2,1}"));
}

}  // namespace
}  // namespace ns
