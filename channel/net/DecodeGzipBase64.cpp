#include "channel/net/DecodeGzipBase64.h"

#include <charconv>
#include <cstdint>

#include "channel/net/cxrLFCGzipUtillity.h"
#include "channel/util/QVSettings.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"

namespace {

// The first code unit of each key-table entry; empty (logged) when the settings lack the table.
std::vector<char16_t> keyUnits() {
    std::vector<char16_t> units;
    for (const std::u16string& entry : DecodeGzipBase64::getArray()) units.push_back(entry.front());
    if (units.empty()) ns::Log("DecodeGzipBase64: the settings hold no codec key table");
    return units;
}

ns::Value parseJSON(const ns::Data& data) {
    ns::Error error;
    ns::Value object = ns::JSONSerialization::JSONObjectWithData(data, ns::JSONReadingMutableLeaves, &error);
    if (object.isNil()) ns::Log(ns::format("JSON序列化失败----%@", error.localizedDescription()));
    return object;
}

}  // namespace

std::optional<ns::Data> DecodeGzipBase64::codingJSON(const ns::Value& object) {
    ns::Error error;
    std::optional<ns::Data> json = ns::JSONSerialization::dataWithJSONObject(object, 0, &error);
    if (!json) {
        ns::Log(ns::format("JSON序列化失败----%@", error.localizedDescription()));
        return std::nullopt;
    }
    std::vector<char16_t> keys = keyUnits();
    if (keys.empty()) return std::nullopt;
    // Base64 is ASCII, so each byte is one UTF-16 code unit; the CR LF line breaks are encoded too.
    std::string base64 = cc::base64Encode(*json, cc::Base64Encoding64CharacterLineLength);
    std::string text = "x";
    text.reserve(base64.size() * 4 + 2);
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i > 0) text += '_';
        int number = static_cast<unsigned char>(base64[i]) + keys[i % keys.size()];
        text += std::to_string(number);
    }
    text += 'y';
    return cxrLFCGzipUtillity::gzipData(ns::Data(text.begin(), text.end()));
}

ns::Value DecodeGzipBase64::decodingJSON(const ns::Data& data) {
    std::optional<ns::Data> inflated =
        cxrLFCGzipUtillity::uncompressZippedData(data, QVSettings::replyMaxBytes());
    if (!inflated || inflated->empty()) return {};
    std::string_view utf8(reinterpret_cast<const char*>(inflated->data()), inflated->size());
    if (!ns::str::isValidUtf8(utf8)) return {};
    std::u16string text = ns::str::toUtf16(utf8);
    // The framing characters are dropped unread; a text too short to hold both decodes to nothing.
    if (text.size() < 2) return {};
    std::u16string body = text.substr(1, text.size() - 2);
    std::vector<char16_t> keys = keyUnits();
    if (keys.empty()) return {};

    std::string base64;
    base64.reserve(body.size() / 3);
    std::string part;
    std::size_t index = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i < body.size() && body[i] != u'_') {
            // Only ASCII can belong to a number; anything else ends the number's text there.
            part += body[i] < 0x80 ? static_cast<char>(body[i]) : '\x01';
            continue;
        }
        // A decimal number that fits; anything else (a sign alone, other text, overflow) is refused.
        long long number = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
        if (ec != std::errc() || end != part.data() + part.size()) return {};
        const long long unit = number - keys[index % keys.size()];
        // Base64 is plain ASCII: any other unit makes the text undecodable.
        if (unit <= 0 || unit > 0x7f) return {};
        base64 += static_cast<char>(unit);
        part.clear();
        ++index;
    }
    std::optional<ns::Data> bytes = cc::base64Decode(base64);
    if (!bytes) return {};
    // JSON text is UTF-8; other bytes never reach the parser.
    if (!ns::str::isValidUtf8(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        return {};
    }
    return parseJSON(*bytes);
}

ns::Value DecodeGzipBase64::cxr_decodingJSON(const ns::Data& data) {
    std::optional<ns::Data> inflated =
        cxrLFCGzipUtillity::uncompressZippedData(data, QVSettings::replyMaxBytes());
    if (!inflated || inflated->empty()) return {};
    return parseJSON(*inflated);
}

std::vector<std::u16string> DecodeGzipBase64::getArrayFromStr(std::string_view str) {
    std::vector<std::u16string> units;
    for (char16_t unit : ns::str::toUtf16(str)) units.emplace_back(1, unit);
    return units;
}

std::vector<std::u16string> DecodeGzipBase64::getArray() {
    return QVSettings::codecKeyTable();
}
