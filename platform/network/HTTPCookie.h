// ns::HTTPCookie and ns::HTTPCookieStorage: cookies from Set-Cookie fields, the Cookie field for a
// URL, and the process's cookie store (persistent cookies kept in the home's Library/Cookies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"
#include "platform/runloop/Lock.h"

namespace ns {

inline constexpr const char* HTTPCookieName = "Name";
inline constexpr const char* HTTPCookieValue = "Value";
inline constexpr const char* HTTPCookieDomain = "Domain";
inline constexpr const char* HTTPCookiePath = "Path";
inline constexpr const char* HTTPCookieExpires = "Expires";
inline constexpr const char* HTTPCookieMaximumAge = "Max-Age";
inline constexpr const char* HTTPCookieSecure = "Secure";
inline constexpr const char* HTTPCookieDiscard = "Discard";
inline constexpr const char* HTTPCookieVersion = "Version";
inline constexpr const char* HTTPCookieOriginURL = "OriginURL";
inline constexpr const char* HTTPCookieHTTPOnly = "HttpOnly";

class HTTPCookie : public Object {
public:
    // The most a cookie's name and value hold together, as browsers take them; a longer one is refused.
    static constexpr std::size_t kMaximumNameAndValueBytes = 4096;
    // A Domain or Path attribute longer than this is ignored, as browsers do.
    static constexpr std::size_t kMaximumAttributeBytes = 1024;

    // Absent without a name, a value and a domain (or an origin URL to take it from), with a part a
    // Set-Cookie line could not carry (a control character, a ";", an "=" in the name), or with a name
    // and value past their bound. The path
    // defaults to "/". Expiry dates are kept within the years 1 to 9999.
    static std::shared_ptr<HTTPCookie> cookieWithProperties(const Dictionary& properties);
    // The cookies of a response's "Set-Cookie" field (several cookies may stand in one field,
    // joined by commas, as the platform's header dictionary joins them), for the URL answered.
    static std::vector<std::shared_ptr<HTTPCookie>> cookiesWithResponseHeaderFields(
        const HTTPHeaderFields& headers, const URL& url);
    // One Set-Cookie value; absent when malformed (a control character anywhere, no name), when its
    // name and value pass their bound, or when its Domain does not cover the URL's host or is a public
    // suffix. A Domain that is the host itself keeps the cookie on that host alone when the host is an
    // address or a public suffix.
    static std::shared_ptr<HTTPCookie> cookieFromSetCookie(std::string_view value, const URL& url);
    // {"Cookie": "a=1; b=2"}; empty for no cookies.
    static HTTPHeaderFields requestHeaderFieldsWithCookies(
        const std::vector<std::shared_ptr<HTTPCookie>>& cookies);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // A leading "." means the domain and its subdomains; without it, that host only.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    const std::optional<Date>& expiresDate() const { return expires_; }
    bool isSessionOnly() const { return !expires_; }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    long version() const { return version_; }
    Dictionary properties() const;

    // Whether the cookie goes with a request for the URL (domain, path, secure flag, expiry).
    bool appliesTo(const URL& url, Date now) const;
    bool isExpired(Date now) const { return expires_ && *expires_ <= now; }
    std::string description() const override;

    // Same name, domain (ignoring case) and path.
    bool operator==(const HTTPCookie& other) const;

private:
    HTTPCookie() = default;
    std::string name_, value_, domain_, path_ = "/";
    std::optional<Date> expires_;
    bool secure_ = false, httpOnly_ = false;
    long version_ = 0;
};

enum class HTTPCookieAcceptPolicy { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

class HTTPCookieStorage : public std::enable_shared_from_this<HTTPCookieStorage> {
public:
    // The most a store keeps of one domain's cookies, and in all, counted in cookies and in bytes (a
    // cookie's name, value, domain and path); past them the least recently set or sent go.
    static constexpr std::size_t kMaximumCookiesPerDomain = 50;
    static constexpr std::size_t kMaximumCookies = 3000;
    static constexpr std::size_t kMaximumBytesPerDomain =
        kMaximumCookiesPerDomain * HTTPCookie::kMaximumNameAndValueBytes;
    static constexpr std::size_t kMaximumBytes = 4 * 1024 * 1024;
    // The largest cookie file those bounds let the store write: JSON at most doubles a part's bytes (a
    // quote, a backslash or a tab takes two), and an entry's names, times and flags take under 256. A
    // larger file is moved aside unread and the store starts empty.
    static constexpr std::size_t kMaximumFileBytes = 2 * kMaximumBytes + kMaximumCookies * 256;
    // Changes reach the file together, written off the callers' threads at most this long (of the
    // clock, ns::Clock) after the first one not yet written; what is left is written when the store
    // ends and when the process exits normally.
    static constexpr double kSaveDelaySeconds = 1.0;
    // A write the disk refused (a read-only folder, a full disk) leaves the changes due: they are
    // written again after saveRetryDelaySeconds, and at exit.
    static constexpr double kMaximumSaveRetrySeconds = 300;
    // The wait after `failuresInARow` (1 or more) refused writes: twice the save delay, doubled with
    // each further failure, at most kMaximumSaveRetrySeconds.
    static double saveRetryDelaySeconds(unsigned failuresInARow);

    // The process's store; its persistent cookies live in the home's Library/Cookies (of the home the
    // process uses at the call).
    static std::shared_ptr<HTTPCookieStorage> sharedHTTPCookieStorage();
    // A store in memory only (ephemeral sessions).
    HTTPCookieStorage();
    ~HTTPCookieStorage();
    HTTPCookieStorage(const HTTPCookieStorage&) = delete;
    HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

    // Replaces an equal cookie; an expired one removes it.
    void setCookie(const std::shared_ptr<HTTPCookie>& cookie);
    void deleteCookie(const HTTPCookie& cookie);
    void removeCookiesSinceDate(Date date);
    std::vector<std::shared_ptr<HTTPCookie>> cookies() const;
    // The cookies to send to the URL, most specific path first (each counts as used now).
    std::vector<std::shared_ptr<HTTPCookie>> cookiesForURL(const URL& url) const;
    // Stores cookies that came from a load of `url`, following the accept policy.
    void setCookies(const std::vector<std::shared_ptr<HTTPCookie>>& cookies, const URL& url,
                    const std::optional<URL>& mainDocumentURL);

private:
    struct Stored {
        std::shared_ptr<HTTPCookie> cookie;
        double created;     // seconds since 1970
        std::uint64_t use;  // the store's count of sets and sends when last set or sent
    };
    explicit HTTPCookieStorage(std::string file);
    void loadLocked() KX_REQUIRES(lock_);
    // Asks for a write of the file, due kSaveDelaySeconds from the first change not yet written.
    void changedLocked() KX_REQUIRES(lock_);
    // Makes the write due `seconds` from now, on a dispatch timer.
    void saveAfterLocked(double seconds) KX_REQUIRES(lock_);
    // The timer's write: when it is due by the clock.
    void saveIfDue() KX_EXCLUDES(lock_, writeLock_);
    // Writes what is not yet written, now, on the calling thread.
    void writeUnsaved() KX_EXCLUDES(lock_, writeLock_);
    static void writeAllAtExit();
    // Without writing the file.
    void storeLocked(const std::shared_ptr<HTTPCookie>& cookie, Date now) KX_REQUIRES(lock_);
    void trimLocked(Date now) KX_REQUIRES(lock_);

    // Held while the file is written, before lock_: one write at a time, in the order of their
    // snapshots, while loads go on under lock_ alone.
    Lock writeLock_ KX_ACQUIRED_BEFORE(lock_);
    mutable Lock lock_;
    std::string file_;                           // empty: memory only
    bool writable_ KX_GUARDED_BY(lock_) = true;  // false: a file too large to read could not be moved aside
    bool loaded_ KX_GUARDED_BY(lock_) = false;
    HTTPCookieAcceptPolicy policy_ KX_GUARDED_BY(lock_) = HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain;
    // Mutable: sending a cookie counts as a use of it.
    mutable std::vector<Stored> cookies_ KX_GUARDED_BY(lock_);  // in the order stored
    mutable std::uint64_t uses_ KX_GUARDED_BY(lock_) = 0;
    // Set while changes are not yet written: when they are due (ns::Clock seconds).
    std::optional<double> saveDue_ KX_GUARDED_BY(lock_);
    unsigned failedSaves_ KX_GUARDED_BY(lock_) = 0;  // writes refused in a row
};

}  // namespace ns
