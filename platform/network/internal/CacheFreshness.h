// Whether a cached HTTP answer may be used without asking the server again.
#pragma once

#include "platform/network/URLResponse.h"

namespace ns::detail {

// From its Date, Cache-Control and Expires fields, against the clock's now.
[[nodiscard]] bool isFresh(const HTTPURLResponse& response);

}  // namespace ns::detail
