/*
 * Hexadecimal MD5 digests of bytes or of text, with no digest for empty input.
 */
#include "paysupport/rpc/DTMD5Util.h"

#include "platform/crypto/Digest.h"

std::optional<std::string> DTMD5Util::MD5StringFromData(const ns::Data& data) {
    if (data.empty()) return std::nullopt;
    return cc::hexString(cc::md5(data));
}

std::optional<std::string> DTMD5Util::MD5StringFromString(std::string_view string) {
    // Text after an embedded NUL is dropped, so "ab\0cd" hashes as "ab".
    string = string.substr(0, string.find('\0'));
    if (string.empty()) return std::nullopt;
    return cc::md5Hex(string);
}
