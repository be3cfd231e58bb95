/*
 * Implements the mapper's string conversions. A private pair of ASCII-only case helpers drives the
 * camel and underscore naming conversions and the first-letter changes. An integer check runs on a
 * platform scanner, and a percent-escaping step turns text into a URL.
 */
#include "modelmap/NSString_QVExtension.h"

#include "platform/text/CharacterSet.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Scanner.h"

namespace NSString_QVExtension {

namespace {
// Only bytes from A to Z change, so UTF-8 multibyte bytes pass through untouched.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

std::string mm_underlineFromCamel(const std::string& string) {
    if (string.empty()) return string;
    std::string out;
    out.reserve(string.size() + 4);
    for (char c : string) {
        char l = lower(c);
        // Any byte that lowercases differently was an uppercase letter, so it gets an underscore
        // before it. For example, "userName" becomes "user_name" and "ID" becomes "_i_d".
        if (l != c) out += '_';
        out += l;
    }
    return out;
}

std::string mm_camelFromUnderline(const std::string& string) {
    if (string.empty()) return string;
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t end = string.find('_', start);
        std::string piece = string.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The first piece is kept as is, even when empty, so "_id" becomes "" + "Id" = "Id". Empty
        // later pieces from doubled underscores are dropped, so "a__b" becomes "aB".
        if (first)
            out += piece;
        else if (!piece.empty())
            out += upper(piece[0]) + piece.substr(1);
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string mm_firstCharLower(const std::string& string) {
    if (string.empty()) return string;
    return lower(string[0]) + string.substr(1);
}

std::string mm_firstCharUpper(const std::string& string) {
    if (string.empty()) return string;
    return upper(string[0]) + string.substr(1);
}

bool mm_isPureInt(const std::string& string) {
    ns::Scanner scanner(string);
    // Both checks are needed: "12" passes, but "12a" scans 12 and is not at the end.
    return scanner.scanInt().has_value() && scanner.isAtEnd();
}

std::optional<ns::URL> mm_url(const std::string& string) {
    static const ns::CharacterSet allowed = ns::CharacterSet::fromString(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$&'()*+,-./:;=?@_~%#[]");
    return ns::URL::URLWithString(ns::str::addingPercentEncoding(string, allowed));
}

}  // namespace NSString_QVExtension
