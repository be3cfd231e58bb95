// ns::DateFormatter: dates to text and back with Unicode date patterns ("yyyy-MM-dd HH:mm:ss:SSS",
// "MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm:ssZ" ...) through ICU, in the Gregorian calendar, the
// "en_US_POSIX" locale and the local time zone unless told otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Mutex.h"
#include "platform/foundation/Date.h"
#include "platform/text/TimeZone.h"

namespace ns {

class DateFormatter {
public:
    DateFormatter();
    explicit DateFormatter(std::string_view pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateFormat(std::string_view pattern);
    std::string dateFormat() const;
    // nullopt follows the local zone at each use (the default).
    void setTimeZone(std::optional<TimeZone> zone);
    TimeZone timeZone() const;
    void setLocale(std::string_view identifier);
    // Lenient parsing accepts out-of-range fields ("02-30") by rolling them over; off by default.
    void setLenient(bool lenient);

    std::string stringFromDate(Date date) const;
    // Absent unless the whole text matches the pattern.
    std::optional<Date> dateFromString(std::string_view text) const;

    struct Impl;

private:
    mutable ns::Lock mutex_;
    std::unique_ptr<Impl> impl_ KX_PT_GUARDED_BY(mutex_);
};

}  // namespace ns
