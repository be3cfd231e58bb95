/*
 * Small conversions shared by the security code: reads that fall back to defaults, digests and
 * text forms, and two pipelines built from the others. gzipAndBase64String chains UTF-8 bytes,
 * gzipData, formatDataForServer and encodeBase64Data. encryptWithAESandBASE64 and
 * decryptStringWithBASE64andAES wrap the AES functions with the record key string and standard
 * Base64, in mirrored order. Missing input yields nullopt through the chains.
 */
#include "paysupport/security/ASSCommonUtils.h"

#include <zlib.h>

#include <algorithm>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/security/ASSAes.h"
#include "paysupport/security/ASSSecuritySettings.h"
#include "platform/crypto/Digest.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace {

std::string_view upToNul(const std::string& text) {
    // Digests stop at the first NUL. When there is none, find gives npos and substr keeps the
    // whole text.
    return std::string_view(text).substr(0, text.find('\0'));
}

constexpr std::size_t kGzipChunk = 16384;

}  // namespace

ns::Value ASSCommonUtils::getValueFromDictionary(const ns::Value& dictionary, const std::string& key,
                                                 const ns::Value& defaultValue) {
    const ns::Value& value = dictionary[key];
    // A number or dictionary stored under the key also yields the default, not only an absent key.
    return value.isString() ? value : defaultValue;
}

ns::Value ASSCommonUtils::getValueFromProperty(const ns::Value& object) {
    return object.isNil() ? ns::Value("") : object;
}

std::string ASSCommonUtils::getValueFromProperty(const std::optional<std::string>& object) {
    return object.value_or("");
}

bool ASSCommonUtils::isBlankString(const std::optional<std::string>& text) {
    if (!text) return true;
    // all_of is true on an empty range, so "" is blank as well as "   ".
    return std::all_of(text->begin(), text->end(), [](char c) { return c == ' '; });
}

std::string ASSCommonUtils::stringFromSortedDictionary(const ns::Value& dictionary) {
    if (!dictionary.isDictionary()) return "";
    auto keys = dictionary.dictionary().keys();
    // stable_sort keeps keys that compare equal ignoring case in their existing order. Keys "b"
    // and "A" give "A=…&b=…&", with the trailing ampersand kept.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return ns::str::localizedCaseInsensitiveCompare(a, b) == ns::ComparisonResult::Ascending;
    });
    std::string text;
    for (const auto& key : keys) text += ns::format("%@=%@&", key, dictionary[key]);
    return text;
}

std::optional<std::string> ASSCommonUtils::sha1FromString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return cc::sha1Hex(upToNul(*text));
}

std::optional<std::string> ASSCommonUtils::md5FromString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return cc::md5Hex(upToNul(*text));
}

std::optional<ns::Data> ASSCommonUtils::gzipData(const std::optional<ns::Data>& data) {
    if (data && data->empty()) return std::nullopt;
    const ns::Data input = data.value_or(ns::Data{});
    z_stream stream{};
    // Window bits 31 is zlib's 15-bit window plus 16, which asks for a gzip header and trailer
    // rather than a raw zlib stream.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    ns::Data output(kGzipChunk);
    do {
        // Each pass calls deflate with Z_FINISH into the free tail. When a pass fills the buffer
        // exactly, avail_out is 0, so the loop adds another 16384 bytes and continues from
        // total_out.
        if (stream.total_out >= output.size()) output.resize(output.size() + kGzipChunk);
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0);
    // Shrinks the buffer to the bytes deflate produced, dropping the unused tail of the last
    // chunk.
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

std::optional<ns::Data> ASSCommonUtils::formatDataForServer(const std::optional<ns::Data>& data) {
    if (!data) return std::nullopt;
    ns::Data framed = ns::dataFromString("gzip");
    framed.insert(framed.end(), data->begin(), data->end());
    return framed;
}

std::optional<std::string> ASSCommonUtils::encodeBase64Data(const std::optional<ns::Data>& data) {
    if (!data || data->empty()) return std::nullopt;
    return ASSSecurityBase64::stringByWebSafeEncodingData(*data, true);
}

std::optional<std::string> ASSCommonUtils::encodeBase64(const std::optional<ns::Data>& data) {
    if (!data || data->empty()) return std::nullopt;
    return ASSSecurityBase64::stringByEncodingData(*data);
}

std::optional<std::string> ASSCommonUtils::gzipAndBase64String(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return encodeBase64Data(formatDataForServer(gzipData(ns::dataFromString(*text))));
}

std::optional<std::string> ASSCommonUtils::encryptWithAESandBASE64(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto sealed = ASSAesEncrypt(ns::dataFromString(*text), ASSSecuritySettings::recordKeyString());
    if (!sealed) return std::nullopt;
    auto encoded = ASSSecurityBase64::encodeData(*sealed);
    if (!encoded) return std::nullopt;
    return ns::stringFromData(*encoded);
}

std::optional<std::string> ASSCommonUtils::decryptStringWithBASE64andAES(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto bytes = ASSSecurityBase64::decodeString(*text);
    // An undecodable text, or one that decodes to no bytes, stops here, before the AES call that
    // would pass empty data through unchanged.
    if (!bytes || bytes->empty()) return std::nullopt;
    auto plain = ASSAesDecrypt(*bytes, ASSSecuritySettings::recordKeyString());
    if (!plain || plain->empty()) return std::nullopt;
    std::string result = ns::stringFromData(*plain);
    // Plaintext bytes that are not valid UTF-8 make the whole call yield nullopt.
    if (!ns::str::isValidUtf8(result)) return std::nullopt;
    return result;
}
