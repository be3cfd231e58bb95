/*
 * Maps among three forms of an encoding: its StringEncoding enumerator, the platform's encoding
 * number, and IANA character-set names. kEncodings pairs each enumerator with its number and is
 * scanned in either direction. kNames lists the names for each number with the preferred name
 * first, and the reverse lookup depends on that order. Some numbers, such as Shift JIS, have names
 * but no enumerator, so a name can resolve to a number for which stringEncodingForNumber answers
 * absent.
 */
#include "platform/text/IANACharset.h"

#include <algorithm>
#include <array>

namespace ns::str {

namespace {

// One name with its number; several entries share a number, and all names are stored in lower case
// to match lowercased.
struct Name {
    const char* name;
    unsigned long number;
};

// The preferred name of each encoding comes first; aliases follow.
constexpr std::array kNames{
    Name{"us-ascii", ASCIIStringEncodingNumber},
    Name{"ascii", ASCIIStringEncodingNumber},
    Name{"ansi_x3.4-1968", ASCIIStringEncodingNumber},
    Name{"utf-8", UTF8StringEncodingNumber},
    Name{"utf8", UTF8StringEncodingNumber},
    Name{"iso-8859-1", ISOLatin1StringEncodingNumber},
    Name{"iso_8859-1", ISOLatin1StringEncodingNumber},
    Name{"latin1", ISOLatin1StringEncodingNumber},
    Name{"l1", ISOLatin1StringEncodingNumber},
    Name{"iso-8859-2", ISOLatin2StringEncodingNumber},
    Name{"latin2", ISOLatin2StringEncodingNumber},
    Name{"euc-jp", JapaneseEUCStringEncodingNumber},
    Name{"shift_jis", ShiftJISStringEncodingNumber},
    Name{"sjis", ShiftJISStringEncodingNumber},
    Name{"iso-2022-jp", ISO2022JPStringEncodingNumber},
    Name{"utf-16", UTF16StringEncodingNumber},
    Name{"utf-16be", UTF16BigEndianStringEncodingNumber},
    Name{"utf-16le", UTF16LittleEndianStringEncodingNumber},
    Name{"utf-32", UTF32StringEncodingNumber},
    Name{"windows-1250", WindowsCP1250StringEncodingNumber},
    Name{"windows-1251", WindowsCP1251StringEncodingNumber},
    Name{"windows-1252", WindowsCP1252StringEncodingNumber},
    Name{"windows-1253", WindowsCP1253StringEncodingNumber},
    Name{"windows-1254", WindowsCP1254StringEncodingNumber},
    Name{"macintosh", MacOSRomanStringEncodingNumber},
    Name{"gb18030", GB18030StringEncodingNumber},
};

// Pairs each enumerator with its number. Each number appears once, so lookups in both directions
// are unambiguous.
constexpr std::array kEncodings{
    std::pair{StringEncoding::ASCII, ASCIIStringEncodingNumber},
    std::pair{StringEncoding::UTF8, UTF8StringEncodingNumber},
    std::pair{StringEncoding::ISOLatin1, ISOLatin1StringEncodingNumber},
    std::pair{StringEncoding::NonLossyASCII, NonLossyASCIIStringEncodingNumber},
    std::pair{StringEncoding::UTF16, UTF16StringEncodingNumber},
    std::pair{StringEncoding::UTF16BigEndian, UTF16BigEndianStringEncodingNumber},
    std::pair{StringEncoding::UTF16LittleEndian, UTF16LittleEndianStringEncodingNumber},
    std::pair{StringEncoding::GB18030, GB18030StringEncodingNumber},
};

// Shifts only ASCII 'A' to 'Z' by 32 and leaves every other byte unchanged, so "UTF-8" becomes
// "utf-8".
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

}  // namespace

// A linear scan; the fallback is reached only if an enumerator is left out of kEncodings.
unsigned long stringEncodingNumber(StringEncoding encoding) {
    for (const auto& [e, number] : kEncodings)
        if (e == encoding) return number;
    return UTF8StringEncodingNumber;  // every enumerator is listed above
}

// Absent for numbers that have names but no enumerator, such as ShiftJISStringEncodingNumber.
std::optional<StringEncoding> stringEncodingForNumber(unsigned long number) {
    for (const auto& [e, n] : kEncodings)
        if (n == number) return e;
    return std::nullopt;
}

// The comparison is exact after lowercasing: "ISO_8859-1" matches the alias "iso_8859-1" and gives
// ISOLatin1StringEncodingNumber (5), but a name with surrounding spaces or quotes, or an empty
// name, gives absent.
std::optional<unsigned long> stringEncodingNumberForIANACharSetName(std::string_view name) {
    const std::string key = lowercased(name);
    for (const auto& entry : kNames)
        if (key == entry.name) return entry.number;
    return std::nullopt;
}

// The first match wins, so 1 gives "us-ascii" rather than "ascii".
// NonLossyASCIIStringEncodingNumber has no entry and gives empty text.
std::string IANACharSetNameForStringEncodingNumber(unsigned long number) {
    for (const auto& entry : kNames)
        if (entry.number == number) return entry.name;
    return {};
}

}  // namespace ns::str
