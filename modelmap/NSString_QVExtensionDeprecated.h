// NSString(QVExtensionDeprecated): the older string-conversion names, forwarding to the mm_ ones.
#pragma once

#include "modelmap/NSString_QVExtension.h"

namespace NSString_QVExtensionDeprecated {

inline std::string underlineFromCamel(const std::string& s) {
    return NSString_QVExtension::mm_underlineFromCamel(s);
}
inline std::string camelFromUnderline(const std::string& s) {
    return NSString_QVExtension::mm_camelFromUnderline(s);
}
inline std::string firstCharLower(const std::string& s) {
    return NSString_QVExtension::mm_firstCharLower(s);
}
inline std::string firstCharUpper(const std::string& s) {
    return NSString_QVExtension::mm_firstCharUpper(s);
}
inline bool isPureInt(const std::string& s) {
    return NSString_QVExtension::mm_isPureInt(s);
}
inline std::optional<ns::URL> url(const std::string& s) {
    return NSString_QVExtension::mm_url(s);
}

}  // namespace NSString_QVExtensionDeprecated
