/*
 * Builds the wallet hand-off. payload() turns the order and the return scheme into pretty-printed
 * JSON and percent-encodes it. url() puts that payload after the scheme's fixed "zorareclient"
 * path. Callers build the payload once and reuse it for every scheme they try.
 */
#include "paysdk/core/ZorPayHandOff.h"

#include "paysdk/support/NSString_APEX.h"
#include "platform/foundation/Json.h"
#include "platform/text/Format.h"

namespace ZorPayHandOff {

std::string payload(const std::string& dataString, const std::string& fromAppUrlScheme) {
    const ns::Value object = ns::Value::dictionary(
        {{"dataString", dataString}, {"fromAppUrlScheme", fromAppUrlScheme}, {"requestType", "SafePay"}});
    // If serialization fails, the payload is built from an empty string instead of an error, so
    // the caller still gets a URL.
    const std::string json =
        ns::JSONSerialization::stringWithJSONObject(object, ns::JSONWritingPrettyPrinted).value_or("");
    return NSString_APEX::urlStrWithUnencode(json);
}

std::string url(const std::string& scheme, const std::string& payload) {
    // The payload goes in as given, so it must already be percent-encoded; payload() returns it
    // that way.
    return ns::format("%@://zorareclient/?%@", scheme, payload);
}

}  // namespace ZorPayHandOff
