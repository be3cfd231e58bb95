// NSObject(QVKeyValue): dictionaries, arrays, JSON text or data and property-list files to model
// objects and back. Models are registered with RT_PROPERTIES; a model configures its mapping through
// class operations registered with RT_OPERATIONS (the protocol QVKeyValue below) or through the setup
// operations of NSObject_Property and NSObject_QVClass. Nothing raises: each operation clears and
// then records the last failure of the class it runs on (mm_error: domain = the message, code 250).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modelmap/NSObject_Property.h"
#include "platform/foundation/Error.h"

// The optional operations a model may register (RT_OPERATIONS), by name:
//   class-side: mm_allowedPropertyNames() and mm_ignoredPropertyNames() -> array of names;
//     mm_replacedKeyFromPropertyName() -> dictionary name -> key or array of keys;
//     mm_replacedKeyFromPropertyName121(name) -> key; mm_objectClassInArray() -> dictionary name ->
//     class name; newValueFromOldValue(old, std::shared_ptr<QVProperty>) -> value; and the older
//     replacedKeyFromPropertyName, replacedKeyFromPropertyName121, objectClassInArray.
//   instance-side: mm_newValueFromOldValue(old, std::shared_ptr<QVProperty>) -> value,
//     mm_keyValuesDidFinishConvertingToObject(), mm_objectDidFinishConvertingToKeyValues().
struct QVKeyValue {
    static constexpr int ErrorCode = 250;
};

namespace NSObject_QVKeyValue {

using Names = std::vector<std::string>;

// Class-side.
std::optional<ns::Error> mm_error(const rt::Class& cls);
void setMm_error(const rt::Class& cls, std::optional<ns::Error> error);
void mm_referenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls, bool reference);
// The class's own flag, else the nearest superclass's; YES from the root unless changed.
bool mm_isReferenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls);

// A new object filled from a dictionary, JSON text or JSON data; none when the input is no dictionary.
std::shared_ptr<rt::Instance> mm_objectWithKeyValues(const rt::Class& cls, const ns::Value& keyValues);
// A property-list dictionary from the main bundle's resource of exactly that name, or from a path.
std::shared_ptr<rt::Instance> mm_objectWithFilename(const rt::Class& cls,
                                                    const std::optional<std::string>& filename);
std::shared_ptr<rt::Instance> mm_objectWithFile(const rt::Class& cls, const std::optional<std::string>& file);
// An array of objects (nested arrays stay nested; elements that give no object are dropped); nil when
// the input is no array. A platform class copies the array unchanged.
ns::Value mm_objectArrayWithKeyValuesArray(const rt::Class& cls, const ns::Value& keyValuesArray);
ns::Value mm_objectArrayWithFilename(const rt::Class& cls, const std::optional<std::string>& filename);
ns::Value mm_objectArrayWithFile(const rt::Class& cls, const std::optional<std::string>& file);
// Each element's key values (with keys when given, else without the ignored keys); nil when the input
// is no array.
ns::Value mm_keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray,
                                           const Names& keys = {}, const Names& ignoredKeys = {});

// Instance-side. The object fills itself from a dictionary, JSON text or JSON data.
rt::Instance& mm_setKeyValues(rt::Instance& object, const ns::Value& keyValues);
// A model's dictionary (under its replaced key paths while the class references them); a platform
// object answers itself and records "不是自定义的模型类" on its class.
ns::Value mm_keyValues(const ns::Value& object);
ns::Value mm_keyValuesWithKeys(const ns::Value& object, const Names& keys);
ns::Value mm_keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys);
ns::Value mm_keyValuesWithKeys(const ns::Value& object, const Names& keys, const Names& ignoredKeys);
// Text and data parse as JSON; anything else gives its key values.
ns::Value mm_JSONObject(const ns::Value& object);
std::optional<ns::Data> mm_JSONData(const ns::Value& object);
std::optional<std::string> mm_JSONString(const ns::Value& object);

namespace detail {
// The class of any value (URL objects included); none for nil.
const rt::Class* classOf(const ns::Value& value);
// The dictionary to fill from (JSON parsed), recording the class error when there is none.
std::optional<ns::Value> keyValuesInput(const rt::Class& cls, const ns::Value& keyValues);
std::optional<ns::Value> arrayInput(const rt::Class& cls, const ns::Value& keyValuesArray);
void fill(rt::Instance& object, const ns::Value& dictionary);
ns::Value keyValuesOf(const rt::Instance& object, const Names& keys, const Names& ignoredKeys);
template <class T>
rt::Instance borrow(const T& model) {
    return rt::Instance(rt::Class::of<T>(),
                        std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<T*>(&model)));
}
}  // namespace detail

// Typed forms for registered model types: the same operations on a T held by value.
template <class T>
std::optional<T> mm_objectWithKeyValues(const ns::Value& keyValues) {
    auto input = detail::keyValuesInput(rt::Class::of<T>(), keyValues);
    if (!input) return std::nullopt;
    T model{};
    rt::Instance object = detail::borrow(model);
    detail::fill(object, *input);
    return model;
}
// The models of the array's elements in order; nested arrays have no place in a typed vector and
// are left out (the untyped form keeps them).
template <class T>
std::optional<std::vector<T>> mm_objectArrayWithKeyValuesArray(const ns::Value& keyValuesArray) {
    auto input = detail::arrayInput(rt::Class::of<T>(), keyValuesArray);
    if (!input) return std::nullopt;
    std::vector<T> models;
    models.reserve(input->count());
    for (const ns::Value& element : input->array()) {
        if (element.isArray()) continue;
        if (auto model = mm_objectWithKeyValues<T>(element)) models.push_back(std::move(*model));
    }
    return models;
}
template <class T>
T& mm_setKeyValues(T& model, const ns::Value& keyValues) {
    rt::Instance object = detail::borrow(model);
    mm_setKeyValues(object, keyValues);
    return model;
}
template <class T>
requires(!std::is_convertible_v<T, ns::Value>) ns::Value
    mm_keyValues(const T& model, const Names& keys = {}, const Names& ignoredKeys = {}) {
    return detail::keyValuesOf(detail::borrow(model), keys, ignoredKeys);
}
template <class T>
requires(!std::is_convertible_v<T, ns::Value>) std::optional<std::string> mm_JSONString(const T& model) {
    return mm_JSONString(mm_keyValues(model));
}

}  // namespace NSObject_QVKeyValue
