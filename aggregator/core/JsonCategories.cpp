/*
 * Converts between dictionaries and JSON data or text for the server client, and writes a log line
 * whenever conversion fails. Both parsers share one parse step and then keep the result only if it
 * is the expected container kind, returning nil otherwise. `jsonString` is built on `jsonData`, so
 * an encoding failure logs once and returns nothing.
 */
#include "aggregator/core/JsonCategories.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace {

ns::Value parse(const ns::Data& data) {
    ns::Error error;
    // Mutable containers let callers edit the parsed dictionary or array in place.
    ns::Value object =
        ns::JSONSerialization::JSONObjectWithData(data, ns::JSONReadingMutableContainers, &error);
    // Only parse failures are logged; valid JSON of the wrong kind is turned into nil silently by
    // the callers below.
    if (object.isNil()) {
        ns::Log("json解析错误：NSJSONSerialization #ANALYZE# fail");
        ns::Log(ns::format("json解析错误：error %@", error.description()));
    }
    return object;
}

}  // namespace

namespace NSDictionary_Json {

std::optional<ns::Data> jsonData(const ns::Dictionary& dictionary) {
    std::optional<ns::Data> data = ns::JSONSerialization::dataWithJSONObject(ns::Value(dictionary));
    if (!data) ns::Log("json封装错误：NSJSONSerialization #CREAT# fail");
    return data;
}

std::optional<std::string> jsonString(const ns::Dictionary& dictionary) {
    std::optional<ns::Data> data = jsonData(dictionary);
    if (!data) return std::nullopt;
    // Reached only with encoded bytes, so no empty payload is produced when encoding fails.
    return ns::stringFromData(*data);
}

ns::Value dictionaryFromJsonData(const ns::Data& data) {
    ns::Value object = parse(data);
    // A top-level array or scalar also becomes nil, so callers need only test for nil.
    return object.isDictionary() ? object : ns::Value();
}

}  // namespace NSDictionary_Json

namespace NSArray_Json {

ns::Value arrayFromJsonData(const ns::Data& data) {
    ns::Value object = parse(data);
    return object.isArray() ? object : ns::Value();
}

}  // namespace NSArray_Json
