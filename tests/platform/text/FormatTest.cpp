/*
 * Checks the printf-style format function with typed C++ arguments. Each conversion reads its
 * argument by the conversion's kind, converting a value of another type instead of reinterpreting
 * its bits, so a Value, a std::string or a double given to %d still prints a number. %@ prints an
 * argument's description and prints (null) for an absent one. Missing arguments print defaults,
 * unknown conversions stay as written, and a huge width still yields bounded output. Positional
 * %n$ and star arguments index the same argument list.
 */
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/foundation/Error.h"

namespace ns {
namespace {

// Length modifiers set the width the value is cut to. %u and %x of -1 give the 32-bit 4294967295
// and ffffffff, and %lx gives the 64-bit form. %hhd keeps the low byte, 300 - 256 = 44, and a bool
// prints 1.
TEST(Format, IntegerConversions) {
    const std::pair<std::string, std::string> cases[] = {
        {format("%d", 42), "42"},
        {format("%i", -7), "-7"},
        {format("%u", 3000000000u), "3000000000"},
        {format("%u", -1), "4294967295"},
        {format("%ld", 1234567890123L), "1234567890123"},
        {format("%lu", static_cast<unsigned long>(18446744073709551615UL)), "18446744073709551615"},
        {format("%lld", -9223372036854775807LL - 1), "-9223372036854775808"},
        {format("%llu", 12345ULL), "12345"},
        {format("%zi", std::size_t{17}), "17"},
        {format("%zu", std::size_t{17}), "17"},
        {format("%x", 255), "ff"},
        {format("%X", 255), "FF"},
        {format("%02x", 7), "07"},
        {format("%02X", 0xAB), "AB"},
        {format("%08X", 0xBEEF), "0000BEEF"},
        {format("%x", -1), "ffffffff"},
        {format("%lx", -1L), "ffffffffffffffff"},
        {format("%02x", static_cast<std::uint8_t>(0x0F)), "0f"},
        {format("%05d", 42), "00042"},
        {format("%5d|%-5d|", 42, 42), "   42|42   |"},
        {format("%+d", 5), "+5"},
        {format("%hhd", 300), "44"},
        {format("%d", true), "1"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
    // A zero-padded width of 40 puts 34 zeros ahead of the six hex digits.
    EXPECT_EQ(format("%040x", 0xabcdefu), std::string(34, '0') + "abcdef");
}

// Precision rounds the exact binary value with ties to even, so 2.25 gives 2.2 and 2.5 gives 2,
// while 99.6 carries to 100. %.f and %0.f both mean precision 0.
TEST(Format, FloatingConversions) {
    const std::pair<std::string, std::string> cases[] = {
        {format("%f", 0.9), "0.900000"},
        {format("%f", 12.5f), "12.500000"},
        {format("%.2f", 3.14159), "3.14"},
        {format("%.1f", 2.25), "2.2"},
        {format("%.0f", 2.5), "2"},
        {format("%.0f", 99.6), "100"},
        {format("%.f", 7.7), "8"},
        {format("%0.f", 7.2), "7"},
        {format("%e", 12345.678), "1.234568e+04"},
        {format("%8.3f|", 3.14159), "   3.142|"},
        {format("%-8.1f|", 3.14159), "3.1     |"},
        {format("%08.2f", -3.5), "-0003.50"},
        {format("%g", 0.0001), "0.0001"},
        {format("%f", 3), "3.000000"},  // an integer given to %f is converted, not reinterpreted
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Format, QualityValuesWithOneSignificantDigit) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"}, {0.9, "0.9"}, {0.8, "0.8"}, {0.7, "0.7"}, {0.6, "0.6"}, {0.5, "0.5"},
    };
    // One significant digit prints 1.0 as 1, with no point or trailing zero.
    for (const auto& [q, want] : cases) EXPECT_EQ(format("%0.1g", q), want) << q;
    // Computed the way a list of languages steps its weights down.
    for (int i = 0; i < 6; ++i) {
        // The computed weights need not equal the table's literals in binary, but one significant
        // digit still prints each as the same single digit.
        double q = 1.0 - 0.1 * i;
        EXPECT_EQ(format("en;q=%0.1g", q), std::string("en;q=") + cases[i].second);
    }
}

// A default Value prints (null) and Value::null() prints <null>. Strings, numbers, an optional and
// nullptr are accepted too, with an empty optional and nullptr printing (null). An empty array
// prints as parentheses around a newline, a date prints in UTC with +0000, and widths pad on the
// left unless - is given.
TEST(Format, ObjectConversion) {
    Value array = Value::array({1, "two words", 0.5});
    const std::pair<std::string, std::string> cases[] = {
        {format("%@", Value()), "(null)"},
        {format("%@", Value::null()), "<null>"},
        {format("%@", Value(1)), "1"},
        {format("%@", Value(0.9)), "0.9"},
        {format("%@", Value(true)), "1"},
        {format("%@", Value("text")), "text"},
        {format("%@", std::string("std")), "std"},
        {format("%@", std::string_view("view")), "view"},
        {format("%@", "literal"), "literal"},
        {format("%@", 12), "12"},
        {format("%@", 2.5), "2.5"},
        {format("%@", std::optional<std::string>()), "(null)"},
        {format("%@", std::optional<std::string>("set")), "set"},
        {format("%@", nullptr), "(null)"},
        {format("%@", array), array.description()},
        {format("<%@>", Value::array({})), "<(\n)>"},
        {format("%@", Error("Domain", 3)), Error("Domain", 3).description()},
        {format("%@", Date{0}), "1970-01-01 00:00:00 +0000"},
        {format("[%8@]", Value("ab")), "[      ab]"},
        {format("[%-4@]", Value("ab")), "[ab  ]"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// %.2s cuts to two bytes, %c takes an int, %C takes a code point and writes its UTF-8 form, and %p
// prints 0x0 for null. %% is one literal percent, so %%d prints %d.
TEST(Format, StringsCharactersAndPointers) {
    const char* none = nullptr;
    const std::pair<std::string, std::string> cases[] = {
        {format("%s", "abc"), "abc"},
        {format("%s", none), "(null)"},
        {format("%s", std::string("中文")), "中文"},
        {format("%.2s", "abcdef"), "ab"},
        {format("%5s|", "ab"), "   ab|"},
        {format("%c", 'A'), "A"},
        {format("%c%c", 72, 105), "Hi"},
        {format("%C", 0x4E2D), "中"},
        {format("%p", static_cast<const void*>(nullptr)), "0x0"},
        {format("%p", reinterpret_cast<const void*>(0x1234)), "0x1234"},
        {format("100%%"), "100%"},
        {format("%%d"), "%d"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Integer conversions truncate, so 7.9 gives 7 and 2.9 gives 2. Text converts through its leading
// number, so 12abc gives 12, an empty Value gives 0, and %s of a number prints its digits.
TEST(Format, WrongKindsConvertSensibly) {
    const std::pair<std::string, std::string> cases[] = {
        {format("%d", Value(7)), "7"},
        {format("%d", Value(7.9)), "7"},
        {format("%d", Value("12abc")), "12"},
        {format("%d", Value()), "0"},
        {format("%ld", Value(12345678901LL)), "12345678901"},
        {format("%f", Value("2.5")), "2.500000"},
        {format("%.2f", Value(1)), "1.00"},
        {format("%d", std::string("42")), "42"},
        {format("%d", 2.9), "2"},
        {format("%s", Value(3)), "3"},
        {format("%s", 12), "12"},
        {format("%x", Value(255)), "ff"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A missing argument prints as 0 for %d, (null) for %s and %@, 0.000000 for %f, nothing for %c and
// 0x0 for %p. A lone trailing % and a width without a conversion print nothing, and an unknown
// letter is copied as written.
TEST(Format, MissingArgumentsAndBrokenFormats) {
    const std::pair<std::string, std::string> cases[] = {
        {format("%@ and %@", Value("one")), "one and (null)"},
        {format("%d/%s/%f"), "0/(null)/0.000000"},
        {format("%c|%p"), "|0x0"},
        {format("tail %"), "tail "},
        {format("%5"), ""},
        {format("%k stays"), "%k stays"},
        {format("%99999999999d", 1).size() <= 65536 ? "bounded" : "unbounded", "bounded"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// %n$ picks argument n, counting from 1, and may reuse it; a position past the arguments prints
// (null). A * takes the width or precision from the argument before the value, so %.*f with 1
// rounds 2.26 to 2.3.
TEST(Format, PositionalAndStarArguments) {
    EXPECT_EQ(format("%2$@ %1$@", Value("world"), Value("hello")), "hello world");
    EXPECT_EQ(format("%1$d-%1$d", 5), "5-5");
    EXPECT_EQ(format("%3$@", 1), "(null)");
    EXPECT_EQ(format("%*d|", 4, 7), "   7|");
    EXPECT_EQ(format("%-*d|", 3, 7), "7  |");
    EXPECT_EQ(format("%.*f", 1, 2.26), "2.3");
}

TEST(Format, PlatformLogLinesKeepTheirText) {
    // Values and plain arguments mix in one call, and non-ASCII text around conversions is copied
    // unchanged.
    EXPECT_EQ(format("checkLogin token = %@ uid = %@", Value("t"), 15), "checkLogin token = t uid = 15");
    EXPECT_EQ(format("%@%@%@", "/v1", "/api", "/init"), "/v1/api/init");
    EXPECT_EQ(format("发起GET请求:%@", "http://a.example/x"), "发起GET请求:http://a.example/x");
}

}  // namespace
}  // namespace ns
