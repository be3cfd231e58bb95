// ns::DecimalNumber: the platform's decimal number, a sign, up to 38 significant decimal digits and
// a power of ten (-128..127), with exact arithmetic for money ("6.00" - "0.01" = "5.99") and the
// platform's rounding modes.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/Range.h"

namespace ns {

class DecimalNumber {
public:
    enum class RoundingMode { Plain, Down, Up, Bankers };  // half away from zero, floor, ceiling, half even
    static constexpr int MaxDigits = 38;
    static constexpr int MinExponent = -128;
    static constexpr int MaxExponent = 127;

    DecimalNumber() = default;  // zero
    explicit DecimalNumber(long long value);
    // mantissa x 10^exponent, negated when `negative`.
    DecimalNumber(unsigned long long mantissa, int exponent, bool negative);

    // Reads a leading decimal number ("6.00", " -12.5e3", ".5"); text without one gives NaN.
    static DecimalNumber fromString(std::string_view text);
    static DecimalNumber fromDouble(double value);  // the shortest decimal that reads back as `value`
    static DecimalNumber notANumber();

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && digits_.empty(); }
    bool isNegative() const { return negative_; }

    // Results beyond 38 digits round half away from zero; overflow gives NaN; a NaN operand gives NaN.
    DecimalNumber adding(const DecimalNumber& other) const;
    DecimalNumber subtracting(const DecimalNumber& other) const;
    DecimalNumber multiplying(const DecimalNumber& other) const;
    // Division by zero raises "NSDecimalNumberDivideByZeroException" (ns::Exception), as the
    // platform's default behaviour does.
    DecimalNumber dividing(const DecimalNumber& other) const;
    DecimalNumber multiplyingByPowerOf10(int power) const;

    // Rounded to `scale` digits after the point (negative: before it).
    DecimalNumber rounding(int scale, RoundingMode mode) const;

    // NaN orders before every number and equals NaN.
    ComparisonResult compare(const DecimalNumber& other) const;
    bool operator==(const DecimalNumber& other) const { return compare(other) == ComparisonResult::Same; }
    bool operator<(const DecimalNumber& other) const { return compare(other) == ComparisonResult::Ascending; }

    // Plain notation without trailing zeros: "12.5", "6", "0.01", "-3", "NaN".
    std::string stringValue() const;
    double doubleValue() const;
    long long longLongValue() const;  // truncated toward zero, clamped

private:
    static DecimalNumber normalized(std::string digits, long exponent, bool negative);

    std::string digits_;  // significant digits, no leading or trailing zeros; empty for zero
    int exponent_ = 0;
    bool negative_ = false;
    bool nan_ = false;
};

}  // namespace ns
