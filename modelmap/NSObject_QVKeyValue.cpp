/*
 * Converts between dictionaries or arrays (also JSON text or data and plist files) and model
 * instances, in both directions. Dictionary to object: checkedInput parses and checks the input,
 * then fill runs a per-class MappingPlan, rebuilt whenever the setup generation changes, and
 * converts each property through convertProperty. Object to dictionary: keyValuesOf walks the
 * filtered properties, recursing into nested models and arrays, and writes each value under its
 * name or at its replaced key path. Each entry point clears its class's error first and each
 * failure sets it, so mm_error reports the last failure. Every entry point holds the recursive
 * mapperLock, so they may call one another.
 */
#include "modelmap/NSObject_QVKeyValue.h"

#include <algorithm>
#include <unordered_map>

#include "modelmap/MapperState.h"
#include "modelmap/NSObject_QVClass.h"
#include "modelmap/NSString_QVExtension.h"
#include "modelmap/QVFoundation.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/network/URL.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Encodings.h"
#include "platform/text/NumberFormatter.h"

using namespace modelmap_detail;

namespace modelmap_detail {

// Detaches only when an error is there, so the usual case costs a read and no write.
void clearError(const rt::Class& cls) {
    // Most calls find no error: a look under the shared lock spares the class's write lock.
    if (cls.attached<ns::Error>(kErrorKey)) cls.detach(kErrorKey);
}

// Replaces any earlier error, so after a fill only the last failing property's reason remains.
void setError(const rt::Class& cls, const std::string& message) {
    cls.attach(kErrorKey, std::make_shared<ns::Error>(message, QVKeyValue::ErrorCode));
}

}  // namespace modelmap_detail

namespace NSObject_QVKeyValue {

namespace {

// Messages stored as the class error by checkedInput, present, mm_keyValuesArrayWithObjectArray
// and mm_keyValuesWithKeys.
const char* const kNotDictionary = "keyValues参数不是一个字典";
const char* const kNotArray = "keyValuesArray参数不是一个数组";
const char* const kObjectsNotArray = "objectArray参数不是一个数组";
const char* const kNoFilename = "filename参数为nil";
const char* const kNoFile = "file参数为nil";
const char* const kNotModelClass = "不是自定义的模型类";

// The named class must exist, since the lookup result is dereferenced.
const rt::Class& platform(const char* name) {
    return *rt::Class::named(name);
}

// The platform classes conversions compare against, looked up once.
struct PlatformClasses {
    const rt::Class& string = platform("NSString");
    const rt::Class& url = platform("NSURL");
};
// Built on first use; C++ makes the initialisation of the function-local static thread-safe.
const PlatformClasses& platformClasses() {
    static const PlatformClasses classes;
    return classes;
}

// How a class maps a dictionary, worked out once per class and setup generation: the properties that
// pass its name lists, its new-value hooks and whether its objects want the finishing call.
struct MappingPlan {
    // Compared with mappingGeneration(); any setup call bumps that value, so the next fill
    // rebuilds the plan.
    std::uint64_t generation = 0;
    std::vector<std::shared_ptr<QVProperty>> properties;
    // Per property: its key when a single plain key feeds it, and where that key stood in the last
    // dictionary, tried first (rows of one reply list their keys in the same order).
    std::vector<const std::string*> keys;
    // Start at 0 and are moved by lookUpKey as keys are found elsewhere.
    std::vector<std::size_t> hints;
    NSObject_Property::detail::NewValueHooks hooks;
    // Set when objects respond to the finishing hook, so fill can call it without asking each
    // time.
    bool didFinish = false;
};

// Shared, so that a plan remade while a mapping uses it (a hook that changes a setup) stays alive.
std::shared_ptr<MappingPlan> mappingPlan(const rt::Class& cls, const rt::Instance& object)
    KX_REQUIRES(mapperLock()) {
    static kx::NoDestructor<std::unordered_map<const rt::Class*, std::shared_ptr<MappingPlan>>> plans;
    std::uint64_t generation = mappingGeneration();
    // First use for a class makes an empty slot, which fails the check below and gets a new plan.
    auto& slot = (*plans)[&cls];
    if (slot && slot->generation == generation) return slot;
    // Replaces the slot rather than editing it, so a fill still holding the old plan keeps using
    // it unchanged.
    slot = std::make_shared<MappingPlan>();
    MappingPlan& plan = *slot;
    plan.generation = generation;
    ns::Array allowed = NSObject_QVClass::mm_totalAllowedPropertyNames(cls);
    ns::Array ignored = NSObject_QVClass::mm_totalIgnoredPropertyNames(cls);
    for (const auto& property : *NSObject_Property::properties(cls)) {
        if (!passesNameLists(allowed, ignored, property->name())) continue;
        // Plain example: a property mapped to "id" has one path of one dictionary step, so its key
        // is kept and found by lookUpKey; "user.name" or several alternatives give null and go
        // through lookUp.
        const auto& paths = property->propertyKeysForClass(cls);
        bool plain = paths.size() == 1 && paths.front().size() == 1 &&
                     paths.front().front().type == QVPropertyKey::Dictionary;
        plan.properties.push_back(property);
        plan.keys.push_back(plain ? &paths.front().front().name : nullptr);
        plan.hints.push_back(0);
    }
    // Hooks and the finishing flag are read from the object of the first fill after a rebuild and
    // reused for later objects of the class.
    plan.hooks = NSObject_Property::detail::newValueHooks(cls, object);
    plan.didFinish = object.respondsTo("mm_keyValuesDidFinishConvertingToObject");
    return slot;
}

// What loading the mapping code sets up: the shared number formatter, and the root class's
// reference-replaced-key flag.
ns::NumberFormatter& formatter() {
    // Shared by every conversion; used only from convertProperty, under mapperLock.
    static ns::NumberFormatter shared;
    return shared;
}
void ensureLoaded() {
    // Runs once: the root class gets the flag true unless it already has one, so classes default
    // to writing at replaced key paths.
    static const bool loaded = [] {
        const rt::Class& root = rt::Class::root();
        if (!root.attached<bool>(kReferenceReplacedKeyKey))
            root.attach(kReferenceReplacedKeyKey, std::make_shared<bool>(true));
        return true;
    }();
    (void)loaded;
}

// An absent URL gives nil, not an empty URL object.
ns::Value urlValue(const std::optional<ns::URL>& url) {
    return url ? ns::Value(std::shared_ptr<ns::Object>(std::make_shared<ns::URL>(*url))) : ns::Value();
}

// Values' classes, URL objects included.
const rt::Class* classOfValue(const ns::Value& value) {
    // URL objects are recognised before the general lookup so they compare as the platform URL
    // class.
    if (value.objectAs<ns::URL>()) return &platform("NSURL");
    return rt::Class::ofValue(value);
}
bool isValueKindOf(const ns::Value& value, const rt::Class& cls) {
    const rt::Class* c = classOfValue(value);
    return c && c->isSubclassOf(cls);
}

bool contains(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The first key-path alternative that finds a value (null counts), else nil; no copy is made.
const ns::Value& lookUp(const std::vector<QVProperty::KeyPath>& alternatives, const ns::Value& dictionary) {
    static const ns::Value nil;
    for (const auto& path : alternatives) {
        const ns::Value* value = &dictionary;
        for (const QVPropertyKey& step : path) {
            value = &step.valueInObject(*value);
            if (value->isNil()) break;
        }
        if (!value->isNil()) return *value;
    }
    return nil;
}

// The entry for a plain key: first where `hint` says it stood last time, then by a scan of a small
// dictionary (which moves the hint), then by the dictionary's index.
const ns::Value& lookUpKey(const std::string& key, const ns::Value& dictionary, std::size_t& hint) {
    static const ns::Value nil;
    if (!dictionary.isDictionary()) return nil;
    const ns::Dictionary& entries = dictionary.dictionary();
    const std::size_t count = entries.size();
    // The hint is tried first only when it is within range; a shorter dictionary skips it.
    if (hint < count) {
        const auto& entry = *(entries.begin() + static_cast<std::ptrdiff_t>(hint));
        if (entry.first == key) return entry.second;
    }
    // Dictionaries of up to 32 entries are scanned and the position recorded. For rows
    // {"id","name","age"}, the first row's scan for "name" sets the hint to 1, and each later row
    // hits at position 1 at once.
    if (count <= 32) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = *(entries.begin() + static_cast<std::ptrdiff_t>(i));
            if (entry.first == key) {
                hint = i;
                return entry.second;
            }
        }
        // A key absent from a small dictionary gives nil without trying the index.
        return nil;
    }
    // Larger dictionaries use the index and leave the hint unchanged.
    const ns::Value* value = entries.find(key);
    return value ? *value : nil;
}

// Converts one property from the dictionary; false with the reason when the property refuses the value.
// `key` and `hint`: see MappingPlan.
bool convertProperty(rt::Instance& object, const rt::Class& cls, const ns::Value& dictionary,
                     const std::shared_ptr<QVProperty>& property,
                     const NSObject_Property::detail::NewValueHooks& hooks, const std::string* key,
                     std::size_t& hint, std::string& reason) {
    // A reference, so a value that needs no conversion is never copied.
    const ns::Value& found =
        key ? lookUpKey(*key, dictionary, hint) : lookUp(property->propertyKeysForClass(cls), dictionary);

    // A hook's value is used only when it differs from the found value, and is then stored as it
    // is, skipping every conversion below.
    if (hooks.objectHook || hooks.classHook || hooks.block) {
        if (auto hooked = NSObject_Property::detail::hookedNewValue(hooks, cls, object, found, property);
            hooked && *hooked != found)
            return property->setValue(*hooked, object, &reason);
    }

    // A missing or null entry leaves the property as it was and counts as success, so no error is
    // recorded.
    if (found.isNilOrNull()) return true;

    const QVPropertyType& type = *property->type();
    const rt::Class* typeClass = type.typeClass();
    const rt::Class* elementClass = property->objectClassInArrayForClass(cls);
    // A model-class property is filled from a nested dictionary by recursion; when that fails the
    // property is set to nil, and the nested class keeps its own error.
    if (typeClass && !type.isFromFoundation()) {
        auto model = mm_objectWithKeyValues(*typeClass, found);
        return property->setValue(model ? ns::Value(std::shared_ptr<ns::Object>(model)) : ns::Value(), object,
                                  &reason);
    }
    if (elementClass) {
        ns::Value value;
        // For URL elements only string entries that parse are kept, so ["a", 5] may give fewer
        // URLs than entries.
        if (elementClass == &platformClasses().url && found.isArray()) {
            ns::Array urls;
            for (const ns::Value& element : found.array())
                if (element.isString())
                    if (auto url = NSString_QVExtension::mm_url(element.string()))
                        urls.push_back(urlValue(url));
            value = ns::Value(std::move(urls));
        } else {
            // Other element classes recurse; a value that is not an array, or JSON text for one,
            // gives nil.
            value = mm_objectArrayWithKeyValuesArray(*elementClass, found);
        }
        return property->setValue(value, object, &reason);
    }
    // Only a value that needs converting is copied.
    std::optional<ns::Value> converted;
    // A string property takes numbers as their string and URLs as their absolute string; other
    // values pass unchanged to the kind check below.
    if (typeClass == &platformClasses().string) {
        if (found.isNumber())
            converted = found.stringValue();
        else if (auto url = found.objectAs<ns::URL>())
            converted = url->absoluteString();
    } else if (found.isString()) {
        const std::string& text = found.string();
        if (typeClass == &platformClasses().url) {
            converted = urlValue(NSString_QVExtension::mm_url(text));
        } else if (type.isNumberType()) {
            // Booleans first go through the formatter, then the words yes, true, no and false (any
            // case) override it: "YES" gives true, while "1" keeps the formatter's number.
            converted = formatter().numberFromString(text);
            if (type.isBoolType()) {
                std::string lower = text;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (lower == "yes" || lower == "true")
                    converted = true;
                else if (lower == "no" || lower == "false")
                    converted = false;
            }
        }
    }
    const ns::Value& value = converted ? *converted : found;
    // A value of the wrong class for the property is dropped without an error; for example a
    // dictionary found for a string property leaves it unchanged.
    if (typeClass && !isValueKindOf(value, *typeClass)) return true;
    return property->setValue(value, object, &reason);
}

// Writes a value at a key path inside the result, making the containers on the way. False with the
// reason when a step does not fit the container it meets.
ns::Value* slot(ns::Value& container, const QVPropertyKey& step) {
    if (step.type == QVPropertyKey::Dictionary) {
        return container.isDictionary() ? container.mutableDictionary().find(step.name) : nullptr;
    }
    int index = step.index();
    if (!container.isArray() || index < 0 || static_cast<std::size_t>(index) >= container.count())
        return nullptr;
    return &container.mutableArray()[static_cast<std::size_t>(index)];
}

// A dictionary step adds or overwrites the key; an array step only replaces an existing element
// and never appends, which is why writeAtKeyPath pads arrays first.
bool store(ns::Value& container, const QVPropertyKey& step, ns::Value value, std::string& reason) {
    if (step.type == QVPropertyKey::Dictionary) {
        if (!container.isDictionary()) {
            reason = "cannot set the key " + step.name + " on " + rt::detail::kindText(container);
            return false;
        }
        container.mutableDictionary().set(step.name, std::move(value));
        return true;
    }
    if (!container.isArray()) {
        reason = "an index step [" + step.name + "] applied to " + rt::detail::kindText(container);
        return false;
    }
    int index = step.index();
    if (index < 0 || static_cast<std::size_t>(index) >= container.count()) {
        reason = "index " + step.name + " beyond bounds of an array of " + std::to_string(container.count());
        return false;
    }
    container.mutableArray()[static_cast<std::size_t>(index)] = std::move(value);
    return true;
}

// Example: the path a, [1], b on {} stores a=[] (the next step is an index), pads it to
// [null,null], replaces element 1 with {} (the next step is a key) and sets b, giving
// {"a":[null,{"b":value}]}.
bool writeAtKeyPath(ns::Value& result, const QVProperty::KeyPath& path, const ns::Value& value,
                    std::string& reason) {
    ns::Value* container = &result;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const QVPropertyKey& step = path[i];
        const QVPropertyKey& next = path[i + 1];
        ns::Value* child = slot(*container, step);
        // Null padding left by an earlier write is replaced by a new container too.
        if (!child || child->isNull()) {
            ns::Value fresh =
                next.type == QVPropertyKey::Array ? ns::Value(ns::Array{}) : ns::Value(ns::Dictionary{});
            if (!store(*container, step, std::move(fresh), reason)) return false;
            child = slot(*container, step);
        }
        if (child->isArray()) {
            auto& array = child->mutableArray();
            // A negative index is clamped to -1, so no padding is needed and the size_t conversion
            // never sees a negative number.
            std::size_t needed = static_cast<std::size_t>(std::max(next.index(), -1) + 1);
            while (array.size() < needed) array.push_back(ns::Value::null());
        }
        container = child;
    }
    // The last step overwrites whatever value is already at that spot.
    return store(*container, path.back(), value, reason);
}

// The main bundle's resource of exactly that name (no type); none when absent or outside the bundle.
std::optional<std::string> resourcePath(const std::string& name) {
    // An empty type asks for the resource by its full name.
    return ns::Bundle::main()->pathForResource(name, "");
}

}  // namespace

const rt::Class* detail::classOf(const ns::Value& value) {
    return classOfValue(value);
}

std::optional<ns::Error> mm_error(const rt::Class& cls) {
    auto error = cls.attached<ns::Error>(kErrorKey);
    // Returns a copy, so the caller's error is not changed by later mapping calls.
    return error ? std::optional<ns::Error>(*error) : std::nullopt;
}

void setMm_error(const rt::Class& cls, std::optional<ns::Error> error) {
    // An empty argument clears the error instead of storing one.
    if (error)
        cls.attach(kErrorKey, std::make_shared<ns::Error>(std::move(*error)));
    else
        clearError(cls);
}

void mm_referenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls, bool reference) {
    // Makes sure the root default exists; since loading only sets the root flag when absent, an
    // explicit setting is never overwritten.
    ensureLoaded();
    cls.attach(kReferenceReplacedKeyKey, std::make_shared<bool>(reference));
}

bool mm_isReferenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls) {
    ensureLoaded();
    // The nearest class in the chain that carries the flag wins; false only when none of them
    // carries it.
    for (const rt::Class* c = &cls; c; c = c->superclass())
        if (auto flag = c->attached<bool>(kReferenceReplacedKeyKey)) return *flag;
    return false;
}

namespace {
// The input after JSON parsing when it is of the expected kind; the class error otherwise.
std::optional<ns::Value> checkedInput(const rt::Class& cls, const ns::Value& argument, ns::Value::Kind kind,
                                      const char* message) {
    // Input that already is a dictionary or an array needs no conversion.
    ns::Value input = argument.kind() == kind ? argument : mm_JSONObject(argument);
    // Cleared after parsing, since parsing a model may itself record errors; only this check's
    // outcome is left on the class.
    clearError(cls);
    if (input.kind() != kind) {
        setError(cls, message);
        return std::nullopt;
    }
    return input;
}

// Clears the class error; a missing argument records `message`.
bool present(const rt::Class& cls, const std::optional<std::string>& argument, const char* message) {
    clearError(cls);
    // Records the message only for a missing argument; a present one leaves the class with no
    // error.
    if (!argument) setError(cls, message);
    return argument.has_value();
}
}  // namespace

std::optional<ns::Value> detail::keyValuesInput(const rt::Class& cls, const ns::Value& keyValues) {
    return checkedInput(cls, keyValues, ns::Value::Kind::Dictionary, kNotDictionary);
}

std::optional<ns::Value> detail::arrayInput(const rt::Class& cls, const ns::Value& keyValuesArray) {
    return checkedInput(cls, keyValuesArray, ns::Value::Kind::Array, kNotArray);
}

void detail::fill(rt::Instance& object, const ns::Value& dictionary) {
    ns::Locker lock(mapperLock());
    const rt::Class& cls = object.isa();
    // Held in a local shared pointer for the whole loop, so a hook that bumps the generation
    // cannot free the plan in use.
    auto shared = mappingPlan(cls, object);
    MappingPlan& plan = *shared;
    for (std::size_t i = 0; i < plan.properties.size(); ++i) {
        const auto& property = plan.properties[i];
        std::string reason;
        bool stored;
        try {
            stored = convertProperty(object, cls, dictionary, property, plan.hooks, plan.keys[i],
                                     plan.hints[i], reason);
        } catch (const std::exception& e) {  // a hook that raised loses only its property
            stored = false;
            reason = e.what();
        }
        // Each failing property overwrites the error, so the last reason wins while the rest of
        // the properties are still filled.
        if (!stored) setError(cls, reason);
    }
    // Called after every property, including when some of them failed.
    if (plan.didFinish) object.perform("mm_keyValuesDidFinishConvertingToObject");
}

rt::Instance& mm_setKeyValues(rt::Instance& object, const ns::Value& keyValues) {
    ns::Locker lock(mapperLock());
    // Input that is not a dictionary leaves the object untouched, with the error on its class.
    if (auto input = detail::keyValuesInput(object.isa(), keyValues)) detail::fill(object, *input);
    return object;
}

std::shared_ptr<rt::Instance> mm_objectWithKeyValues(const rt::Class& cls, const ns::Value& keyValues) {
    ns::Locker lock(mapperLock());
    auto input = detail::keyValuesInput(cls, keyValues);
    if (!input) return nullptr;
    // When the class creates no instance, null is returned with no error recorded.
    auto object = cls.create();
    if (object) detail::fill(*object, *input);
    return object;
}

std::shared_ptr<rt::Instance> mm_objectWithFilename(const rt::Class& cls,
                                                    const std::optional<std::string>& filename) {
    ns::Locker lock(mapperLock());
    if (!present(cls, filename, kNoFilename)) return nullptr;
    // A resource that cannot be found reaches mm_objectWithFile as empty and records the kNoFile
    // message.
    return mm_objectWithFile(cls, resourcePath(*filename));
}

std::shared_ptr<rt::Instance> mm_objectWithFile(const rt::Class& cls,
                                                const std::optional<std::string>& file) {
    ns::Locker lock(mapperLock());
    if (!present(cls, file, kNoFile)) return nullptr;
    // Contents that are not a dictionary record the kNotDictionary message through keyValuesInput.
    return mm_objectWithKeyValues(cls, ns::readPlistFile(*file));
}

ns::Value mm_objectArrayWithKeyValuesArray(const rt::Class& cls, const ns::Value& keyValuesArray) {
    ns::Locker lock(mapperLock());
    auto input = detail::arrayInput(cls, keyValuesArray);
    if (!input) return {};
    // Platform classes take the array as it is, such as an array of strings for a string element
    // type.
    if (QVFoundation::isClassFromFoundation(&cls)) return *input;
    ns::Array objects;
    objects.reserve(input->count());
    for (const ns::Value& element : input->array()) {
        // Nested arrays give nested arrays; elements that give no object are dropped, so the
        // result can be shorter than the input.
        if (element.isArray()) {
            objects.push_back(mm_objectArrayWithKeyValuesArray(cls, element));
        } else if (auto object = mm_objectWithKeyValues(cls, element)) {
            objects.push_back(ns::Value(std::shared_ptr<ns::Object>(object)));
        }
    }
    return ns::Value(std::move(objects));
}

ns::Value mm_objectArrayWithFilename(const rt::Class& cls, const std::optional<std::string>& filename) {
    ns::Locker lock(mapperLock());
    if (!present(cls, filename, kNoFilename)) return {};
    return mm_objectArrayWithFile(cls, resourcePath(*filename));
}

ns::Value mm_objectArrayWithFile(const rt::Class& cls, const std::optional<std::string>& file) {
    ns::Locker lock(mapperLock());
    if (!present(cls, file, kNoFile)) return {};
    return mm_objectArrayWithKeyValuesArray(cls, ns::readPlistFile(*file));
}

ns::Value mm_keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray,
                                           const Names& keys, const Names& ignoredKeys) {
    ns::Locker lock(mapperLock());
    clearError(cls);
    if (!objectArray.isArray()) {
        setError(cls, kObjectsNotArray);
        return {};
    }
    ns::Array result;
    result.reserve(objectArray.count());
    for (const ns::Value& object : objectArray.array())
        result.push_back(keys.empty() ? mm_keyValuesWithIgnoredKeys(object, ignoredKeys)
                                      : mm_keyValuesWithKeys(object, keys));
    return ns::Value(std::move(result));
}

ns::Value detail::keyValuesOf(const rt::Instance& object, const Names& keys, const Names& ignoredKeys) {
    ns::Locker lock(mapperLock());
    const rt::Class& cls = object.isa();
    clearError(cls);
    ns::Value result{ns::Dictionary{}};
    ns::Array allowed = NSObject_QVClass::mm_totalAllowedPropertyNames(cls);
    ns::Array ignored = NSObject_QVClass::mm_totalIgnoredPropertyNames(cls);
    bool referenceReplacedKeys = mm_isReferenceReplacedKeyWhenCreatingKeyValues(cls);
    auto properties = NSObject_Property::properties(cls);
    for (const auto& property : *properties) {
        const std::string& name = property->name();
        // Filters apply in order: the class name lists, then the keys list when given, then
        // ignoredKeys.
        if (!passesNameLists(allowed, ignored, name)) continue;
        if (!keys.empty() && !contains(keys, name)) continue;
        if (contains(ignoredKeys, name)) continue;

        ns::Value value = property->valueForObject(object);
        // Nil values are left out of the result rather than written as null.
        if (value.isNil()) continue;
        const QVPropertyType& type = *property->type();
        // Nested models become dictionaries; arrays are converted element by element with the root
        // class, so their errors land on the root; URLs become their absolute string.
        if (type.typeClass() && !type.isFromFoundation())
            value = mm_keyValues(value);
        else if (value.isArray())
            value = mm_keyValuesArrayWithObjectArray(rt::Class::root(), value);
        else if (auto url = value.objectAs<ns::URL>())
            value = url->absoluteString();

        // Without the flag the property name is the key and key paths are not used.
        if (!referenceReplacedKeys) {
            result.mutableDictionary().set(name, std::move(value));
            continue;
        }
        const auto& paths = property->propertyKeysForClass(cls);
        std::string reason;
        // Only the first key-path alternative is written; a path that does not fit the result
        // records the reason and skips only this property.
        if (!paths.empty() && !writeAtKeyPath(result, paths.front(), value, reason)) setError(cls, reason);
    }
    // Called after all properties; the instance is cast to mutable because the hook may change it.
    if (object.respondsTo("mm_objectDidFinishConvertingToKeyValues"))
        const_cast<rt::Instance&>(object).perform("mm_objectDidFinishConvertingToKeyValues");
    return result;
}

ns::Value mm_keyValues(const ns::Value& object) {
    return mm_keyValuesWithKeys(object, {}, {});
}

ns::Value mm_keyValuesWithKeys(const ns::Value& object, const Names& keys) {
    return mm_keyValuesWithKeys(object, keys, {});
}

ns::Value mm_keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys) {
    return mm_keyValuesWithKeys(object, {}, ignoredKeys);
}

ns::Value mm_keyValuesWithKeys(const ns::Value& object, const Names& keys, const Names& ignoredKeys) {
    // Model instances go to keyValuesOf; the code below handles only other values.
    if (auto instance = rt::Instance::from(object)) return detail::keyValuesOf(*instance, keys, ignoredKeys);
    const rt::Class* cls = classOfValue(object);
    if (!cls) return {};  // nil
    ns::Locker lock(mapperLock());
    clearError(*cls);
    // A platform value comes back unchanged, with the kNotModelClass message recorded on its
    // class.
    if (QVFoundation::isClassFromFoundation(cls)) {
        setError(*cls, kNotModelClass);
        return object;
    }
    return ns::Value(ns::Dictionary{});  // a platform object without declared properties (null)
}

ns::Value mm_JSONObject(const ns::Value& object) {
    // Strings and data are parsed as JSON; any other value is converted through its key-values.
    if (object.isString()) return ns::JSONSerialization::JSONObjectWithString(object.string());
    if (object.isData()) return ns::JSONSerialization::JSONObjectWithData(object.data());
    return mm_keyValues(object);
}

std::optional<ns::Data> mm_JSONData(const ns::Value& object) {
    // Strings become their bytes without being checked as JSON; data is returned as it is.
    if (object.isString()) return ns::dataFromString(object.string());
    if (object.isData()) return object.data();
    return ns::JSONSerialization::dataWithJSONObject(mm_JSONObject(object));
}

std::optional<std::string> mm_JSONString(const ns::Value& object) {
    if (object.isString()) return object.string();
    // A string is returned as it is; data is decoded as UTF-8, which can fail and give no string.
    if (object.isData()) return ns::str::decode(object.data(), ns::StringEncoding::UTF8);
    auto data = mm_JSONData(object);
    if (!data) return std::nullopt;
    return ns::str::decode(*data, ns::StringEncoding::UTF8);
}

}  // namespace NSObject_QVKeyValue
