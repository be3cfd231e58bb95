/*
 * Keeps one locked list of shared cookie pointers and builds a "Cookie" header from it for a URL's
 * host. setCookie replaces an equal cookie or appends a new one. The header is built in two
 * passes: applies() keeps cookies whose domain fits the host, then tryToAddCookie resolves dotted
 * domains that share a cookie name. Every public member takes the recursive lock, and setCookies
 * and setCookie take it again inside calls that already hold it.
 */
#include "paysupport/rpc/APHTTPCookieStorage.h"

#include <algorithm>

#include "platform/base/NoDestructor.h"

namespace {

bool startsWithDot(const std::string& domain) {
    return !domain.empty() && domain.front() == '.';
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A cookie applies when its domain is empty, equals the host, or is a dotted suffix of it. For
// example, ".b.c" applies to "a.b.c", but a host of exactly "b.c" does not end with ".b.c", so
// that cookie does not apply to it.
bool applies(const ns::HTTPCookie& cookie, const std::string& host) {
    const std::string& domain = cookie.domain();
    return domain.empty() || (startsWithDot(domain) && endsWith(host, domain)) || domain == host;
}

}  // namespace

APHTTPCookieStorage& APHTTPCookieStorage::sharedHTTPCookieStorage() {
    static kx::NoDestructor<APHTTPCookieStorage> jar;  // used by the network thread until exit
    return *jar;
}

void APHTTPCookieStorage::setCookie(const std::shared_ptr<ns::HTTPCookie>& cookie) {
    if (!cookie) return;
    ns::Locker guard(locker_);
    // indexOfCookie locks again, which the recursive lock permits while this guard is held.
    std::size_t index = indexOfCookie(cookie);
    if (index == NotFound)
        cookies_.push_back(cookie);
    else
        cookies_[index] = cookie;
}

void APHTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<ns::HTTPCookie>>& cookies,
                                     const std::optional<ns::URL>&, const std::optional<ns::URL>&) {
    ns::Locker guard(locker_);
    // Holding the lock across the loop makes the whole batch appear at once to other threads, and
    // each setCookie relocks recursively.
    for (const auto& cookie : cookies) setCookie(cookie);
}

void APHTTPCookieStorage::deleteCookie(const std::shared_ptr<ns::HTTPCookie>& cookie) {
    if (!cookie) return;
    ns::Locker guard(locker_);
    std::size_t index = indexOfCookie(cookie);
    // Iterator arithmetic needs a signed offset, so the index is cast to ptrdiff_t.
    if (index != NotFound) cookies_.erase(cookies_.begin() + static_cast<std::ptrdiff_t>(index));
}

void APHTTPCookieStorage::deleteAllCookies() {
    ns::Locker guard(locker_);
    cookies_.clear();
}

std::size_t APHTTPCookieStorage::indexOfCookie(const std::shared_ptr<ns::HTTPCookie>& cookie) const {
    if (!cookie) return NotFound;
    ns::Locker guard(locker_);
    // Compares the cookies, not the pointers, so a separate object equal to a listed one is still
    // found.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const auto& c) { return *c == *cookie; });
    return it == cookies_.end() ? NotFound : static_cast<std::size_t>(it - cookies_.begin());
}

std::vector<std::shared_ptr<ns::HTTPCookie>> APHTTPCookieStorage::cookiesForURL(
    const std::optional<ns::URL>&) const {
    return {};
}

std::vector<std::shared_ptr<ns::HTTPCookie>> APHTTPCookieStorage::cookies() const {
    ns::Locker guard(locker_);
    // Returns a copy of the vector, so callers can iterate it without holding the lock while the
    // cookie objects stay shared.
    return cookies_;
}

void APHTTPCookieStorage::tryToAddCookie(const std::shared_ptr<ns::HTTPCookie>& cookie,
                                         std::vector<std::shared_ptr<ns::HTTPCookie>>& list) {
    // Cookies without a leading dot are always appended, even when the list already has one of the
    // same name. Dotted ones compete by name: with "sid" listed at ".b.c", a new "sid" at ".a.b.c"
    // ends with ".b.c", so it replaces the listed one. In the reverse order, the listed ".a.b.c"
    // ends with ".b.c", so the new cookie is dropped.
    const std::string& domain = cookie->domain();
    if (!startsWithDot(domain)) {
        list.push_back(cookie);
        return;
    }
    bool moreSpecificListed = false;
    std::vector<std::shared_ptr<ns::HTTPCookie>> removed;
    for (const auto& listed : list) {
        if (listed->name() != cookie->name() || !startsWithDot(listed->domain())) continue;
        if (listed->domain() == domain || endsWith(domain, listed->domain()))
            removed.push_back(listed);  // the new cookie is at least as specific
        else if (endsWith(listed->domain(), domain))
            moreSpecificListed = true;
    }
    // Removal happens after the loop because erasing during the range-for would invalidate its
    // iterators; matching is by pointer.
    std::erase_if(
        list, [&](const auto& c) { return std::find(removed.begin(), removed.end(), c) != removed.end(); });
    if (!moreSpecificListed) list.push_back(cookie);
}

std::optional<std::string> APHTTPCookieStorage::httpCookieHeaderStrForUrl(
    const std::optional<ns::URL>& URL) const {
    if (!URL) return std::nullopt;
    ns::Locker guard(locker_);
    std::string host = URL->host();
    std::vector<std::shared_ptr<ns::HTTPCookie>> list;
    for (const auto& cookie : cookies_)
        if (applies(*cookie, host)) tryToAddCookie(cookie, list);
    // Each pair is followed by ';' with no space. The result is an empty string, not nothing, when
    // no cookie applies.
    std::string header;
    for (const auto& cookie : list) header += cookie->name() + "=" + cookie->value() + ";";
    return header;
}
