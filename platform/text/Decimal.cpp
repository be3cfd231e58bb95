/*
 * Implements DecimalNumber as a digit string with a power of ten and a sign. Magnitudes are held
 * as strings of '0'..'9' with no leading zeros. The arithmetic helpers work on these strings digit
 * by digit, as done by hand. Every operation aligns or combines its operands' digits, then passes
 * the raw result to `normalized`. `normalized` rounds to 38 digits, clamps the exponent, strips
 * trailing zeros and detects overflow, so each stored value keeps the invariants of `digits_`.
 * Rounding decisions for every mode go through `cut` and `roundsUp`.
 */
#include "platform/text/Decimal.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/foundation/Error.h"

namespace ns {

namespace {

// Digit strings: '0'..'9', most significant first.

std::string stripLeadingZeros(std::string s) {
    // All zeros, or an empty string, give the empty string, which is how zero is represented.
    std::size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? std::string() : s.substr(first);
}

int compareMagnitude(const std::string& a, const std::string& b) {  // both without leading zeros
    // Without leading zeros a longer string is the larger number; equal lengths compare in
    // dictionary order, digit by digit.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string addMagnitude(const std::string& a, const std::string& b) {
    std::string out;
    int carry = 0;
    // Adds from the least significant digit, continuing while a carry remains; 95 + 7 gives "201"
    // reversed, then "102".
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        out += static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    std::reverse(out.begin(), out.end());
    return stripLeadingZeros(out);
}

std::string subtractMagnitude(const std::string& a, const std::string& b) {  // a >= b
    std::string out;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Requires `a >= b`; a negative column borrows 1 from the next one, for example 600 - 1 =
        // 599.
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        out += static_cast<char>('0' + (d + 10) % 10);
    }
    std::reverse(out.begin(), out.end());
    return stripLeadingZeros(out);
}

std::string multiplyMagnitude(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return {};
    // `acc[i + j + 1]` is the column of the digit product a[i]·b[j]. Carries move into `acc[i +
    // j]`, which a later step of the loop brings back under 10.
    std::vector<int> acc(a.size() + b.size(), 0);
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            int sum = acc[i + j + 1] + (a[i] - '0') * (b[j] - '0');
            acc[i + j + 1] = sum % 10;
            acc[i + j] += sum / 10;
        }
    }
    std::string out;
    for (int d : acc) out += static_cast<char>('0' + d);
    return stripLeadingZeros(out);
}

// Long division; the divisor is non-zero.
std::string divideMagnitude(const std::string& a, const std::string& b) {
    std::string quotient, remainder;
    for (char digit : a) {
        // Brings down the next digit. The quotient digit is the number of times `b` can be
        // subtracted, at most 9.
        remainder = stripLeadingZeros(remainder + digit);
        int q = 0;
        while (compareMagnitude(remainder, b) >= 0) {
            remainder = subtractMagnitude(remainder, b);
            ++q;
        }
        quotient += static_cast<char>('0' + q);
    }
    return stripLeadingZeros(quotient);
}

std::string incremented(std::string s) {
    return addMagnitude(s, "1");
}

// Whether the kept digits go up by one when `dropped` (the digits cut off) is removed.
bool roundsUp(const std::string& dropped, const std::string& kept, bool negative,
              DecimalNumber::RoundingMode mode) {
    // `first` is the first dropped digit. `restNonZero` says whether anything after it is
    // non-zero, which separates an exact half from more than half.
    bool anyNonZero = dropped.find_first_not_of('0') != std::string::npos;
    char first = dropped.empty() ? '0' : dropped[0];
    bool restNonZero = dropped.size() > 1 && dropped.find_first_not_of('0', 1) != std::string::npos;
    switch (mode) {
        case DecimalNumber::RoundingMode::Plain:
            // Half away from zero on the magnitude: dropping "5" from 12 gives 13, and the same
            // holds for -12.5.
            return first >= '5';
        case DecimalNumber::RoundingMode::Down:
            // Floor: for a negative number, any non-zero remainder makes the magnitude larger;
            // -1.2 becomes -2.
            return negative && anyNonZero;
        case DecimalNumber::RoundingMode::Up:
            return !negative && anyNonZero;
        case DecimalNumber::RoundingMode::Bankers: {
            // On an exact half the kept digits round to even: 12|5 stays 12 and 13|5 becomes 14.
            if (first != '5') return first > '5';
            bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
            return restNonZero || lastOdd;
        }
    }
    return false;
}

// Cuts the lowest `drop` digits off, rounding by `mode`.
std::string cut(const std::string& digits, std::size_t drop, bool negative,
                DecimalNumber::RoundingMode mode) {
    // When every digit is dropped, zeros are padded on the left so that `kept` is "0" and
    // `dropped` holds all of `digits`. For "45" with drop 2, kept is "" and dropped is "45".
    std::string padded = digits.size() <= drop ? std::string(drop + 1 - digits.size(), '0') + digits : digits;
    std::string kept = padded.substr(0, padded.size() - drop);
    std::string dropped = padded.substr(padded.size() - drop);
    kept = stripLeadingZeros(kept);
    return roundsUp(dropped, kept, negative, mode) ? incremented(kept) : kept;
}

}  // namespace

DecimalNumber DecimalNumber::normalized(std::string digits, long exponent, bool negative) {
    digits = stripLeadingZeros(std::move(digits));
    // More than 38 digits: the excess is rounded off half away from zero, and the exponent grows
    // by the number of digits dropped.
    if (digits.size() > static_cast<std::size_t>(MaxDigits)) {
        std::size_t drop = digits.size() - MaxDigits;
        digits = cut(digits, drop, negative, RoundingMode::Plain);
        exponent += static_cast<long>(drop);
    }
    if (exponent < MinExponent && !digits.empty()) {
        std::size_t drop = static_cast<std::size_t>(MinExponent - exponent);
        // Dropping more than one digit beyond the mantissa leaves the first dropped digit zero, so
        // the value underflows to zero without calling `cut`.
        digits = drop > digits.size() + 1 ? std::string() : cut(digits, drop, negative, RoundingMode::Plain);
        exponent = MinExponent;
    }
    // Trailing zeros move into the exponent, so "600" at exponent -2 is stored as "6" at exponent
    // 0.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    DecimalNumber out;
    if (digits.empty()) return out;  // zero, and underflow
    if (exponent > MaxExponent) {
        // Still representable while the mantissa can absorb the excess as zeros.
        long excess = exponent - MaxExponent;
        // An exponent above 127 is kept only while the digits plus the excess fit in 38 digits;
        // otherwise the result is NaN.
        if (static_cast<long>(digits.size()) + excess > MaxDigits) return notANumber();
    }
    out.digits_ = std::move(digits);
    out.exponent_ = static_cast<int>(exponent);
    out.negative_ = negative;
    return out;
}

// `0ULL - value` gives the magnitude even for LLONG_MIN, whose negation does not fit in a `long
// long`.
DecimalNumber::DecimalNumber(long long value)
    : DecimalNumber(
          value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value),
          0, value < 0) {}

DecimalNumber::DecimalNumber(unsigned long long mantissa, int exponent, bool negative) {
    *this = normalized(std::to_string(mantissa), exponent, negative);
}

DecimalNumber DecimalNumber::notANumber() {
    DecimalNumber n;
    n.nan_ = true;
    return n;
}

DecimalNumber DecimalNumber::fromString(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Leading white space is skipped and one sign is accepted; text after the number is ignored.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    long exponent = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i], any = true;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits += text[i];
            // Each fraction digit lowers the exponent by one: "12.5" is "125" at exponent -1.
            --exponent;
            any = true;
        }
    }
    if (!any) return notANumber();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        // An 'e' without digits after it is ignored. The exponent's value is clamped at 100000, so
        // huge exponents cannot overflow `e`.
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            long e = 0;
            for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
                e = std::min(e * 10 + (text[j] - '0'), 100000L);
            exponent += negativeExponent ? -e : e;
        }
    }
    // Keep a few digits beyond the precision so that the final rounding sees them.
    std::string significant = stripLeadingZeros(digits);
    // Digits beyond 40 are cut off here and counted into the exponent. The two extra digits let
    // `normalized` round the 38-digit result from real digits.
    if (significant.size() > MaxDigits + 2) {
        exponent += static_cast<long>(significant.size() - (MaxDigits + 2));
        significant.resize(MaxDigits + 2);
    }
    return normalized(significant, exponent, negative);
}

DecimalNumber DecimalNumber::fromDouble(double value) {
    if (!std::isfinite(value)) return notANumber();
    char buf[64];
    // `to_chars` without a format writes the shortest text that reads back as the same double,
    // which `fromString` then parses.
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return fromString(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

DecimalNumber DecimalNumber::adding(const DecimalNumber& other) const {
    if (nan_ || other.nan_) return notANumber();
    if (isZero()) return other;
    if (other.isZero()) return *this;
    int e = std::min(exponent_, other.exponent_);
    // Both operands are aligned on the smaller exponent by appending zeros. For 6.00 - 0.01, a is
    // "600" and b is "1" at exponent -2, which gives "599", that is 5.99.
    std::string a = digits_ + std::string(static_cast<std::size_t>(exponent_ - e), '0');
    std::string b = other.digits_ + std::string(static_cast<std::size_t>(other.exponent_ - e), '0');
    if (negative_ == other.negative_) return normalized(addMagnitude(a, b), e, negative_);
    int c = compareMagnitude(a, b);
    // Equal magnitudes with opposite signs give a positive zero.
    if (c == 0) return DecimalNumber();
    return c > 0 ? normalized(subtractMagnitude(a, b), e, negative_)
                 : normalized(subtractMagnitude(b, a), e, other.negative_);
}

DecimalNumber DecimalNumber::subtracting(const DecimalNumber& other) const {
    if (other.nan_) return notANumber();
    DecimalNumber negated = other;
    // Zero is never made negative, so subtracting zero leaves the sign as it is.
    if (!negated.isZero()) negated.negative_ = !negated.negative_;
    return adding(negated);
}

DecimalNumber DecimalNumber::multiplying(const DecimalNumber& other) const {
    if (nan_ || other.nan_) return notANumber();
    return normalized(multiplyMagnitude(digits_, other.digits_),
                      static_cast<long>(exponent_) + other.exponent_, negative_ != other.negative_);
}

DecimalNumber DecimalNumber::dividing(const DecimalNumber& other) const {
    if (nan_ || other.nan_) return notANumber();
    if (other.isZero()) {
        throw Exception("NSDecimalNumberDivideByZeroException", "NSDecimalNumber divide by zero exception");
    }
    if (isZero()) return DecimalNumber();
    // Enough digits for the precision plus a rounding digit.
    long shift = std::max<long>(
        0, MaxDigits + 2 + static_cast<long>(other.digits_.size()) - static_cast<long>(digits_.size()));
    std::string quotient =
        divideMagnitude(digits_ + std::string(static_cast<std::size_t>(shift), '0'), other.digits_);
    return normalized(quotient, static_cast<long>(exponent_) - other.exponent_ - shift,
                      negative_ != other.negative_);
}

DecimalNumber DecimalNumber::multiplyingByPowerOf10(int power) const {
    if (nan_ || isZero()) return *this;
    return normalized(digits_, static_cast<long>(exponent_) + power, negative_);
}

DecimalNumber DecimalNumber::rounding(int scale, RoundingMode mode) const {
    if (nan_ || isZero()) return *this;
    long target = -static_cast<long>(scale);
    // An exponent at or above `-scale` means the value already has no more digits than the scale
    // allows.
    if (exponent_ >= target) return *this;
    auto drop = static_cast<std::size_t>(target - exponent_);
    if (drop > digits_.size() + 1) {
        // Everything is dropped and the first dropped digit is an implied zero.
        bool up = roundsUp("0" + digits_, std::string(), negative_, mode);
        return up ? normalized("1", target, negative_) : DecimalNumber();
    }
    // 12.345 at scale 2 drops one digit: "1234" with "5" dropped rounds in Plain mode to 1235 at
    // exponent -2, that is 12.35.
    return normalized(cut(digits_, drop, negative_, mode), target, negative_);
}

ComparisonResult DecimalNumber::compare(const DecimalNumber& other) const {
    if (nan_ || other.nan_) {
        if (nan_ && other.nan_) return ComparisonResult::Same;
        // Any NaN orders before every number, and two NaNs are the same.
        return nan_ ? ComparisonResult::Ascending : ComparisonResult::Descending;
    }
    DecimalNumber difference = subtracting(other);
    if (difference.isZero()) return ComparisonResult::Same;
    return difference.negative_ ? ComparisonResult::Ascending : ComparisonResult::Descending;
}

std::string DecimalNumber::stringValue() const {
    if (nan_) return "NaN";
    if (digits_.empty()) return "0";
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) return out + digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    auto fraction = static_cast<std::size_t>(-exponent_);
    // A value with no integer part gets "0." and zero padding: "1" at exponent -2 gives "0.01".
    if (fraction >= digits_.size()) return out + "0." + std::string(fraction - digits_.size(), '0') + digits_;
    return out + digits_.substr(0, digits_.size() - fraction) + "." +
           digits_.substr(digits_.size() - fraction);
}

double DecimalNumber::doubleValue() const {
    if (nan_) return std::numeric_limits<double>::quiet_NaN();
    if (digits_.empty()) return 0.0;
    std::string text = (negative_ ? "-" : "") + digits_ + "e" + std::to_string(exponent_);
    double out = 0;
    // Builds scientific text such as "-125e-1" and lets `from_chars` round it to the nearest
    // double.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

long long DecimalNumber::longLongValue() const {
    if (nan_ || digits_.empty()) return 0;
    // Ceiling for negative values and floor for positive ones both truncate toward zero before the
    // integer text is parsed.
    DecimalNumber whole = rounding(0, negative_ ? RoundingMode::Up : RoundingMode::Down);
    std::string integer = whole.stringValue();
    long long out = 0;
    auto [ptr, ec] = std::from_chars(integer.data(), integer.data() + integer.size(), out);
    (void)ptr;
    // An integer part beyond the range of `long long` clamps to the limit of the value's sign.
    if (ec == std::errc::result_out_of_range) return negative_ ? LLONG_MIN : LLONG_MAX;
    return out;
}

}  // namespace ns
