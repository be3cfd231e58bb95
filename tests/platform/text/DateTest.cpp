/*
 * Checks date formatting and parsing, time-zone lookup and the local-zone rules, and Gregorian
 * calendar fields, mostly against one fixed moment. Each test gets its zones through the zone
 * helper, which records a failure for an unknown name but falls back to UTC so the later checks
 * still run. Several tests write the process's TZ variable or the default zone, and later
 * expectations in a test depend on the order of those writes. FollowsTheLocalZone clears the
 * default at its end, so the local zone again follows TZ.
 */
#include "platform/foundation/Environment.h"
#include "platform/text/Calendar.h"
#include "platform/text/DateFormatter.h"
#include "platform/text/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ns {
namespace {

// 2024-03-05 14:07:09.123 in Shanghai (UTC+8), a Tuesday.
const Date Moment{1709618829.123};

// On an unknown name this fails the test through EXPECT_TRUE, with the name in the message, and
// returns UTC instead of aborting.
TimeZone zone(const char* name) {
    auto z = TimeZone::named(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z.value_or(TimeZone::utc());
}

// One formatter is reused, so each setDateFormat must fully replace the previous pattern. A single
// letter prints without padding: with d in yyyyMMdHHmmss, day 5 prints as 5, and the result is one
// digit shorter than with dd.
TEST(DateFormatter, PatternsInAFixedZone) {
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-MM-dd HH:mm:ss:SSS", "2024-03-05 14:07:09:123"},
        {"yyyy-MM-dd HH:mm:ss", "2024-03-05 14:07:09"},
        {"MM-dd", "03-05"},
        {"yyyyMMdd", "20240305"},
        {" HH:mm", " 14:07"},
        {"MM-dd HH:mm", "03-05 14:07"},
        {"yyyy-MM-dd HH:mm", "2024-03-05 14:07"},
        {"yyyyMMdHHmmss", "2024035140709"},
        {"yyyy-MM-dd'T'HH:mm:ssZ", "2024-03-05T14:07:09+0800"},
        {"EEE, d MMM yyyy h:mm a", "Tue, 5 Mar 2024 2:07 PM"},
    };
    DateFormatter f;
    f.setTimeZone(zone("Asia/Shanghai"));
    for (const auto& [pattern, want] : cases) {
        f.setDateFormat(pattern);
        EXPECT_EQ(f.stringFromDate(Moment), want) << pattern;
    }
}

// Strict parsing must consume the whole text and give a real date: a missing time, trailing text,
// month 13, February 30, words and the empty string all give nullopt.
TEST(DateFormatter, ParsingNeedsTheWholeText) {
    DateFormatter f("yyyy-MM-dd HH:mm:ss");
    f.setTimeZone(zone("Asia/Shanghai"));
    auto parsed = f.dateFromString("2024-03-05 14:07:09");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->secondsSince1970, 1709618829.0);
    const char* rejected[] = {"2024-03-05",          "2024-03-05 14:07:09 and more",
                              "2024-13-05 14:07:09", "2024-02-30 10:00:00",
                              "yesterday",           ""};
    for (const char* text : rejected) EXPECT_EQ(f.dateFromString(text), std::nullopt) << text;
    // Lenient mode accepts the day that strict mode refused above.
    f.setLenient(true);
    EXPECT_TRUE(f.dateFromString("2024-02-30 10:00:00"));  // rolls over to March 1st

    // An offset in the text overrides the formatter's zone: 06:07:09 at +0000 is the same instant
    // as 14:07:09 in Shanghai, 1709618829 seconds.
    DateFormatter iso("yyyy-MM-dd'T'HH:mm:ssZ");
    iso.setTimeZone(zone("Asia/Shanghai"));
    auto utc = iso.dateFromString("2024-03-05T06:07:09+0000");
    ASSERT_TRUE(utc);
    EXPECT_DOUBLE_EQ(utc->secondsSince1970, 1709618829.0);
}

// A formatter made without a zone reads the local zone at each call, not at construction. Changing
// TZ afterwards changes the output for the epoch, from 19:00 the day before in New York (UTC-5 in
// January) to midnight in UTC.
TEST(DateFormatter, FollowsTheLocalZone) {
    ns::setEnvironmentValue("TZ", "America/New_York");
    DateFormatter f("yyyy-MM-dd HH:mm");
    EXPECT_EQ(f.stringFromDate(Date{0}), "1969-12-31 19:00");
    ns::setEnvironmentValue("TZ", "UTC");
    EXPECT_EQ(f.stringFromDate(Date{0}), "1970-01-01 00:00");
    // A default set with setDefault takes precedence over TZ and is what timeZone() reports, so
    // the epoch plus nine hours gives 09:00.
    TimeZone::setDefault(zone("Asia/Tokyo"));
    EXPECT_EQ(f.stringFromDate(Date{0}), "1970-01-01 09:00");
    EXPECT_EQ(f.timeZone().name(), "Asia/Tokyo");
    // Clearing the default with nullopt brings back the zone from TZ, which is UTC from the
    // earlier write.
    TimeZone::setDefault(std::nullopt);
    EXPECT_EQ(TimeZone::local().name(), "UTC");
}

TEST(TimeZone, NamesOffsetsAndDescriptions) {
    TimeZone shanghai = zone("Asia/Shanghai");
    // 28800 seconds is eight hours. The abbreviation is written as a GMT offset, and Shanghai has
    // no daylight saving at this moment.
    EXPECT_EQ(shanghai.secondsFromGMT(Moment), 28800);
    EXPECT_EQ(shanghai.abbreviation(Moment), "GMT+8");
    EXPECT_FALSE(shanghai.isDaylightSavingTime(Moment));
    // Unknown and empty names give nullopt instead of falling back to UTC.
    EXPECT_EQ(TimeZone::named("Nowhere/Special"), std::nullopt);
    EXPECT_EQ(TimeZone::named(""), std::nullopt);

    TimeZone newYork = zone("America/New_York");
    // In July New York is on daylight time, so the offset is -14400 seconds and the abbreviation
    // follows the offset.
    Date july{1720000000};  // 2024-07-03
    EXPECT_EQ(newYork.secondsFromGMT(july), -4 * 3600);
    EXPECT_TRUE(newYork.isDaylightSavingTime(july));
    EXPECT_EQ(newYork.abbreviation(july), "GMT-4");

    // 19800 seconds is 5 hours 30 minutes, so a half-hour offset prints its minutes after a colon,
    // and utc() abbreviates as plain GMT with no sign.
    EXPECT_EQ(TimeZone::forSecondsFromGMT(19800).abbreviation(Moment), "GMT+5:30");
    EXPECT_EQ(TimeZone::forSecondsFromGMT(0).secondsFromGMT(Moment), 0);
    EXPECT_EQ(TimeZone::utc().abbreviation(Moment), "GMT");

    // description() joins the zone name, the GMT abbreviation and the offset in seconds.
    ns::setEnvironmentValue("TZ", "Asia/Shanghai");
    EXPECT_EQ(TimeZone::local().description(), "Asia/Shanghai (GMT+8) offset 28800");
}

// TZ is read in several forms: with a leading colon, as a full zoneinfo file path, as a POSIX
// rule, and empty, which gives offset 0. POSIX counts offsets west as positive, so CST-8 means
// eight hours east, 28800.
TEST(TimeZone, LocalZoneFromTheEnvironment) {
    const std::pair<const char*, int> cases[] = {
        {":Asia/Shanghai", 28800},
        {"/usr/share/zoneinfo/Asia/Kolkata", 19800},
        {"CST-8", 28800},  // a POSIX rule that only the C library reads
        {"", 0},
    };
    for (const auto& [tz, offset] : cases) {
        ns::setEnvironmentValue("TZ", tz);
        EXPECT_EQ(TimeZone::system().secondsFromGMT(Moment), offset) << tz;
    }
}

TEST(Calendar, ComponentsBothWays) {
    Calendar calendar = Calendar::gregorian(zone("Asia/Shanghai"));
    DateComponents c = calendar.components(Moment);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 14);
    EXPECT_EQ(c.minute, 7);
    EXPECT_EQ(c.second, 9);
    EXPECT_EQ(c.weekday, 3);  // Tuesday; Sunday is 1
    // 0.123 seconds can't be held exactly in the double, so nanoseconds are compared within 1000.
    EXPECT_NEAR(c.nanosecond, 123000000, 1000);

    DateComponents wanted;
    wanted.year = 2024, wanted.month = 3, wanted.day = 5, wanted.hour = 14, wanted.minute = 7,
    wanted.second = 9;
    // Fields to a date gives whole seconds: the moment without its .123 fraction.
    EXPECT_EQ(calendar.dateFromComponents(wanted), Date{1709618829});
    wanted.month = 13;  // rolls over into the next year
    // The result is dereferenced without a check, so the month-13 case has to produce a date.
    DateComponents rolled = calendar.components(*calendar.dateFromComponents(wanted));
    EXPECT_EQ(rolled.year, 2025);
    EXPECT_EQ(rolled.month, 1);

    EXPECT_EQ(calendar.startOfDay(Moment), Date{1709568000});  // 2024-03-05 00:00 in Shanghai
    // isDate compares calendar days in the calendar's zone. Midnight is the same day as 14:07, and
    // one second before midnight is the day before.
    EXPECT_TRUE(calendar.isDate(Moment, Date{1709568000}));
    EXPECT_FALSE(calendar.isDate(Moment, Date{1709568000 - 1}));
    // The same moment is another day in UTC-5.
    EXPECT_EQ(Calendar::gregorian(zone("America/New_York")).components(Date{1709568000}).day, 4);
}

}  // namespace
}  // namespace ns
