/*
 * Archives and restores model objects through a keyed coder, one property at a time. Both
 * directions hold mapperLock and take the same property set: the class's declared properties
 * filtered by the coding allowed and ignored totals. Encoding skips nil values; decoding falls
 * back to an underscore-prefixed key.
 */
#include "modelmap/NSObject_QVCoding.h"

#include <algorithm>

#include "modelmap/MapperState.h"
#include "modelmap/NSObject_Property.h"
#include "modelmap/NSObject_QVClass.h"

namespace NSObject_QVCoding {

using modelmap_detail::passesNameLists;

namespace {

// The class's properties that pass its coding filters.
std::vector<std::shared_ptr<QVProperty>> codedProperties(const rt::Class& cls) {
    // These totals are cached per class, so repeated coding of one class does not walk its
    // hierarchy again.
    ns::Array allowed = NSObject_QVClass::mm_totalAllowedCodingPropertyNames(cls);
    ns::Array ignored = NSObject_QVClass::mm_totalIgnoredCodingPropertyNames(cls);
    std::vector<std::shared_ptr<QVProperty>> coded;
    for (const auto& property : *NSObject_Property::properties(cls)) {
        // A property passes only if it fits both lists, as passesNameLists decides it.
        if (!passesNameLists(allowed, ignored, property->name())) continue;
        coded.push_back(property);
    }
    return coded;
}

}  // namespace

void mm_encode(const rt::Instance& object, ns::Coder& coder) {
    ns::Locker lock(modelmap_detail::mapperLock());
    for (const auto& property : codedProperties(object.isa())) {
        ns::Value value = property->valueForObject(object);
        // Nil values are left out, so decoding them finds nothing and leaves the property as it
        // was.
        if (!value.isNil()) coder.encodeObject(value, property->name());
    }
}

void mm_decode(rt::Instance& object, ns::Coder& decoder) {
    ns::Locker lock(modelmap_detail::mapperLock());
    for (const auto& property : codedProperties(object.isa())) {
        ns::Value value = decoder.decodeObjectForKey(property->name());
        // Example: a property "title" is read from "title", else from "_title".
        if (value.isNil()) value = decoder.decodeObjectForKey("_" + property->name());
        // A value found under neither key leaves the property's current value untouched.
        if (!value.isNil()) property->setValue(value, object);
    }
}

}  // namespace NSObject_QVCoding
