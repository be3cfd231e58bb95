/*
 * Builds JSON text by appending to JSONRepresentation. Every appended value ends with a comma, and
 * close() removes the last comma before writing the bracket, so no writer has to track the first
 * element. encodeObject dispatches on the value's kind, and model instances go through
 * encodeObject_ofClass_recusive. That method writes superclass properties first, all into the same
 * braces, and leaves out nil and null properties. The text accumulates: encodeObject appends to
 * whatever is already present and returns all of it.
 */
#include "paysupport/rpc/DTJsonEncoder.h"

#include "paysupport/rpc/DTNumber.h"

namespace {

// Code points 0 to 31, the double quote and the backslash force escaping. Bytes of multi-byte UTF-8
// sequences are all 0x80 or above, so a byte walk finds exactly the UTF-16 units that need it.
bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

const rt::Class& numberBoxClass() {
    // The class is looked up once and then reused on every call.
    static const rt::Class& cls = rt::Class::of<DTNumber>();
    return cls;
}

const DTNumber* boxedNumber(const rt::Instance& instance) {
    return static_cast<const DTNumber*>(instance.selfAs(numberBoxClass()));
}

}  // namespace

const std::string& DTJsonEncoder::encodeObject(const ns::Value& object) {
    switch (object.kind()) {
        case ns::Value::Kind::Array:
            encodeArray(object.array());
            break;
        case ns::Value::Kind::Dictionary:
            encodeDictionary(object.dictionary());
            break;
        case ns::Value::Kind::Date:
        // At top level, dates and nil write nothing and return the text unchanged.
        case ns::Value::Kind::Nil:
            break;
        default:
            if (const rt::Class* cls = rt::Class::ofValue(object))
                encodeObject_ofClass_recusive(object, *cls, false);
            break;
    }
    return JSONRepresentation;
}

void DTJsonEncoder::encodeArray(const ns::Array& array) {
    JSONRepresentation += '[';
    for (const ns::Value& element : array) appendValue(element, Place::ArrayElement);
    close(']');
}

void DTJsonEncoder::encodeDictionary(const ns::Dictionary& dictionary) {
    JSONRepresentation += '{';
    for (const auto& [key, value] : dictionary) {
        // Nil members are skipped entirely, whereas null members are written as {}.
        if (value.isNil()) continue;
        appendKey(key);
        appendValue(value, Place::DictionaryMember);
    }
    close('}');
}

void DTJsonEncoder::encodeObject_ofClass_recusive(const ns::Value& object, const rt::Class& cls,
                                                  bool recursive) {
    // Recursive calls add no braces, so the properties of the class and its superclasses share one
    // JSON object.
    if (!recursive) JSONRepresentation += '{';
    const rt::Class* superclass = cls.superclass();
    // The walk up stops at the root class and before a superclass named NSDate.
    if (superclass && superclass != &rt::Class::root() && superclass->name() != "NSDate")
        encodeObject_ofClass_recusive(object, *superclass, true);
    if (auto instance = rt::Instance::from(object)) {
        void* self = instance->selfAs(cls);
        for (const auto& property : cls.properties()) {
            ns::Value value = property->get(self);
            if (value.isNilOrNull()) continue;
            appendKey(property->name());
            appendValue(value, Place::ModelProperty);
        }
    }
    if (!recursive) close('}');
}

void DTJsonEncoder::appendValue(const ns::Value& value, Place place) {
    std::string& out = JSONRepresentation;
    switch (value.kind()) {
        case ns::Value::Kind::String:
            jsonValueFrom(value.string());
            return;
        case ns::Value::Kind::Bool:
        case ns::Value::Kind::Integer:
        case ns::Value::Kind::Double:
            out += value.description();
            break;
        case ns::Value::Kind::Date:
            // Dates are written as unquoted integer milliseconds.
            out += toJSONString(value.date());
            break;
        case ns::Value::Kind::Null:
            // An array keeps its place with null; a dictionary member becomes an empty object; a model
            // property is left out (the caller never passes it).
            out += place == Place::ArrayElement ? "null" : "{}";
            break;
        case ns::Value::Kind::Nil:
            return;
        case ns::Value::Kind::Array:
            encodeArray(value.array());
            break;
        case ns::Value::Kind::Dictionary:
            encodeDictionary(value.dictionary());
            break;
        case ns::Value::Kind::Object: {
            auto instance = rt::Instance::from(value);
            const DTNumber* number = instance ? boxedNumber(*instance) : nullptr;
            // A number box is written as its description except as a dictionary member, where it
            // is encoded as an object of its class.
            if (number && place != Place::DictionaryMember) {
                out += number->description();
            } else if (const rt::Class* cls = rt::Class::ofValue(value)) {
                encodeObject_ofClass_recusive(value, *cls, false);
            } else {
                out += "{}";
            }
            break;
        }
        case ns::Value::Kind::Data:
            encodeObject_ofClass_recusive(value, *rt::Class::ofValue(value), false);
            break;
    }
    // Strings have already added their own comma in jsonValueFrom, and nil returns earlier without
    // writing anything.
    out += ',';
}

void DTJsonEncoder::appendKey(std::string_view key) {
    // Keys are written as JSON strings, so a quote or a control character in a key cannot break the text.
    jsonValueFrom(key);
    // jsonValueFrom ended the key with `",`, and the comma is swapped for a colon, so "id" becomes
    // `"id":`.
    JSONRepresentation.back() = ':';
}

void DTJsonEncoder::close(char bracket) {
    // `[1,2,` becomes `[1,2]`, and an empty `[` becomes `[]`.
    if (!JSONRepresentation.empty() && JSONRepresentation.back() == ',') JSONRepresentation.pop_back();
    JSONRepresentation += bracket;
}

void DTJsonEncoder::jsonValueFrom(std::string_view string) {
    std::string& out = JSONRepresentation;
    out += '"';
    std::size_t clean = 0;
    while (clean < string.size() && !needsEscape(static_cast<unsigned char>(string[clean]))) ++clean;
    out.append(string.data(), clean);
    for (std::size_t i = clean; i < string.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(string[i]);
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // Writes the closing quote together with the separator comma that close() or appendKey later
    // removes or replaces.
    out += "\",";
}

std::string DTJsonEncoder::normalizePropertyName(std::string_view name) {
    // Drops an "is" prefix only before an uppercase letter: "isActive" becomes "active", while
    // "island" and "is" stay unchanged.
    if (name.size() >= 3 && name.substr(0, 2) == "is" && name[2] >= 'A' && name[2] <= 'Z') {
        std::string out(1, static_cast<char>(name[2] - 'A' + 'a'));
        out.append(name.substr(3));
        return out;
    }
    return std::string(name);
}

std::string DTJsonEncoder::toJSONString(ns::Date date) {
    return std::to_string(date.milliseconds());
}
