// NSString(URLEncode): the channel SDK's string utilities: MD5 texts, input checks, paths into the
// SDK resource bundle "QVSDK.bundle", order numbers, timestamps, decimal money arithmetic and the
// keychain-backed device UUID. Instance operations take their receiver first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/AttributedString.h"

namespace ns {
class Bundle;
}

namespace NSString_URLEncode {

// The keychain key of the device UUID.
inline constexpr const char* kDeviceUUIDKey = "com.roruduraz.app.game";

// Instance operations.
// MD5 of the UTF-8 bytes up to the first zero byte, as 32 lower-case hex digits.
std::string md5String(std::string_view self);
// "%02x" of each byte; a length below 1 gives the empty text.
std::string stringFromBytes(const unsigned char* bytes, long length);
// Percent-escapes the GB 18030 bytes of every character that may not stand in a URL and of
// ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`".
std::string URLEncodedString(std::string_view self);
// YES for the empty text and text of blanks (spaces and tabs) only; callers pass "" for nil.
bool isEmptyOrWhitespace(std::string_view self);
std::string trimmedWhitespaceString(std::string_view self);
std::string trimmedWhitespaceAndNewlineString(std::string_view self);
bool isTelephone(std::string_view self);
bool isEmail(std::string_view self);
// YES for 6 to 20 characters holding at least one digit and one Latin letter (an acceptable password).
bool isWeakPswd(std::string_view self);
// YES when self equals md5String("username=<userName>&appkey=<appkey>&logintime=<sinceTime>").
bool isSignWithUserName(std::string_view self, std::string_view userName, std::string_view appkey,
                        std::string_view sinceTime);
// YES when the whole text is a scheme of Latin letters, "://" and no white space.
bool isURL(std::string_view self);
// "QVSDK.bundle/<name>" when the SDK bundle exists in the main bundle, else the name itself.
std::string getImagePath(std::string_view self);

// Class operations.
// The SDK bundle's path; the main bundle's path when the SDK bundle is missing.
std::string getBundlePath();
std::shared_ptr<ns::Bundle> getSdkBundle();
// The current time in milliseconds ("%.f") followed by a random number from 0 to 9999.
std::string getOrderNumber();
// NO for the empty text; otherwise YES when every character is a digit or ".".
bool isNumber(std::string_view text);
// The current Unix time in whole seconds ("%0.f").
std::string getNowTimeTimestamp();
// The height, rounded up, that the text needs in the system font of that size (13 when not above 0)
// within the width (0 when negative); an empty text is measured as "无".
double getHeightWithText(std::string_view text, double width, double font);
// The text with the font on its first character (an empty text stays empty).
ui::AttributedString getPriceAttribute(std::string_view text, const ui::Font& firstFont);
// first - second ("-") or first * second ("*"), rounded down to 2 decimal places, in plain decimal
// form ("12.5", "3"). Any other operator gives the empty text.
std::string calculateMoney(std::string_view money, std::string_view money1, std::string_view way);
// The device UUID kept in the keychain under kDeviceUUIDKey, made and stored on first use.
std::string createUUID();

}  // namespace NSString_URLEncode
