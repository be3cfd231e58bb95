/*
 * Formats and parses dates through an ICU SimpleDateFormat that the Impl builds on first use and
 * keeps until the pattern, locale or leniency changes. Each public method holds the formatter's
 * own mutex, and `ready` also takes the shared ICU build mutex while it builds the format. The
 * time zone is checked on every use, so a formatter without a zone of its own follows changes to
 * the local zone.
 */
#include "platform/text/DateFormatter.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/text/IcuText.h"

namespace ns {

struct DateFormatter::Impl {
    std::string pattern;
    std::optional<TimeZone> zone;
    std::string locale = "en_US_POSIX";
    bool lenient = false;
    // Built on first use after a change of pattern, locale or leniency.
    std::unique_ptr<icu::SimpleDateFormat> format;
    // The name of the zone last given to `format`; empty after a rebuild, so a new format always
    // gets a zone.
    std::string appliedZone;

    // Returns null when ICU rejects the pattern or locale; callers then give an empty string or no
    // date.
    icu::SimpleDateFormat* ready() {
        ns::Locker build(icutext::buildMutex());
        if (!format) {
            UErrorCode status = U_ZERO_ERROR;
            auto made = std::make_unique<icu::SimpleDateFormat>(icutext::toIcu(pattern),
                                                                icu::Locale(locale.c_str()), status);
            if (U_FAILURE(status)) return nullptr;
            made->setLenient(lenient);
            format = std::move(made);
            appliedZone.clear();
        }
        // The zone is compared by name on each call rather than reset by `setTimeZone`, so a
        // switch of the local zone also takes effect.
        TimeZone current = zone ? *zone : TimeZone::local();
        if (current.name() != appliedZone) {
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icutext::toIcu(current.name())));
            appliedZone = current.name();
        }
        return format.get();
    }
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}

DateFormatter::DateFormatter(std::string_view pattern) : DateFormatter() {
    impl_->pattern = std::string(pattern);
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string_view pattern) {
    ns::Locker lock(mutex_);
    impl_->pattern = std::string(pattern);
    impl_->format.reset();
}

std::string DateFormatter::dateFormat() const {
    ns::Locker lock(mutex_);
    return impl_->pattern;
}

void DateFormatter::setTimeZone(std::optional<TimeZone> zone) {
    ns::Locker lock(mutex_);
    impl_->zone = std::move(zone);
}

TimeZone DateFormatter::timeZone() const {
    ns::Locker lock(mutex_);
    return impl_->zone ? *impl_->zone : TimeZone::local();
}

void DateFormatter::setLocale(std::string_view identifier) {
    ns::Locker lock(mutex_);
    impl_->locale = std::string(identifier);
    impl_->format.reset();
}

void DateFormatter::setLenient(bool lenient) {
    ns::Locker lock(mutex_);
    impl_->lenient = lenient;
    impl_->format.reset();
}

std::string DateFormatter::stringFromDate(Date date) const {
    ns::Locker lock(mutex_);
    icu::SimpleDateFormat* format = impl_->ready();
    if (!format) return {};
    icu::UnicodeString out;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    // `secondsSince1970` is turned into ICU's milliseconds since 1970.
    format->format(date.secondsSince1970 * 1000.0, out, position, status);
    return U_SUCCESS(status) ? icutext::fromIcu(out) : std::string();
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    ns::Locker lock(mutex_);
    icu::SimpleDateFormat* format = impl_->ready();
    if (!format || text.empty()) return std::nullopt;
    icu::UnicodeString input = icutext::toIcu(text);
    icu::ParsePosition position(0);
    UDate ms = format->parse(input, position);
    // An error index, or any text left unparsed (as with "2024-01-05x"), rejects the whole string.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date{ms / 1000.0};
}

}  // namespace ns
