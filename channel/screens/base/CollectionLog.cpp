/*
 * Renders dictionaries and arrays as indented log text; logText picks the printer for each value,
 * so nested collections recurse through the same two functions.
 */
#include "channel/screens/base/CollectionLog.h"

namespace {

std::string logText(const ns::Value& value) {
    if (value.isDictionary()) return NSDictionary_Log::descriptionWithLocale(value.dictionary());
    if (value.isArray()) return NSArray_Log::descriptionWithLocale(value.array());
    return value.isString() ? value.string() : value.description();
}

// The search runs backwards through the whole text, as the log format has always done.
std::string withoutLastComma(std::string text) {
    // The last comma is the one after the final entry, since only "}" or "]" follows it; an empty
    // collection has no comma and comes back unchanged.
    if (auto at = text.rfind(','); at != std::string::npos) text.erase(at, 1);
    return text;
}

}  // namespace

namespace NSDictionary_Log {

std::string descriptionWithLocale(const ns::Dictionary& self) {
    std::string text = "{\n";
    // Example: a dictionary with key a and string value x gives "{\n\ta : x,\n}" here, then
    // "{\n\ta : x\n}" once the comma is dropped.
    for (const auto& [key, value] : self) text += "\t" + key + " : " + logText(value) + ",\n";
    text += "}";
    return withoutLastComma(std::move(text));
}

}  // namespace NSDictionary_Log

namespace NSArray_Log {

std::string descriptionWithLocale(const ns::Array& self) {
    std::string text = "[\n";
    for (const auto& element : self) text += "\t" + logText(element) + ",\n";
    text += "]";
    return withoutLastComma(std::move(text));
}

}  // namespace NSArray_Log
