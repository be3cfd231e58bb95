// Prints values by their description in test failure messages.
#pragma once

#include <ostream>

#include "platform/foundation/Value.h"

namespace ns {
inline void PrintTo(const Value& value, std::ostream* os) {
    *os << value.description();
}
}  // namespace ns
