// APHTTPCookieStorage: the RPC client's own cookie jar (apart from the platform's cookie store) and the
// "Cookie" header it gives a request.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/network/HTTPCookie.h"
#include "platform/network/URL.h"

class APHTTPCookieStorage {
public:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

    static APHTTPCookieStorage& sharedHTTPCookieStorage();

    // Replaces the equal cookie (same name, domain and path) or appends.
    void setCookie(const std::shared_ptr<ns::HTTPCookie>& cookie);
    void setCookies(const std::vector<std::shared_ptr<ns::HTTPCookie>>& cookies,
                    const std::optional<ns::URL>& URL, const std::optional<ns::URL>& mainDocumentURL);
    void deleteCookie(const std::shared_ptr<ns::HTTPCookie>& cookie);
    void deleteAllCookies();
    std::size_t indexOfCookie(const std::shared_ptr<ns::HTTPCookie>& cookie) const;
    // Always nothing: the jar serves only the header below.
    std::vector<std::shared_ptr<ns::HTTPCookie>> cookiesForURL(const std::optional<ns::URL>& URL) const;
    std::vector<std::shared_ptr<ns::HTTPCookie>> cookies() const;

    // "name=value;" for each cookie that applies to the URL's host, the most specific dotted domain
    // winning among cookies of one name; nothing for a missing URL.
    std::optional<std::string> httpCookieHeaderStrForUrl(const std::optional<ns::URL>& URL) const;

    void lock() const KX_ACQUIRE(locker_) { locker_.lock(); }
    void unlock() const KX_RELEASE(locker_) { locker_.unlock(); }

private:
    friend class kx::NoDestructor<APHTTPCookieStorage>;  // the process-wide instance
    APHTTPCookieStorage() { cookies_.reserve(10); }
    static void tryToAddCookie(const std::shared_ptr<ns::HTTPCookie>& cookie,
                               std::vector<std::shared_ptr<ns::HTTPCookie>>& list);

    mutable ns::RecursiveLock locker_;
    std::vector<std::shared_ptr<ns::HTTPCookie>> cookies_ KX_GUARDED_BY(locker_);
};
