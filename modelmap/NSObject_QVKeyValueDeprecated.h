// NSObject(QVKeyValueDeprecated): the older operation names, forwarding to the mm_ operations. The
// forms with an error out-parameter hand back the class's mm_error after the call (the receiving
// class for class-side names, the object's class for instance-side names).
#pragma once

#include "modelmap/NSObject_QVKeyValue.h"

namespace NSObject_QVKeyValueDeprecated {

using Error = std::optional<ns::Error>;
using NSObject_QVKeyValue::Names;

// Instance-side.
rt::Instance& setKeyValues(rt::Instance& object, const ns::Value& keyValues);
// After filling, the error holds mm_error of the object's own class, and none when that call
// recorded nothing.
rt::Instance& setKeyValues(rt::Instance& object, const ns::Value& keyValues, Error* error);
ns::Value keyValues(const ns::Value& object);
// The error receives the failure recorded on the object's class, and none when the object is nil
// and has no class.
ns::Value keyValuesWithError(const ns::Value& object, Error* error);
ns::Value keyValuesWithKeys(const ns::Value& object, const Names& keys);
// Only the listed keys are produced. The error comes from the object's class, as with
// keyValuesWithError.
ns::Value keyValuesWithKeys(const ns::Value& object, const Names& keys, Error* error);
ns::Value keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys);
// Every key except the ignored ones is produced. The error comes from the object's class.
ns::Value keyValuesWithIgnoredKeys(const ns::Value& object, const Names& ignoredKeys, Error* error);
ns::Value JSONObject(const ns::Value& object);
std::optional<ns::Data> JSONData(const ns::Value& object);
std::optional<std::string> JSONString(const ns::Value& object);

// Class-side.
void referenceReplacedKeyWhenCreatingKeyValues(const rt::Class& cls, bool reference);
ns::Value keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray);
// The error receives the failure recorded on cls, for example when the input is not an array.
ns::Value keyValuesArrayWithObjectArray(const rt::Class& cls, const ns::Value& objectArray, Error* error);
// The keys take precedence, and no keys are ignored. When the error pointer is null, nothing is
// reported.
ns::Value keyValuesArrayWithObjectArray_keys(const rt::Class& cls, const ns::Value& objectArray,
                                             const Names& keys, Error* error = nullptr);
// Keys are left empty so that the ignored keys take effect.
ns::Value keyValuesArrayWithObjectArray_ignoredKeys(const rt::Class& cls, const ns::Value& objectArray,
                                                    const Names& ignoredKeys, Error* error = nullptr);
// The input may be a dictionary, JSON text or JSON data. Otherwise it returns none, with the
// failure on cls.
std::shared_ptr<rt::Instance> objectWithKeyValues(const rt::Class& cls, const ns::Value& keyValues,
                                                  Error* error = nullptr);
// The filename names a main-bundle resource exactly. The file form below takes a path instead.
std::shared_ptr<rt::Instance> objectWithFilename(const rt::Class& cls,
                                                 const std::optional<std::string>& filename,
                                                 Error* error = nullptr);
// Reads a property-list dictionary from the path. The error is the one recorded on cls.
std::shared_ptr<rt::Instance> objectWithFile(const rt::Class& cls, const std::optional<std::string>& file,
                                             Error* error = nullptr);
// Nested arrays stay nested, and elements that give no object are dropped. Returns nil when the
// input is not an array.
ns::Value objectArrayWithKeyValuesArray(const rt::Class& cls, const ns::Value& keyValuesArray,
                                        Error* error = nullptr);
ns::Value objectArrayWithFilename(const rt::Class& cls, const std::optional<std::string>& filename,
                                  Error* error = nullptr);
ns::Value objectArrayWithFile(const rt::Class& cls, const std::optional<std::string>& file,
                              Error* error = nullptr);

}  // namespace NSObject_QVKeyValueDeprecated
