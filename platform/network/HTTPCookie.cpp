#include "platform/network/HTTPCookie.h"

#include <arpa/inet.h>
#include <libpsl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/network/internal/CookieFile.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Utf16.h"

namespace ns {

namespace {

// The span of dates the date code reads and writes: 1 January of the year 1 to the end of 9999.
constexpr double kEarliestDate = -62135596800.0;
constexpr double kLatestDate = 253402300799.0;

// An expiry kept within that span, so that far-off dates stay dates; nothing for what is no number.
std::optional<Date> expiryAt(double seconds) {
    if (std::isnan(seconds)) return std::nullopt;
    return Date{std::clamp(seconds, kEarliestDate, kLatestDate)};
}

// What a Set-Cookie line can carry in a cookie's parts: no control character but the tab (a line
// break would split the Cookie field it goes back in) and no ";" (that field's separator); and text,
// as the store's file holds only text.
bool fitsACookieField(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char ch) {
                            auto c = static_cast<unsigned char>(ch);
                            return (c < 0x20 && c != '\t') || c == 0x7f || c == ';';
                        }) &&
           str::isValidUtf8(text);
}

bool fitsACookieLine(std::string_view name, std::string_view value, std::string_view domain,
                     std::string_view path) {
    return name.size() + value.size() <= HTTPCookie::kMaximumNameAndValueBytes &&
           name.find('=') == std::string_view::npos && fitsACookieField(name) && fitsACookieField(value) &&
           fitsACookieField(domain) && fitsACookieField(path);
}

// The public suffix list: the newer of the library's built-in copy and the system's file.
const psl_ctx_t* publicSuffixes() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

bool isIPAddress(const std::string& host) {
    in6_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// A name without the one dot that ends a fully qualified name. The suffix list holds names without it,
// and would take "co.uk." for no suffix at all; the dot is checked apart.
std::string withoutFinalDot(const std::string& name) {
    return name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
}

// A name with more than one final dot names no host a resolver answers for, and one dot off still
// leaves it unlike every name in the suffix list ("co.uk.." would pass for no suffix): such a host
// takes no cookies and such a domain is refused.
bool hasExtraFinalDot(std::string_view name) {
    return name.ends_with("..");
}

// The domain a Domain attribute gives a cookie from `host` (both lowercase, the domain without its
// dot): "." + domain when it covers the host and is no public suffix; the host alone when it names the
// host itself and that host is an address or a public suffix, as browsers keep it; nothing otherwise.
// As in browsers, a name with its final dot and one without are two names: a domain covers a host
// only when both have it or both lack it.
std::optional<std::string> cookieDomain(const std::string& host, const std::string& domain) {
    if (host.ends_with('.') != domain.ends_with('.') || hasExtraFinalDot(domain)) return std::nullopt;
    const std::string bareHost = withoutFinalDot(host), bareDomain = withoutFinalDot(domain);
    if (!psl_is_cookie_domain_acceptable(publicSuffixes(), bareHost.c_str(), bareDomain.c_str()))
        return std::nullopt;
    if (bareDomain == bareHost &&
        (isIPAddress(bareHost) || psl_is_public_suffix(publicSuffixes(), bareHost.c_str())))
        return host;
    return "." + domain;
}

// The site a host belongs to: its registrable domain, or the host itself when it has none (an
// address, a public suffix); with the host's final dot, if it has one.
std::string siteOf(const std::string& host) {
    const std::string bare = withoutFinalDot(host);
    if (isIPAddress(bare)) return host;
    const char* site = psl_registrable_domain(publicSuffixes(), bare.c_str());
    return site ? site + host.substr(bare.size()) : host;
}

// What a cookie costs the store in bytes.
std::size_t storedBytes(const HTTPCookie& c) {
    return c.name().size() + c.value().size() + c.domain().size() + c.path().size();
}

std::optional<Date> parseHTTPDate(std::string_view text) {
    std::string s(trimmingASCIIWhitespace(text));
    const char* formats[] = {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S", "%a, %d-%b-%y %H:%M:%S",
                             "%a %b %d %H:%M:%S %Y", "%d %b %Y %H:%M:%S"};
    for (const char* f : formats) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), f, &tm);
        if (!end) continue;
        if (int y = tm.tm_year + 1900; y >= 0 && y < 100) tm.tm_year = y < 70 ? y + 100 : y;  // 1970..2069
        return Date{static_cast<double>(timegm(&tm))};
    }
    return std::nullopt;
}

std::string formatHTTPDate(Date date) {
    std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// RFC 6265 domain matching; `domain` may carry a leading ".".
bool domainMatches(std::string_view host, std::string_view domain) {
    std::string h = asciiLowercase(host), d = asciiLowercase(domain);
    if (!d.empty() && d.front() == '.') {
        std::string bare = d.substr(1);
        return h == bare || (h.size() > d.size() && h.ends_with(d));
    }
    return h == d;
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    std::string p = requestPath.empty() ? "/" : std::string(requestPath);
    if (p == cookiePath) return true;
    if (!p.starts_with(cookiePath)) return false;
    return cookiePath.ends_with('/') || p[cookiePath.size()] == '/';
}

std::string defaultPath(const URL& url) {
    std::string p = url.percentEncodedPath();
    if (p.empty() || p.front() != '/') return "/";
    auto slash = p.find_last_of('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

// A Version attribute: a whole decimal number that a long holds; 0 (the original cookie format) for
// anything else.
long versionNumber(std::string_view text) {
    long version = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return version;
}

// Splits a field that joins several Set-Cookie values with commas, without splitting the commas
// inside an Expires date. A new cookie starts after a comma with "name=" whose name has no blank and
// no ";". The first "=", ";" or blank after a comma is found once for all the commas before it, so a
// field of many commas is read in one pass.
std::vector<std::string> splitJoined(std::string_view field) {
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t stop = 0;  // the first "=", ";" or blank at or after the last comma's text
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != ',') continue;
        std::size_t from = i + 1;
        while (from < field.size() && std::isspace(static_cast<unsigned char>(field[from]))) ++from;
        if (stop < from) stop = field.find_first_of("=; ", from);
        if (stop == std::string_view::npos || field[stop] != '=' || stop == from) continue;
        out.emplace_back(trimmingASCIIWhitespace(field.substr(start, i - start)));
        start = i + 1;
    }
    out.emplace_back(trimmingASCIIWhitespace(field.substr(start)));
    std::erase_if(out, [](const std::string& s) { return s.empty(); });
    return out;
}

}  // namespace

std::shared_ptr<HTTPCookie> HTTPCookie::cookieWithProperties(const Dictionary& p) {
    const Value& name = p[HTTPCookieName];
    const Value& value = p[HTTPCookieValue];
    if (!name.isString() || name.string().empty() || value.isNil()) return nullptr;
    std::shared_ptr<HTTPCookie> c(new HTTPCookie());
    c->name_ = name.string();
    c->value_ = value.stringValue();
    if (p[HTTPCookieDomain].isString()) {
        c->domain_ = asciiLowercase(p[HTTPCookieDomain].string());
    } else if (p[HTTPCookieOriginURL].isString()) {
        if (auto url = URL::URLWithString(p[HTTPCookieOriginURL].string()))
            c->domain_ = asciiLowercase(url->host());
    } else if (auto url = p[HTTPCookieOriginURL].objectAs<URL>()) {
        c->domain_ = asciiLowercase(url->host());
    }
    if (c->domain_.empty() || hasExtraFinalDot(c->domain_)) return nullptr;
    if (p[HTTPCookiePath].isString() && !p[HTTPCookiePath].string().empty())
        c->path_ = p[HTTPCookiePath].string();
    if (p[HTTPCookieMaximumAge]) {
        c->expires_ =
            expiryAt(Date::now().addingSeconds(p[HTTPCookieMaximumAge].doubleValue()).secondsSince1970);
    } else if (p[HTTPCookieExpires].isDate()) {
        c->expires_ = expiryAt(p[HTTPCookieExpires].date().secondsSince1970);
    } else if (p[HTTPCookieExpires].isString()) {
        c->expires_ = parseHTTPDate(p[HTTPCookieExpires].string());
    }
    if (p[HTTPCookieDiscard].stringValue() == "TRUE") c->expires_.reset();
    c->secure_ = p[HTTPCookieSecure].isBool()
                     ? p[HTTPCookieSecure].boolValue()
                     : (p[HTTPCookieSecure].isString() && p[HTTPCookieSecure].string() != "FALSE");
    c->httpOnly_ = p[HTTPCookieHTTPOnly].isBool()
                       ? p[HTTPCookieHTTPOnly].boolValue()
                       : (p[HTTPCookieHTTPOnly].isString() && p[HTTPCookieHTTPOnly].string() != "FALSE");
    c->version_ = p[HTTPCookieVersion].integerValue();
    if (!fitsACookieLine(c->name_, c->value_, c->domain_, c->path_)) return nullptr;
    return c;
}

std::shared_ptr<HTTPCookie> HTTPCookie::cookieFromSetCookie(std::string_view value, const URL& url) {
    auto semi = value.find(';');
    std::string_view pair = trimmingASCIIWhitespace(value.substr(0, semi));
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || hasExtraFinalDot(url.host())) return nullptr;
    std::shared_ptr<HTTPCookie> c(new HTTPCookie());
    c->name_ = std::string(trimmingASCIIWhitespace(pair.substr(0, eq)));
    c->value_ = std::string(trimmingASCIIWhitespace(pair.substr(eq + 1)));
    c->domain_ = asciiLowercase(url.host());
    c->path_ = defaultPath(url);
    std::optional<double> maxAge;
    std::string_view attrs = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    while (!attrs.empty()) {
        auto next = attrs.find(';');
        std::string_view attr = trimmingASCIIWhitespace(attrs.substr(0, next));
        attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
        auto aeq = attr.find('=');
        std::string key = asciiLowercase(trimmingASCIIWhitespace(attr.substr(0, aeq)));
        std::string_view val = aeq == std::string_view::npos ? std::string_view()
                                                             : trimmingASCIIWhitespace(attr.substr(aeq + 1));
        if (key == "domain" && !val.empty() && val.size() <= kMaximumAttributeBytes) {
            std::string d = asciiLowercase(val);
            if (d.front() == '.') d.erase(0, 1);
            // A host may not set cookies for others, nor for every site under a public suffix.
            auto domain = cookieDomain(asciiLowercase(url.host()), d);
            if (!domain) return nullptr;
            c->domain_ = std::move(*domain);
        } else if (key == "path" && !val.empty() && val.front() == '/' &&
                   val.size() <= kMaximumAttributeBytes) {
            c->path_ = std::string(val);
        } else if (key == "expires") {
            if (!maxAge) c->expires_ = parseHTTPDate(val);
        } else if (key == "max-age") {
            double seconds = 0;
            std::string v(val);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec == std::errc() && end == v.data() + v.size() && std::isfinite(seconds)) {
                maxAge = seconds;
                c->expires_ = expiryAt(Date::now().addingSeconds(seconds).secondsSince1970);
            }
        } else if (key == "secure") {
            c->secure_ = true;
        } else if (key == "httponly") {
            c->httpOnly_ = true;
        } else if (key == "version") {
            c->version_ = versionNumber(val);
        }
    }
    if (!fitsACookieLine(c->name_, c->value_, c->domain_, c->path_)) return nullptr;
    return c;
}

std::vector<std::shared_ptr<HTTPCookie>> HTTPCookie::cookiesWithResponseHeaderFields(
    const HTTPHeaderFields& headers, const URL& url) {
    std::vector<std::shared_ptr<HTTPCookie>> out;
    for (const auto& [name, value] : headers) {
        if (!equalsIgnoringASCIICase(name, "Set-Cookie")) continue;
        for (const auto& one : splitJoined(value))
            if (auto c = cookieFromSetCookie(one, url)) out.push_back(std::move(c));
    }
    return out;
}

HTTPHeaderFields HTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<std::shared_ptr<HTTPCookie>>& cookies) {
    std::string text;
    for (const auto& c : cookies) {
        if (!c) continue;
        if (!text.empty()) text += "; ";
        text += c->name() + "=" + c->value();
    }
    HTTPHeaderFields h;
    if (!text.empty()) h.set("Cookie", text);
    return h;
}

Dictionary HTTPCookie::properties() const {
    Dictionary d;
    d.set(HTTPCookieName, name_);
    d.set(HTTPCookieValue, value_);
    d.set(HTTPCookieDomain, domain_);
    d.set(HTTPCookiePath, path_);
    if (expires_) d.set(HTTPCookieExpires, *expires_);
    if (secure_) d.set(HTTPCookieSecure, "TRUE");
    if (httpOnly_) d.set(HTTPCookieHTTPOnly, "TRUE");
    d.set(HTTPCookieVersion, std::to_string(version_));
    return d;
}

bool HTTPCookie::appliesTo(const URL& url, Date now) const {
    if (isExpired(now)) return false;
    if (secure_ && !equalsIgnoringASCIICase(url.scheme(), "https")) return false;
    return domainMatches(url.host(), domain_) && pathMatches(url.percentEncodedPath(), path_);
}

std::string HTTPCookie::description() const {
    return "<NSHTTPCookie " + name_ + "=" + value_ + "; domain=" + domain_ + "; path=" + path_ +
           (expires_ ? "; expires=" + formatHTTPDate(*expires_) : std::string()) +
           (secure_ ? "; secure" : "") + ">";
}

bool HTTPCookie::operator==(const HTTPCookie& other) const {
    return name_ == other.name_ && path_ == other.path_ && equalsIgnoringASCIICase(domain_, other.domain_);
}

namespace {

// The stores with a file, so that what they have not written yet is written when the process exits.
struct FileStores {
    Lock lock;
    std::vector<std::weak_ptr<HTTPCookieStorage>> stores KX_GUARDED_BY(lock);
};

FileStores& fileStores() {
    static kx::NoDestructor<FileStores> stores;
    return *stores;
}

}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
    static kx::NoDestructor<Lock> lock;
    static kx::NoDestructor<std::shared_ptr<HTTPCookieStorage>> shared;
    Locker locker(*lock);
    // The store of the home the process uses now: one pointed at another home (a test's next app)
    // gets that home's cookies.
    const std::string file = HomeDirectory() + "/Library/Cookies/Cookies.json";
    if (!*shared || (*shared)->file_ != file) {
        *shared = std::shared_ptr<HTTPCookieStorage>(new HTTPCookieStorage(file));
        FileStores& all = fileStores();
        Locker storesLocker(all.lock);
        std::erase_if(all.stores, [](const auto& store) { return store.expired(); });
        all.stores.push_back(*shared);
        static const bool writesAtExit = std::atexit(writeAllAtExit) == 0;
        (void)writesAtExit;
    }
    return *shared;
}

void HTTPCookieStorage::writeAllAtExit() {
    std::vector<std::shared_ptr<HTTPCookieStorage>> live;
    {
        FileStores& all = fileStores();
        Locker locker(all.lock);
        for (const auto& store : all.stores)
            if (auto s = store.lock()) live.push_back(std::move(s));
    }
    for (const auto& store : live) store->writeUnsaved();
}

HTTPCookieStorage::HTTPCookieStorage() : loaded_(true) {}

HTTPCookieStorage::HTTPCookieStorage(std::string file) : file_(std::move(file)) {}

HTTPCookieStorage::~HTTPCookieStorage() {
    writeUnsaved();
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    Locker locker(lock_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    Locker locker(lock_);
    policy_ = policy;
}

void HTTPCookieStorage::setCookie(const std::shared_ptr<HTTPCookie>& cookie) {
    if (!cookie) return;
    Locker locker(lock_);
    loadLocked();
    Date now = Date::now();
    storeLocked(cookie, now);
    trimLocked(now);
    changedLocked();
}

void HTTPCookieStorage::storeLocked(const std::shared_ptr<HTTPCookie>& cookie, Date now) {
    double created = now.secondsSince1970;
    auto same =
        std::find_if(cookies_.begin(), cookies_.end(), [&](const Stored& s) { return *s.cookie == *cookie; });
    if (same != cookies_.end()) {
        created = same->created;
        cookies_.erase(same);
    }
    if (!cookie->isExpired(now)) cookies_.push_back({cookie, created, ++uses_});
}

void HTTPCookieStorage::trimLocked(Date now) {
    std::erase_if(cookies_, [&](const Stored& s) { return s.cookie->isExpired(now); });
    std::size_t bytes = 0;
    for (const Stored& s : cookies_) bytes += storedBytes(*s.cookie);
    if (cookies_.size() <= kMaximumCookiesPerDomain && bytes <= kMaximumBytesPerDomain) return;  // within all
    // Most recently used first: each domain keeps its first ones, the jar its first in all.
    std::vector<std::pair<std::uint64_t, std::size_t>> byUse;  // (use, index)
    byUse.reserve(cookies_.size());
    for (std::size_t i = 0; i < cookies_.size(); ++i) byUse.emplace_back(cookies_[i].use, i);
    std::sort(byUse.begin(), byUse.end(), std::greater<>());
    struct Count {
        std::size_t cookies = 0, bytes = 0;
    };
    std::unordered_map<std::string_view, Count> perDomain;
    std::vector<bool> keep(cookies_.size());
    Count kept;
    for (auto [use, i] : byUse) {
        std::string_view domain = cookies_[i].cookie->domain();
        if (domain.starts_with('.')) domain.remove_prefix(1);  // a domain cookie counts with its host's
        Count& count = perDomain[domain];
        std::size_t size = storedBytes(*cookies_[i].cookie);
        if (count.cookies >= kMaximumCookiesPerDomain || count.bytes + size > kMaximumBytesPerDomain ||
            kept.cookies >= kMaximumCookies || kept.bytes + size > kMaximumBytes)
            continue;
        ++count.cookies;
        ++kept.cookies;
        count.bytes += size;
        kept.bytes += size;
        keep[i] = true;
    }
    std::vector<Stored> trimmed;
    trimmed.reserve(kept.cookies);
    for (std::size_t i = 0; i < cookies_.size(); ++i)
        if (keep[i]) trimmed.push_back(std::move(cookies_[i]));
    cookies_ = std::move(trimmed);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    Locker locker(lock_);
    loadLocked();
    std::erase_if(cookies_, [&](const Stored& s) { return *s.cookie == cookie; });
    changedLocked();
}

void HTTPCookieStorage::removeCookiesSinceDate(Date date) {
    Locker locker(lock_);
    loadLocked();
    std::erase_if(cookies_, [&](const Stored& s) { return s.created >= date.secondsSince1970; });
    changedLocked();
}

std::vector<std::shared_ptr<HTTPCookie>> HTTPCookieStorage::cookies() const {
    Locker locker(lock_);
    const_cast<HTTPCookieStorage*>(this)->loadLocked();
    std::vector<std::shared_ptr<HTTPCookie>> out;
    Date now = Date::now();
    for (const Stored& s : cookies_)
        if (!s.cookie->isExpired(now)) out.push_back(s.cookie);
    return out;
}

std::vector<std::shared_ptr<HTTPCookie>> HTTPCookieStorage::cookiesForURL(const URL& url) const {
    Locker locker(lock_);
    const_cast<HTTPCookieStorage*>(this)->loadLocked();
    Date now = Date::now();
    std::vector<std::shared_ptr<HTTPCookie>> out;
    for (Stored& s : cookies_) {
        if (!s.cookie->appliesTo(url, now)) continue;
        s.use = ++uses_;  // sending a cookie is a use of it
        out.push_back(s.cookie);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->path().size() > b->path().size(); });
    return out;
}

void HTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<HTTPCookie>>& cookies, const URL& url,
                                   const std::optional<URL>& mainDocumentURL) {
    HTTPCookieAcceptPolicy policy = cookieAcceptPolicy();
    if (policy == HTTPCookieAcceptPolicy::Never) return;
    if (policy == HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain && mainDocumentURL) {
        // The cookie's URL must lie in the main document's site.
        if (siteOf(asciiLowercase(url.host())) != siteOf(asciiLowercase(mainDocumentURL->host()))) return;
    }
    if (std::none_of(cookies.begin(), cookies.end(), [](const auto& c) { return bool(c); })) return;
    Locker locker(lock_);
    loadLocked();
    Date now = Date::now();
    for (const auto& c : cookies)
        if (c) storeLocked(c, now);
    trimLocked(now);
    changedLocked();
}

namespace {

// A time kept in the file: a number (the parser refuses what no double holds; an expiry is then kept
// within the span of dates, as every expiry is when made); nothing for anything else.
std::optional<double> storedSeconds(const nlohmann::json& entry, const char* key, double absent) {
    auto it = entry.find(key);
    if (it == entry.end()) return absent;
    if (!it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

namespace {

// The cookie file's list of entries, read without holding more than the jar keeps: entries past its
// count and whatever in the list is no object are skipped as they are read, and an entry with a field
// that is no plain value is dropped whole. A file that is no list, or not JSON throughout, gives none.
class EntryReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<nlohmann::json> entries;
    bool isList = false;

    bool null() override { return field(nullptr); }
    bool boolean(bool value) override { return field(value); }
    bool number_integer(number_integer_t value) override { return field(value); }
    bool number_unsigned(number_unsigned_t value) override { return field(value); }
    bool number_float(number_float_t value, const string_t&) override { return field(value); }
    bool string(string_t& value) override { return field(std::move(value)); }
    bool binary(binary_t&) override { return true; }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) return false;
        if (depth_ == 1) {
            inEntry_ = entries.size() < HTTPCookieStorage::kMaximumCookies;
            if (inEntry_) entries.emplace_back(nlohmann::json::object());
        } else {
            nested();
        }
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) isList = true;
        if (depth_ >= 2) nested();
        ++depth_;
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    template <class T>
    bool field(T&& value) {
        if (depth_ == 2 && inEntry_) entries.back()[key_] = std::forward<T>(value);
        return true;
    }
    void nested() {
        if (depth_ != 2 || !inEntry_) return;
        entries.back() = nullptr;
        inEntry_ = false;
    }
    bool end() {
        if (--depth_ == 1) inEntry_ = false;
        return true;
    }
    int depth_ = 0;  // of containers open
    bool inEntry_ = false;
    std::string key_;
};

}  // namespace

void HTTPCookieStorage::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    detail::CookieFileText file = detail::readCookieFile(file_, kMaximumFileBytes);
    writable_ = file.writable;
    if (!file.text) return;
    EntryReader reader;
    if (!nlohmann::json::sax_parse(*file.text, &reader) || !reader.isList) return;
    Date now = Date::now();
    for (const auto& e : reader.entries) {
        if (!e.is_object()) continue;
        // An entry with a field of the wrong type or a time that is no date is dropped; the others
        // still load. What a Set-Cookie line could not carry is dropped as it would be from one.
        auto expires = storedSeconds(e, "expires", 0);
        auto created = storedSeconds(e, "created", now.secondsSince1970);
        if (!expires || !created) continue;
        Dictionary p;
        try {
            p.set(HTTPCookieName, e.value("name", ""));
            p.set(HTTPCookieValue, e.value("value", ""));
            p.set(HTTPCookieDomain, e.value("domain", ""));
            p.set(HTTPCookiePath, e.value("path", "/"));
            p.set(HTTPCookieExpires, Date{*expires});
            p.set(HTTPCookieSecure, e.value("secure", false));
            p.set(HTTPCookieHTTPOnly, e.value("httpOnly", false));
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        if (auto c = HTTPCookie::cookieWithProperties(p); c && !c->isExpired(now))
            cookies_.push_back({c, *created, ++uses_});  // the file lists them least recently used first
    }
    // A cookie listed twice (a damaged or hand-made file) keeps its later, more recent entry: two
    // would both go out, and setting it again would replace only one.
    std::unordered_set<std::string> seen;
    std::vector<Stored> unique;
    for (auto it = cookies_.rbegin(); it != cookies_.rend(); ++it) {
        const HTTPCookie& c = *it->cookie;
        if (seen.insert(c.name() + '\0' + asciiLowercase(c.domain()) + '\0' + c.path()).second)
            unique.push_back(std::move(*it));
    }
    cookies_.assign(std::make_move_iterator(unique.rbegin()), std::make_move_iterator(unique.rend()));
    trimLocked(now);
}

double HTTPCookieStorage::saveRetryDelaySeconds(unsigned failuresInARow) {
    const double delay = std::ldexp(kSaveDelaySeconds, static_cast<int>(std::min(failuresInARow, 30u)));
    return std::min(delay, kMaximumSaveRetrySeconds);
}

void HTTPCookieStorage::changedLocked() {
    if (file_.empty() || !writable_ || saveDue_) return;
    saveAfterLocked(kSaveDelaySeconds);
}

void HTTPCookieStorage::saveAfterLocked(double seconds) {
    saveDue_ = Clock::now() + seconds;
    dispatch::Queue::global(dispatch::Priority::Background)->after(seconds, [store = weak_from_this()] {
        if (auto self = store.lock()) self->saveIfDue();
    });
}

void HTTPCookieStorage::saveIfDue() {
    {
        Locker locker(lock_);
        if (!saveDue_) return;
        // A timer of a wait that was since made longer: on to the new time.
        if (const double left = *saveDue_ - Clock::now(); left > 0) {
            saveAfterLocked(left);
            return;
        }
    }
    writeUnsaved();
}

void HTTPCookieStorage::writeUnsaved() {
    Locker writing(writeLock_);
    // A copy of the persistent cookies, least recently used first; the file is made from it after
    // the store's lock is let go.
    std::vector<Stored> byUse;
    {
        Locker locker(lock_);
        if (!saveDue_) return;
        saveDue_.reset();
        for (const Stored& s : cookies_)
            if (!s.cookie->isSessionOnly()) byUse.push_back(s);  // session cookies end with the process
    }
    std::sort(byUse.begin(), byUse.end(), [](const Stored& a, const Stored& b) { return a.use < b.use; });
    nlohmann::json j = nlohmann::json::array();
    for (const Stored& s : byUse) {
        const HTTPCookie& c = *s.cookie;
        j.push_back({{"name", c.name()},
                     {"value", c.value()},
                     {"domain", c.domain()},
                     {"path", c.path()},
                     {"expires", c.expiresDate()->secondsSince1970},
                     {"secure", c.isSecure()},
                     {"httpOnly", c.isHTTPOnly()},
                     {"created", s.created}});
    }
    const std::error_code error = detail::writeCookieFile(file_, j.dump());
    unsigned failures = 0;
    double wait = 0;
    {
        Locker locker(lock_);
        if (!error) {
            failures = std::exchange(failedSaves_, 0);
        } else {
            // What the store holds stays due, with a wait that grows while the disk refuses: a change
            // made meanwhile does not bring the next try closer.
            failures = ++failedSaves_;
            wait = saveRetryDelaySeconds(failures);
            if (!saveDue_ || *saveDue_ < Clock::now() + wait) saveAfterLocked(wait);
        }
    }
    if (error)
        Log("HTTPCookieStorage: the cookie file " + file_ + " could not be written (" + error.message() +
            "); trying again in " + std::to_string(static_cast<long long>(wait)) + " s");
    else if (failures)
        Log("HTTPCookieStorage: the cookie file " + file_ + " was written after " + std::to_string(failures) +
            " refused write(s)");
}

}  // namespace ns
