/*
 * Builds and caches each class's property list, and resolves each property's source key and array
 * element class. These come from class hooks, or from blocks and dictionaries stored on the class
 * hierarchy. properties() walks the class chain once per class and tags each QVProperty with its
 * key and element class. The list is then cached by class address. The replaced-key and
 * element-class setups empty that cache, while the new-value setup only drops the mapping plans.
 * Every entry point takes the recursive mapper lock, so a hook may call back in on the same
 * thread.
 */
#include "modelmap/NSObject_Property.h"

#include <unordered_map>

#include "modelmap/MapperState.h"
#include "modelmap/NSObject_QVClass.h"
#include "platform/base/NoDestructor.h"

using namespace modelmap_detail;

namespace {

// Keyed by the class object's address. NoDestructor keeps the map from ever being destroyed.
std::unordered_map<const rt::Class*, std::shared_ptr<const NSObject_Property::PropertyList>>&
propertiesCache() KX_REQUIRES(mapperLock()) {
    static kx::NoDestructor<
        std::unordered_map<const rt::Class*, std::shared_ptr<const NSObject_Property::PropertyList>>>
        cache;
    return *cache;
}

ns::Value propertyValue(const std::shared_ptr<QVProperty>& property) {
    // Wraps the property as a value so a hook called through perform can receive it as an
    // argument.
    return ns::Value(std::shared_ptr<ns::Object>(rt::Instance::share(property)));
}

// An entry of a dictionary answered by a class hook.
ns::Value hookEntry(const rt::Class& cls, std::string_view hook, const std::string& name) {
    // The hook is called again for each property looked up, and the name indexes the dictionary it
    // returns.
    return cls.perform(hook)[name];
}

}  // namespace

namespace modelmap_detail {
void clearPropertiesCache() {
    propertiesCache().clear();
    // Mapping plans are derived from these lists, so they are dropped together with them.
    forgetMappingPlans();
}
}  // namespace modelmap_detail

namespace NSObject_Property {

void mm_enumerateProperties(const rt::Class& cls, const PropertyEnumeration& enumeration) {
    ns::Locker lock(mapperLock());
    // The list is held by shared_ptr, so a setup that empties the cache during the callback does
    // not free the list being walked.
    auto list = properties(cls);
    bool stop = false;
    for (const auto& property : *list) {
        // When the callback sets stop, the walk ends after the property just given.
        enumeration(property, stop);
        if (stop) break;
    }
}

std::shared_ptr<const PropertyList> properties(const rt::Class& cls) {
    ns::Locker lock(mapperLock());
    auto& cache = propertiesCache();
    // A hit returns the shared list as it is. A miss builds it under the lock, so two callers
    // never build the same class at once.
    if (auto it = cache.find(&cls); it != cache.end()) return it->second;
    auto list = std::make_shared<PropertyList>();
    // Keys and element classes are resolved against cls, not the declaring class c. So a
    // subclass's configuration applies to the properties it inherits.
    NSObject_QVClass::mm_enumerateClasses(cls, [&](const rt::Class& c, bool&) {
        for (const auto& declared : c.properties()) {
            auto property = QVProperty::cachedPropertyWithProperty(*declared);
            property->srcClass = &c;
            property->setOriginKey(propertyKey(cls, property->name()), cls);
            // A typed collection declares its element class; the configuration may name another.
            const rt::Class* element = propertyObjectClassInArray(cls, property->name());
            property->setObjectClassInArray(element ? element : declared->elementClass(), cls);
            list->push_back(std::move(property));
        }
    });
    cache[&cls] = list;
    return list;
}

ns::Value propertyKey(const rt::Class& cls, const std::string& propertyName) {
    ns::Locker lock(mapperLock());
    // An empty name yields nil, not the empty string as a key.
    if (propertyName.empty()) return {};
    ns::Value key;
    // When a class answers both 121 hooks, both are called and the second answer wins, even when
    // it is nil.
    if (cls.respondsTo("mm_replacedKeyFromPropertyName121"))
        key = cls.perform("mm_replacedKeyFromPropertyName121", {propertyName});
    if (cls.respondsTo("replacedKeyFromPropertyName121"))
        key = cls.perform("replacedKeyFromPropertyName121", {propertyName});
    if (key.isNil()) {
        // Stored blocks are tried only when no hook gave a key, walking up the hierarchy and
        // stopping at the first non-nil answer.
        NSObject_QVClass::mm_enumerateAllClasses(cls, [&](const rt::Class& c, bool& stop) {
            using Block = std::function<ns::Value(const std::string&)>;
            if (auto block = c.attached<Block>(kReplacedKeyBlockKey)) {
                key = (*block)(propertyName);
                if (!key.isNil()) stop = true;
            }
        });
    }
    // A key equal to the name counts as unresolved, so the dictionaries can still supply one. For
    // example, for property id, a 121 answer of "id" falls through, and a dictionary entry mapping
    // id to "ID" gives "ID".
    auto unresolved = [&] { return key.isNil() || key == ns::Value(propertyName); };
    if (unresolved() && cls.respondsTo("mm_replacedKeyFromPropertyName"))
        key = hookEntry(cls, "mm_replacedKeyFromPropertyName", propertyName);
    if (unresolved() && cls.respondsTo("replacedKeyFromPropertyName"))
        key = hookEntry(cls, "replacedKeyFromPropertyName", propertyName);
    if (unresolved()) {
        NSObject_QVClass::mm_enumerateAllClasses(cls, [&](const rt::Class& c, bool& stop) {
            if (auto dictionary = c.attached<ns::Value>(kReplacedKeyDictionaryKey)) {
                key = (*dictionary)[propertyName];
                if (!unresolved()) stop = true;
            }
        });
    }
    // When nothing is found the name itself is used, so a non-empty name never yields nil.
    if (key.isNil()) key = propertyName;
    return key;
}

const rt::Class* propertyObjectClassInArray(const rt::Class& cls, const std::string& propertyName) {
    ns::Locker lock(mapperLock());
    ns::Value element;
    if (cls.respondsTo("mm_objectClassInArray"))
        element = hookEntry(cls, "mm_objectClassInArray", propertyName);
    // As with keys, the unprefixed hook overrides the prefixed one when a class answers both.
    if (cls.respondsTo("objectClassInArray")) element = hookEntry(cls, "objectClassInArray", propertyName);
    if (element.isNil()) {
        NSObject_QVClass::mm_enumerateAllClasses(cls, [&](const rt::Class& c, bool& stop) {
            if (auto dictionary = c.attached<ns::Value>(kObjectClassInArrayKey)) {
                element = (*dictionary)[propertyName];
                if (!element.isNil()) stop = true;
            }
        });
    }
    // Only a string entry resolves, through rt::Class::named. Any other value, or no entry, gives
    // null, and properties() then uses the declared element class.
    return element.isString() ? rt::Class::named(element.string()) : nullptr;
}

void mm_setupReplacedKeyFromPropertyName(const rt::Class& cls, const std::function<ns::Value()>& block) {
    ns::Locker lock(mapperLock());
    NSObject_QVClass::mm_setupBlockReturnValue(cls, block, kReplacedKeyDictionaryKey);
    // Replaced keys are stored on the cached properties, so the cache must be emptied for the next
    // properties() call to pick them up.
    clearPropertiesCache();
}

void mm_setupReplacedKeyFromPropertyName121(const rt::Class& cls,
                                            std::function<ns::Value(const std::string& propertyName)> block) {
    ns::Locker lock(mapperLock());
    using Block = std::function<ns::Value(const std::string&)>;
    if (block)
        cls.attach(kReplacedKeyBlockKey, std::make_shared<Block>(std::move(block)));
    else
        cls.detach(kReplacedKeyBlockKey);
    clearPropertiesCache();
}

void mm_setupObjectClassInArray(const rt::Class& cls, const std::function<ns::Value()>& block) {
    ns::Locker lock(mapperLock());
    NSObject_QVClass::mm_setupBlockReturnValue(cls, block, kObjectClassInArrayKey);
    clearPropertiesCache();
}

void mm_setupNewValueFromOldValue(const rt::Class& cls, NewValueBlock block) {
    ns::Locker lock(mapperLock());
    if (block)
        cls.attach(kNewValueBlockKey, std::make_shared<NewValueBlock>(std::move(block)));
    else
        cls.detach(kNewValueBlockKey);
    // New-value hooks are not stored on the property lists, so only the mapping plans are dropped.
    forgetMappingPlans();
}

ns::Value mm_getNewValueFromObject(const rt::Class& cls, rt::Instance& object, const ns::Value& oldValue,
                                   const std::shared_ptr<QVProperty>& property) {
    ns::Locker lock(mapperLock());
    // When no hook applies, the old value is returned unchanged.
    return detail::hookedNewValue(detail::newValueHooks(cls, object), cls, object, oldValue, property)
        .value_or(oldValue);
}

detail::NewValueHooks detail::newValueHooks(const rt::Class& cls, const rt::Instance& object) {
    NewValueHooks hooks;
    hooks.objectHook = object.respondsTo("mm_newValueFromOldValue");
    hooks.classHook = cls.respondsTo("newValueFromOldValue");
    NSObject_QVClass::mm_enumerateAllClasses(cls, [&](const rt::Class& c, bool& stop) {
        // Only the first stored block up the hierarchy is kept; the object and class hooks still
        // take priority over it.
        if ((hooks.block = c.attached<NewValueBlock>(kNewValueBlockKey))) stop = true;
    });
    return hooks;
}

std::optional<ns::Value> detail::hookedNewValue(const NewValueHooks& hooks, const rt::Class& cls,
                                                rt::Instance& object, const ns::Value& oldValue,
                                                const std::shared_ptr<QVProperty>& property) {
    // Exactly one hook is called, in this order: object hook, class hook, stored block.
    if (hooks.objectHook)
        return object.perform("mm_newValueFromOldValue", {oldValue, propertyValue(property)});
    if (hooks.classHook) return cls.perform("newValueFromOldValue", {oldValue, propertyValue(property)});
    if (hooks.block) return (*hooks.block)(object, oldValue, *property);
    return std::nullopt;
}

}  // namespace NSObject_Property
