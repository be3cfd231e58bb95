// ns::NumberFormatter: numbers to text through ICU decimal patterns ("0.00", "#,##0.00") with the
// platform's fraction-digit and rounding settings, and text to numbers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"
#include "platform/text/Decimal.h"

namespace ns {

class NumberFormatter {
public:
    // The platform's values.
    enum class Style { None = 0, Decimal = 1 };
    enum class RoundingMode { Ceiling = 0, Floor, Down, Up, HalfEven, HalfDown, HalfUp };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // Style None (the default) prints integers without grouping ("12" for 12.4, half-even);
    // Decimal prints up to three fraction digits with grouping.
    void setNumberStyle(Style style);
    // A positive pattern such as "0.00" or "#,##0.00"; it sets the digit counts it implies.
    void setPositiveFormat(std::string_view pattern);
    std::string positiveFormat() const;
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    void setMinimumIntegerDigits(int digits);
    void setUsesGroupingSeparator(bool uses);
    void setRoundingMode(RoundingMode mode);  // default HalfEven
    // Locale of the separators and digits; default "en_US_POSIX".
    void setLocale(std::string_view identifier);

    // Absent for nil and for values that are not numbers.
    std::optional<std::string> stringFromNumber(const Value& number) const;
    std::string stringFromDouble(double value) const;
    std::string stringFromDecimal(const DecimalNumber& value) const;

    // Style None reads plain decimal integers and fractions only ("12", "-3", "12.5", ".5") and
    // answers an integer or a double; other styles read what their pattern prints. Anything else,
    // including surrounding text, answers nil.
    Value numberFromString(std::string_view text) const;

    struct Impl;

private:
    mutable ns::Lock mutex_;
    std::unique_ptr<Impl> impl_ KX_PT_GUARDED_BY(mutex_);
};

}  // namespace ns
