// NSObject(QVPropertyDeprecated): the older property-configuration names, forwarding to the mm_ ones.
#pragma once

#include "modelmap/NSObject_Property.h"

namespace NSObject_QVPropertyDeprecated {

// Forwards to mm_enumerateProperties with the same class and enumeration block.
inline void enumerateProperties(const rt::Class& cls,
                                const NSObject_Property::PropertyEnumeration& enumeration) {
    NSObject_Property::mm_enumerateProperties(cls, enumeration);
}
// The block is taken by value and moved into the mm_ setup, so no extra copy is made.
inline void setupNewValueFromOldValue(const rt::Class& cls, NSObject_Property::NewValueBlock block) {
    NSObject_Property::mm_setupNewValueFromOldValue(cls, std::move(block));
}
// Forwards to mm_getNewValueFromObject and returns its answer for the old value and property.
inline ns::Value getNewValueFromObject(const rt::Class& cls, rt::Instance& object, const ns::Value& oldValue,
                                       const std::shared_ptr<QVProperty>& property) {
    return NSObject_Property::mm_getNewValueFromObject(cls, object, oldValue, property);
}
// The block is passed through unchanged to mm_setupReplacedKeyFromPropertyName.
inline void setupReplacedKeyFromPropertyName(const rt::Class& cls, const std::function<ns::Value()>& block) {
    NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls, block);
}
inline void setupReplacedKeyFromPropertyName121(const rt::Class& cls,
                                                std::function<ns::Value(const std::string&)> block) {
    // Moves the per-name block into the mm_ setup.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls, std::move(block));
}
inline void setupObjectClassInArray(const rt::Class& cls, const std::function<ns::Value()>& block) {
    // Forwards the name-to-class block to mm_setupObjectClassInArray.
    NSObject_Property::mm_setupObjectClassInArray(cls, block);
}

}  // namespace NSObject_QVPropertyDeprecated
