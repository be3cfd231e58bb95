// IANA character-set names and the platform's string-encoding numbers.
#include "platform/text/IANACharset.h"

#include <gtest/gtest.h>

namespace ns::str {
namespace {

// Lookup ignores case, and accepts the name without its hyphen (Utf8) and the alias latin1.
TEST(IANACharset, NamesGiveTheirEncodingNumbersInAnyCase) {
    const std::pair<const char*, unsigned long> cases[] = {
        {"utf-8", 4},
        {"UTF-8", 4},
        {"Utf8", 4},
        {"iso-8859-1", 5},
        {"ISO-8859-1", 5},
        {"latin1", 5},
        {"us-ascii", 1},
        {"utf-16", 10},
        {"UTF-16BE", 0x90000100},
        {"utf-16le", 0x94000100},
        {"GB18030", 0x80000632},
        {"windows-1252", 12},
        {"Shift_JIS", 8},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(stringEncodingNumberForIANACharSetName(name), number) << name;
}

// A trailing space makes a name unknown, so names are not trimmed.
TEST(IANACharset, UnknownNamesAreAbsent) {
    for (const char* name : {"", "utf-9", "klingon", "utf-8 "})
        EXPECT_EQ(stringEncodingNumberForIANACharSetName(name), std::nullopt) << name;
}

// Every listed encoding maps to a number and back to itself.
TEST(IANACharset, NumbersAndEncodingsBothWays) {
    for (auto e : {StringEncoding::ASCII, StringEncoding::UTF8, StringEncoding::ISOLatin1,
                   StringEncoding::NonLossyASCII, StringEncoding::UTF16, StringEncoding::UTF16BigEndian,
                   StringEncoding::UTF16LittleEndian, StringEncoding::GB18030})
        EXPECT_EQ(stringEncodingForNumber(stringEncodingNumber(e)), e);
    EXPECT_EQ(stringEncodingNumber(StringEncoding::ISOLatin1), 5u);
    EXPECT_EQ(stringEncodingForNumber(ShiftJISStringEncodingNumber), std::nullopt);  // no converter here
    // Zero maps to no encoding.
    EXPECT_EQ(stringEncodingForNumber(0), std::nullopt);
}

// Preferred names are lower-case; an unknown number such as 0 gives an empty name instead of
// nullopt.
TEST(IANACharset, PreferredNames) {
    EXPECT_EQ(IANACharSetNameForStringEncodingNumber(UTF8StringEncodingNumber), "utf-8");
    EXPECT_EQ(IANACharSetNameForStringEncodingNumber(ISOLatin1StringEncodingNumber), "iso-8859-1");
    EXPECT_EQ(IANACharSetNameForStringEncodingNumber(0), "");
}

}  // namespace
}  // namespace ns::str
