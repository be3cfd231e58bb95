// Attributed strings, line breaking, colours and label sizes at the edges of their inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace ui {
namespace {

// These colours are made once and shared by all tests in this file.
const Color kRed = Color::redColor();
const Color kBlue = Color::blueColor();

TEST(UiAttributedString, RefusesRangesAndIndexesOutsideItsText) {
    AttributedString s("abcd", {{ForegroundColorAttributeName, kRed}});
    const std::string key = BackgroundColorAttributeName;
    // The text "abcd" has length 4. {5,0} starts past the end, while {0,5}, {4,1} and {2,3} each
    // end at 5.
    for (ns::Range bad : {ns::Range{5, 0}, ns::Range{0, 5}, ns::Range{4, 1}, ns::Range{2, 3}})
        EXPECT_THROW(s.addAttribute(key, kBlue, bad), ns::Exception) << bad.location << "," << bad.length;
    EXPECT_THROW(s.attributesAtIndex(4), ns::Exception);
    EXPECT_THROW(s.attributeAtIndex(key, 4), ns::Exception);
    // A zero-length range at the very end and the whole length are both accepted.
    EXPECT_NO_THROW(s.addAttribute(key, kBlue, {4, 0}));
    EXPECT_NO_THROW(s.addAttribute(key, kBlue, {0, 4}));
    // Text inserted at the end takes the attributes of the last character, so it is red.
    s.replaceCharacters({4, 0}, "e");
    EXPECT_EQ(s.string(), "abcde");
    EXPECT_EQ(s.colorAtIndex(ForegroundColorAttributeName, 4), kRed)
        << "an append takes the last character's";

    // An empty string has no index that can be read, yet inserting at 0 works.
    AttributedString empty;
    EXPECT_THROW(empty.attributesAtIndex(0), ns::Exception);
    empty.replaceCharacters({0, 0}, "x");
    EXPECT_EQ(empty.string(), "x");
}

TEST(UiAttributedString, NewTextTakesTheAttributesWhereItGoes) {
    // After these steps character 0 is red and character 1 is blue, so each replacement below can
    // show whose attributes it takes.
    AttributedString two("ab", {{ForegroundColorAttributeName, kRed}});
    two.addAttribute(ForegroundColorAttributeName, kBlue, {1, 1});
    two.replaceCharacters({1, 1}, "x");
    EXPECT_EQ(two.colorAtIndex(ForegroundColorAttributeName, 1), kBlue) << "the first replaced character's";
    two.replaceCharacters({0, 0}, "y");
    // Inserting "y" before "a" gives "yax".
    EXPECT_EQ(two.string(), "yax");
    EXPECT_EQ(two.colorAtIndex(ForegroundColorAttributeName, 0), kRed)
        << "at the start, the first character's";
}

TEST(UiAttributedString, AnEffectiveRangeSpansNeighboursWithTheSameValueAndEnumerationStops) {
    const Font font = Font::systemFontOfSize(12);
    AttributedString runs("abc", {{FontAttributeName, font}});
    runs.addAttribute(ForegroundColorAttributeName, kRed, {1, 1});
    ns::Range effective;
    // The font is the same on all three characters, so its effective range is {0,3}. The red
    // colour is on character 1 only, so its range is {1,1}.
    runs.attributeAtIndex(FontAttributeName, 1, &effective);
    EXPECT_EQ(effective, (ns::Range{0, 3}));
    runs.attributeAtIndex(ForegroundColorAttributeName, 1, &effective);
    EXPECT_EQ(effective, (ns::Range{1, 1}));
    int calls = 0;
    // Over {0,3} the colour falls into three runs: none, red, none. Setting stop on the first call
    // ends the walk after one call.
    runs.enumerateAttribute(ForegroundColorAttributeName, {0, 3},
                            [&](const AttributeValue*, ns::Range, bool& stop) {
                                ++calls;
                                stop = true;
                            });
    EXPECT_EQ(calls, 1);
}

TEST(UiTextLayout, KeepsSurrogatePairsWholeAndFitsAnExactWidthOnOneLine) {
    const Font f = Font::systemFontOfSize(10);
    const Attributes a{{FontAttributeName, f}};
    // Each half of a pair is half the size wide: a whole emoji is 10, and 16 holds one.
    TextLayout emoji = TextLayout::make(AttributedString("😀😀😀", a), 16, LineBreakMode::ByCharWrapping);
    ASSERT_EQ(emoji.lines.size(), 3u);
    for (const TextLine& line : emoji.lines) EXPECT_EQ(line.range.length, 2u);

    // The width is exactly the text's advance, and that still fits on one line without truncation.
    const Float exact = f.advance(u'a') + f.advance(u'b');
    TextLayout fit = TextLayout::make(AttributedString("ab", a), exact, LineBreakMode::ByWordWrapping);
    ASSERT_EQ(fit.lines.size(), 1u);
    EXPECT_FALSE(fit.lines[0].truncated);

    // At most 2 lines: the newline at index 1 ends line one, and line two starts at 2.
    TextLayout two = TextLayout::make(AttributedString("a\nb", a), 1000, LineBreakMode::ByWordWrapping, 2);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_FALSE(two.lines[1].truncated) << "as many lines as allowed: nothing is cut";
    EXPECT_EQ(two.lines[1].range, (ns::Range{2, 1}));
}

TEST(UiTextLayout, ATextEndingInALineBreakHasAnEmptyLastLineOfItsFont) {
    const Font f = Font::systemFontOfSize(30);
    TextLayout layout = TextLayout::make(AttributedString("ab\n", {{FontAttributeName, f}}), 1000,
                                         LineBreakMode::ByWordWrapping);
    // The trailing newline opens a second line, at {3,0}, whose height is the font's line height.
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[1].range, (ns::Range{3, 0}));
    EXPECT_EQ(layout.lines[1].height, f.lineHeight());
}

// Closing punctuation never starts a line and opening punctuation never ends one: the break moves to
// the character before, which goes down with it. Ideographs and these marks are one em wide.
TEST(UiTextLayout, PunctuationKeepsToItsSideOfALineBreak) {
    // At size 10 a width of 40 holds four one-em characters. In the second case "，" may not start
    // a line, so "四" moves down with it. "（" may not end one, so "（四）" moves down whole. With
    // nothing but commas no break is allowed, and the cut falls at four.
    const Attributes a{{FontAttributeName, Font::systemFontOfSize(10)}};
    struct Case {
        const char* text;
        std::vector<std::u16string> lines;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"一二三四五六", {u"一二三四", u"五六"}},
             {"一二三四，五六", {u"一二三", u"四，五六"}},
             {"一二三四。」五", {u"一二三", u"四。」五"}},
             {"一二三（四）", {u"一二三", u"（四）"}},
             {"一二三四,五", {u"一二三", u"四,五"}},
             {"，，，，，，", {u"，，，，", u"，，"}},  // no break allowed: cut where the line is full
         }) {
        const AttributedString text(c.text, a);
        TextLayout layout = TextLayout::make(text, 40, LineBreakMode::ByWordWrapping);
        std::vector<std::u16string> lines;
        for (const TextLine& line : layout.lines)
            lines.push_back(text.utf16().substr(line.range.location, line.range.length));
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(UiColor, AlphaStaysWithinZeroAndOneAndOnlyGreysAnswerAWhite) {
    // Alpha is clamped into the range 0 to 1 for both ways of making a colour.
    EXPECT_EQ(Color::colorWithRed(1, 0, 0, 2).alpha(), 1);
    EXPECT_EQ(Color::colorWithRed(1, 0, 0, -1).alpha(), 0);
    EXPECT_EQ(Color::colorWithWhite(0.5, 3).alpha(), 1);
    double white = -1, alpha = -1;
    // getWhite answers false for a colour that is not grey, and for a grey it fills in the white
    // and alpha it was made with.
    EXPECT_FALSE(Color::colorWithRed(1, 0, 0, 1).getWhite(&white, &alpha));
    EXPECT_TRUE(Color::colorWithWhite(0.5, 0.25).getWhite(&white, &alpha));
    EXPECT_EQ(white, 0.5);
    EXPECT_EQ(alpha, 0.25);
}

TEST(UiLabel, ANegativeLineCountIsNoLimitAndOneLineIgnoresThePreferredWidth) {
    Label label;
    // A negative count is stored as 0, meaning no limit.
    label.setNumberOfLines(-2);
    EXPECT_EQ(label.numberOfLines(), 0);
    label.setFont(Font::systemFontOfSize(10));
    label.setText("abcdefghij klmnop");
    label.setNumberOfLines(1);
    label.preferredMaxLayoutWidth = 20;
    // With one line the preferred width of 20 is ignored: the width runs as long as the text, and
    // the height is the ceiling of one line's height.
    const Size size = label.intrinsicContentSize();
    EXPECT_EQ(size.height, std::ceil(Font::systemFontOfSize(10).lineHeight()));
    EXPECT_GT(size.width, 20) << "one line, as long as its text";
}

}  // namespace
}  // namespace ui
