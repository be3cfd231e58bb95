#include "platform/text/Format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/text/Utf16.h"

namespace ns::format_detail {

namespace {

// Widths and precisions beyond this are clamped: a format must never be able to exhaust memory.
constexpr int MaxWidth = 1 << 16;

// Length modifiers as parse reduces them: "hh" is Char, "h" Short, "l" Long, "ll" or "q" LongLong,
// "z" Size, and "t", "j" and "L" all become Other, which only matters as a wide length.
enum class Length { None, Char, Short, Long, LongLong, Size, Other };

// One parsed conversion, where -1 in width or precision means none was given. flags holds each of
// "-+ #0" at most once, in the order first seen, and cprint pastes it back into the C format.
struct Directive {
    std::string flags;  // of "-+ #0"
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
    bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// The argument for an index past the end: a default Arg, whose kind is Nil, kept in a
// function-local static so that take can return a reference to it.
const Arg& missing() {
    static const kx::NoDestructor<Arg> nil;
    return *nil;
}

// Whether a Value or text argument is read at 64 bits (longLongValue) rather than through
// intValue; Char and Short are narrowed afterwards in any case.
bool wide(Length l) {
    return l == Length::Long || l == Length::LongLong || l == Length::Size || l == Length::Other;
}

// Converting a NaN or out-of-range double to long long is undefined, so those cases are mapped
// first: NaN gives 0, and anything at or beyond plus or minus 2^63 gives the nearest limit.
// In-range values truncate toward zero, so 2.9 gives 2.
long long clampToLongLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return LLONG_MAX;
    if (d <= -9.2233720368547758e18) return LLONG_MIN;
    return static_cast<long long>(d);
}

// An argument's value for a signed integer conversion, narrowed last for "hh" and "h" as the C
// conversion would: 300 with "%hhd" gives 44, and 70000 with "%hd" gives 4464. A Nil argument or a
// null C string gives 0, and a Bool gives 1 or 0.
long long signedValue(const Arg& a, Length length) {
    long long v = 0;
    switch (a.kind) {
        case Arg::Kind::Signed:
        case Arg::Kind::Bool:
            v = a.i;
            break;
        case Arg::Kind::Unsigned:
            v = static_cast<long long>(a.u);
            break;
        case Arg::Kind::Double:
            v = clampToLongLong(a.d);
            break;
        case Arg::Kind::Value:
            v = wide(length) ? a.valueRef().longLongValue() : a.valueRef().intValue();
            break;
        case Arg::Kind::Text:
            v = wide(length) ? number::longLongFromString(a.text()) : number::intFromString(a.text());
            break;
        case Arg::Kind::CString:
            if (a.cstring) v = number::longLongFromString(a.cstring);
            break;
        case Arg::Kind::Pointer:
            v = static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.pointer));
            break;
        case Arg::Kind::Nil:
            break;
    }
    if (length == Length::Char) return static_cast<signed char>(v);
    if (length == Length::Short) return static_cast<short>(v);
    return v;
}

// An argument's value for "%u", "%o", "%x" and the integer case of "%p". Kinds other than
// Unsigned, Signed and Value go through signedValue, so a negative result reads as its 64-bit
// two's complement.
unsigned long long unsignedValue(const Arg& a, Length length) {
    unsigned long long v;
    switch (a.kind) {
        case Arg::Kind::Unsigned:
            v = a.u;
            break;
        case Arg::Kind::Signed:
            // A negative value reads as its two's complement at the argument's own width.
            v = static_cast<unsigned long long>(a.i);
            // An int -1 (bytes 4) becomes 0xFFFFFFFF, so "%u" prints 4294967295 rather than the
            // 64-bit value. At 8 bytes the shift would be out of range, hence the guard.
            if (a.bytes < 8) v &= (1ULL << (a.bytes * 8)) - 1;
            break;
        case Arg::Kind::Value:
            // Without a wide length the Value is read through intValue as an unsigned int,
            // mirroring the masking of the Signed case.
            v = wide(length) ? static_cast<unsigned long long>(a.valueRef().longLongValue())
                             : static_cast<unsigned>(a.valueRef().intValue());
            break;
        default:
            v = static_cast<unsigned long long>(signedValue(a, length));
    }
    if (length == Length::Char) return static_cast<unsigned char>(v);
    if (length == Length::Short) return static_cast<unsigned short>(v);
    return v;
}

// The value for a floating-point conversion; Nil and Pointer arguments, and a null C string, give
// 0.0.
double doubleValue(const Arg& a) {
    switch (a.kind) {
        case Arg::Kind::Double:
            return a.d;
        case Arg::Kind::Signed:
        case Arg::Kind::Bool:
            return static_cast<double>(a.i);
        case Arg::Kind::Unsigned:
            return static_cast<double>(a.u);
        case Arg::Kind::Value:
            return a.valueRef().doubleValue();
        case Arg::Kind::Text:
            return number::doubleFromString(a.text());
        case Arg::Kind::CString:
            return a.cstring ? number::doubleFromString(a.cstring) : 0.0;
        default:
            return 0.0;
    }
}

// Lower-case hex with a 0x prefix, so a null address gives "0x0"; the 32-byte buffer holds the 19
// bytes a 64-bit value needs with its terminator.
std::string hexAddress(std::uintptr_t address) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(address));
    return buf;
}

// The "%@" text of an argument; "%s" differs only in printing a Value string as itself, which
// description already does.
std::string objectText(const Arg& a) {
    switch (a.kind) {
        case Arg::Kind::Nil:
            return "(null)";
        case Arg::Kind::Value:
            return a.valueRef().description();
        case Arg::Kind::Text:
            return std::string(a.text());
        case Arg::Kind::CString:
            return a.cstring ? a.cstring : "(null)";
        case Arg::Kind::Signed:
        case Arg::Kind::Bool:
            return std::to_string(a.i);
        case Arg::Kind::Unsigned:
            return std::to_string(a.u);
        case Arg::Kind::Double:
            return number::describeDouble(a.d);
        case Arg::Kind::Pointer:
            // Unlike "%p", which prints "0x0", a null pointer here prints as "(null)".
            return a.pointer ? hexAddress(reinterpret_cast<std::uintptr_t>(a.pointer)) : "(null)";
    }
    return {};
}

// The text for "%c". A string-like argument gives its first code point, decoded from UTF-8, and a
// number gives the code point of its value masked to 21 bits, so 65 gives "A". Code point 0, an
// empty string and Nil all give empty text rather than a NUL byte.
std::string characterText(const Arg& a, Length length) {
    char32_t c;
    if (a.kind == Arg::Kind::Nil) return {};
    if (a.kind == Arg::Kind::Text || a.kind == Arg::Kind::CString ||
        (a.kind == Arg::Kind::Value && a.valueRef().isString())) {
        std::string text = objectText(a);
        std::size_t i = 0;
        if (text.empty()) return {};
        c = str::decodeUtf8(text, i);
    } else {
        c = static_cast<char32_t>(unsignedValue(a, length) & 0x1FFFFF);
    }
    std::string out;
    if (c != 0) str::appendUtf8(out, c);
    return out;
}

// Truncates to the precision, then pads with spaces to the width, both counted as str::length
// counts: "%5s" of "ab" gives "   ab" and "%-5s" gives "ab   ". The '0' flag has no effect here,
// and text already at or beyond the width is left as it is.
std::string padded(std::string text, const Directive& directive) {
    if (directive.precision >= 0)
        text = str::substringTo(text, static_cast<std::size_t>(directive.precision));
    if (directive.width > 0) {
        std::size_t len = str::length(text);
        auto width = static_cast<std::size_t>(directive.width);
        if (len < width) {
            std::string fill(width - len, ' ');
            text = directive.leftAlign() ? text + fill : fill + text;
        }
    }
    return text;
}

// Prints one value through snprintf by rebuilding its conversion from the directive's flags, width
// and precision, followed by lengthText and conversion. Callers choose these to match T: "ll" with
// long long and unsigned long long, and none with double. The first call only measures, and a
// non-positive count gives empty text. Width and precision never exceed MaxWidth, so the buffer
// size has a bound.
template <class T>
std::string cprint(const Directive& directive, const char* lengthText, char conversion, T value) {
    std::string f = "%" + directive.flags;
    if (directive.width >= 0) f += std::to_string(directive.width);
    if (directive.precision >= 0) f += "." + std::to_string(directive.precision);
    f += lengthText;
    f += conversion;
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n <= 0) return {};
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), f.c_str(), value);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// Reads a run of digits and advances i past all of them. The value saturates at MaxWidth at every
// step, so "99999999999" gives 65536 without overflow, and no digits give 0.
int readNumber(std::string_view fmt, std::size_t& i) {
    long long n = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        n = std::min<long long>(n * 10 + (fmt[i] - '0'), MaxWidth);
        ++i;
    }
    return static_cast<int>(n);
}

// Reads "n$" after a position's digits; answers the 1-based index, or 0 (and leaves i) when absent.
int readPosition(std::string_view fmt, std::size_t& i) {
    std::size_t j = i;
    int n = readNumber(fmt, j);
    // n > 0 rejects "0$". Without the '$' the digits stay in place for parse to read as a width.
    if (j > i && j < fmt.size() && fmt[j] == '$' && n > 0) {
        i = j + 1;
        return n;
    }
    return 0;
}

// Carries the arguments and the cursor of sequential arguments across every conversion of one
// formatArgs call; args_ is borrowed and must outlive the Formatter.
class Formatter {
public:
    Formatter(const Arg* args, std::size_t count) : args_(args), count_(count) {}

    // A position n reads argument n-1 without moving the cursor, while position 0 reads the
    // cursor's argument and advances it. In "%2$@ %@" the first conversion takes the second
    // argument and the second conversion takes the first.
    const Arg& take(int position) {
        std::size_t index = position > 0 ? static_cast<std::size_t>(position - 1) : next_++;
        return index < count_ ? args_[index] : missing();
    }

    // Parses one conversion after '%'; answers false when the format ends inside it.
    bool parse(std::string_view fmt, std::size_t& i, Directive& directive, int& position) {
        position = readPosition(fmt, i);
        // An apostrophe is accepted but dropped, and a repeated flag is kept once, so "%--5d" is
        // rebuilt as "%-5lld".
        while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos) {
            if (fmt[i] != '\'' && directive.flags.find(fmt[i]) == std::string::npos)
                directive.flags += fmt[i];
            ++i;
        }
        // '*' takes the width from an argument, which may itself be "n$". As in C, a negative
        // width means left alignment, so -5 becomes the '-' flag with width 5.
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            long long w = signedValue(take(readPosition(fmt, i)), Length::None);
            if (w < 0) {
                if (!directive.leftAlign()) directive.flags += '-';
                w = -w;
            }
            directive.width = static_cast<int>(std::min<long long>(w, MaxWidth));
        } else if (i < fmt.size() && fmt[i] >= '1' && fmt[i] <= '9') {
            directive.width = readNumber(fmt, i);
        }
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                long long p = signedValue(take(readPosition(fmt, i)), Length::None);
                // A negative precision argument counts as no precision at all.
                directive.precision = p < 0 ? -1 : static_cast<int>(std::min<long long>(p, MaxWidth));
            } else {
                // A bare "." reads no digits and so gives precision 0, which makes "%.s" print
                // nothing.
                directive.precision = readNumber(fmt, i);
            }
        }
        // A second 'h' or 'l' promotes Short to Char and Long to LongLong; any other modifier
        // overwrites the ones before it.
        while (i < fmt.size()) {
            char c = fmt[i];
            if (c == 'h') {
                directive.length = directive.length == Length::Short ? Length::Char : Length::Short;
            } else if (c == 'l') {
                directive.length = directive.length == Length::Long ? Length::LongLong : Length::Long;
            } else if (c == 'q') {
                directive.length = Length::LongLong;
            } else if (c == 'z') {
                directive.length = Length::Size;
            } else if (c == 't' || c == 'j' || c == 'L') {
                directive.length = Length::Other;
            } else {
                break;
            }
            ++i;
        }
        // The text ran out after the modifiers, so there is no conversion; any '*' arguments have
        // already been taken.
        if (i >= fmt.size()) return false;
        directive.conversion = fmt[i++];
        return true;
    }

    // Produces one conversion's text. Integers always print through "ll" because signedValue and
    // unsignedValue return 64-bit values, and the capital forms D, U and O print as d, u and o.
    std::string convert(const Directive& directive, int position) {
        switch (directive.conversion) {
            case 'd':
            case 'i':
            case 'D':
                return cprint(directive, "ll", 'd', signedValue(take(position), directive.length));
            case 'u':
            case 'U':
                return cprint(directive, "ll", 'u', unsignedValue(take(position), directive.length));
            case 'o':
            case 'O':
                return cprint(directive, "ll", 'o', unsignedValue(take(position), directive.length));
            case 'x':
            case 'X':
                return cprint(directive, "ll", directive.conversion,
                              unsignedValue(take(position), directive.length));
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                return cprint(directive, "", directive.conversion, doubleValue(take(position)));
            case 'c':
            case 'C':
                // The precision is replaced by -1 so that it cannot truncate the character.
                return padded(characterText(take(position), directive.length),
                              Directive{directive.flags, directive.width, -1});
            case 's':
            case 'S':
            case '@':
                return padded(objectText(take(position)), directive);
            // Pointers, object Values and integers give an address, and any other argument prints
            // "0x0". Only the '-' flag has an effect, since padded pads with spaces.
            case 'p': {
                const Arg& a = take(position);
                std::uintptr_t address = 0;
                if (a.kind == Arg::Kind::Pointer) {
                    address = reinterpret_cast<std::uintptr_t>(a.pointer);
                } else if (a.kind == Arg::Kind::Value && a.valueRef().isObject()) {
                    address = reinterpret_cast<std::uintptr_t>(a.valueRef().object().get());
                } else if (a.kind == Arg::Kind::Signed || a.kind == Arg::Kind::Unsigned) {
                    address = static_cast<std::uintptr_t>(unsignedValue(a, Length::Long));
                }
                return padded(hexAddress(address), Directive{directive.flags, directive.width, -1});
            }
            // 'n' stores nothing. It only consumes its argument, so later unnumbered conversions
            // keep their places.
            case 'n':
                take(position);
                return {};
            default:
                return {};
        }
    }

private:
    const Arg* args_;
    std::size_t count_;
    std::size_t next_ = 0;
};

}  // namespace

std::string formatArgs(std::string_view fmt, const Arg* args, std::size_t count) {
    Formatter formatter(args, count);
    std::string out;
    out.reserve(fmt.size() + 16 * count);
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t percent = fmt.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, percent - i));
        i = percent + 1;
        // "%%" gives one percent sign and consumes no argument.
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Directive directive;
        int position = 0;
        if (!formatter.parse(fmt, i, directive, position)) break;  // a format ending inside a conversion
        static constexpr std::string_view known = "diDuUoOxXfFeEgGaAcCsS@pn";
        // A conversion outside this list is copied from the '%' through its last character, so
        // "%5k" stays "%5k"; any '*' arguments it read are still consumed.
        if (known.find(directive.conversion) == std::string_view::npos) {
            out.append(fmt.substr(percent, i - percent));  // not a conversion: kept as written
            continue;
        }
        out += formatter.convert(directive, position);
    }
    return out;
}

}  // namespace ns::format_detail
