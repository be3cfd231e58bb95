// QVWebLinkPolicy: what the channel's in-SDK web pages do with a link: web pages load in place;
// the box application's and the wallets' links go to the system opener; nothing else runs.
#pragma once

#include "platform/network/URL.h"

namespace QVWebLinkPolicy {

enum class Decision { Load, OpenInApp, Refuse };

// http(s) and blank pages load; a known application scheme opens that application; any other
// scheme (a native bridge, files, scripts) is refused.
Decision decide(const ns::URL& url);
// True for the box application's and the wallets' schemes (any case).
bool isKnownAppScheme(const std::string& scheme);
// Applies the decision: hands a known application link to the system opener. True when the page
// may load the request.
bool shouldLoad(const ns::URL& url);

}  // namespace QVWebLinkPolicy
