// ns::Date: a point in time, in seconds since 1970 (the platform's date object).
#pragma once

#include <compare>

namespace ns {

struct Date {
    double secondsSince1970 = 0;

    // Now, read from the process clock (the run loop's clock once it is installed).
    static Date now();
    static Date distantFuture();  // year 4001, as the platform's
    static Date distantPast();
    static Date fromMilliseconds(long long ms) { return Date{static_cast<double>(ms) / 1000.0}; }

    long long milliseconds() const { return static_cast<long long>(secondsSince1970 * 1000.0); }
    Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
    double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    auto operator<=>(const Date&) const = default;
};

// Where "now" comes from. The foundation answers the system clock; the run loop installs its own
// clock (real or manual) here so that every reading of now agrees with the timers.
using NowSource = double (*)();
void setNowSource(NowSource source);

}  // namespace ns
