/*
 * Checks the number formatter's patterns, styles, rounding modes and parsing, and the scanner that
 * reads numbers and tokens from text. A formatter keeps its settings between calls, so each test
 * changes the pattern, style, rounding or digit limits step by step, and later results depend on
 * what was set before. The scanner keeps a position counted in UTF-16 units. By default it skips
 * whitespace before each scan and compares strings without regard to case.
 */
#include "platform/text/NumberFormatter.h"
#include "platform/text/Scanner.h"

#include <gtest/gtest.h>

namespace ns {
namespace {

// Pattern 0.00 always prints two fraction digits and by default sends ties to the even digit: the
// exactly stored 0.125 gives 0.12, while 0.135 gives 0.14.
TEST(NumberFormatter, TwoDecimalPattern) {
    NumberFormatter f;
    f.setPositiveFormat("0.00");
    const std::pair<Value, const char*> cases[] = {
        {Value(12.5), "12.50"},
        {Value(3), "3.00"},
        {Value(0.125), "0.12"},  // half-even
        {Value(0.135), "0.14"},
        {Value(1234.5), "1234.50"},
        {Value(0.0), "0.00"},
        {Value(static_cast<double>(1.005f)), "1.00"},  // a float widened keeps its binary value
    };
    for (const auto& [number, want] : cases)
        EXPECT_EQ(f.stringFromNumber(number), want) << number.description();
    // A string Value is not parsed; it gives nullopt, as an empty Value does.
    EXPECT_EQ(f.stringFromNumber(Value()), std::nullopt);
    EXPECT_EQ(f.stringFromNumber(Value("12")), std::nullopt);
    // The decimal 5.999 rounds to 6.00; after the switch to Down, the double 5.999 is cut to 5.99.
    EXPECT_EQ(f.stringFromDecimal(DecimalNumber::fromString("5.999")), "6.00");

    f.setRoundingMode(NumberFormatter::RoundingMode::Down);
    EXPECT_EQ(f.stringFromDouble(5.999), "5.99");
    f.setPositiveFormat("#,##0.00");
    f.setRoundingMode(NumberFormatter::RoundingMode::HalfUp);
    // The exact tie .125 goes up to .13 under HalfUp, where the default half-even would give .12.
    EXPECT_EQ(f.stringFromDouble(1234567.125), "1,234,567.13");
}

TEST(NumberFormatter, StylesAndDigits) {
    NumberFormatter f;
    // With no style the output is a whole number with ties to even: 12.5 gives 12 and 13.5 gives
    // 14.
    EXPECT_EQ(f.stringFromDouble(12.5), "12");  // no style: integers, half-even
    EXPECT_EQ(f.stringFromDouble(13.5), "14");
    f.setNumberStyle(NumberFormatter::Style::Decimal);
    // Decimal style groups by thousands and keeps three fraction digits here; the minimum of one
    // fraction digit pads 7 to 7.0.
    EXPECT_EQ(f.stringFromDouble(1234.5678), "1,234.568");
    f.setMaximumFractionDigits(1);
    EXPECT_EQ(f.stringFromDouble(1234.5678), "1,234.6");
    f.setUsesGroupingSeparator(false);
    f.setMinimumFractionDigits(1);
    EXPECT_EQ(f.stringFromDouble(7), "7.0");
    EXPECT_EQ(f.numberFromString("1234.5"), Value(1234.5));
}

TEST(NumberFormatter, DefaultParsingTakesPlainNumbersOnly) {
    NumberFormatter f;
    // The default takes only a sign, digits and a point. Leading space, commas, exponents and
    // trailing letters give an empty Value. 12.0 comes back with the integer kind, which is why
    // kinds are compared too, and twenty nines overflow into the double 1e20.
    const std::pair<const char*, Value> cases[] = {
        {"12", Value(12)},  {"-3", Value(-3)},   {"12.5", Value(12.5)},
        {".5", Value(0.5)}, {"12.0", Value(12)}, {"+4", Value(4)},
        {"abc", Value()},   {"12a", Value()},    {" 12", Value()},
        {"1,234", Value()}, {"1e3", Value()},    {"", Value()},
        {".", Value()},     {"-", Value()},      {"99999999999999999999", Value(1e20)},
    };
    for (const auto& [text, want] : cases) {
        Value got = f.numberFromString(text);
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(got.kind(), want.kind()) << text;
    }
}

TEST(Scanner, ReadsIntegersAndTokens) {
    Scanner pure("  12");
    EXPECT_EQ(pure.scanInt(), 12);
    EXPECT_TRUE(pure.isAtEnd());
    // A whole-number check needs both a result and isAtEnd; the space after -7 is skipped, so the
    // end counts as reached.
    const std::pair<const char*, bool> pureInts[] = {{"12", true},   {"  12", true}, {"12a", false},
                                                     {"1.5", false}, {"", false},    {"-7 ", true}};
    for (const auto& [text, want] : pureInts) {
        Scanner s(text);
        EXPECT_EQ(s.scanInt().has_value() && s.isAtEnd(), want) << text;
    }
    Scanner big("99999999999 x");
    // The value is clamped to INT_MAX, but all its digits are consumed, leaving " x".
    EXPECT_EQ(big.scanInt(), INT_MAX);  // clamped, still read
    EXPECT_FALSE(big.isAtEnd());

    Scanner s("key = value; Next=2.5e1 tail");
    // scanUpToString returns the text before the match without consuming the match, and returns
    // nullopt once at the end.
    EXPECT_EQ(s.scanUpToString("="), "key ");
    EXPECT_TRUE(s.scanString("="));
    EXPECT_EQ(s.scanUpToString(";"), "value");
    EXPECT_TRUE(s.scanString(";"));
    EXPECT_TRUE(s.scanString("next"));  // case-insensitive by default
    EXPECT_FALSE(s.scanString("x"));
    EXPECT_TRUE(s.scanString("="));
    // 2.5e1 reads as 25, after which scanInt fails on the letters of tail.
    EXPECT_EQ(s.scanDouble(), 25.0);
    EXPECT_EQ(s.scanInt(), std::nullopt);
    EXPECT_EQ(s.scanCharactersFromSet(CharacterSet::letters()), "tail");
    EXPECT_TRUE(s.isAtEnd());
    EXPECT_EQ(s.scanUpToString("x"), std::nullopt);
}

TEST(Scanner, LocationsAreUtf16) {
    Scanner s("中文 42");
    EXPECT_EQ(s.scanUpToCharactersFromSet(CharacterSet::whitespace()), "中文");
    // Locations count UTF-16 units: the two characters take 2, and after the space and 42 the
    // location is 5. Location 1 is the second character.
    EXPECT_EQ(s.scanLocation(), 2u);
    EXPECT_EQ(s.scanLongLong(), 42);
    EXPECT_EQ(s.scanLocation(), 5u);
    s.setScanLocation(1);
    s.setCaseSensitive(true);
    EXPECT_TRUE(s.scanString("文"));
    s.setCharactersToBeSkipped(std::nullopt);
    // With nothing set to be skipped, scanInt stops at the space after 文.
    EXPECT_FALSE(s.scanInt());  // the space is no longer skipped
}

}  // namespace
}  // namespace ns
