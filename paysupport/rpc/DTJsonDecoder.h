// DTJsonDecoder: turns parsed JSON values into instances of a requested class, guided by each declared
// property's type and, for container properties, by the element class the model class names. Bad input
// raises ns::Exception; the RPC call turns that into its decoding error.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/Class.h"

class DTJsonDecoder {
public:
    static DTJsonDecoder decoder() { return DTJsonDecoder(); }

    // "B" means DTBoolean; `@"Name"` names a class; any other text is itself a class name.
    ns::Value decodeWithClassName(std::string_view typeText, const rt::Class* elementClass,
                                  const ns::Value& json) const;
    ns::Value decodeWithClass_elementClass_fromJSONObject(const rt::Class* cls, const rt::Class* elementClass,
                                                          const ns::Value& json) const;
    // Parses UTF-8 JSON text first; nothing for a missing class or an empty text.
    ns::Value decodeWithClass_elementClass_fromJSONString(const rt::Class* cls, const rt::Class* elementClass,
                                                          std::string_view json) const;

    ns::Value decodeArrayWithElementClass(const rt::Class* elementClass, const ns::Value& json) const;
    ns::Value decodeDictionaryWithElementClass(const rt::Class* elementClass, const ns::Value& json) const;
    ns::Value decodeObjectOfClass(const rt::Class& cls, const ns::Value& json) const;
    // Fills the part of `object` that `cls` describes, superclasses first, from the lookup dictionary.
    void setupObject(rt::Instance& object, const rt::Class& cls, const ns::Value& lookup) const;
    void setProperty(const rt::Property& property, rt::Instance& object, const ns::Value& lookup) const;

    // Direct setters: a number (a string gives its integer value), a string, or seconds since 1970 for
    // a date; any other value raises "Property type not matched.".
    void setNumberValue(const ns::Value& value, std::string_view property, rt::Instance& object) const;
    void setStringValue(const ns::Value& value, std::string_view property, rt::Instance& object) const;
    void setDateValue(const ns::Value& value, std::string_view property, rt::Instance& object) const;
};
