/*
 * Provides the text-level codecs that wrap the DES data cipher, Base64 and MD5. Encryption goes
 * from text bytes to DES, then to Base64, with an optional "+" to "%2B" step. Decryption runs that
 * chain backwards and accepts the result only if it is valid UTF-8. Every fallible step returns
 * nullopt instead of an empty string.
 */
#include "aggregator/core/NSString_Extend.h"

#include "aggregator/core/NSData_Extend.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace NSString_Extend {

namespace {

std::optional<std::string> utf8Text(const std::optional<ns::Data>& data) {
    // A cipher failure upstream is passed on as nullopt.
    if (!data) return std::nullopt;
    std::string text = ns::stringFromData(*data);
    // Deciphering with the wrong key usually yields bytes that are not UTF-8; they are refused
    // rather than returned as garbled text.
    if (!ns::str::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> decipherBase64(std::string_view base64, std::string_view key) {
    // Base64 that does not decode fails before any deciphering.
    std::optional<ns::Data> data = cc::base64Decode(base64);
    if (!data) return std::nullopt;
    return utf8Text(NSData_Extend::des128Decryptt(*data, key));
}

}  // namespace

std::optional<std::string> base64FromDES128Encrypt(std::string_view text, std::string_view key) {
    std::optional<ns::Data> sealed = NSData_Extend::des128Encryptt(ns::dataFromString(text), key);
    if (!sealed) return std::nullopt;
    return cc::base64Encode(*sealed);
}

std::optional<std::string> urlEncodeFromBase64StrOfDES128Encryptt(std::string_view text,
                                                                  std::string_view key) {
    std::optional<std::string> base64 = base64FromDES128Encrypt(text, key);
    if (!base64) return std::nullopt;
    // Only "+" is escaped; "/" and "=" are left for the receiver as they are.
    return ns::str::replacingOccurrences(*base64, "+", "%2B");
}

std::optional<std::string> urlDecodeFromBase64StrOfDes128Decryptt(std::string_view text,
                                                                  std::string_view key) {
    // Reverses only the "%2B" escape, so text escaped any other way is not restored.
    return decipherBase64(ns::str::replacingOccurrences(text, "%2B", "+"), key);
}

std::optional<std::string> DES128DecryptBase64StrWithKey(std::string_view base64, std::string_view key) {
    return decipherBase64(base64, key);
}

std::string md5Stringg(std::string_view text) {
    // Empty input gives "" rather than the digest of the empty string.
    if (text.empty()) return "";
    // The digest covers the text as a C string.
    return cc::md5Hex(text.substr(0, text.find('\0')));
}

std::string base64Stringg(std::string_view text) {
    if (text.empty()) return "";
    return cc::base64Encode(text);
}

std::optional<std::string> stringFromBase64Stringg(std::string_view base64) {
    // Decoded bytes that are not UTF-8 give nullopt, just like bad Base64.
    return utf8Text(cc::base64Decode(base64));
}

}  // namespace NSString_Extend
