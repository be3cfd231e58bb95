/*
 * Converts between JSON-compatible values and compact JSON data or text. It returns nullopt or nil
 * when input is missing or not serialisable, and the string form reuses the data form.
 */
#include "paysupport/security/ASSJsonWrapper.h"

#include "platform/foundation/Json.h"

std::optional<ns::Data> ASSJsonWrapper::convertToJsonDataWithDictionary(const ns::Value& object) {
    if (!ns::JSONSerialization::isValidJSONObject(object)) return std::nullopt;
    return ns::JSONSerialization::dataWithJSONObject(object);
}

std::optional<std::string> ASSJsonWrapper::convertToJsonStringWithDictionary(const ns::Value& object) {
    auto data = convertToJsonDataWithDictionary(object);
    if (!data) return std::nullopt;
    return ns::stringFromData(*data);
}

ns::Value ASSJsonWrapper::convertoDictionaryWithJsonData(const std::optional<ns::Data>& data) {
    if (!data) return {};
    return ns::JSONSerialization::JSONObjectWithData(*data);
}

ns::Value ASSJsonWrapper::convertoDictionaryWithJsonString(const std::optional<std::string>& text) {
    if (!text) return {};
    // Text after an embedded NUL is ignored, so "{}" followed by a NUL and more bytes parses as
    // "{}".
    const std::string cut = text->substr(0, text->find('\0'));
    return ns::JSONSerialization::JSONObjectWithString(cut);
}
