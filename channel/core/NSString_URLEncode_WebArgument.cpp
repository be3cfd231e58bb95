/*
 * Builds the signed query that the channel's web pages receive, from the session in ShareVale and
 * the signing key in the bundle settings. queryValue percent-encodes each value.
 * getWebViewURLArgument signs the raw user name, key and time, then sets the encoded values beside
 * the signature.
 */
#include "channel/core/NSString_URLEncode_WebArgument.h"

#include "channel/core/ShareVale.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVSettings.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"

namespace NSString_URLEncode {

std::string queryValue(const std::optional<std::string>& text) {
    // With these characters taken out of the allowed set, "a&b=c" becomes "a%26b%3Dc", so a value
    // cannot add a field to the query.
    static const ns::CharacterSet allowed = ns::CharacterSet::URLQueryAllowed().removing("&=+?#/");
    return text ? ns::str::addingPercentEncoding(*text, allowed) : std::string("(null)");
}

std::string getWebViewURLArgument() {
    auto key = QVSettings::webSignKey();
    if (!key) {
        ns::Log("getWebViewURLArgument: the settings hold no web-page signing key");
        return {};
    }
    auto sv = ShareVale::sharedInstance();
    ShareVale::Text userName = sv->userName();
    // The clock is read once and used for both the signature and the logintime field, so the
    // server can recompute the same digest.
    double now = ns::Date::now().secondsSince1970;
    std::string sign = md5String(ns::format("username=%@&appkey=%@&logintime=%.0f", userName, *key, now));
    std::string gameID = queryValue(sv->gameID());
    return ns::format("?gid=%@&gameid=%@&sid=%@&username=%@&logintime=%.0f&sign=%@&device=ios", gameID,
                      gameID, queryValue(sv->sid()), queryValue(userName), now, sign);
}

}  // namespace NSString_URLEncode
