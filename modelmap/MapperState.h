// State the mapper's parts share: the lock that serialises its work, the keys of the per-class
// stores, and the per-class error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Mutex.h"
#include "platform/runtime/Class.h"

namespace modelmap_detail {

// Every public operation runs under this lock (hooks may call back into the mapper on the same thread).
// Lock order: taken first, before the property caches' locks and the classes' own locks.
ns::RecursiveLock& mapperLock();

// Keys of the values stored on classes.
inline constexpr const char* kReplacedKeyDictionaryKey = "QVReplacedKeyFromPropertyNameKey";
inline constexpr const char* kReplacedKeyBlockKey = "QVReplacedKeyFromPropertyName121Key";
inline constexpr const char* kNewValueBlockKey = "QVNewValueFromOldValueKey";
inline constexpr const char* kObjectClassInArrayKey = "QVObjectClassInArrayKey";
inline constexpr const char* kAllowedPropertyNamesKey = "QVAllowedPropertyNamesKey";
inline constexpr const char* kIgnoredPropertyNamesKey = "QVIgnoredPropertyNamesKey";
inline constexpr const char* kAllowedCodingPropertyNamesKey = "QVAllowedCodingPropertyNamesKey";
inline constexpr const char* kIgnoredCodingPropertyNamesKey = "QVIgnoredCodingPropertyNamesKey";
inline constexpr const char* kErrorKey = "QVErrorKey";
inline constexpr const char* kReferenceReplacedKeyKey = "QVReferenceReplacedKeyWhenCreatingKeyValuesKey";

// The class's last error: an error whose domain is the message, code 250.
void clearError(const rt::Class& cls);
void setError(const rt::Class& cls, const std::string& message);

// Whether a list of names (from the hooks and setups) holds the name.
bool containsName(const ns::Array& names, const std::string& name);
// Whether a property passes a class's name lists: among the allowed names when there are any, and not
// among the ignored ones.
inline bool passesNameLists(const ns::Array& allowed, const ns::Array& ignored, const std::string& name) {
    return (allowed.empty() || containsName(allowed, name)) && !containsName(ignored, name);
}

// Empties the cached property lists of every class (and so the mapping plans).
void clearPropertiesCache() KX_REQUIRES(mapperLock());

// Bumped by every setup that changes how a class maps; a mapping plan made before is stale.
std::uint64_t mappingGeneration();
void forgetMappingPlans();

}  // namespace modelmap_detail
