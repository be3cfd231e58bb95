// NSURLProtocol(WebKitSupport): routes a URL scheme of the web view through the URL loading
// system's protocols (so that a protocol such as LocalURLProtocol sees the page's requests), by the
// web engine's browsing-context controller class. Where the web engine has no such class, as in
// this platform's web view, both operations do nothing.
#pragma once

#include <string>

namespace NSURLProtocol_WebKitSupport {

void wk_registerScheme(const std::string& scheme);
void wk_unregisterScheme(const std::string& scheme);

}  // namespace NSURLProtocol_WebKitSupport
