/*
 * Formats and parses numbers through one ICU DecimalFormat held in Impl, built from a style
 * pattern and then adjusted in place by the setters. Each public method takes mutex_, and also
 * takes the shared ICU build lock when it creates ICU objects or applies a pattern. Changing the
 * style rebuilds the format, which drops earlier digit, grouping, rounding and pattern settings
 * but keeps the locale.
 */
#include "platform/text/NumberFormatter.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>

#include <charconv>
#include <cmath>

#include "platform/text/IcuText.h"

namespace ns {

// A null format makes formatting answer empty and parsing answer nil; style and customPattern
// choose how numberFromString parses.
struct NumberFormatter::Impl {
    icu::Locale locale{"en_US_POSIX"};
    Style style = Style::None;
    bool customPattern = false;
    std::unique_ptr<icu::DecimalFormat> format;

    // On failure the previous format stays, or there is none after a failed first build; half-even
    // is set on each build, so a style change also resets the rounding mode.
    void rebuild(const char* pattern) {
        ns::Locker build(icutext::buildMutex());
        UErrorCode status = U_ZERO_ERROR;
        auto symbols = new icu::DecimalFormatSymbols(locale, status);  // adopted by the format
        auto made =
            std::make_unique<icu::DecimalFormat>(icu::UnicodeString(pattern, -1, US_INV), symbols, status);
        if (U_SUCCESS(status)) {
            made->setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
            format = std::move(made);
        }
    }
};

namespace {

const char* stylePattern(NumberFormatter::Style style) {
    // Decimal prints 1234.5678 as "1,234.568"; None prints 12.5 as "12" under half-even.
    return style == NumberFormatter::Style::Decimal ? "#,##0.###" : "0";
}

// Plain decimal integers and fractions: [+-]digits[.digits] or [+-].digits.
Value parsePlain(std::string_view text) {
    // A trailing character or no digits at all answers nil, so ".", "1e3" and " 1" fail.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::size_t intDigits = i - intStart;
    std::size_t fracDigits = 0;
    bool fractionZero = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fracDigits) {
            if (text[i] != '0') fractionZero = false;
        }
    }
    if (i != text.size() || intDigits + fracDigits == 0) return Value();
    // from_chars rejects a leading '+', hence the strip.
    std::string clean(text[0] == '+' ? text.substr(1) : text);
    // An all-zero fraction gives an integer: "+12.00" and "12." answer 12, while an integer part
    // too large for long long falls through to the double path.
    if (fractionZero && intDigits > 0) {
        long long integer = 0;
        std::string whole = clean.substr(0, clean.find('.'));
        auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), integer);
        if (ec == std::errc() && ptr == whole.data() + whole.size()) return Value(integer);
    }
    double d = 0;
    std::from_chars(clean.data(), clean.data() + clean.size(), d);
    return Value(d);
}

}  // namespace

NumberFormatter::NumberFormatter() : impl_(std::make_unique<Impl>()) {
    impl_->rebuild(stylePattern(Style::None));
}

NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style) {
    ns::Locker lock(mutex_);
    impl_->style = style;
    // Dropping customPattern returns parsing to the style's own rule.
    impl_->customPattern = false;
    impl_->rebuild(stylePattern(style));
}

void NumberFormatter::setPositiveFormat(std::string_view pattern) {
    ns::Locker lock(mutex_);
    if (!impl_->format) return;
    ns::Locker build(icutext::buildMutex());
    UErrorCode status = U_ZERO_ERROR;
    impl_->format->applyPattern(icutext::toIcu(pattern), status);
    // A custom pattern switches numberFromString to ICU parsing, even under style None.
    if (U_SUCCESS(status)) impl_->customPattern = true;
}

std::string NumberFormatter::positiveFormat() const {
    ns::Locker lock(mutex_);
    if (!impl_->format) return {};
    icu::UnicodeString pattern;
    impl_->format->toPattern(pattern);
    return icutext::fromIcu(pattern);
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
    ns::Locker lock(mutex_);
    if (impl_->format) impl_->format->setMinimumFractionDigits(digits);
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    ns::Locker lock(mutex_);
    if (impl_->format) impl_->format->setMaximumFractionDigits(digits);
}

void NumberFormatter::setMinimumIntegerDigits(int digits) {
    ns::Locker lock(mutex_);
    if (impl_->format) impl_->format->setMinimumIntegerDigits(digits);
}

void NumberFormatter::setUsesGroupingSeparator(bool uses) {
    ns::Locker lock(mutex_);
    if (impl_->format) impl_->format->setGroupingUsed(uses);
}

void NumberFormatter::setRoundingMode(RoundingMode mode) {
    ns::Locker lock(mutex_);
    // The cast relies on RoundingMode listing ICU's rounding modes in the same order from 0.
    if (impl_->format) impl_->format->setRoundingMode(static_cast<icu::DecimalFormat::ERoundingMode>(mode));
}

void NumberFormatter::setLocale(std::string_view identifier) {
    ns::Locker lock(mutex_);
    // Stored even with no format so that later rebuilds use it; the current format takes the new
    // symbols in place and keeps its pattern and digit settings.
    impl_->locale = icu::Locale(std::string(identifier).c_str());
    if (!impl_->format) return;
    ns::Locker build(icutext::buildMutex());
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(impl_->locale, status);
    if (U_SUCCESS(status)) impl_->format->setDecimalFormatSymbols(symbols);
}

std::optional<std::string> NumberFormatter::stringFromNumber(const Value& number) const {
    switch (number.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Integer: {
            ns::Locker lock(mutex_);
            if (!impl_->format) return std::nullopt;
            icu::UnicodeString out;
            impl_->format->format(static_cast<int64_t>(number.longLongValue()), out);
            return icutext::fromIcu(out);
        }
        case Value::Kind::Double:
            // stringFromDouble takes mutex_ itself, so this case does not lock first.
            return stringFromDouble(number.doubleValue());
        default:
            return std::nullopt;
    }
}

std::string NumberFormatter::stringFromDouble(double value) const {
    ns::Locker lock(mutex_);
    if (!impl_->format) return {};
    icu::UnicodeString out;
    impl_->format->format(value, out);
    return icutext::fromIcu(out);
}

std::string NumberFormatter::stringFromDecimal(const DecimalNumber& value) const {
    // NaN goes through the double path; other values reach ICU as their decimal digit string
    // rather than as a double.
    if (value.isNaN()) return stringFromDouble(std::nan(""));
    std::string digits = value.stringValue();
    ns::Locker lock(mutex_);
    if (!impl_->format) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable number;
    number.setDecimalNumber(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    impl_->format->format(number, out, position, status);
    return U_SUCCESS(status) ? icutext::fromIcu(out) : std::string();
}

Value NumberFormatter::numberFromString(std::string_view text) const {
    ns::Locker lock(mutex_);
    if (!impl_->format || text.empty()) return Value();
    // The strict reader accepts neither grouping separators nor a locale's decimal sign.
    if (impl_->style == Style::None && !impl_->customPattern) return parsePlain(text);
    icu::UnicodeString input = icutext::toIcu(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    impl_->format->parse(input, result, position);
    // Trailing text answers nil rather than a partial number.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return Value();
    UErrorCode status = U_ZERO_ERROR;
    switch (result.getType()) {
        case icu::Formattable::kLong:
        case icu::Formattable::kInt64:
            return Value(static_cast<long long>(result.getInt64(status)));
        case icu::Formattable::kDouble: {
            double d = result.getDouble(status);
            // Integral doubles below 9e15, where every integer is exact, answer integers: a parsed
            // 3.0 becomes 3.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
                return Value(static_cast<long long>(d));
            return Value(d);
        }
        default:
            return Value();
    }
}

}  // namespace ns
