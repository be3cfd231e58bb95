// DTJsonEncoder: writes an object graph (arrays, dictionaries, strings, numbers, dates, nulls and
// model objects read through their declared properties) as JSON text into one growing buffer.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/Class.h"

class DTJsonEncoder {
public:
    static DTJsonEncoder encoder() { return DTJsonEncoder(); }
    DTJsonEncoder() { JSONRepresentation.reserve(128); }

    // Appends the object's JSON text and answers the whole buffer. A date or nil appends nothing.
    const std::string& encodeObject(const ns::Value& object);
    void encodeArray(const ns::Array& array);
    void encodeDictionary(const ns::Dictionary& dictionary);
    // A model object's properties declared by `cls` and, first, by its superclasses; with `recursive`
    // set the braces are left to the caller (an inherited part inside the subclass's braces).
    void encodeObject_ofClass_recusive(const ns::Value& object, const rt::Class& cls, bool recursive);
    // Appends the string as a JSON string value followed by ",".
    void jsonValueFrom(std::string_view string);

    // "isOpen" -> "open": a name of at least 3 characters starting with "is" and a capital letter.
    static std::string normalizePropertyName(std::string_view name);

    // The JSON text of a date: its milliseconds since 1970, as the decoder reads dates back.
    static std::string toJSONString(ns::Date date);

    std::string JSONRepresentation;

private:
    enum class Place { ArrayElement, DictionaryMember, ModelProperty };
    // Appends one value followed by "," as the place requires; false when the value is left out.
    void appendValue(const ns::Value& value, Place place);
    void appendKey(std::string_view key);
    void close(char bracket);
};
