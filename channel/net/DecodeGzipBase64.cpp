#include "channel/net/DecodeGzipBase64.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>

#include "channel/net/cxrLFCGzipUtillity.h"
#include "channel/util/QVSettings.h"
#include "platform/base/Mutex.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"
#include "platform/text/Utf16.h"

namespace {

// The first code unit of each key-table entry, made once per settings bundle (the table does not
// change while the program runs); empty (logged) when the settings lack the table.
std::shared_ptr<const std::vector<char16_t>> keyUnits() {
    struct Tables {
        ns::Lock mutex;
        std::map<std::string, std::shared_ptr<const std::vector<char16_t>>> byBundle KX_GUARDED_BY(mutex);
    };
    static Tables tables;
    auto bundle = ns::Bundle::main();
    std::string folder = bundle ? bundle->bundlePath() : std::string();
    ns::Locker lock(tables.mutex);
    auto& units = tables.byBundle[folder];
    if (!units) {
        auto made = std::make_shared<std::vector<char16_t>>();
        for (const std::u16string& entry : DecodeGzipBase64::getArray()) made->push_back(entry.front());
        units = std::move(made);
    }
    if (units->empty()) ns::Log("DecodeGzipBase64: the settings hold no codec key table");
    return units;
}

// The length of the UTF-8 sequence that starts with `lead`, 0 for a byte that starts none.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The body between the two framing characters of an inflated reply, as bytes; none when the framing
// is no valid UTF-8 or is not two UTF-16 code units (a character beyond the BMP takes two, so the
// text would keep half of it and be refused). The body itself must be ASCII to decode at all.
std::optional<std::string_view> framedBody(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::size_t first = utf8Length(static_cast<unsigned char>(text.front()));
    if (first == 0 || first == 4 || first > text.size()) return std::nullopt;
    std::size_t last = 0;  // the last character starts at text.size() - last
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, text.size()); ++back) {
        if ((static_cast<unsigned char>(text[text.size() - back]) & 0xC0) != 0x80) {
            last = back;
            break;
        }
    }
    if (last == 0 || last == 4 || utf8Length(static_cast<unsigned char>(text[text.size() - last])) != last ||
        first + last > text.size())
        return std::nullopt;
    std::string_view framing[] = {text.substr(0, first), text.substr(text.size() - last)};
    for (std::string_view character : framing)
        if (!ns::str::isValidUtf8(character)) return std::nullopt;
    return text.substr(first, text.size() - first - last);
}

// Base64 sextets by character; 64 for any other byte.
constexpr std::array<std::uint8_t, 256> kSextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(64);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

// Strict Base64 (no line breaks, padding only at the end), as the platform's decoder reads it.
std::optional<ns::Data> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t sextets = text.size() - padding;
    ns::Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < sextets; ++i) {
        const std::uint8_t value = kSextets[static_cast<unsigned char>(text[i])];
        if (value == 64) return std::nullopt;
        bits = (bits << 6) | value;
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 1) {
        return std::nullopt;
    }
    return out;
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
    const auto keys = keyUnits();
    if (keys->empty()) return std::nullopt;
    // Base64 is ASCII, so each byte is one UTF-16 code unit; the CR LF line breaks are encoded too.
    std::string base64 = cc::base64Encode(*json, cc::Base64Encoding64CharacterLineLength);
    ns::Data text;
    text.resize(base64.size() * 7 + 2);  // at most six digits and a "_" a character
    std::size_t length = 0;
    text[length++] = 'x';
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i > 0) text[length++] = '_';
        const int number = static_cast<unsigned char>(base64[i]) + (*keys)[i % keys->size()];
        char* out = reinterpret_cast<char*>(text.data() + length);
        length = static_cast<std::size_t>(std::to_chars(out, out + 6, number).ptr -
                                          reinterpret_cast<char*>(text.data()));
    }
    text[length++] = 'y';
    text.resize(length);
    return cxrLFCGzipUtillity::gzipData(text);
}

ns::Value DecodeGzipBase64::decodingJSON(const ns::Data& data) {
    std::optional<ns::Data> inflated =
        cxrLFCGzipUtillity::uncompressZippedData(data, QVSettings::replyMaxBytes());
    if (!inflated || inflated->empty()) return {};
    // The framing characters are dropped unread; a text too short to hold both decodes to nothing.
    std::optional<std::string_view> body =
        framedBody(std::string_view(reinterpret_cast<const char*>(inflated->data()), inflated->size()));
    if (!body) return {};
    const auto keys = keyUnits();
    if (keys->empty()) return {};

    // Decimal numbers joined by "_", read straight from the bytes: each a plain decimal (digits
    // only) whose value, less its key, is an ASCII character; anything else is refused.
    std::string base64;
    base64.reserve(body->size() / 3);
    std::size_t index = 0;
    const char* at = body->data();
    const char* const end = at + body->size();
    for (;;) {
        std::uint32_t number = 0;
        const char* start = at;
        for (; at != end && *at != '_'; ++at) {
            const unsigned digit = static_cast<unsigned char>(*at) - '0';
            if (digit > 9) return {};
            number = number * 10 + digit;
            // Far past any key plus an ASCII unit: refused before it could overflow.
            if (number > 0x10FFFF) return {};
        }
        if (at == start) return {};
        const long long unit = static_cast<long long>(number) - (*keys)[index % keys->size()];
        if (unit <= 0 || unit > 0x7f) return {};
        base64 += static_cast<char>(unit);
        ++index;
        if (at == end) break;
        ++at;  // the "_"
    }
    std::optional<ns::Data> bytes = decodeBase64(base64);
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
