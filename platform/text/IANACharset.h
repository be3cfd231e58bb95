// The platform's string-encoding numbers (NSStringEncoding) and the IANA character-set names that
// responses carry ("utf-8", "ISO-8859-1", ...), converted both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/Encodings.h"

namespace ns::str {

// The numbers the platform gives its string encodings.
inline constexpr unsigned long ASCIIStringEncodingNumber = 1;
inline constexpr unsigned long JapaneseEUCStringEncodingNumber = 3;
inline constexpr unsigned long UTF8StringEncodingNumber = 4;
inline constexpr unsigned long ISOLatin1StringEncodingNumber = 5;
inline constexpr unsigned long NonLossyASCIIStringEncodingNumber = 7;
inline constexpr unsigned long ShiftJISStringEncodingNumber = 8;
inline constexpr unsigned long ISOLatin2StringEncodingNumber = 9;
inline constexpr unsigned long UTF16StringEncodingNumber = 10;
inline constexpr unsigned long WindowsCP1251StringEncodingNumber = 11;
inline constexpr unsigned long WindowsCP1252StringEncodingNumber = 12;
inline constexpr unsigned long WindowsCP1253StringEncodingNumber = 13;
inline constexpr unsigned long WindowsCP1254StringEncodingNumber = 14;
inline constexpr unsigned long WindowsCP1250StringEncodingNumber = 15;
inline constexpr unsigned long ISO2022JPStringEncodingNumber = 21;
inline constexpr unsigned long MacOSRomanStringEncodingNumber = 30;
inline constexpr unsigned long UTF16BigEndianStringEncodingNumber = 0x90000100;
inline constexpr unsigned long UTF16LittleEndianStringEncodingNumber = 0x94000100;
inline constexpr unsigned long UTF32StringEncodingNumber = 0x8c000100;
inline constexpr unsigned long GB18030StringEncodingNumber = 0x80000632;

// The number of an encoding, and the encoding of a number when this platform can convert text in it.
unsigned long stringEncodingNumber(StringEncoding encoding);
std::optional<StringEncoding> stringEncodingForNumber(unsigned long number);

// The encoding number an IANA character-set name stands for (any case, with the common aliases);
// absent for names the platform does not know.
std::optional<unsigned long> stringEncodingNumberForIANACharSetName(std::string_view name);
// The preferred IANA name of an encoding number (lower case); empty for numbers without one.
std::string IANACharSetNameForStringEncodingNumber(unsigned long number);

}  // namespace ns::str
