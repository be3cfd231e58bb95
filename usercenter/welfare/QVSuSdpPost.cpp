/*
 * Builds a request's parameter dictionary from the shared session, with one entry for each key
 * asked for; the templated post in the header sends it.
 */
#include "usercenter/welfare/QVSuSdpPost.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiSupport.h"
#include "platform/foundation/Error.h"

namespace QVSuSdpPost {

ns::Dictionary sessionParameters(std::initializer_list<const char*> keys) {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters;
    // Each key is copied into a std::string, so the comparisons with literals below compare text,
    // not pointers.
    for (const std::string key : keys) {
        if (key == "username") {
            parameters.set(key, QVApiSupport::value(sv->userName()));
        } else if (key == "gid") {
            parameters.set(key, QVApiSupport::value(sv->gameID()));
        } else if (key == "cpsId") {
            parameters.set(key, QVApiSupport::value(sv->chanelid()));
        } else if (key == "appid") {
            parameters.set(key, QVApiSupport::value(sv->appID()));
        } else if (key == "xiaohao_id") {
            // When text() yields no value for xiaohao_id, the entry is an empty string rather than
            // left out.
            parameters.set(key, QVApiSupport::text(sv->xiaohao_id).value_or(""));
        } else {
            // An unknown key throws, so a misspelt key fails at the call instead of posting a
            // request without that field.
            throw ns::Exception(ns::InvalidArgumentException, "no session value for the key " + key);
        }
    }
    return parameters;
}

}  // namespace QVSuSdpPost
