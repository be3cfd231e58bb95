/*
 * Maps parsed JSON values onto runtime classes. decodeWithClass_elementClass_fromJSONObject
 * dispatches on the class: dictionaries, arrays and strings by exact platform class, dates from
 * milliseconds, the DT number boxes through their factories, and any other class through
 * decodeObjectOfClass. decodeObjectOfClass creates an instance and fills it with setupObject and
 * setProperty. setProperty takes each property's type string from DTJsonHelper and recurses back
 * into the dispatcher or the container decoders. Absent members leave properties untouched, while
 * bad shapes throw ns::Exception.
 */
#include "paysupport/rpc/DTJsonDecoder.h"

#include <cstdlib>

#include "paysupport/rpc/DTJsonHelper.h"
#include "paysupport/rpc/DTNumber.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* kGenericException = "NSGenericException";
constexpr const char* kMallocException = "NSMallocException";
constexpr const char* kClassCastException = "NSClassCastExpcetion";

// The name must resolve, because the result of rt::Class::named is dereferenced directly.
const rt::Class& platform(const char* name) {
    return *rt::Class::named(name);
}

ns::Value boxed(std::shared_ptr<rt::Instance> instance) {
    return ns::Value(std::shared_ptr<ns::Object>(std::move(instance)));
}

template <class T>
ns::Value boxedNumber(const std::optional<T>& number) {
    // A factory that yields nothing becomes nil: array decoding then drops the element and
    // dictionary decoding throws.
    return number ? boxed(rt::Instance::make(*number)) : ns::Value();
}

// The number boxes, in the order they are tested, with their factories.
ns::Value decodeNumberBox(const rt::Class& cls, const ns::Value& v, bool& matched) {
    // The first box class that cls is or derives from wins. matched stays true even when the
    // factory yields nil, so a failed conversion never falls through to object decoding.
    matched = true;
    if (cls.isSubclassOf(rt::Class::of<DTBoolean>())) return boxedNumber(DTBoolean::booleanWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTByte>())) return boxedNumber(DTByte::byteWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTCharacter>()))
        return boxedNumber(DTCharacter::characterWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTShort>())) return boxedNumber(DTShort::shortWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTInteger>())) return boxedNumber(DTInteger::integerWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTDouble>())) return boxedNumber(DTDouble::doubleWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTFloat>())) return boxedNumber(DTFloat::floatWithObject(v));
    if (cls.isSubclassOf(rt::Class::of<DTLong>())) return boxedNumber(DTLong::longWithObject(v));
    matched = false;
    return {};
}

// A scalar from a string, by the property's type letter; nil leaves the property unchanged.
ns::Value scalarFromString(char type, const std::string& text) {
    const char* s = text.c_str();
    ns::Value v(text);
    switch (type) {
        case 'c':
            // Narrowing is by cast, so "300" under 'c' gives intValue 300, which wraps to the
            // signed char 44.
            return ns::Value(int{static_cast<signed char>(v.intValue())});
        case 'C':
            return ns::Value(int{static_cast<unsigned char>(v.intValue())});
        case 's':
            return ns::Value(int{static_cast<short>(v.intValue())});
        case 'S':
            return ns::Value(int{static_cast<unsigned short>(v.intValue())});
        case 'i':
        case 'l':
            return ns::Value(v.intValue());
        case 'I':
        case 'L':
            // Read as a 64-bit value and then truncated to 32 bits.
            return ns::Value(static_cast<unsigned>(v.longLongValue()));
        case 'q':
            return ns::Value(std::strtoll(s, nullptr, 10));
        case 'Q':
            // Parsed as signed and then converted, so "-1" becomes 2^64−1. strtoll saturates at
            // LLONG_MAX, so larger texts do not round-trip.
            return ns::Value(static_cast<unsigned long long>(std::strtoll(s, nullptr, 10)));
        case 'f':
            return ns::Value(DTNumber::narrowToFloat(std::strtod(s, nullptr)));
        case 'd':
            return ns::Value(std::strtod(s, nullptr));
        default:
            // Any other type letter gives nil, and setProperty then leaves the property as it was.
            return {};
    }
}

void assign(const rt::Property& property, rt::Instance& object, const ns::Value& value) {
    std::string reason;
    // Sets through the part of object that the property's owner class describes. A refused set
    // becomes NSInvalidArgumentException carrying the setter's reason.
    if (!property.set(object.selfAs(property.owner()), value, &reason))
        throw ns::Exception(ns::InvalidArgumentException, "[<" + object.isa().name() + "> setValue:forKey:" +
                                                              property.name() + "]: " + reason);
}

const rt::Property& propertyNamed(rt::Instance& object, std::string_view name) {
    const rt::Property* property = object.isa().property(name);
    if (!property)
        throw ns::Exception("NSUnknownKeyException",
                            "[<" + object.isa().name() +
                                "> setValue:forUndefinedKey:]: this class is not key "
                                "value coding-compliant for the key " +
                                std::string(name) + ".");
    return *property;
}

}  // namespace

ns::Value DTJsonDecoder::decodeWithClassName(std::string_view typeText, const rt::Class* elementClass,
                                             const ns::Value& json) const {
    const rt::Class* cls;
    if (typeText == "B")
        cls = &rt::Class::of<DTBoolean>();
    else if (typeText.size() >= 3 && typeText.substr(0, 2) == "@\"" && typeText.back() == '"')
        cls = rt::Class::named(typeText.substr(2, typeText.size() - 3));
    else
        cls = rt::Class::named(typeText);
    return decodeWithClass_elementClass_fromJSONObject(cls, elementClass, json);
}

ns::Value DTJsonDecoder::decodeWithClass_elementClass_fromJSONObject(const rt::Class* cls,
                                                                     const rt::Class* elementClass,
                                                                     const ns::Value& json) const {
    // Callers treat this nil differently: arrays skip it and dictionaries throw.
    if (!cls || json.isNil()) return {};
    // Uses exact pointer comparison, so subclasses of these platform classes fall through to later
    // branches. Without an element class, a dictionary is returned as it came.
    if (cls == &platform("NSDictionary"))
        return elementClass ? decodeDictionaryWithElementClass(elementClass, json) : json;
    // A null element class makes every element decode to nil, so the result is an empty array.
    if (cls == &platform("NSArray")) return decodeArrayWithElementClass(elementClass, json);
    if (cls == &platform("NSString")) return json;
    if (cls->isSubclassOf(platform("NSDate"))) {
        // JSON numbers are milliseconds: 1500 becomes a date 1.5 seconds after the reference.
        // Values that are neither numbers nor dates give nil.
        if (json.isNumber()) return ns::Value(ns::Date{json.doubleValue() / 1000.0});
        return json.isDate() ? json : ns::Value();
    }
    bool matched = false;
    ns::Value number = decodeNumberBox(*cls, json, matched);
    if (matched) return number;
    return decodeObjectOfClass(*cls, json);
}

ns::Value DTJsonDecoder::decodeWithClass_elementClass_fromJSONString(const rt::Class* cls,
                                                                     const rt::Class* elementClass,
                                                                     std::string_view json) const {
    if (!cls || json.empty()) return {};
    ns::Error error;
    // Fragments are allowed, so a top-level number or string also parses.
    ns::Value parsed =
        ns::JSONSerialization::JSONObjectWithString(json, ns::JSONReadingAllowFragments, &error);
    if (parsed.isNil()) {
        ns::Log("-JSONValue failed. Error is: " + error.description());
        // Invalid JSON throws instead of returning nil, unlike a missing class or empty text.
        throw ns::Exception(kGenericException, "The specified string is not a valid JSON string");
    }
    ns::Log("dict:" + parsed.description());
    return decodeWithClass_elementClass_fromJSONObject(cls, elementClass, parsed);
}

ns::Value DTJsonDecoder::decodeArrayWithElementClass(const rt::Class* elementClass,
                                                     const ns::Value& json) const {
    if (!json.isArray()) return {};
    ns::Array out;
    out.reserve(json.count());
    for (const ns::Value& element : json.array()) {
        ns::Value decoded = decodeWithClass_elementClass_fromJSONObject(elementClass, nullptr, element);
        // Elements that decode to nil are dropped, so the output can be shorter than the input and
        // later indices shift.
        if (!decoded.isNil()) out.push_back(std::move(decoded));
    }
    return ns::Value(std::move(out));
}

ns::Value DTJsonDecoder::decodeDictionaryWithElementClass(const rt::Class* elementClass,
                                                          const ns::Value& json) const {
    // Unlike arrays, a non-dictionary input throws instead of giving nil.
    if (!json.isDictionary())
        throw ns::Exception(kClassCastException,
                            "The parameter 'object' MUST be a subclass of NSDictionary.");
    ns::Dictionary out;
    for (const auto& [key, member] : json.dictionary()) {
        ns::Value decoded = decodeWithClass_elementClass_fromJSONObject(elementClass, nullptr, member);
        // A single member that decodes to nil fails the whole dictionary.
        if (decoded.isNil())
            throw ns::Exception(
                ns::InvalidArgumentException,
                "*** -[__NSDictionaryM setObject:forKey:]: object cannot be nil (key: " + key + ")");
        out.set(key, std::move(decoded));
    }
    return ns::Value(std::move(out));
}

ns::Value DTJsonDecoder::decodeObjectOfClass(const rt::Class& cls, const ns::Value& json) const {
    if (json.isNil()) throw ns::Exception(ns::InvalidArgumentException, "The parameter json is nil.");
    // A JSON number requested as NSNumber is returned as is. Otherwise NSNumber goes through
    // instance creation like any other class.
    if (&cls == &platform("NSNumber") && json.isNumber()) return json;
    std::shared_ptr<rt::Instance> object = cls.create();
    if (!object)
        throw ns::Exception(kMallocException, "The class \"" + cls.name() + "\" cannot be initialized.");
    setupObject(*object, cls, json);
    return boxed(std::move(object));
}

void DTJsonDecoder::setupObject(rt::Instance& object, const rt::Class& cls, const ns::Value& lookup) const {
    const rt::Class* superclass = cls.superclass();
    // Recursion stops at the root class. Superclass properties are assigned first, so when a class
    // redeclares a property, the subclass's assignment comes last.
    if (superclass && superclass != &rt::Class::root()) setupObject(object, *superclass, lookup);
    for (const auto& property : cls.properties()) setProperty(*property, object, lookup);
}

void DTJsonDecoder::setProperty(const rt::Property& property, rt::Instance& object,
                                const ns::Value& lookup) const {
    // A JSON null for the whole object assigns null to every property, and a setter that refuses
    // it throws.
    if (lookup.isNull()) {
        assign(property, object, ns::Value::null());
        return;
    }
    if (!lookup.isDictionary()) return;
    const ns::Value* member = lookup.dictionary().find(property.name());
    std::string type = DTJsonHelper::typeStringForProperty(property);
    // A missing member, a nil or null member, or an empty type string leaves the property
    // untouched.
    if (type.empty() || !member || member->isNilOrNull()) return;
    const ns::Value& x = *member;

    // A one-letter type is a scalar: numbers are assigned directly, strings are converted by the
    // type letter, and other kinds are ignored.
    if (type.size() == 1) {
        if (x.isNumber()) {
            assign(property, object, x);
        } else if (x.isString()) {
            ns::Value scalar = scalarFromString(type[0], x.string());
            if (!scalar.isNil()) assign(property, object, scalar);
        }
        return;
    }
    if (type == "@\"NSArray\"" || type == "@\"NSDictionary\"") {
        const rt::Class* element = DTJsonHelper::elementClassForContainer(property.name(), object);
        // Without an element class named for the container, the property is left as it was.
        if (!element) return;
        assign(property, object,
               type == "@\"NSArray\"" ? decodeArrayWithElementClass(element, x)
                                      : decodeDictionaryWithElementClass(element, x));
        return;
    }
    // Only `@"Name"` types with a non-empty name reach here, and an unregistered name leaves the
    // property untouched.
    if (type.size() > 3 && type[0] == '@' && type[1] == '"' && type.back() == '"') {
        if (const rt::Class* cls = rt::Class::named(std::string_view(type).substr(2, type.size() - 3)))
            assign(property, object, decodeWithClass_elementClass_fromJSONObject(cls, nullptr, x));
    }
}

void DTJsonDecoder::setNumberValue(const ns::Value& value, std::string_view property,
                                   rt::Instance& object) const {
    if (value.isNumber())
        assign(propertyNamed(object, property), object, value);
    else if (value.isString())
        assign(propertyNamed(object, property), object, ns::Value(value.intValue()));
    else
        throw ns::Exception(kGenericException, "Property type not matched.");
}

void DTJsonDecoder::setStringValue(const ns::Value& value, std::string_view property,
                                   rt::Instance& object) const {
    if (!value.isString()) throw ns::Exception(kGenericException, "Property type not matched.");
    assign(propertyNamed(object, property), object, value);
}

void DTJsonDecoder::setDateValue(const ns::Value& value, std::string_view property,
                                 rt::Instance& object) const {
    if (!value.isNumber()) throw ns::Exception(kGenericException, "Property type not matched.");
    // The number is taken as seconds here, whereas the dispatcher divides by 1000: 1500 is 1500
    // seconds in this setter but 1.5 seconds there.
    assign(propertyNamed(object, property), object, ns::Value(ns::Date{value.doubleValue()}));
}
