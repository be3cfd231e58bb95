// NSString(QVExtension): the mapper's string conversions: naming (camel case and underscores) and
// text to URL.
#pragma once

#include <optional>
#include <string>

#include "platform/network/URL.h"

namespace NSString_QVExtension {

// Each answers the receiver itself when it is empty. Case changes apply to ASCII letters.
std::string mm_underlineFromCamel(const std::string& string);  // userName -> user_name, ID -> _i_d
std::string mm_camelFromUnderline(const std::string& string);  // user_name -> userName, _id -> Id
std::string mm_firstCharLower(const std::string& string);
std::string mm_firstCharUpper(const std::string& string);
// One integer after optional leading white space, and nothing else.
bool mm_isPureInt(const std::string& string);
// Percent-escapes (UTF-8) every character but ASCII letters, digits and "!$&'()*+,-./:;=?@_~%#[]",
// so an escaped text is not escaped twice, and reads the result as a URL; none when it is not one.
std::optional<ns::URL> mm_url(const std::string& string);

}  // namespace NSString_QVExtension
