/*
 * Holds an ICU zone ID and answers offsets by creating an ICU zone from that ID, under
 * icutext::buildMutex, on each query. local() answers the process-wide default under its lock,
 * else system(), which tries the TZ variable, then the /etc/localtime link, then /etc/timezone,
 * then UTC. A TZ value that ICU does not know becomes a fixed offset read from the C library.
 */
#include "platform/text/TimeZone.h"

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/text/IcuText.h"
#include "platform/text/Strings.h"

namespace ns {

namespace {

// Its lock is a leaf: nothing else is taken while it is held.
struct DefaultZone {
    ns::Lock mutex;
    std::optional<TimeZone> zone KX_GUARDED_BY(mutex);
};

DefaultZone& defaultZone() {
    static kx::NoDestructor<DefaultZone> d;
    return *d;
}

std::unique_ptr<icu::TimeZone> icuZone(const std::string& id) {
    ns::Locker build(icutext::buildMutex());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icutext::toIcu(id)));
}

// Standard and daylight-saving offsets in milliseconds at a moment.
struct Offsets {
    int32_t raw = 0;
    int32_t daylight = 0;
};

Offsets offsetsAt(const std::string& id, Date at) {
    Offsets o;
    UErrorCode status = U_ZERO_ERROR;
    // The moment is taken as UTC (local is false) in milliseconds; on failure both offsets are 0,
    // so the zone reads as UTC.
    icuZone(id)->getOffset(at.secondsSince1970 * 1000.0, false, o.raw, o.daylight, status);
    return U_SUCCESS(status) ? o : Offsets{};
}

// The zone name inside a path to a compiled zone file (".../zoneinfo/Asia/Shanghai").
std::string zoneFromPath(const std::string& path) {
    auto at = path.find("zoneinfo/");
    // 9 is the length of "zoneinfo/", so ".../zoneinfo/Asia/Shanghai" answers "Asia/Shanghai".
    return at == std::string::npos ? std::string() : path.substr(at + 9);
}

// The offset the C library applies now, for TZ values that only it understands ("CST-8").
int libcOffsetNow() {
    // tzset rereads TZ first; tm_gmtoff is in seconds east of UTC.
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return static_cast<int>(tm.tm_gmtoff);
}

std::optional<std::string> systemZoneName() {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        std::string name = zoneFromPath(target.string());
        if (!name.empty()) return name;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        line = str::trimmingWhitespaceAndNewlines(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

}  // namespace

TimeZone TimeZone::local() {
    {
        DefaultZone& d = defaultZone();
        ns::Locker lock(d.mutex);
        if (d.zone) return *d.zone;
    }
    // The lock is released before system(), which reads the environment and files.
    return system();
}

TimeZone TimeZone::system() {
    if (auto tz = environmentValue("TZ")) {
        std::string value = *tz;
        // A leading ':' is dropped and an absolute path is reduced to its zone name; a name ICU
        // rejects, including an empty one, falls back to the C library's offset.
        if (!value.empty() && value[0] == ':') value.erase(0, 1);
        if (value.empty()) return utc();  // an empty TZ means UTC to the C library too
        std::string name = value[0] == '/' ? zoneFromPath(value) : value;
        if (auto zone = named(name)) return *zone;
        return forSecondsFromGMT(libcOffsetNow());
    }
    if (auto name = systemZoneName()) {
        if (auto zone = named(*name)) return *zone;
    }
    return utc();
}

TimeZone TimeZone::utc() {
    return TimeZone("UTC");
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto zone = icuZone(std::string(name));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    icu::UnicodeString id;
    zone->getID(id);
    return TimeZone(icutext::fromIcu(id));
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
    // Seconds beyond whole minutes are dropped: 19800 gives "GMT+05:30" and -3600 gives
    // "GMT-01:00"; if ICU rejects the ID the answer is UTC.
    if (seconds == 0) return TimeZone("GMT");
    int magnitude = seconds < 0 ? -seconds : seconds;
    char id[32];
    std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 3600 % 100,
                  magnitude / 60 % 60);
    auto zone = named(id);
    return zone ? *zone : utc();
}

void TimeZone::setDefault(std::optional<TimeZone> zone) {
    DefaultZone& d = defaultZone();
    ns::Locker lock(d.mutex);
    d.zone = std::move(zone);
}

int TimeZone::secondsFromGMT(Date at) const {
    Offsets o = offsetsAt(name_, at);
    // Daylight saving adds to the standard offset: 3600000 plus 3600000 ms gives 7200.
    return (o.raw + o.daylight) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date at) const {
    return offsetsAt(name_, at).daylight != 0;
}

std::string TimeZone::abbreviation(Date at) const {
    int seconds = secondsFromGMT(at);
    if (seconds == 0) return "GMT";
    int magnitude = seconds < 0 ? -seconds : seconds;
    // Hours are unpadded and minutes appear only when non-zero: 19800 gives "GMT+5:30" and 28800
    // gives "GMT+8".
    std::string out = std::string("GMT") + (seconds < 0 ? "-" : "+") + std::to_string(magnitude / 3600);
    if (int minutes = magnitude / 60 % 60) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ":%02d", minutes);
        out += buf;
    }
    return out;
}

std::string TimeZone::description() const {
    // A single moment is read so that the name, offset and daylight flag all describe the same
    // instant.
    Date now = Date::now();
    std::string out = name_ + " (" + abbreviation(now) + ") offset " + std::to_string(secondsFromGMT(now));
    if (isDaylightSavingTime(now)) out += " (Daylight)";
    return out;
}

}  // namespace ns
