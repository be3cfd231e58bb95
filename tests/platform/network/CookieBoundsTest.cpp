// Tests of what a site may set and what the store keeps: the Domain a cookie may name (never a public
// suffix, never another site), a cookie's size, the jar's bytes, and a cookie file too large to read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPCookie.h"
#include "platform/network/URLSession.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"
#include "tests/platform/network/Exchange.h"

using namespace ns;

namespace {

constexpr std::size_t kCookieBytes = HTTPCookie::kMaximumNameAndValueBytes;
constexpr std::size_t kAttributeBytes = HTTPCookie::kMaximumAttributeBytes;

std::vector<std::string> keptNames(const std::vector<std::shared_ptr<HTTPCookie>>& cookies) {
    std::vector<std::string> out;
    for (const auto& c : cookies) out.push_back(c->name());
    return out;
}

// A cookie for the domain whose name, value, domain and path take `bytes` in the store.
std::shared_ptr<HTTPCookie> cookieOfBytes(const std::string& domain, const std::string& name,
                                          std::size_t bytes) {
    return HTTPCookie::cookieWithProperties(
        {{HTTPCookieName, name},
         {HTTPCookieValue, std::string(bytes - name.size() - domain.size() - 1, 'v')},
         {HTTPCookieDomain, domain},
         {HTTPCookiePath, "/"},
         {HTTPCookieMaximumAge, "600"}});
}

std::string cookieFile() {
    return HomeDirectory() + "/Library/Cookies/Cookies.json";
}

// The shared store made afresh for this home, as the app's next run makes it: a store for another
// home takes its place in between.
std::shared_ptr<HTTPCookieStorage> storeOfTheNextRun() {
    const std::string home = HomeDirectory();
    setEnvironmentValue("KX_HOME", home + "/elsewhere");
    HTTPCookieStorage::sharedHTTPCookieStorage();
    setEnvironmentValue("KX_HOME", home);
    return HTTPCookieStorage::sharedHTTPCookieStorage();
}

// A cookie file of exactly `bytes` bytes that lists one good cookie, "kept", padded with blanks.
void writeCookieFile(std::size_t bytes) {
    const std::string entry = nlohmann::json::array({{{"name", "kept"},
                                                      {"value", "v"},
                                                      {"domain", "kx.example"},
                                                      {"path", "/"},
                                                      {"expires", 4102444800.0},
                                                      {"created", 1700000000.0}}})
                                  .dump();
    std::filesystem::create_directories(std::filesystem::path(cookieFile()).parent_path());
    std::ofstream(cookieFile(), std::ios::binary) << entry << std::string(bytes - entry.size(), ' ');
}

}  // namespace

// A Domain must cover the host and may not be a public suffix, whether the list's own (one or two
// labels), one of its private part, or the catch-all rule for names the list does not hold. The host
// itself is always allowed: as a domain cookie for an ordinary host, and kept on the host alone for an
// address or a public suffix. An address allows no other Domain.
TEST(HTTPCookie, ADomainMustCoverTheHostAndBeNoPublicSuffix) {
    struct Case {
        const char* url;
        const char* domain;
        std::optional<std::string> kept;  // the cookie's domain; none: refused
    };
    const Case cases[] = {
        {"https://api.game-server.com/", ".game-server.com", ".game-server.com"},
        {"https://api.game-server.com/", "GAME-server.com", ".game-server.com"},
        {"https://api.game-server.com/", "api.game-server.com", ".api.game-server.com"},
        {"https://img.evil-site.com/", ".com", std::nullopt},
        {"https://img.evil-site.com/", "com", std::nullopt},
        {"https://shop.evil-site.co.uk/", ".co.uk", std::nullopt},
        {"https://shop.evil-site.co.uk/", "uk", std::nullopt},
        {"https://shop.evil-site.co.uk/", "evil-site.co.uk", ".evil-site.co.uk"},
        {"https://a.site.eu.org/", ".eu.org", std::nullopt},
        {"https://a.site.eu.org/", "site.eu.org", ".site.eu.org"},
        {"https://api.kx.example/", "example", std::nullopt},
        {"https://api.kx.example/", "kx.example", ".kx.example"},
        {"https://eu.org/", "eu.org", "eu.org"},
        {"https://co.uk/", ".co.uk", "co.uk"},
        {"https://api.game-server.com/", "other-server.com", std::nullopt},
        {"https://api.game-server.com/", "server.com", std::nullopt},
        {"https://api.game-server.com/", "shop.api.game-server.com", std::nullopt},
        {"http://192.168.1.20/", "192.168.1.20", "192.168.1.20"},
        {"http://192.168.1.20/", "168.1.20", std::nullopt},
        {"http://192.168.1.20/", "1.20", std::nullopt},
        {"http://[2001:db8::1]/", "2001:db8::1", "2001:db8::1"},
        {"http://[2001:db8::1]/", "db8::1", std::nullopt},
        // Suffixes spelled in capitals or in punycode are suffixes all the same.
        {"https://shop.evil-site.co.uk/", "CO.UK", std::nullopt},
        {"https://shop.evil-site.xn--p1ai/", "xn--p1ai", std::nullopt},
        {"https://shop.evil-site.xn--p1ai/", "evil-site.xn--p1ai", ".evil-site.xn--p1ai"},
        // A fully qualified name keeps its final dot, and its suffixes are suffixes with it too.
        {"https://evil.co.uk./", "co.uk.", std::nullopt},
        {"https://evil.co.uk./", ".co.uk.", std::nullopt},
        {"https://evil.co.uk./", "uk.", std::nullopt},
        {"https://co.uk./", "co.uk.", "co.uk."},
        {"https://evil.co.uk./", "evil.co.uk.", ".evil.co.uk."},
        {"https://a.kx.example./", "kx.example.", ".kx.example."},
        {"https://a.kx.example./", "example.", std::nullopt},
        // With the dot and without are two names: neither covers the other.
        {"https://evil.co.uk./", "evil.co.uk", std::nullopt},
        {"https://evil.co.uk/", "evil.co.uk.", std::nullopt},
        {"https://a.kx.example./", ".", std::nullopt},
        {"https://a.kx.example./", "kx.example..", std::nullopt},
        // More than one final dot names no host: such a domain is refused, and such a host takes none.
        {"https://evil.co.uk../", "co.uk..", std::nullopt},
        {"https://evil.co.uk../", ".co.uk..", std::nullopt},
        {"https://evil.co.uk../", "evil.co.uk..", std::nullopt},
        {"https://evil.co.uk../", "evil.co.uk.", std::nullopt},
        {"https://a.kx.example../", "kx.example..", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " Domain=" + c.domain);
        const URL url = *URL::URLWithString(c.url);
        auto cookie = HTTPCookie::cookieFromSetCookie(std::string("a=1; Domain=") + c.domain, url);
        ASSERT_EQ(bool(cookie), c.kept.has_value());
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain(), *c.kept);
        // A cookie kept on an address or a public suffix goes to that host, not to names under it.
        HTTPCookieStorage storage;
        storage.setCookie(cookie);
        EXPECT_EQ(storage.cookiesForURL(url).size(), 1u);
        if (!c.kept->starts_with('.') && c.kept->find(':') == std::string::npos) {
            EXPECT_TRUE(storage.cookiesForURL(*URL::URLWithString("https://x." + *c.kept + "/")).empty());
        }
    }
}

// A site under a public suffix, reached by its fully qualified name, plants nothing for the other sites
// under that suffix, by either spelling of their names; its own cookie reaches its own hosts.
TEST(HTTPCookie, AFinalDotMakesNoSuffixASiteOfItsOwn) {
    HTTPCookieStorage storage;
    storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    for (const char* from : {"https://evil.co.uk./", "https://co.uk./"}) {
        const URL url = *URL::URLWithString(from);
        storage.setCookies(
            HTTPCookie::cookiesWithResponseHeaderFields(
                {{"Set-Cookie", "a=1; Domain=co.uk., b=2; Domain=.co.uk., c=3; Domain=uk."}}, url),
            url, std::nullopt);
    }
    storage.setCookies({HTTPCookie::cookieFromSetCookie("own=1; Domain=evil.co.uk.",
                                                        *URL::URLWithString("https://evil.co.uk./"))},
                       *URL::URLWithString("https://evil.co.uk./"), std::nullopt);
    for (const char* victim :
         {"https://victim.co.uk./", "https://victim.co.uk/", "https://www.victim.co.uk./"}) {
        SCOPED_TRACE(victim);
        EXPECT_TRUE(storage.cookiesForURL(*URL::URLWithString(victim)).empty());
    }
    // Kept on the suffix's own host alone, as without the dot.
    EXPECT_EQ(keptNames(storage.cookiesForURL(*URL::URLWithString("https://co.uk./"))),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(keptNames(storage.cookiesForURL(*URL::URLWithString("https://www.evil.co.uk./"))),
              std::vector<std::string>{"own"});
    EXPECT_TRUE(storage.cookiesForURL(*URL::URLWithString("https://www.evil.co.uk/")).empty());
}

// A host with more than one final dot plants nothing for the sites under a public suffix (nor for
// itself), from a line, and a cookie's properties or the file cannot name such a domain either.
TEST(HTTPCookie, TwoFinalDotsMakeNoSuffixASiteOfItsOwn) {
    HTTPCookieStorage storage;
    storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    const URL evil = *URL::URLWithString("https://evil.co.uk../");
    storage.setCookies(HTTPCookie::cookiesWithResponseHeaderFields(
                           {{"Set-Cookie", "a=1; Domain=co.uk.., b=2; Domain=.co.uk.., own=3"}}, evil),
                       evil, std::nullopt);
    for (const char* domain : {".co.uk..", "co.uk..", "victim.co.uk.."})
        storage.setCookie(HTTPCookie::cookieWithProperties(
            {{HTTPCookieName, "p"}, {HTTPCookieValue, "1"}, {HTTPCookieDomain, domain}}));
    EXPECT_TRUE(storage.cookies().empty());
    for (const char* victim :
         {"https://victim.co.uk../", "https://victim.co.uk./", "https://evil.co.uk../"}) {
        SCOPED_TRACE(victim);
        EXPECT_TRUE(storage.cookiesForURL(*URL::URLWithString(victim)).empty());
    }
}

// Under the main-document policy a cookie's URL must lie in the main document's site, its registrable
// domain: two sites under one public suffix of two labels are two sites.
TEST(HTTPCookie, TheMainDocumentsSiteIsItsRegistrableDomain) {
    struct Case {
        const char* mainDocument;
        const char* from;
        bool kept;
    };
    const Case cases[] = {
        {"https://a.evil-site.co.uk/", "https://b.evil-site.co.uk/", true},
        {"https://a.evil-site.co.uk/", "https://b.other-site.co.uk/", false},
        {"https://www.kx.example/", "https://api.kx.example/", true},
        {"https://www.kx.example/", "https://api.other.example/", false},
        {"http://127.0.0.1/", "http://127.0.0.1/", true},
        {"http://127.0.0.1/", "http://10.0.0.1/", false},
        {"https://eu.org/", "https://eu.org/", true},
        {"https://eu.org/", "https://a.eu.org/", false},
        {"https://eu.org/", "https://co.uk/", false},
        {"https://a.evil-site.co.uk./", "https://b.evil-site.co.uk./", true},
        {"https://a.evil-site.co.uk./", "https://b.other-site.co.uk./", false},
        {"https://a.evil-site.co.uk./", "https://b.evil-site.co.uk/", false},
        {"https://co.uk./", "https://b.evil-site.co.uk./", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mainDocument) + " <- " + c.from);
        const URL from = *URL::URLWithString(c.from);
        for (auto policy :
             {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, HTTPCookieAcceptPolicy::Always}) {
            HTTPCookieStorage storage;
            storage.setCookieAcceptPolicy(policy);
            storage.setCookies({HTTPCookie::cookieFromSetCookie("a=1", from)}, from,
                               *URL::URLWithString(c.mainDocument));
            EXPECT_EQ(storage.cookies().size(), c.kept || policy == HTTPCookieAcceptPolicy::Always ? 1u : 0u);
        }
    }
}

// Over loopback, under the default policy and "always": a site's cookie for a public suffix is not
// kept, so it never reaches another site under that suffix; its cookie for its own domain reaches its
// own hosts only.
TEST(HTTPCookie, NoSitePlantsCookiesForOthersUnderAPublicSuffix) {
    testkit::StandInServer server;
    server.get("/set", [](auto&) {
        return testkit::Reply::text("set")
            .header("Set-Cookie", "planted=x; Domain=.com; Path=/")
            .header("Set-Cookie", "own=y; Domain=.evil-site.com; Path=/");
    });
    server.get("/read", [](auto&) { return testkit::Reply::text("read"); });
    const std::string evil = server.publish("img.evil-site.com", 80);
    const std::string sibling = server.publish("cdn.evil-site.com", 80);
    const std::string game = server.publish("api.game-server.com", 80);
    for (auto policy : {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, HTTPCookieAcceptPolicy::Always}) {
        SCOPED_TRACE(static_cast<int>(policy));
        auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
        configuration.HTTPCookieStorage = std::make_shared<HTTPCookieStorage>();
        configuration.HTTPCookieStorage->setCookieAcceptPolicy(policy);
        auto session =
            URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
        URLRequest set = testkit::requestFor(evil + "/set");
        set.setMainDocumentURL(*URL::URLWithString(evil + "/"));
        ASSERT_FALSE(nettest::fetch(session, set).error);
        EXPECT_EQ(keptNames(configuration.HTTPCookieStorage->cookies()), std::vector<std::string>{"own"});

        ASSERT_FALSE(nettest::fetch(session, testkit::requestFor(game + "/read")).error);
        EXPECT_FALSE(server.lastRequest()->header("Cookie"));
        ASSERT_FALSE(nettest::fetch(session, testkit::requestFor(sibling + "/read")).error);
        EXPECT_EQ(server.lastRequest()->header("Cookie"), "own=y");
        session->invalidateAndCancel();
    }
}

// A cookie's name and value together hold at most 4,096 bytes, from a Set-Cookie line or from
// properties; a Domain or Path attribute past 1,024 bytes is ignored.
TEST(HTTPCookie, ACookieIsBoundedInBytes) {
    const URL shop = *URL::URLWithString("https://shop.kx.example/cart/items");
    for (std::size_t bytes : {kCookieBytes, kCookieBytes + 1}) {
        SCOPED_TRACE(bytes);
        const std::string value(bytes - 4, 'v');
        EXPECT_EQ(bool(HTTPCookie::cookieFromSetCookie("name=" + value, shop)), bytes == kCookieBytes);
        EXPECT_EQ(
            bool(HTTPCookie::cookieWithProperties(
                {{HTTPCookieName, "name"}, {HTTPCookieValue, value}, {HTTPCookieDomain, "kx.example"}})),
            bytes == kCookieBytes);
    }
    for (std::size_t bytes : {kAttributeBytes, kAttributeBytes + 1}) {
        SCOPED_TRACE(bytes);
        const std::string path = "/" + std::string(bytes - 1, 'p');
        EXPECT_EQ(HTTPCookie::cookieFromSetCookie("a=1; Path=" + path, shop)->path(),
                  bytes == kAttributeBytes ? path : "/cart");
        // A host whose name ends in a domain of `bytes` bytes.
        std::string domain = "kx.example";
        while (domain.size() < bytes)
            domain.insert(0, std::string(std::min<std::size_t>(bytes - domain.size(), 60), 'd') + ".");
        domain.erase(0, domain.size() - bytes);
        if (domain.front() == '.') domain.front() = 'd';
        const URL deep = *URL::URLWithString("https://www." + domain + "/");
        EXPECT_EQ(HTTPCookie::cookieFromSetCookie("a=1; Domain=" + domain, deep)->domain(),
                  bytes == kAttributeBytes ? "." + domain : "www." + domain);
    }
    // Over loopback: a 90-kB cookie is refused, its small neighbour kept.
    testkit::StandInServer server;
    server.get("/", [](auto&) {
        return testkit::Reply::text("ok")
            .header("Set-Cookie", "big=" + std::string(90 * 1024, 'b'))
            .header("Set-Cookie", "small=1");
    });
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration.HTTPCookieStorage = std::make_shared<HTTPCookieStorage>();
    auto session = URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
    ASSERT_FALSE(nettest::fetch(session, testkit::requestFor(server.url("/"))).error);
    EXPECT_EQ(keptNames(configuration.HTTPCookieStorage->cookies()), std::vector<std::string>{"small"});
    session->invalidateAndCancel();
}

// A domain keeps at most fifty cookies' worth of bytes at their bound, and the jar 4 MiB; past either,
// the least recently set or sent go, as past the counts.
TEST(HTTPCookie, TheJarCountsBytesPerDomainAndInAll) {
    constexpr std::size_t kDomainBytes = HTTPCookieStorage::kMaximumBytesPerDomain;
    constexpr std::size_t kJarBytes = HTTPCookieStorage::kMaximumBytes;
    const URL origin = *URL::URLWithString("https://kx.example/");
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // Forty-nine cookies of 4,107 bytes and one that fills the domain to its bound (plus `extra`);
        // at the bound, a cookie of another domain as well, so that the jar holds more than fifty.
        HTTPCookieStorage storage;
        std::vector<std::shared_ptr<HTTPCookie>> cookies;
        std::size_t bytes = 0;
        for (int i = 0; i < 49; ++i) {
            cookies.push_back(cookieOfBytes("kx.example", "c" + std::to_string(i + 10), 4107));
            bytes += 4107;
        }
        cookies.push_back(cookieOfBytes("kx.example", "c59", kDomainBytes - bytes + extra));
        if (!extra) cookies.push_back(cookieOfBytes("other.example", "o", 100));
        storage.setCookies(cookies, origin, std::nullopt);
        auto kept = keptNames(storage.cookies());
        EXPECT_EQ(kept.size(), extra ? 49u : 51u);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "c10"), extra ? 0 : 1);  // the least recent
    }
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // 1,024 cookies of 4,096 bytes in 21 domains: the jar exactly full, or a byte over.
        HTTPCookieStorage storage;
        std::vector<std::shared_ptr<HTTPCookie>> cookies;
        for (int i = 0; i < 1024; ++i) {
            const bool last = i == 1023;
            cookies.push_back(cookieOfBytes("d" + std::to_string(10 + i / 50) + ".example",
                                            "c" + std::to_string(1000 + i), 4096 + (last ? extra : 0)));
        }
        storage.setCookies(cookies, origin, std::nullopt);
        EXPECT_EQ(storage.cookies().size() * 4096, kJarBytes - extra * 4096);
        auto kept = keptNames(storage.cookies());
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "c1000"), extra ? 0 : 1);  // the least recent
    }
}

// A cookie file larger than the store ever writes is not read: the store starts empty, says so in
// the log, and moves the file aside under a name no save takes (a second one beside the first). A
// file at that size is read.
TEST(HTTPCookie, ACookieFileLargerThanTheBoundsAllowIsSetAsideUnread) {
    constexpr std::size_t kFileBytes = HTTPCookieStorage::kMaximumFileBytes;
    writeCookieFile(kFileBytes);
    EXPECT_EQ(keptNames(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()),
              std::vector<std::string>{"kept"});

    for (const char* aside : {".unread.1", ".unread.2"}) {
        SCOPED_TRACE(aside);
        writeCookieFile(kFileBytes + 1);
        LogCapture log(true);
        EXPECT_TRUE(storeOfTheNextRun()->cookies().empty());
        EXPECT_TRUE(log.contains("it was not read and the store starts empty"));
        EXPECT_FALSE(std::filesystem::exists(cookieFile()));
        EXPECT_EQ(std::filesystem::file_size(cookieFile() + aside), kFileBytes + 1);
    }
    // The store goes on as usual.
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(
        HTTPCookie::cookieFromSetCookie("a=1; Max-Age=600", *URL::URLWithString("https://kx.example/")));
    ASSERT_TRUE(testkit::spinUntil([] { return std::filesystem::exists(cookieFile()); }));
    EXPECT_LT(std::filesystem::file_size(cookieFile()), 1000u);
}

// What stands at the cookie file's path but is no regular file (a FIFO no one writes, a link to an
// endless device, a folder) is set aside unread, without waiting on it, like a file too large; of
// the files set aside, the newest three stay.
TEST(HTTPCookie, WhatIsNoRegularFileIsSetAsideUnread) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(cookieFile()).parent_path());
    struct Case {
        const char* what;
        std::function<void()> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"fifo", [] { EXPECT_EQ(mkfifo(cookieFile().c_str(), 0600), 0); }, fs::file_type::fifo},
        {"zero", [] { fs::create_symlink("/dev/zero", cookieFile()); }, fs::file_type::symlink},
        {"folder", [] { fs::create_directories(cookieFile() + "/inside"); }, fs::file_type::directory},
        {"large", [] { writeCookieFile(HTTPCookieStorage::kMaximumFileBytes + 1); }, fs::file_type::regular},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].make();
        // The first use of the store reads the file; on a thread of its own, so that a read that
        // waits on a FIFO for good fails the test instead of ending it.
        auto storage = storeOfTheNextRun();
        std::atomic<bool> read = false;
        std::size_t count = 1;
        std::thread first([&] {
            count = storage->cookies().size();
            read = true;
        });
        const bool finished = testkit::spinUntil([&] { return read.load(); });
        if (!finished) close(open(cookieFile().c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open go
        first.join();
        ASSERT_TRUE(finished) << "the first use of the store waited on the file";
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(cookieFile())));
        EXPECT_EQ(fs::symlink_status(cookieFile() + ".unread." + std::to_string(i + 1)).type(),
                  cases[i].type);
        // The newest three stay: the oldest goes once a fourth is set aside.
        for (std::size_t n = 1; n <= i + 1; ++n)
            EXPECT_EQ(fs::exists(fs::symlink_status(cookieFile() + ".unread." + std::to_string(n))),
                      n + 3 > i + 1)
                << n;
    }
    // The store goes on as usual.
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(
        HTTPCookie::cookieFromSetCookie("a=1; Max-Age=600", *URL::URLWithString("https://kx.example/")));
    ASSERT_TRUE(testkit::spinUntil([] { return fs::is_regular_file(cookieFile()); }));
    EXPECT_EQ(keptNames(storeOfTheNextRun()->cookies()), std::vector<std::string>{"a"});
}

// A file set aside takes the number one past the highest there, and never one taken before: past the
// top of the range, the lowest free number.
TEST(HTTPCookie, AFileSetAsideNeverReplacesOneSetAsideBefore) {
    const auto text = [](const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        const char* what;
        std::vector<std::string> before;  // the numbers of the files set aside before
        std::string taken;
    } cases[] = {
        {"a number free below the highest", {"2", "5"}, "6"},
        {"the highest at the top of the range", {"0", "18446744073709551615"}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeCookieFile(HTTPCookieStorage::kMaximumFileBytes + 1);
        for (const std::string& n : c.before) std::ofstream(cookieFile() + ".unread." + n) << n;
        EXPECT_TRUE(storeOfTheNextRun()->cookies().empty());
        for (const std::string& n : c.before) EXPECT_EQ(text(cookieFile() + ".unread." + n), n);
        EXPECT_EQ(std::filesystem::file_size(cookieFile() + ".unread." + c.taken),
                  HTTPCookieStorage::kMaximumFileBytes + 1);
        for (const std::string& n : c.before) std::filesystem::remove(cookieFile() + ".unread." + n);
        std::filesystem::remove(cookieFile() + ".unread." + c.taken);
    }
}

// A cookie file is read without holding more entries than the jar keeps: an entry past the 3,000th is
// not loaded (nor are the empty objects after it kept while the file is read), and an entry with a field
// that is no plain value is dropped whole. A file cut short gives no cookie.
TEST(HTTPCookie, ACookieFileIsReadWithoutHoldingMoreThanTheJar) {
    const nlohmann::json late = {
        {"name", "late"}, {"value", "v"}, {"domain", "kx.example"}, {"expires", 4102444800.0}};
    for (std::size_t before : {2998, 2999}) {
        SCOPED_TRACE(before);
        nlohmann::json nestedValue = late;
        nestedValue["name"] = "nested";
        nestedValue["value"] = nlohmann::json::array({"v"});
        std::string text = "[" + nestedValue.dump();
        for (std::size_t i = 0; i < before; ++i) text += ",{}";
        text += "," + late.dump();
        for (int i = 0; i < 100000; ++i) text += ",{}";
        text += "]";
        std::filesystem::create_directories(std::filesystem::path(cookieFile()).parent_path());
        std::ofstream(cookieFile(), std::ios::binary) << text;
        EXPECT_EQ(keptNames(storeOfTheNextRun()->cookies()),
                  before < 2999 ? std::vector<std::string>{"late"} : std::vector<std::string>{});
    }
    std::ofstream(cookieFile(), std::ios::binary | std::ios::trunc) << "[" << late.dump() << ",{\"name\":";
    EXPECT_TRUE(storeOfTheNextRun()->cookies().empty());
}

// A cookie whose parts are not UTF-8 text is refused, from a line or from properties: the store's file
// holds text, and writing such a cookie there once ended the process.
TEST(HTTPCookie, ACookieThatIsNoTextIsRefused) {
    const URL origin = *URL::URLWithString("https://kx.example/");
    struct Case {
        const char* name;
        const char* value;
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"a", "caf\xc3\xa9", "/", true}, {"a", "\xf0\x9f\x8d\xaa", "/", true}, {"a", "\xff\xfe", "/", false},
        {"\xe9", "1", "/", false},       {"a", "\xed\xa0\x80", "/", false},    {"a", "\xc0\xaf", "/", false},
        {"a", "\xe2\x82", "/", false},   {"a", "1", "/\xe9", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        auto cookie = HTTPCookie::cookieFromSetCookie(
            std::string(c.name) + "=" + c.value + "; Path=" + c.path + "; Max-Age=600", origin);
        EXPECT_EQ(bool(cookie), c.accepted);
        EXPECT_EQ(bool(HTTPCookie::cookieWithProperties({{HTTPCookieName, c.name},
                                                         {HTTPCookieValue, c.value},
                                                         {HTTPCookiePath, c.path},
                                                         {HTTPCookieDomain, "kx.example"}})),
                  c.accepted);
        HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie);
    }
    EXPECT_EQ(storeOfTheNextRun()->cookies().size(), 1u);  // the two accepted share name and path
}
