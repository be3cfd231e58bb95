// NSObject(QVClass): class walks and the per-class name lists (allowed and ignored names for mapping
// and for coding), with their totals over the class hierarchy.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/Class.h"

namespace NSObject_QVClass {

using ClassEnumeration = std::function<void(const rt::Class& c, bool& stop)>;

// The class itself, then each superclass up to (not including) the first platform base class.
void mm_enumerateClasses(const rt::Class& cls, const ClassEnumeration& enumeration);
// The class itself, then every superclass up to the root.
void mm_enumerateAllClasses(const rt::Class& cls, const ClassEnumeration& enumeration);

// A block answering an array of property names (or nil); called once, now.
using NamesBlock = std::function<ns::Value()>;
void mm_setupAllowedPropertyNames(const rt::Class& cls, const NamesBlock& block);
void mm_setupIgnoredPropertyNames(const rt::Class& cls, const NamesBlock& block);
void mm_setupAllowedCodingPropertyNames(const rt::Class& cls, const NamesBlock& block);
void mm_setupIgnoredCodingPropertyNames(const rt::Class& cls, const NamesBlock& block);
// Stores the block's value on the class under the key (an empty block clears it) and forgets that
// key's totals for every class.
void mm_setupBlockReturnValue(const rt::Class& cls, const std::function<ns::Value()>& block,
                              const std::string& key);

ns::Array mm_totalAllowedPropertyNames(const rt::Class& cls);
ns::Array mm_totalIgnoredPropertyNames(const rt::Class& cls);
ns::Array mm_totalAllowedCodingPropertyNames(const rt::Class& cls);
ns::Array mm_totalIgnoredCodingPropertyNames(const rt::Class& cls);
// The class's answer to the hook (nearest up the hierarchy), then the names stored under the key on
// the class and each superclass; cached per class.
ns::Array mm_totalObjectsWithSelector(const rt::Class& cls, std::string_view hook, const std::string& key);

}  // namespace NSObject_QVClass
