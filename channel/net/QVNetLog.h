// What the channel's clients may log of a failed request: the error's domain and code only, since
// its user information can carry the reply body or the request's address with its fields.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace QVNetLog {

// "Error Domain=<domain> Code=<code>", or "(null)" without an error.
std::string describe(const std::optional<ns::Error>& error);

}  // namespace QVNetLog
