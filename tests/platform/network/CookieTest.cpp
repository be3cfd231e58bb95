// Tests of cookies at the edges of their syntax, matching and storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/HTTPCookie.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"

using namespace ns;

namespace {

const URL kShop = *URL::URLWithString("https://shop.kx.example/cart/items");

std::vector<std::string> names(const std::vector<std::shared_ptr<HTTPCookie>>& cookies) {
    std::vector<std::string> out;
    for (const auto& c : cookies) out.push_back(c->name());
    return out;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The working folder for a test's span; the one before comes back at its end.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~WorkingFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_ = std::filesystem::current_path();
};

struct ManualClock {
    ManualClock() { Clock::useManualClock(2000000000); }  // Wed, 18 May 2033 03:33:20 GMT
    ~ManualClock() { testkit::endManualClock(); }
};

}  // namespace

// Expires in each date form servers send; a two-digit year means 1970..2069, a full year is kept
// as written, even one before 1970 (a server deleting a cookie).
TEST(HTTPCookie, ReadsExpiryDatesInEveryForm) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Wed, 21 Oct 2099 07:28:00 GMT", 4096250880}, {" Wed, 21-Oct-2099 07:28:00 GMT ", 4096250880},
        {"Thu, 21-Oct-27 07:28:00 GMT", 1824103680},   {"Thu, 21-Oct-99 07:28:00 GMT", 940490880},
        {"Wed, 01-Jan-69 00:00:00 GMT", 3124224000},   {"Thu, 01-Jan-70 00:00:00 GMT", 0},
        {"Sun, 01 Jan 1950 00:00:00 GMT", -631152000}, {"Wed Oct 21 07:28:00 2099", 4096250880},
        {"21 Oct 2099 07:28:00 GMT", 4096250880},      {"soon", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        auto cookie = HTTPCookie::cookieFromSetCookie(std::string("a=1; Expires=") + text, kShop);
        ASSERT_TRUE(cookie) << text;
        EXPECT_EQ(cookie->expiresDate().has_value(), seconds.has_value()) << text;
        if (cookie->expiresDate() && seconds) {
            EXPECT_EQ(cookie->expiresDate()->secondsSince1970, *seconds) << text;
        }
        auto fromProperties = HTTPCookie::cookieWithProperties({{HTTPCookieName, "a"},
                                                                {HTTPCookieValue, "1"},
                                                                {HTTPCookieDomain, "kx.example"},
                                                                {HTTPCookieExpires, text}});
        ASSERT_TRUE(fromProperties) << text;
        EXPECT_EQ(fromProperties->expiresDate(), cookie->expiresDate()) << text;
    }
    // A past date in the full form deletes the stored cookie.
    HTTPCookieStorage storage;
    storage.setCookie(HTTPCookie::cookieFromSetCookie("a=1; Max-Age=600", kShop));
    storage.setCookie(HTTPCookie::cookieFromSetCookie("a=; Expires=Sun, 01 Jan 1950 00:00:00 GMT", kShop));
    EXPECT_TRUE(storage.cookies().empty());
}

// Attributes are read only after the first ";"; the default path is the folder of the setting page;
// a value may hold a comma; the header name is matched in any case.
TEST(HTTPCookie, ReadsTheNameValuePairApartFromTheAttributes) {
    EXPECT_FALSE(HTTPCookie::cookieFromSetCookie("secure=1", kShop)->isSecure());
    EXPECT_EQ(HTTPCookie::cookieFromSetCookie("path=/x", kShop)->path(), "/cart");
    EXPECT_TRUE(HTTPCookie::cookieFromSetCookie("a=1; secure", kShop)->isSecure());
    EXPECT_TRUE(HTTPCookie::cookieFromSetCookie("a=1; HttpOnly", kShop)->isHTTPOnly());
    const std::pair<const char*, const char*> defaults[] = {
        {"https://shop.kx.example/login", "/"},
        {"https://shop.kx.example", "/"},
        {"https://shop.kx.example/a/b/c", "/a/b"},
    };
    for (const auto& [url, path] : defaults)
        EXPECT_EQ(HTTPCookie::cookieFromSetCookie("a=1", *URL::URLWithString(url))->path(), path) << url;

    // A comma starts a new cookie only before "name=" whose name has no blank and no ";".
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(
        {{"set-cookie", "a=1; Note=x, y z=1; Path=/p, c=3; Note=x,y;Path=/r, b=2; Path=/q"}}, kShop);
    ASSERT_EQ(names(cookies), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(cookies[0]->path(), "/p");
    EXPECT_EQ(cookies[1]->path(), "/r");
    EXPECT_EQ(cookies[2]->path(), "/q");
}

// A domain cookie also goes to the bare domain; a cookie for "/" also goes to a URL without path.
TEST(HTTPCookie, MatchesTheBareDomainAndAnEmptyPath) {
    HTTPCookieStorage storage;
    storage.setCookies(HTTPCookie::cookiesWithResponseHeaderFields(
                           {{"Set-Cookie", "d=1; Domain=kx.example; Path=/, h=2; Path=/"}}, kShop),
                       kShop, std::nullopt);
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"https://kx.example/", {"d"}},
        {"https://KX.example/x", {"d"}},
        {"https://shop.kx.example", {"d", "h"}},
        {"https://x.kx.example/", {"d"}},
        {"https://xkx.example/", {}},
    };
    for (const auto& [url, expected] : cases) {
        auto got = names(storage.cookiesForURL(*URL::URLWithString(url)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << url;
    }
}

// Property lists: Max-Age wins, a string date is read, an empty path is "/", flags come back as
// properties, and the main-document policy without a main document takes the cookie.
TEST(HTTPCookie, PropertiesRoundTripAndPolicyWithoutMainDocument) {
    ManualClock clock;
    const Dictionary base{{HTTPCookieName, "n"}, {HTTPCookieValue, "v"}, {HTTPCookieDomain, "kx.example"}};
    auto with = [&](std::initializer_list<std::pair<const char*, Value>> changes) {
        Dictionary d = base;
        for (const auto& [key, value] : changes) d.set(key, value);
        return HTTPCookie::cookieWithProperties(d);
    };
    auto maxAge = with({{HTTPCookieMaximumAge, "60"}, {HTTPCookieExpires, "Wed, 21 Oct 2099 07:28:00 GMT"}});
    ASSERT_TRUE(maxAge && maxAge->expiresDate());
    EXPECT_EQ(maxAge->expiresDate()->secondsSince1970, 2000000060);
    EXPECT_EQ(with({{HTTPCookiePath, ""}})->path(), "/");
    EXPECT_TRUE(with({{HTTPCookieHTTPOnly, "TRUE"}})->isHTTPOnly());
    EXPECT_FALSE(with({{HTTPCookieHTTPOnly, "FALSE"}})->isHTTPOnly());

    auto full =
        with({{HTTPCookieSecure, "TRUE"}, {HTTPCookieHTTPOnly, "TRUE"}, {HTTPCookieMaximumAge, "60"}});
    auto again = HTTPCookie::cookieWithProperties(full->properties());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isSecure());
    EXPECT_TRUE(again->isHTTPOnly());
    EXPECT_EQ(again->expiresDate(), full->expiresDate());
    auto plain = HTTPCookie::cookieWithProperties(with({})->properties());
    EXPECT_FALSE(plain->isSecure());
    EXPECT_FALSE(plain->isHTTPOnly());
    EXPECT_TRUE(plain->isSessionOnly());

    HTTPCookieStorage storage;
    storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain);
    storage.setCookies({with({})}, kShop, std::nullopt);
    EXPECT_EQ(names(storage.cookies()), std::vector<std::string>{"n"});
}

// The request header joins the cookies it is given and skips empty entries; none gives no header.
TEST(HTTPCookie, RequestHeaderFromCookies) {
    auto a = HTTPCookie::cookieFromSetCookie("a=1", kShop);
    auto b = HTTPCookie::cookieFromSetCookie("b=2", kShop);
    EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies({nullptr, a, nullptr, b}).value("Cookie"),
              "a=1; b=2");
    EXPECT_FALSE(HTTPCookie::requestHeaderFieldsWithCookies({}).contains("Cookie"));
    EXPECT_FALSE(HTTPCookie::requestHeaderFieldsWithCookies({nullptr}).contains("Cookie"));
}

// A store lets a cookie go once it expires, ignores a null one, deletes on request, and an in-memory
// store writes nothing.
TEST(HTTPCookie, StoreDropsExpiredAndDeletedCookies) {
    ManualClock clock;
    // In the test's own home, where nothing else writes: a file the store wrongly makes shows here.
    WorkingFolder inHome(HomeDirectory());
    const std::vector<std::string> entriesBefore = entries(".");
    HTTPCookieStorage storage;
    storage.setCookie(nullptr);
    storage.setCookie(HTTPCookie::cookieFromSetCookie("short=1; Max-Age=10", kShop));
    storage.setCookie(HTTPCookie::cookieFromSetCookie("long=1; Max-Age=100", kShop));
    storage.setCookie(HTTPCookie::cookieFromSetCookie("other=1; Max-Age=100", kShop));
    EXPECT_EQ(names(storage.cookies()), (std::vector<std::string>{"short", "long", "other"}));
    Clock::advance(10);
    EXPECT_EQ(names(storage.cookies()), (std::vector<std::string>{"long", "other"}));
    storage.deleteCookie(*HTTPCookie::cookieFromSetCookie("other=x", kShop));
    EXPECT_EQ(names(storage.cookies()), std::vector<std::string>{"long"});
    // An in-memory store has no file: it writes nothing into the working folder.
    EXPECT_EQ(entries("."), entriesBefore) << "an in-memory store wrote a file";
}
