/*
 * Resolves one key-path step against a source value. Type mismatches and out-of-range indices
 * resolve to a shared nil.
 */
#include "modelmap/QVPropertyKey.h"

namespace {
// Static storage, so the nil reference that valueInObject returns outlives the call.
const ns::Value kNil;
}

int QVPropertyKey::index() const {
    return ns::number::intFromString(name);
}

const ns::Value& QVPropertyKey::valueInObject(const ns::Value& object) const {
    // A key step on an array, or an index step on a dictionary, falls through to nil.
    if (object.isDictionary() && type == Dictionary) return object[name];
    if (object.isArray() && type == Array) {
        int i = index();  // a negative index is never below the count
        // For example, "-1" reads as -1 and is rejected, as is any index equal to the count or
        // larger.
        if (i >= 0 && static_cast<std::size_t>(i) < object.count())
            return object[static_cast<std::size_t>(i)];
    }
    return kNil;
}
