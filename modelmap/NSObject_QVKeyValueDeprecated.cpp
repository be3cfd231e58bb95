/*
 * Wraps the mm_ key-value operations under their older names. Each form with an error
 * out-parameter runs the mm_ operation first and then copies the failure that the operation
 * recorded on a class. The class-side forms read the receiving class. The instance-side forms read
 * the object's class, and report no class when the object is nil. The error is read after the call
 * because each mm_ operation clears its class's error and then records its own failure. Reading it
 * before the call would return a stale result.
 */
#include "modelmap/NSObject_QVKeyValueDeprecated.h"

namespace NSObject_QVKeyValueDeprecated {

namespace mm = NSObject_QVKeyValue;

namespace {

// Runs the current operation and hands back the error recorded on `cls`.
template <class F>
auto reporting(const rt::Class* cls, Error* error, F&& operation) {
    // The operation must finish first, so the error read on the next line is the one this call
    // recorded rather than an earlier call's.
    auto result = operation();
    // A null out-pointer skips reporting entirely. A null class, which classOf gives for a nil
    // object, reports no error.
    if (error) *error = cls ? mm::mm_error(*cls) : std::nullopt;
    return result;
}

}  // namespace

// Plain forwarding. No error is collected.
rt::Instance& setKeyValues(rt::Instance& object, const ns::Value& keyValues) {
    return mm::mm_setKeyValues(object, keyValues);
}
// The class is known from the object, so it reads mm_error of object.isa() directly instead of
// going through reporting.
rt::Instance& setKeyValues(rt::Instance& object, const ns::Value& keyValues, Error* error) {
    mm::mm_setKeyValues(object, keyValues);
    if (error) *error = mm::mm_error(object.isa());
    return object;
}
ns::Value keyValues(const ns::Value& object) {
    return mm::mm_keyValues(object);
}
ns::Value keyValuesWithError(const ns::Value& object, Error* error) {
    // The class comes from the value itself. For a platform object, the message that mm_keyValues
    // recorded on its class is what comes back here.
    return reporting(mm::detail::classOf(object), error, [&] { return mm::mm_keyValues(object); });
}
ns::Value keyValuesWithKeys(const ns::Value& object, const Names& keys) {
    return mm::mm_keyValuesWithKeys(object, keys);
}
ns::Value keyValuesWithKeys(const ns::Value& object, const Names& keys, Error* error) {
    // Same as keyValuesWithError, but only the listed keys are kept.
    return reporting(mm::detail::classOf(object), error,
                     [&] { return mm::mm_keyValuesWithKeys(object, keys); });
}
ns::Value keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys) {
    return mm::mm_keyValuesWithIgnoredKeys(object, ignoredKeys);
}
ns::Value keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys, Error* error) {
    // Same pattern, with the listed keys left out of the result.
    return reporting(mm::detail::classOf(object), error,
                     [&] { return mm::mm_keyValuesWithIgnoredKeys(object, ignoredKeys); });
}
ns::Value JSONObject(const ns::Value& object) {
    return mm::mm_JSONObject(object);
}
std::optional<ns::Data> JSONData(const ns::Value& object) {
    return mm::mm_JSONData(object);
}
std::optional<std::string> JSONString(const ns::Value& object) {
    return mm::mm_JSONString(object);
}

void referenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls, bool reference) {
    mm::mm_referenceReplacedKeyWhenCreatingKeyValues(cls, reference);
}
// Forwards without keys or ignored keys, so every key is produced and no error is reported.
ns::Value keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray) {
    return mm::mm_keyValuesArrayWithObjectArray(cls, objectArray);
}
ns::Value keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray, Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_keyValuesArrayWithObjectArray(cls, objectArray); });
}
ns::Value keyValuesArrayWithObjectArray_keys(const rt::Class& cls, const ns::Value& objectArray,
                                             const Names& keys, Error* error) {
    // The keys are passed and the ignored keys are left at their default, so the listed keys
    // decide the result.
    return reporting(&cls, error,
                     [&] { return mm::mm_keyValuesArrayWithObjectArray(cls, objectArray, keys); });
}
ns::Value keyValuesArrayWithObjectArray_ignoredKeys(const rt::Class& cls, const ns::Value& objectArray,
                                                    const Names& ignoredKeys, Error* error) {
    // Keys are passed empty on purpose. The mm_ operation uses the ignored keys only when no keys
    // are given.
    return reporting(&cls, error,
                     [&] { return mm::mm_keyValuesArrayWithObjectArray(cls, objectArray, {}, ignoredKeys); });
}
std::shared_ptr<rt::Instance> objectWithKeyValues(const rt::Class& cls, const ns::Value& keyValues,
                                                  Error* error) {
    // Gives none when the input is not a dictionary. In that case the error receives the failure
    // recorded on cls.
    return reporting(&cls, error, [&] { return mm::mm_objectWithKeyValues(cls, keyValues); });
}
std::shared_ptr<rt::Instance> objectWithFilename(const rt::Class& cls,
                                                 const std::optional<std::string>& filename, Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_objectWithFilename(cls, filename); });
}
std::shared_ptr<rt::Instance> objectWithFile(const rt::Class& cls, const std::optional<std::string>& file,
                                             Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_objectWithFile(cls, file); });
}
ns::Value objectArrayWithKeyValuesArray(const rt::Class& cls, const ns::Value& keyValuesArray, Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_objectArrayWithKeyValuesArray(cls, keyValuesArray); });
}
ns::Value objectArrayWithFilename(const rt::Class& cls, const std::optional<std::string>& filename,
                                  Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_objectArrayWithFilename(cls, filename); });
}
ns::Value objectArrayWithFile(const rt::Class& cls, const std::optional<std::string>& file, Error* error) {
    return reporting(&cls, error, [&] { return mm::mm_objectArrayWithFile(cls, file); });
}

}  // namespace NSObject_QVKeyValueDeprecated
