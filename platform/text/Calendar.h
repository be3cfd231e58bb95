// ns::Calendar: the Gregorian calendar in a time zone: a date's components (year, month, day,
// hour, minute, second, weekday) and the date for given components.
#pragma once

#include <climits>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/text/TimeZone.h"

namespace ns {

struct DateComponents {
    static constexpr int Undefined = INT_MAX;
    int year = Undefined;
    int month = Undefined;  // 1..12
    int day = Undefined;    // 1..31
    int hour = Undefined;
    int minute = Undefined;
    int second = Undefined;
    int nanosecond = Undefined;
    int weekday = Undefined;  // 1 = Sunday .. 7 = Saturday

    bool operator==(const DateComponents&) const = default;
};

class Calendar {
public:
    // Gregorian in the local zone, resolved at each use (the platform's current calendar).
    static Calendar current() { return Calendar(std::nullopt); }
    static Calendar gregorian(std::optional<TimeZone> zone = std::nullopt) {
        return Calendar(std::move(zone));
    }

    TimeZone timeZone() const { return zone_ ? *zone_ : TimeZone::local(); }
    void setTimeZone(std::optional<TimeZone> zone) { zone_ = std::move(zone); }

    // Every field filled.
    DateComponents components(Date date) const;
    // Undefined fields take their smallest value (year 1, month 1, day 1, 00:00:00); fields out of
    // range roll over (month 13 is January of the next year). Absent when no date results.
    std::optional<Date> dateFromComponents(const DateComponents& components) const;
    Date startOfDay(Date date) const;
    bool isDate(Date a, Date inSameDayAs) const;

private:
    explicit Calendar(std::optional<TimeZone> zone) : zone_(std::move(zone)) {}
    std::optional<TimeZone> zone_;
};

}  // namespace ns
