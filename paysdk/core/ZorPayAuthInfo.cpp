/*
 * Builds the two query strings of an authorization request from three optional fields. Each one
 * appends "prefix=value" pairs in a fixed order and skips any unset field. Values are not escaped.
 */
#include "paysdk/core/ZorPayAuthInfo.h"

namespace {

// Appends nothing for an unset value; a set but empty value still appends its bare prefix, such as
// "&pid=".
void append(std::string& text, const char* prefix, const std::optional<std::string>& value) {
    if (value) text += prefix + *value;
}

}  // namespace

ZorPayAuthInfo ZorPayAuthInfo::initWithAppID(std::optional<std::string> appID, std::optional<std::string> pid,
                                             std::optional<std::string> redirectUri) {
    return {std::move(appID), std::move(pid), std::move(redirectUri)};
}

// The order is thirdpartyId, redirectUri, pid. With appID unset the text starts at the next "&",
// so appID unset and pid "P" give "&pid=P".
std::string ZorPayAuthInfo::description() const {
    std::string text;
    append(text, "thirdpartyId=", appID);
    append(text, "&redirectUri=", redirectUri);
    append(text, "&pid=", pid);
    return text;
}

// Same shape as description() with the web page's key names, so both texts match pair for pair.
std::string ZorPayAuthInfo::wapDescription() const {
    std::string text;
    append(text, "app_id=", appID);
    append(text, "&redirect_url=", redirectUri);
    append(text, "&partner=", pid);
    return text;
}
