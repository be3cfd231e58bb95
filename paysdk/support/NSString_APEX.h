// NSString(APEX): the payment SDK's text helpers: JSON text, percent-encoding, random text and the
// parsing of order strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace NSString_APEX {

// The JSON object of the text; nil for nil or text that is not JSON.
ns::Value objectWithString(const std::optional<std::string>& text);
// The escaping of MMPTools::urlEncode.
std::string urlStrWithUnencode(std::string_view text);
// `count` characters of "0123456789abcdefghijklmnopqrstuvwxyz", drawn from the system's CSPRNG.
std::string randomNumWithCount(std::size_t count);
// "k1=v1&k2="v2"..." to a dictionary: double quotes are removed from values, pieces without "=" or
// with an empty key or value are skipped, and a later key replaces an earlier one. Nil for nil.
ns::Value parseOrder(const std::optional<std::string>& order);

}  // namespace NSString_APEX
