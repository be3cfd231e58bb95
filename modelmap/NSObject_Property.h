// NSObject(Property): a class's mapped property list (own properties first, then each superclass's up
// to the platform base classes), the source key and array element class of each property, and the
// per-class replaced-key, element-class and new-value configuration.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modelmap/QVProperty.h"

namespace NSObject_Property {

using PropertyList = std::vector<std::shared_ptr<QVProperty>>;

using PropertyEnumeration = std::function<void(const std::shared_ptr<QVProperty>& property, bool& stop)>;
void mm_enumerateProperties(const rt::Class& cls, const PropertyEnumeration& enumeration);
// Cached per class until a replaced-key or element-class setup empties the cache.
std::shared_ptr<const PropertyList> properties(const rt::Class& cls);

// The source key of a property: a string, an array of strings (alternatives in order), or the name
// itself. Class hooks first (mm_replacedKeyFromPropertyName121, replacedKeyFromPropertyName121), then
// the stored replaced-key blocks up the hierarchy, then the hooks' and stored dictionaries.
ns::Value propertyKey(const rt::Class& cls, const std::string& propertyName);
// The element class of an array property (a class name in the dictionaries resolves to its class).
const rt::Class* propertyObjectClassInArray(const rt::Class& cls, const std::string& propertyName);

void mm_setupReplacedKeyFromPropertyName(const rt::Class& cls, const std::function<ns::Value()>& block);
void mm_setupReplacedKeyFromPropertyName121(const rt::Class& cls,
                                            std::function<ns::Value(const std::string& propertyName)> block);
void mm_setupObjectClassInArray(const rt::Class& cls, const std::function<ns::Value()>& block);

// (object, old value, property) -> the value to use.
using NewValueBlock =
    std::function<ns::Value(rt::Instance& object, const ns::Value& oldValue, const QVProperty& property)>;
void mm_setupNewValueFromOldValue(const rt::Class& cls, NewValueBlock block);
// The object's hook (mm_newValueFromOldValue), else the class's (newValueFromOldValue), else the
// first stored new-value block up the hierarchy, else the old value.
ns::Value mm_getNewValueFromObject(const rt::Class& cls, rt::Instance& object, const ns::Value& oldValue,
                                   const std::shared_ptr<QVProperty>& property);

namespace detail {
// Which new-value hook applies to an object of a class, found once for a whole conversion.
struct NewValueHooks {
    bool objectHook = false;                     // the object answers mm_newValueFromOldValue
    bool classHook = false;                      // the class answers newValueFromOldValue
    std::shared_ptr<const NewValueBlock> block;  // the first stored block up the hierarchy
    bool any() const { return objectHook || classHook || block; }
};
NewValueHooks newValueHooks(const rt::Class& cls, const rt::Instance& object);
// The answer of the hook that applies; none when none applies.
std::optional<ns::Value> hookedNewValue(const NewValueHooks& hooks, const rt::Class& cls,
                                        rt::Instance& object, const ns::Value& oldValue,
                                        const std::shared_ptr<QVProperty>& property);
}  // namespace detail

}  // namespace NSObject_Property
