// The session configurations the platform offers.
#include "platform/network/URLSession.h"

namespace ns {

// Sessions made from this configuration share the process-wide cookie storage and URL cache, so
// they see each other's cookies and cached responses.
URLSessionConfiguration URLSessionConfiguration::defaultSessionConfiguration() {
    URLSessionConfiguration c;
    c.HTTPCookieStorage = HTTPCookieStorage::sharedHTTPCookieStorage();
    c.URLCache = URLCache::sharedURLCache();
    return c;
}

URLSessionConfiguration URLSessionConfiguration::ephemeralSessionConfiguration() {
    URLSessionConfiguration c;
    // Each ephemeral configuration gets its own new cookie storage, so nothing reaches or comes
    // from the shared store.
    c.HTTPCookieStorage = std::make_shared<ns::HTTPCookieStorage>();
    // The first capacity is 4 * 1024 * 1024 = 4,194,304 bytes, the second is zero, and no path is
    // given.
    c.URLCache = std::make_shared<ns::URLCache>(4 * 1024 * 1024, 0, std::nullopt);
    return c;
}

URLSessionConfiguration URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
    std::string identifier) {
    // A background configuration starts from the default one, so it keeps the shared cookie
    // storage and cache and adds only the identifier.
    URLSessionConfiguration c = defaultSessionConfiguration();
    c.identifier = std::move(identifier);
    return c;
}

}  // namespace ns
