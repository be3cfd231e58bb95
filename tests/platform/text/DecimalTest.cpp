/*
 * Checks the decimal number type. It parses text to a value that prints in its shortest plain
 * form, and does exact add, subtract, multiply and divide kept to 38 significant digits. It also
 * rounds to a scale under four modes, compares, and converts to double and long long. The dec
 * helper parses with fromString, so a bad string becomes NaN, and that NaN passes into later
 * arithmetic and comparisons. Division by zero is the one case here that throws; overflow gives
 * NaN and underflow gives zero.
 */
#include "platform/text/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Error.h"

namespace ns {
namespace {

DecimalNumber dec(const char* text) {
    return DecimalNumber::fromString(text);
}

// Parsing takes the longest numeric prefix after spaces and a sign, so 12abc reads as 12, and text
// with no digit, even a lone sign or point, gives NaN. Trailing zeros and negative zero print
// away. The last input has 39 significant digits and keeps 38: the dropped 9 rounds the final 8 up
// to 9.
TEST(Decimal, ParsesAndPrintsPlainly) {
    const std::pair<const char*, const char*> cases[] = {
        {"6.00", "6"},
        {"12.5", "12.5"},
        {"0.900000", "0.9"},
        {"0.01", "0.01"},
        {"-3", "-3"},
        {" +7.250", "7.25"},
        {".5", "0.5"},
        {"1e3", "1000"},
        {"1.5E-3", "0.0015"},
        {"12abc", "12"},
        {"0", "0"},
        {"-0.00", "0"},
        {"abc", "NaN"},
        {"", "NaN"},
        {"-", "NaN"},
        {".", "NaN"},
        {"123456789012345678901234567890.123456789", "123456789012345678901234567890.12345679"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(dec(text).stringValue(), want) << text;
    EXPECT_TRUE(dec("x").isNaN());
    // The value here is 1234 times 10 to the -2, made negative by the flag: -12.34.
    EXPECT_EQ(DecimalNumber(1234, -2, true).stringValue(), "-12.34");
    EXPECT_EQ(DecimalNumber(-42LL).stringValue(), "-42");
    // fromDouble prints 0.1, not the longer binary expansion of the double.
    EXPECT_EQ(DecimalNumber::fromDouble(0.1).stringValue(), "0.1");
    EXPECT_TRUE(DecimalNumber::fromDouble(NAN).isNaN());
}

TEST(Decimal, ExactArithmetic) {
    struct Case {
        const char *a, *op, *b, *want;
    };
    // Results keep 38 significant digits, so 1/3 stops after 38 threes and 2/3 rounds its last
    // digit up to 7. Thirty-eight nines plus 1 still fits, because the trailing zeros of 1
    // followed by 38 zeros need no digits.
    const Case cases[] = {
        {"6.00", "-", "0.01", "5.99"},
        {"0.1", "+", "0.2", "0.3"},
        {"12.5", "*", "3", "37.5"},
        {"19.99", "*", "0.900000", "17.991"},
        {"1", "-", "1.00", "0"},
        {"-2.5", "+", "1", "-1.5"},
        {"1", "/", "4", "0.25"},
        {"10", "/", "-4", "-2.5"},
        {"1", "/", "3", "0.33333333333333333333333333333333333333"},
        {"2", "/", "3", "0.66666666666666666666666666666666666667"},
        {"99999999999999999999999999999999999999", "+", "1", "100000000000000000000000000000000000000"},
        {"1e100", "+", "1e-20",
         "10000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        DecimalNumber a = dec(c.a), b = dec(c.b);
        std::string op = c.op;
        // Any op other than +, - or * falls through to division.
        DecimalNumber r = op == "+"   ? a.adding(b)
                          : op == "-" ? a.subtracting(b)
                          : op == "*" ? a.multiplying(b)
                                      : a.dividing(b);
        EXPECT_EQ(r.stringValue(), c.want) << c.a << c.op << c.b;
    }
    // 1e100 + 1e-20 needs 121 digits: it rounds to 38, which here is exactly 1e100.
    EXPECT_EQ(dec("1e100").adding(dec("1e-20")), dec("1e100"));
    // NaN in either operand makes the result NaN.
    EXPECT_TRUE(dec("x").adding(dec("1")).isNaN());
    EXPECT_TRUE(dec("1e127").multiplying(dec("1e127")).isNaN());             // overflow passes quietly as NaN
    // The tiny product 1e-200 comes back as zero, while the overflowing 1e254 above comes back as
    // NaN.
    EXPECT_EQ(dec("1e-100").multiplying(dec("1e-100")).stringValue(), "0");  // underflow
    // Multiplying by a power of ten moves the exponent: 1.5 times 10 squared is 150.
    EXPECT_EQ(dec("1.5").multiplyingByPowerOf10(2).stringValue(), "150");
    // Reaching the line after the call means no exception was thrown; a thrown one is checked by
    // its name field.
    try {
        dec("1").dividing(dec("0"));
        ADD_FAILURE() << "division by zero must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name, "NSDecimalNumberDivideByZeroException");
    }
}

// Down rounds toward negative infinity, so -1.234 goes to -1.24, and Up rounds toward positive
// infinity, so -1.239 goes to -1.23. Plain rounds halves away from zero. Bankers sends exact
// halves to the even digit (1.225 to 1.22, 1.235 to 1.24), but 1.2251 is past the half. Scale -2
// rounds to hundreds, so 1250 gives 1300, and no padding zeros are added.
TEST(Decimal, RoundingModes) {
    using M = DecimalNumber::RoundingMode;
    struct Case {
        const char* value;
        int scale;
        M mode;
        const char* want;
    };
    const Case cases[] = {
        {"5.999", 2, M::Down, "5.99"},    {"17.991", 2, M::Down, "17.99"},   {"-1.234", 2, M::Down, "-1.24"},
        {"1.235", 2, M::Plain, "1.24"},   {"-1.235", 2, M::Plain, "-1.24"},  {"1.234", 2, M::Plain, "1.23"},
        {"1.231", 2, M::Up, "1.24"},      {"-1.239", 2, M::Up, "-1.23"},     {"1.225", 2, M::Bankers, "1.22"},
        {"1.235", 2, M::Bankers, "1.24"}, {"1.2251", 2, M::Bankers, "1.23"}, {"12.5", 2, M::Down, "12.5"},
        {"0.004", 2, M::Down, "0"},       {"0.004", 2, M::Up, "0.01"},       {"1250", -2, M::Plain, "1300"},
        {"0.00001", 2, M::Up, "0.01"},    {"9.999", 2, M::Plain, "10"},      {"3", 2, M::Down, "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dec(c.value).rounding(c.scale, c.mode).stringValue(), c.want) << c.value << " @" << c.scale;
    }
    // The money rule: subtract or multiply, then round down to two places.
    EXPECT_EQ(dec("6.00").subtracting(dec("0.005")).rounding(2, M::Down).stringValue(), "5.99");
    // 3.33 × 0.9 = 2.997, and Down keeps 2.99 instead of rounding up to 3.00.
    EXPECT_EQ(dec("3.33").multiplying(dec("0.900000")).rounding(2, M::Down).stringValue(), "2.99");
}

// compare works on value, not on the written form, so 1.10 equals 1.1, and NaN orders below 1.
// longLongValue truncates toward zero (-12.9 gives -12) and clamps values out of range to
// LLONG_MAX.
TEST(Decimal, ComparisonAndConversions) {
    EXPECT_EQ(dec("1.10").compare(dec("1.1")), ComparisonResult::Same);
    EXPECT_EQ(dec("1.09").compare(dec("1.1")), ComparisonResult::Ascending);
    EXPECT_EQ(dec("-5").compare(dec("-6")), ComparisonResult::Descending);
    EXPECT_TRUE(dec("0.5") < dec("2"));
    EXPECT_EQ(dec("x").compare(dec("1")), ComparisonResult::Ascending);
    EXPECT_DOUBLE_EQ(dec("12.5").doubleValue(), 12.5);
    EXPECT_DOUBLE_EQ(dec("-0.01").doubleValue(), -0.01);
    EXPECT_TRUE(std::isnan(dec("x").doubleValue()));
    EXPECT_EQ(dec("-12.9").longLongValue(), -12);
    EXPECT_EQ(dec("1e30").longLongValue(), LLONG_MAX);
}

}  // namespace
}  // namespace ns
