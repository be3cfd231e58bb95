// DecodeGzipBase64: the channel's body codec. A request body is compact JSON, Base64 in lines of 64
// characters, each character shifted by its key-table entry and written as a decimal number, the
// numbers joined by "_" between "x" and "y", all gzipped. Replies come back in the same form with
// any two framing characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class DecodeGzipBase64 {
public:
    // The encoded body of a dictionary or array; nullopt (logged) when it is no JSON object or the
    // settings lack the key table.
    static std::optional<ns::Data> codingJSON(const ns::Value& object);
    // The JSON object of an encoded reply; nil for anything that is not one, including a body that
    // inflates beyond the settings' reply cap (QVSettings::replyMaxBytes) or holds more than one
    // gzip stream, and numbers that are not plain decimals within range.
    static ns::Value decodingJSON(const ns::Data& data);
    // The JSON object parsed straight from inflated data (no keyed step); nil when it is not one.
    static ns::Value cxr_decodingJSON(const ns::Data& data);
    // One-unit substrings, one per UTF-16 code unit, in order.
    static std::vector<std::u16string> getArrayFromStr(std::string_view str);
    // The key table: 64 one-character texts from the bundle's settings (a new list on every call).
    static std::vector<std::u16string> getArray();
    DecodeGzipBase64() = delete;
};
