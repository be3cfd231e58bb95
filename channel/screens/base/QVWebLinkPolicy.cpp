/*
 * Sorts link requests by scheme. decide is the pure rule, and shouldLoad acts on it by loading in
 * place, handing the link to the system opener, or refusing and logging.
 */
#include "channel/screens/base/QVWebLinkPolicy.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/text/Strings.h"
#include "platform/ui/Application.h"

namespace QVWebLinkPolicy {

namespace {

// The box application and the wallet applications the channel pays through.
constexpr std::array<std::string_view, 7> kAppSchemes = {
    "tarnbox", "zorminipayauth", "zorarehk", "zorarehkmatrixbwf0cml3", "zorarematrixbwf0cml3",
    "safepay", "weixin",
};

}  // namespace

bool isKnownAppScheme(const std::string& scheme) {
    // Lower-cased first, so "WeiXin" matches "weixin".
    const std::string lower = ns::str::lowercase(scheme);
    return std::find(kAppSchemes.begin(), kAppSchemes.end(), lower) != kAppSchemes.end();
}

Decision decide(const ns::URL& url) {
    const std::string scheme = ns::str::lowercase(url.scheme());
    if (scheme == "http" || scheme == "https") return Decision::Load;
    // Compared on the whole address, so only exactly "about:blank" loads; any other about: address
    // falls through to the scheme list.
    if (url.absoluteString() == "about:blank") return Decision::Load;
    return isKnownAppScheme(scheme) ? Decision::OpenInApp : Decision::Refuse;
}

bool shouldLoad(const ns::URL& url) {
    switch (decide(url)) {
        case Decision::Load:
            return true;
        case Decision::OpenInApp:
            // The application opens the link; returning false keeps the web page from loading it
            // as well.
            ui::Application::sharedApplication().openURL(url);
            return false;
        case Decision::Refuse:
            break;
    }
    // Only refused links reach this point, and only their scheme is logged, not the whole address.
    ns::Log("web page: refused a link of scheme " + url.scheme());
    return false;
}

}  // namespace QVWebLinkPolicy
