// Cookies from outside: a response's Set-Cookie field (several cookies joined by commas), answered
// by a name host, a host under a public suffix of two labels and an address, and the cookie file read
// back from a home. Every cookie that comes out could travel in a Set-Cookie line, holds a name and
// value within their bound, keeps its expiry within the years the date code writes, survives its own
// properties, and what the store writes back to its file reads back the same. A cookie from an answer
// covers the host that set it.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/network/HTTPCookie.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr double kEarliestDate = -62135596800.0;  // 1 January of the year 1
constexpr double kLatestDate = 253402300799.0;    // the end of 9999

bool carriesNoBreak(const std::string& text) {
    return text.find_first_of("\r\n;", 0) == std::string::npos && text.find('\0') == std::string::npos;
}

void checkCookie(const ns::HTTPCookie& cookie) {
    kxfuzz::check(!cookie.name().empty() && cookie.name().find('=') == std::string::npos);
    kxfuzz::check(cookie.name().size() + cookie.value().size() <= ns::HTTPCookie::kMaximumNameAndValueBytes);
    for (const std::string* part : {&cookie.name(), &cookie.value(), &cookie.domain(), &cookie.path()})
        kxfuzz::check(carriesNoBreak(*part));
    if (const auto& expires = cookie.expiresDate())
        kxfuzz::check(expires->secondsSince1970 >= kEarliestDate && expires->secondsSince1970 <= kLatestDate);
    kxfuzz::check(!cookie.description().empty());
    auto again = ns::HTTPCookie::cookieWithProperties(cookie.properties());
    kxfuzz::check(again && *again == cookie && again->value() == cookie.value());
    kxfuzz::check(again->expiresDate() == cookie.expiresDate() && again->isSecure() == cookie.isSecure() &&
                  again->isHTTPOnly() == cookie.isHTTPOnly());
}

// Everything of a cookie its file keeps.
using Kept = std::tuple<std::string, std::string, std::string, std::string, double, bool, bool>;

std::vector<Kept> kept(const std::vector<std::shared_ptr<ns::HTTPCookie>>& cookies) {
    std::vector<Kept> out;
    for (const auto& c : cookies)
        out.emplace_back(c->name(), c->value(), c->domain(), c->path(),
                         c->expiresDate() ? c->expiresDate()->secondsSince1970 : 0, c->isSecure(),
                         c->isHTTPOnly());
    return out;
}

// The two homes the store's file is read from in turn: the process's store is the current home's.
std::string home(int which) {
    static const std::string base = ns::HomeDirectory();
    return base + (which ? "/b" : "/a");
}

std::string cookieFile() {
    return ns::HomeDirectory() + "/Library/Cookies/Cookies.json";
}

std::shared_ptr<ns::HTTPCookieStorage> storeOfHome(int which) {
    setenv("KX_HOME", home(which).c_str(), 1);
    return ns::HTTPCookieStorage::sharedHTTPCookieStorage();
}

void fromSetCookie(const std::string& text, const ns::URL& url) {
    auto cookies = ns::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", text}}, url);
    for (const auto& c : cookies) {
        checkCookie(*c);
        std::string domain = c->domain();
        if (domain.starts_with('.')) domain.erase(0, 1);
        kxfuzz::check(url.host() == domain || url.host().ends_with("." + domain));
    }
    ns::HTTPCookieStorage storage;
    storage.setCookieAcceptPolicy(ns::HTTPCookieAcceptPolicy::Always);
    storage.setCookies(cookies, url, std::nullopt);
    auto sent = ns::HTTPCookie::requestHeaderFieldsWithCookies(storage.cookiesForURL(url));
    if (auto field = sent.value("Cookie")) kxfuzz::check(field->find_first_of("\r\n") == std::string::npos);
}

void fromFile(const std::string& text) {
    // Home a holds the bytes; what its store writes back is read again in home b.
    auto first = storeOfHome(0);
    fs::create_directories(fs::path(cookieFile()).parent_path());
    std::ofstream(cookieFile(), std::ios::binary | std::ios::trunc) << text;
    auto loaded = first->cookies();
    // One cookie of a name, domain and path: a second would go out beside the first.
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& c : loaded) {
        checkCookie(*c);
        kxfuzz::check(seen.emplace(c->name(), ns::asciiLowercase(c->domain()), c->path()).second);
    }
    first->deleteCookie(*ns::HTTPCookie::cookieWithProperties({{ns::HTTPCookieName, "kx-absent"},
                                                               {ns::HTTPCookieValue, ""},
                                                               {ns::HTTPCookieDomain, "absent.example"}}));
    const std::string written = cookieFile();

    // The first store writes what it holds as it ends, once the process's store is the second.
    auto second = storeOfHome(1);
    first.reset();
    fs::create_directories(fs::path(cookieFile()).parent_path());
    std::error_code ec;
    fs::copy_file(written, cookieFile(), fs::copy_options::overwrite_existing, ec);
    kxfuzz::check(!ec);
    kxfuzz::check(kept(second->cookies()) == kept(loaded));
    fs::remove(cookieFile(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    static const bool ready = [] {
        ns::Clock::useManualClock(2000000000);  // a fixed now: nothing expires between a write and a read
        for (int which : {0, 1}) fs::create_directories(home(which));
        return true;
    }();
    (void)ready;
    const std::string text(kxfuzz::text(bytes, size));
    for (const char* url :
         {"https://shop.kx.example/cart/items", "https://img.evil-site.co.uk/a/b", "http://192.168.1.20/x"})
        fromSetCookie(text, *ns::URL::URLWithString(url));
    fromFile(text);
    return 0;
}
