// DTJsonHelper: what the RPC codec asks of a model class: the element class of a container property
// and the type code of a declared property.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Class.h"

class DTJsonHelper {
public:
    // The model class's answer to "<name>ElementClass" (a class name); none, with a log line, when the
    // class has no such answer or names no registered class.
    static const rt::Class* elementClassForContainer(std::string_view propertyName,
                                                     const rt::Instance& object);
    // The property's type code taken from its attribute text: `@"NSString"`, `@"NSArray"`, `i`, `B`, ...
    static std::string typeStringForProperty(const rt::Property& property);

    DTJsonHelper() = delete;
};
