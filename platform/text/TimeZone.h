// ns::TimeZone: a named zone of the tz database (through ICU), the local zone (TZ, else the system's
// /etc/localtime, else UTC, unless a default was set), UTC and fixed offsets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace ns {

class TimeZone {
public:
    // The default zone when set, else the process's local zone, read afresh on each call.
    static TimeZone local();
    // The process's own zone, ignoring any default.
    static TimeZone system();
    static TimeZone utc();
    // A tz database name ("Asia/Shanghai"), "UTC"/"GMT", or an offset form ("GMT+8", "GMT+08:00");
    // absent for names that are not zones.
    static std::optional<TimeZone> named(std::string_view name);
    static TimeZone forSecondsFromGMT(int seconds);

    // Replaces the local zone for the whole process (a device profile's zone); nullopt restores it.
    static void setDefault(std::optional<TimeZone> zone);

    const std::string& name() const { return name_; }
    int secondsFromGMT(Date at) const;
    int secondsFromGMT() const { return secondsFromGMT(Date::now()); }
    bool isDaylightSavingTime(Date at) const;
    // "GMT+8", "GMT+5:30", "GMT" for UTC.
    std::string abbreviation(Date at) const;
    // "Asia/Shanghai (GMT+8) offset 28800", with " (Daylight)" while daylight saving is on.
    std::string description() const;

    bool operator==(const TimeZone& other) const { return name_ == other.name_; }

private:
    explicit TimeZone(std::string name) : name_(std::move(name)) {}
    std::string name_;  // an ICU zone ID
};

}  // namespace ns
