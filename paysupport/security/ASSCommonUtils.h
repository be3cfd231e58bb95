// ASSCommonUtils: the security SDK's toolbox: tolerant dictionary reads, the blank test, the sorted
// key=value& text, SHA-1 and MD5 hex, the gzip + web-safe Base64 server form and the sealed-record
// envelope (AES + Base64 under the bundle's record key string).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ASSCommonUtils {
public:
    // The value for the key when it is a string, else the default.
    static ns::Value getValueFromDictionary(const ns::Value& dictionary, const std::string& key,
                                            const ns::Value& defaultValue);
    // The object, or "" for nil.
    static ns::Value getValueFromProperty(const ns::Value& object);
    static std::string getValueFromProperty(const std::optional<std::string>& object);
    // true for nil, "" and runs of spaces only (tabs and line feeds are not blank).
    static bool isBlankString(const std::optional<std::string>& text);
    // "key=value&" for every key in case-insensitive order; "" for an empty dictionary.
    static std::string stringFromSortedDictionary(const ns::Value& dictionary);
    // Lower-case hex of the digest of the text up to its first NUL; nullopt for a missing text.
    static std::optional<std::string> sha1FromString(const std::optional<std::string>& text);
    static std::optional<std::string> md5FromString(const std::optional<std::string>& text);
    // A gzip stream (zlib, window bits 31); nullopt for empty input or a zlib failure.
    static std::optional<ns::Data> gzipData(const std::optional<ns::Data>& data);
    // "gzip" + the bytes.
    static std::optional<ns::Data> formatDataForServer(const std::optional<ns::Data>& data);
    // Web-safe, padded; nullopt for missing or empty data.
    static std::optional<std::string> encodeBase64Data(const std::optional<ns::Data>& data);
    static std::optional<std::string> encodeBase64(const std::optional<ns::Data>& data);
    // UTF-8 bytes, gzip, "gzip" prefix, web-safe padded Base64.
    static std::optional<std::string> gzipAndBase64String(const std::optional<std::string>& text);

    // The sealed-record envelope: AES under the record key string, then standard padded Base64.
    static std::optional<std::string> encryptWithAESandBASE64(const std::optional<std::string>& text);
    static std::optional<std::string> decryptStringWithBASE64andAES(const std::optional<std::string>& text);

    ASSCommonUtils() = delete;
};
