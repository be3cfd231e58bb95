// The wallet hand-off: the URL that gives an order to the provider's wallet or SafePay application,
// "<scheme>://zorareclient/?<percent-encoded JSON payload>".
#pragma once

#include <string>

namespace ZorPayHandOff {

// The payload {"dataString", "fromAppUrlScheme", "requestType": "SafePay"}, written pretty-printed
// and percent-encoded with the SDK's escaping.
std::string payload(const std::string& dataString, const std::string& fromAppUrlScheme);
// "%@://zorareclient/?%@" of the scheme and the payload.
std::string url(const std::string& scheme, const std::string& payload);

}  // namespace ZorPayHandOff
