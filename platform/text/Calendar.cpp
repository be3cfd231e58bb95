/*
 * Converts between Date (seconds since 1970) and Gregorian calendar fields in the calendar's time
 * zone. Each call builds a fresh ICU GregorianCalendar under icutext's build lock, using the
 * en_US_POSIX locale. startOfDay and isDate are built on components and dateFromComponents.
 */
#include "platform/text/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "platform/text/IcuText.h"

namespace ns {

namespace {

std::unique_ptr<icu::GregorianCalendar> gregorianIn(const TimeZone& zone) {
    ns::Locker build(icutext::buildMutex());
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icutext::toIcu(zone.name())), icu::Locale("en_US_POSIX"), status);
    // A failed construction answers null, and callers then answer empty components or nullopt.
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

}  // namespace

DateComponents Calendar::components(Date date) const {
    DateComponents c;
    auto calendar = gregorianIn(timeZone());
    if (!calendar) return c;
    UErrorCode status = U_ZERO_ERROR;
    // ICU works in whole milliseconds, so the time is floored; the sub-second part is kept
    // separately in nanosecond.
    double ms = std::floor(date.secondsSince1970 * 1000.0);
    calendar->setTime(ms, status);
    auto field = [&](UCalendarDateFields f) { return calendar->get(f, status); };
    int era = field(UCAL_ERA);
    int year = field(UCAL_YEAR);
    // ICU counts years before the era boundary upward from 1 BC; this maps 1 BC to year 0 and 2 BC
    // to -1.
    c.year = era == icu::GregorianCalendar::BC ? 1 - year : year;
    // ICU months start at 0.
    c.month = field(UCAL_MONTH) + 1;
    c.day = field(UCAL_DATE);
    c.hour = field(UCAL_HOUR_OF_DAY);
    c.minute = field(UCAL_MINUTE);
    c.second = field(UCAL_SECOND);
    c.weekday = field(UCAL_DAY_OF_WEEK);
    double fraction = date.secondsSince1970 - std::floor(date.secondsSince1970);
    // Example: 0.25 s past the second gives 250000000.
    c.nanosecond = static_cast<int>(std::lround(fraction * 1e9)) % 1000000000;
    // Any failed field read answers empty components rather than a partial set.
    return U_SUCCESS(status) ? c : DateComponents{};
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
    auto calendar = gregorianIn(timeZone());
    if (!calendar) return std::nullopt;
    // Undefined fields fall back to January 1 of year 1 at midnight.
    auto value = [](int v, int fallback) { return v == DateComponents::Undefined ? fallback : v; };
    calendar->clear();
    // Lenient mode lets out-of-range fields roll over, so month 13 becomes January of the next
    // year.
    calendar->setLenient(true);
    int year = value(c.year, 1);
    // Reverses the era mapping in components: year 0 becomes 1 BC.
    if (year <= 0) {
        calendar->set(UCAL_ERA, icu::GregorianCalendar::BC);
        calendar->set(UCAL_YEAR, 1 - year);
    } else {
        calendar->set(UCAL_YEAR, year);
    }
    calendar->set(UCAL_MONTH, value(c.month, 1) - 1);
    calendar->set(UCAL_DATE, value(c.day, 1));
    calendar->set(UCAL_HOUR_OF_DAY, value(c.hour, 0));
    calendar->set(UCAL_MINUTE, value(c.minute, 0));
    calendar->set(UCAL_SECOND, value(c.second, 0));
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Nanoseconds are added after ICU's millisecond result.
    double seconds = ms / 1000.0 + value(c.nanosecond, 0) / 1e9;
    return Date{seconds};
}

Date Calendar::startOfDay(Date date) const {
    DateComponents c = components(date);
    DateComponents day;
    day.year = c.year;
    day.month = c.month;
    day.day = c.day;
    // Only year, month and day are copied, so the rebuilt date is midnight in the time zone; if it
    // cannot be built, the input date is returned.
    return dateFromComponents(day).value_or(date);
}

bool Calendar::isDate(Date a, Date inSameDayAs) const {
    // Compares calendar days in this calendar's time zone, so two dates a minute apart straddling
    // midnight differ.
    DateComponents x = components(a), y = components(inSameDayAs);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace ns
