// QVPropertyKey: one step of a key path into a source dictionary: a key, or an array index.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

struct QVPropertyKey {
    enum Type : int { Dictionary = 0, Array = 1 };

    std::string name;  // the key, or the decimal text of the index
    int type = Dictionary;

    // The entry of a dictionary for a key step, the element of an array for an index step below the
    // count; nil otherwise.
    const ns::Value& valueInObject(const ns::Value& object) const;
    // The index of an index step (the name read as a 32-bit integer).
    int index() const;
};
