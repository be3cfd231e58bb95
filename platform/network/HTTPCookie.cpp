#include "platform/network/HTTPCookie.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/base/NoDestructor.h"
#include "platform/storage/Sandbox.h"

namespace ns {

namespace {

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

// Splits a field that joins several Set-Cookie values with commas, without splitting the commas
// inside an Expires date.
std::vector<std::string> splitJoined(std::string_view field) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != ',') continue;
        std::string_view rest = trimmingASCIIWhitespace(field.substr(i + 1));
        auto eq = rest.find('=');
        auto semi = rest.find(';');
        auto space = rest.find(' ');
        // A new cookie starts with "name=" where the name has no blank and no ";".
        bool newCookie = eq != std::string_view::npos && eq > 0 &&
                         (semi == std::string_view::npos || eq < semi) &&
                         (space == std::string_view::npos || eq < space);
        if (!newCookie) continue;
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
    if (c->domain_.empty()) return nullptr;
    if (p[HTTPCookiePath].isString() && !p[HTTPCookiePath].string().empty())
        c->path_ = p[HTTPCookiePath].string();
    if (p[HTTPCookieMaximumAge]) {
        c->expires_ = Date::now().addingSeconds(p[HTTPCookieMaximumAge].doubleValue());
    } else if (p[HTTPCookieExpires].isDate()) {
        c->expires_ = p[HTTPCookieExpires].date();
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
    return c;
}

std::shared_ptr<HTTPCookie> HTTPCookie::cookieFromSetCookie(std::string_view value, const URL& url) {
    auto semi = value.find(';');
    std::string_view pair = trimmingASCIIWhitespace(value.substr(0, semi));
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return nullptr;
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
        if (key == "domain" && !val.empty()) {
            std::string d = asciiLowercase(val);
            if (d.front() != '.') d = "." + d;
            if (!domainMatches(url.host(), d)) return nullptr;  // a host may not set cookies for others
            c->domain_ = d;
        } else if (key == "path" && !val.empty() && val.front() == '/') {
            c->path_ = std::string(val);
        } else if (key == "expires") {
            if (!maxAge) c->expires_ = parseHTTPDate(val);
        } else if (key == "max-age") {
            double seconds = 0;
            std::string v(val);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec == std::errc() && end == v.data() + v.size()) {
                maxAge = seconds;
                c->expires_ = Date::now().addingSeconds(seconds);
            }
        } else if (key == "secure") {
            c->secure_ = true;
        } else if (key == "httponly") {
            c->httpOnly_ = true;
        } else if (key == "version") {
            c->version_ = std::atol(std::string(val).c_str());
        }
    }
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

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
    static kx::NoDestructor<Lock> lock;
    static kx::NoDestructor<std::shared_ptr<HTTPCookieStorage>> shared;
    Locker locker(*lock);
    // The store of the home the process uses now: one pointed at another home (a test's next app)
    // gets that home's cookies.
    const std::string file = HomeDirectory() + "/Library/Cookies/Cookies.json";
    if (!*shared || (*shared)->file_ != file)
        *shared = std::shared_ptr<HTTPCookieStorage>(new HTTPCookieStorage(file));
    return *shared;
}

HTTPCookieStorage::HTTPCookieStorage() : loaded_(true) {}

HTTPCookieStorage::HTTPCookieStorage(std::string file) : file_(std::move(file)) {}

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
    double created = Date::now().secondsSince1970;
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        if (*it->first == *cookie) {
            created = it->second;
            cookies_.erase(it);
            break;
        }
    }
    if (!cookie->isExpired(Date::now())) cookies_.emplace_back(cookie, created);
    saveLocked();
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    Locker locker(lock_);
    loadLocked();
    std::erase_if(cookies_, [&](const auto& entry) { return *entry.first == cookie; });
    saveLocked();
}

void HTTPCookieStorage::removeCookiesSinceDate(Date date) {
    Locker locker(lock_);
    loadLocked();
    std::erase_if(cookies_, [&](const auto& entry) { return entry.second >= date.secondsSince1970; });
    saveLocked();
}

std::vector<std::shared_ptr<HTTPCookie>> HTTPCookieStorage::cookies() const {
    Locker locker(lock_);
    const_cast<HTTPCookieStorage*>(this)->loadLocked();
    std::vector<std::shared_ptr<HTTPCookie>> out;
    Date now = Date::now();
    for (const auto& [c, created] : cookies_)
        if (!c->isExpired(now)) out.push_back(c);
    return out;
}

std::vector<std::shared_ptr<HTTPCookie>> HTTPCookieStorage::cookiesForURL(const URL& url) const {
    auto all = cookies();
    Date now = Date::now();
    std::vector<std::shared_ptr<HTTPCookie>> out;
    for (auto& c : all)
        if (c->appliesTo(url, now)) out.push_back(std::move(c));
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->path().size() > b->path().size(); });
    return out;
}

void HTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<HTTPCookie>>& cookies, const URL& url,
                                   const std::optional<URL>& mainDocumentURL) {
    HTTPCookieAcceptPolicy policy = cookieAcceptPolicy();
    if (policy == HTTPCookieAcceptPolicy::Never) return;
    if (policy == HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain && mainDocumentURL) {
        // The cookie's URL must lie in the main document's site (its last two labels).
        std::string site = asciiLowercase(mainDocumentURL->host());
        if (auto last = site.rfind('.'); last != std::string::npos && last > 0)
            if (auto before = site.rfind('.', last - 1); before != std::string::npos)
                site = site.substr(before + 1);
        if (!domainMatches(url.host(), "." + site)) return;
    }
    for (const auto& c : cookies) setCookie(c);
}

void HTTPCookieStorage::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    std::ifstream in(file_);
    if (!in) return;
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_array()) return;
    Date now = Date::now();
    for (const auto& e : j) {
        if (!e.is_object()) continue;
        Dictionary p;
        double created = 0;
        // An entry with a field of the wrong type is dropped; the others still load.
        try {
            p.set(HTTPCookieName, e.value("name", ""));
            p.set(HTTPCookieValue, e.value("value", ""));
            p.set(HTTPCookieDomain, e.value("domain", ""));
            p.set(HTTPCookiePath, e.value("path", "/"));
            p.set(HTTPCookieExpires, Date{e.value("expires", 0.0)});
            p.set(HTTPCookieSecure, e.value("secure", false));
            p.set(HTTPCookieHTTPOnly, e.value("httpOnly", false));
            created = e.value("created", now.secondsSince1970);
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        if (auto c = HTTPCookie::cookieWithProperties(p); c && !c->isExpired(now))
            cookies_.emplace_back(c, created);
    }
}

void HTTPCookieStorage::saveLocked() const {
    if (file_.empty()) return;
    nlohmann::json j = nlohmann::json::array();
    for (const auto& [c, created] : cookies_) {
        if (c->isSessionOnly()) continue;  // session cookies end with the process
        j.push_back({{"name", c->name()},
                     {"value", c->value()},
                     {"domain", c->domain()},
                     {"path", c->path()},
                     {"expires", c->expiresDate()->secondsSince1970},
                     {"secure", c->isSecure()},
                     {"httpOnly", c->isHTTPOnly()},
                     {"created", created}});
    }
    std::error_code ec;
    std::filesystem::path path(file_);
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string tmp = file_ + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << j.dump();
        if (!out) return;
    }
    std::filesystem::rename(tmp, path, ec);
}

}  // namespace ns
