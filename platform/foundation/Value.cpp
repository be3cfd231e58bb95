/*
 * Implements Value, its string-keyed Dictionary and the number parsers behind the conversions. A
 * Value holds one variant alternative per Kind, in the same order, so kind() reads the variant
 * index. Data and containers sit behind shared pointers that copies share until mutableArray or
 * mutableDictionary clones them. description() builds the platform's text forms: describe and
 * describeElement recurse through containers, quotedIfNeeded formats leaf texts and describeDate
 * formats dates.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <locale.h>
#include <unicode/ucal.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/base/NoDestructor.h"

namespace ns {

Data dataFromString(std::string_view text) {
    return Data(text.begin(), text.end());
}
// Copies the bytes as they are, with no UTF-8 check, so the string may hold NULs or ill-formed
// sequences.
std::string stringFromData(const Data& data) {
    return std::string(data.begin(), data.end());
}

namespace {

// One shared nil, handed out by reference for absent keys, wrong kinds and out-of-range indexes,
// so lookups can return a const Value& without a temporary.
const Value& nilValue() {
    static const kx::NoDestructor<Value> nil;
    return *nil;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips leading white space and an optional sign; answers whether the sign was '-'.
bool skipSpaceAndSign(std::string_view s, std::size_t& i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    // The sign is consumed even when no digit follows, so "-" leaves i at the end and callers find
    // no digits.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    return negative;
}

std::string indent(int level) {
    return std::string(static_cast<std::size_t>(level) * 4, ' ');
}

bool isPlainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$';
}

// Texts inside collection descriptions are quoted unless they are plain words, as the platform's
// old-style property lists write them: "0.5", "-1", "a b" and "<null>" are quoted, 12 and abc are
// not. Inside quotes, characters beyond ASCII are written as \U and four hex digits per UTF-16 unit.
std::string quotedIfNeeded(const std::string& s) {
    // An empty string fails the non-empty test and is written as "".
    if (!s.empty() && std::all_of(s.begin(), s.end(), isPlainCharacter)) return s;
    std::string out = "\"";
    char buf[8];
    // Writes \U and four lower-case hex digits, e.g. U+00E9 gives \U00e9.
    auto escape = [&](unsigned unit) {
        std::snprintf(buf, sizeof buf, "\\U%04x", unit);
        out += buf;
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        std::int32_t start = i;
        // U8_NEXT advances i past one sequence and sets c negative when the bytes are not
        // well-formed UTF-8; the loop depends on it always moving i forward.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {  // not UTF-8: show the byte as it stands
            // Only the first byte of the sequence is written, e.g. a lone 0xFF gives \U00ff.
            escape(bytes[start]);
        } else if (c >= 0x80) {
            if (U_IS_BMP(c)) {
                escape(static_cast<unsigned>(c));
            } else {
                // Code points above U+FFFF become a surrogate pair: U+1F600 gives \Ud83d\Ude00.
                escape(U16_LEAD(c));
                escape(U16_TRAIL(c));
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            // Remaining control characters, e.g. 0x01 gives \U0001; DEL (0x7F) falls through as a
            // plain byte.
            escape(static_cast<unsigned>(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string describe(const Value& v, int level);

// An element of a collection: texts (and the texts of numbers, null and dates) quoted when needed;
// a nested collection starts one indent further in, as the platform prints it.
std::string describeElement(const Value& v, int level) {
    // Leaf kinds go through description and then quoting: -1 and 0.5 come out quoted, booleans
    // print as unquoted 1 or 0, and dates are always quoted because they contain spaces.
    switch (v.kind()) {
        case Value::Kind::String:
            return quotedIfNeeded(v.string());
        case Value::Kind::Null:
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Double:
        case Value::Kind::Date:
            return quotedIfNeeded(v.description());
        case Value::Kind::Array:
        case Value::Kind::Dictionary:
            // The caller has already written indent(level), so a nested collection's opening
            // bracket sits two indents in: inside a top-level array, "(" follows eight spaces, its
            // elements also use eight, and its ")" uses four.
            return indent(level) + describe(v, level);
        default:
            return describe(v, level);
    }
}

std::string describe(const Value& v, int level) {
    switch (v.kind()) {
        case Value::Kind::Array: {
            const Array& a = v.array();
            std::string out = "(\n";
            for (std::size_t i = 0; i < a.size(); ++i) {
                out += indent(level + 1) + describeElement(a[i], level + 1);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            return out + indent(level) + ")";
        }
        case Value::Kind::Dictionary: {
            std::string out = "{\n";
            for (const auto& [key, value] : v.dictionary())
                out += indent(level + 1) + quotedIfNeeded(key) + " = " + describeElement(value, level + 1) +
                       ";\n";
            return out + indent(level) + "}";
        }
        default:
            return v.description();
    }
}

// "2001-01-01 00:00:00 +0000": whole seconds in UTC, the year in at least four digits. Like the
// platform, days before 15 October 1582 are counted in the Julian calendar (ICU's Gregorian calendar
// switches there), so distantPast prints as 0001-01-01.
std::string describeDate(Date date) {
    constexpr double kGregorianStart = -12219292800.0;  // 1582-10-15 00:00:00 UTC
    // floor moves fractions toward the past: -0.5 seconds prints as 1969-12-31 23:59:59.
    double seconds = std::floor(date.secondsSince1970);
    // The negated comparison also sends NaN here, because every comparison with NaN is false.
    if (!(std::fabs(seconds) < 1e15)) return "(invalid date)";
    long long year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // From the switch day on, gmtime_r's Gregorian reckoning agrees with ICU; earlier instants go
    // to ICU's hybrid calendar, which answers Julian dates there.
    if (seconds >= kGregorianStart) {
        std::tm tm{};
        std::time_t t = static_cast<std::time_t>(seconds);
        if (!gmtime_r(&t, &tm)) return "(invalid date)";
        year = tm.tm_year + 1900LL;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec;
    } else {
        UErrorCode status = U_ZERO_ERROR;
        UCalendar* cal = ucal_open(u"UTC", -1, "en_US_POSIX", UCAL_GREGORIAN, &status);
        // ICU calls do nothing once status has failed, so a failure anywhere reaches the single
        // check after ucal_close.
        ucal_setMillis(cal, seconds * 1000.0, &status);
        int era = ucal_get(cal, UCAL_ERA, &status);
        year = ucal_get(cal, UCAL_YEAR, &status);
        // ICU's era 0 years run upward into the past, so 1 BC becomes 0 and 2 BC becomes -1.
        if (era == 0) year = 1 - year;  // BC years count down from 1
        month = ucal_get(cal, UCAL_MONTH, &status) + 1;
        day = ucal_get(cal, UCAL_DATE, &status);
        hour = ucal_get(cal, UCAL_HOUR_OF_DAY, &status);
        minute = ucal_get(cal, UCAL_MINUTE, &status);
        second = ucal_get(cal, UCAL_SECOND, &status);
        ucal_close(cal);
        if (U_FAILURE(status)) return "(invalid date)";
    }
    char buf[64];
    // %04lld pads to four characters including any sign: year 0 prints 0000 and year -1 prints
    // -001.
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d +0000", year, month, day, hour, minute,
                  second);
    return buf;
}

}  // namespace

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    // Goes through set, so a repeated key keeps its first position with the last value, and a nil
    // value leaves no entry.
    for (const auto& [key, value] : entries) set(key, value);
}

const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : nilValue();
}

std::size_t Dictionary::indexOf(std::string_view key) const {
    if (entries_.size() <= kLinearLimit) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return kAbsent;
    }
    auto it = index_.find(key);
    return it == index_.end() ? kAbsent : it->second;
}

const Value* Dictionary::find(std::string_view key) const {
    std::size_t i = indexOf(key);
    return i == kAbsent ? nullptr : &entries_[i].second;
}

Value* Dictionary::find(std::string_view key) {
    std::size_t i = indexOf(key);
    return i == kAbsent ? nullptr : &entries_[i].second;
}

void Dictionary::set(std::string key, Value value) {
    if (value.isNil()) {
        remove(key);
        return;
    }
    // Replacing in place keeps the entry's position, so index_ needs no change.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // The index is built lazily: the 17th entry triggers a full reindex, and each later new key is
    // then added alone at its vector position.
    if (entries_.size() > kLinearLimit + 1) {
        index_.emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() == kLinearLimit + 1) {
        reindex();
    }
}

bool Dictionary::remove(std::string_view key) {
    std::size_t i = indexOf(key);
    if (i == kAbsent) return false;
    // Erasing shifts every later entry down one place, so the whole index is rebuilt; it is
    // dropped again once 16 or fewer entries remain.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    reindex();
    return true;
}

void Dictionary::clear() {
    entries_.clear();
    index_.clear();
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

std::vector<Value> Dictionary::values() const {
    std::vector<Value> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
}

bool Dictionary::operator==(const Dictionary& other) const {
    // Keys are unique within each dictionary, so equal sizes plus every one of ours matching
    // theirs proves equality whatever the order.
    if (size() != other.size()) return false;
    for (const auto& [key, value] : entries_) {
        const Value* theirs = other.find(key);
        if (!theirs || *theirs != value) return false;
    }
    return true;
}

void Dictionary::reindex() {
    index_.clear();
    if (entries_.size() <= kLinearLimit) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

std::string Object::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "<Object: %p>", static_cast<const void*>(this));
    return buf;
}

// ---- Value ----

Value::Value(std::shared_ptr<ns::Object> o) {
    // A null pointer leaves the Value nil, so an Object-kind Value is only made here, always with
    // a non-null pointer, which description relies on.
    if (o) v_ = std::move(o);
}

Value Value::null() {
    Value v;
    // NullTag is its own variant alternative, so null and nil (monostate) stay distinct kinds.
    v.v_ = NullTag{};
    return v;
}

const std::string& Value::emptyString() {
    static const kx::NoDestructor<std::string> empty;
    return *empty;
}

const Array& Value::emptyArray() {
    static const kx::NoDestructor<Array> empty;
    return *empty;
}

const Dictionary& Value::emptyDictionary() {
    static const kx::NoDestructor<Dictionary> empty;
    return *empty;
}

const Data& Value::data() const {
    static const kx::NoDestructor<Data> empty;
    const auto* d = std::get_if<std::shared_ptr<const Data>>(&v_);
    return d ? **d : *empty;
}

Date Value::date() const {
    const auto* d = std::get_if<Date>(&v_);
    return d ? *d : Date{};
}

std::shared_ptr<Object> Value::object() const {
    const auto* o = std::get_if<std::shared_ptr<Object>>(&v_);
    return o ? *o : nullptr;
}

Array& Value::mutableArray() {
    auto* a = std::get_if<std::shared_ptr<Array>>(&v_);
    // The use_count test decides what counts as shared: a reference taken before this Value is
    // copied still points into the buffer the copy shares, so writes through it show in both.
    if (!a) {
        v_ = std::make_shared<Array>();
        a = std::get_if<std::shared_ptr<Array>>(&v_);
    } else if (a->use_count() > 1) {
        *a = std::make_shared<Array>(**a);
    }
    return **a;
}

Dictionary& Value::mutableDictionary() {
    auto* d = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    if (!d) {
        v_ = std::make_shared<Dictionary>();
        d = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    } else if (d->use_count() > 1) {
        *d = std::make_shared<Dictionary>(**d);
    }
    return **d;
}

const Value& Value::operator[](std::string_view key) const {
    return isDictionary() ? dictionary()[key] : nilValue();
}

const Value& Value::operator[](std::size_t index) const {
    // A negative int index converts to a huge size_t through the int overload and fails the bound
    // check, so v[-1] answers nil.
    if (!isArray() || index >= array().size()) return nilValue();
    return array()[index];
}

std::size_t Value::count() const {
    if (isArray()) return array().size();
    if (isDictionary()) return dictionary().size();
    return 0;
}

bool Value::boolValue() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_);
        case Kind::Integer:
            return std::get<std::int64_t>(v_) != 0;
        case Kind::Double:
            return std::get<double>(v_) != 0.0;
        case Kind::String:
            return number::boolFromString(string());
        default:
            return false;
    }
}

long long Value::longLongValue() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Kind::Integer:
            return std::get<std::int64_t>(v_);
        case Kind::Double: {
            double d = std::get<double>(v_);
            if (std::isnan(d)) return 0;
            // 9.2233720368547758e18 is 2^63; values at or beyond it saturate here because
            // converting them to long long would be undefined. NaN is mapped to 0 first for the
            // same reason.
            if (d >= 9.2233720368547758e18) return LLONG_MAX;
            if (d <= -9.2233720368547758e18) return LLONG_MIN;
            return static_cast<long long>(d);
        }
        case Kind::String:
            return number::longLongFromString(string());
        default:
            return 0;
    }
}

int Value::intValue() const {
    if (isString()) return number::intFromString(string());
    long long v = longLongValue();
    // Doubles clamp (3e9 gives INT_MAX), while Integer values wrap (with a 32-bit int, 3000000000
    // gives -1294967296).
    if (isDouble()) return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return static_cast<int>(v);  // the platform truncates a number object's wider integer
}

unsigned long long Value::unsignedLongLongValue() const {
    return static_cast<unsigned long long>(longLongValue());
}

double Value::doubleValue() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Double:
            return std::get<double>(v_);
        case Kind::String:
            return number::doubleFromString(string());
        default:
            return 0.0;
    }
}

std::string Value::stringValue() const {
    if (isString()) return string();
    return description();
}

std::string Value::description() const {
    switch (kind()) {
        case Kind::Nil:
            return "(null)";
        case Kind::Null:
            return "<null>";
        case Kind::Bool:
            return std::get<bool>(v_) ? "1" : "0";
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Double:
            return number::describeDouble(std::get<double>(v_));
        case Kind::String:
            return string();
        case Kind::Data: {
            static const char* hex = "0123456789abcdef";
            const Data& d = data();
            std::string out = "<";
            for (std::size_t i = 0; i < d.size(); ++i) {
                // A space goes after every four bytes: bytes 01 to 06 print as <01020304 0506>.
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 0xF];
            }
            return out + ">";
        }
        case Kind::Date:
            return describeDate(date());
        case Kind::Array:
        case Kind::Dictionary:
            return describe(*this, 0);
        case Kind::Object:
            return object()->description();
    }
    return {};
}

bool Value::operator==(const Value& other) const {
    // Bool, Integer and Double compare by value, so true equals 1. With a Double on either side
    // both compare as doubles, so Integer 9007199254740993 equals Double 9007199254740992.
    if (isNumber() && other.isNumber()) {
        if (isDouble() || other.isDouble()) return doubleValue() == other.doubleValue();
        return longLongValue() == other.longLongValue();
    }
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Data:
            return data() == other.data();
        case Kind::Array:
            return array() == other.array();
        case Kind::Dictionary:
            return dictionary() == other.dictionary();
        default:
            // Remaining kinds compare as variant alternatives: strings by content, objects by
            // pointer identity, nil with nil and null with null.
            return v_ == other.v_;
    }
}

// ---- number parsing ----

namespace number {

bool boolFromString(std::string_view s) {
    std::size_t i = 0;
    skipSpaceAndSign(s, i);
    if (i >= s.size()) return false;
    char c = s[i];
    // Only the first letter is tested, so "yes", "True" and "tomato" all answer YES, even after a
    // sign.
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    while (i < s.size() && s[i] == '0') ++i;
    // Leading zeros are skipped before the digit test: "007" answers YES, while "0.5" and "0"
    // answer NO.
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

long long longLongFromString(std::string_view s) {
    std::size_t i = 0;
    bool negative = skipSpaceAndSign(s, i);
    unsigned long long magnitude = 0;
    bool overflow = false;
    // Digits are read only up to the first non-digit: "12abc" gives 12 and "abc" gives 0.
    for (; i < s.size() && isDigit(s[i]); ++i) {
        unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Checks before multiplying so magnitude*10 + digit never exceeds ULLONG_MAX; the unsigned
        // accumulator also holds 2^63, the magnitude of LLONG_MIN.
        if (magnitude > (ULLONG_MAX - digit) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return LLONG_MIN;
        // -9223372036854775808 has magnitude 2^63, which no positive long long holds, so it maps
        // straight to LLONG_MIN instead of being negated.
        return magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1
                   ? LLONG_MIN
                   : -static_cast<long long>(magnitude);
    }
    if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(magnitude);
}

int intFromString(std::string_view s) {
    return static_cast<int>(std::clamp<long long>(longLongFromString(s), INT_MIN, INT_MAX));
}

double doubleFromString(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // The scan finds the prefix that strtod_l gets: sign, digits, optional fraction, and an
    // exponent only when digits follow it, so "1e" reads 1 and "0x10" reads 0.
    std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // With no mantissa digits, as in "." or "-e5", the answer is 0 without calling strtod_l.
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && isDigit(s[e])) {
            i = e;
            while (i < s.size() && isDigit(s[i])) ++i;
        }
    }
    // strtod in the C locale: the decimal point is always "." and overflow gives infinity.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string text(s.substr(start, i - start));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

std::string describeDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Integral values below 1e15 print without a fraction (3.0 gives "3"); larger or fractional
    // ones go to to_chars.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[64];
    // to_chars with no format gives the shortest text that reads back, using exponent form when
    // that is shorter: 0.9 gives "0.9" and 1e20 gives "1e+20".
    auto result = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, result.ptr);
}

}  // namespace number

}  // namespace ns
