// DTRpcMethod: one remote operation: its operation type and the type of its result.
#pragma once

#include <string>

#include "platform/runtime/Class.h"

struct DTRpcMethod {
    std::string operationType;               // sent in the body and used to pick the configuration
    const rt::Class* resultClass = nullptr;  // carried for callers; the call does not read it
    // The result's type code: `@"ClassName"` for an object of that class, "B" for a boolean.
    std::string returnType;
    const rt::Class* elementClass = nullptr;  // of the elements when the result is a container
};
