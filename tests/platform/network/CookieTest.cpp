// Tests of cookies at the edges of their syntax, matching and storage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/network/HTTPCookie.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLSession.h"
#include "platform/network/internal/CookieFile.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "testkit/StandInServer.h"
#include "testkit/TestDevice.h"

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
    // Nor before "=" with no name.
    auto unnamed = HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "a=1, =x"}}, kShop);
    ASSERT_EQ(names(unnamed), std::vector<std::string>{"a"});
    EXPECT_EQ(unnamed[0]->value(), "1, =x");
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

// A cookie's path covers itself and what lies below it at a slash, never a longer name or another
// folder; without a Path, a cookie takes the folder of the page that set it.
TEST(HTTPCookie, APathCoversItselfAndWhatLiesBelowIt) {
    const struct {
        const char* setAt;
        const char* line;
        const char* request;
        bool sent;
    } cases[] = {
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/cart", true},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/cart/x", true},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/cart/", true},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/carts", false},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/shop/x", false},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/", false},
        {"https://shop.kx.example/", "a=1; Path=/cart", "https://shop.kx.example/Cart", false},
        {"https://shop.kx.example/", "a=1; Path=/cart/", "https://shop.kx.example/cart/x", true},
        {"https://shop.kx.example/", "a=1; Path=/cart/", "https://shop.kx.example/cart", false},
        {"https://shop.kx.example/", "a=1; Path=/", "https://shop.kx.example/shop/x", true},
        // The default path: the setting page's folder.
        {"https://shop.kx.example/shop/cart/pay", "a=1", "https://shop.kx.example/shop/cart", true},
        {"https://shop.kx.example/shop/cart/pay", "a=1", "https://shop.kx.example/shop/cart/list", true},
        {"https://shop.kx.example/shop/cart/pay", "a=1", "https://shop.kx.example/shop/other", false},
        {"https://shop.kx.example/shop/cart/pay", "a=1", "https://shop.kx.example/shop", false},
        {"https://shop.kx.example/shop/cart/pay", "a=1; Path=x", "https://shop.kx.example/shop/x", false},
        {"https://shop.kx.example/pay", "a=1", "https://shop.kx.example/shop/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setAt) + " " + c.line + " -> " + c.request);
        const URL setAt = *URL::URLWithString(c.setAt);
        HTTPCookieStorage storage;
        storage.setCookies({HTTPCookie::cookieFromSetCookie(c.line, setAt)}, setAt, std::nullopt);
        ASSERT_EQ(storage.cookies().size(), 1u);
        EXPECT_EQ(storage.cookiesForURL(*URL::URLWithString(c.request)).size(), c.sent ? 1u : 0u);
    }
}

namespace {

std::shared_ptr<HTTPCookie> cookieFor(const std::string& domain, const std::string& name,
                                      const std::string& path = "/") {
    return HTTPCookie::cookieWithProperties({{HTTPCookieName, name},
                                             {HTTPCookieValue, "v"},
                                             {HTTPCookieDomain, domain},
                                             {HTTPCookiePath, path},
                                             {HTTPCookieMaximumAge, "600"}});
}

std::vector<std::shared_ptr<HTTPCookie>> cookiesFor(const std::string& domain, int count, int first = 0) {
    std::vector<std::shared_ptr<HTTPCookie>> out;
    for (int i = first; i < first + count; ++i) out.push_back(cookieFor(domain, "c" + std::to_string(i)));
    return out;
}

// Moves into a home's Library/Cookies folder are counted: the store writes its file by one.
// Counts the files moved into a folder, the way the cookie file is written. The kernel merges an
// event into the one before it while that one is unread, so a reader stays blocked on the events
// from the start: two writes then read as two.
class FileWrites {
public:
    explicit FileWrites(const std::string& folder) {
        std::filesystem::create_directories(folder);
        fd_ = inotify_init1(IN_CLOEXEC);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO), 0);
        EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
        reader_ = std::thread([this] {
            alignas(inotify_event) char buffer[4096];
            pollfd fds[] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            while (poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                for (char* p = buffer; n > 0 && p < buffer + n;
                     p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                    ++count_;
            }
        });
    }
    ~FileWrites() {
        stop();
        close(fd_);
        close(stop_[0]);
        close(stop_[1]);
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;
    // The count once every event so far has been read.
    int count() {
        stop();
        alignas(inotify_event) char buffer[4096];
        const int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++count_;
        return count_;
    }

private:
    void stop() {
        if (!reader_.joinable()) return;
        EXPECT_EQ(write(stop_[1], "x", 1), 1);
        reader_.join();
    }
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> count_ = 0;
    std::thread reader_;
};

}  // namespace

// An answer with many Set-Cookie lines is stored with one write of the cookie file, and its domain
// keeps its fifty most recent cookies, on disk as in memory.
TEST(HTTPCookie, AnAnswersCookiesAreStoredWithOneWrite) {
    constexpr int kLines = 120;
    testkit::StandInServer server;
    server.get("/many", [](auto&) {
        auto reply = testkit::Reply::text("ok");
        for (int i = 0; i < kLines; ++i)
            reply.header("Set-Cookie", "c" + std::to_string(i) + "=v; Path=/; Max-Age=100000000000000000000");
        return reply;
    });
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    FileWrites writes(folder);
    std::optional<Data> data;
    Error error;
    std::thread worker([&] {
        data =
            URLConnection::sendSynchronousRequest(testkit::requestFor(server.url("/many")), nullptr, &error);
    });
    worker.join();
    ASSERT_TRUE(data) << error.code;
    ASSERT_TRUE(testkit::spinUntil([&] { return std::filesystem::exists(folder + "/Cookies.json"); }));
    EXPECT_EQ(writes.count(), 1);

    auto kept = names(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies());
    std::vector<std::string> expected;
    for (int i = kLines - int(HTTPCookieStorage::kMaximumCookiesPerDomain); i < kLines; ++i)
        expected.push_back("c" + std::to_string(i));
    EXPECT_EQ(kept, expected);
    std::ifstream file(folder + "/Cookies.json");
    auto stored = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), HTTPCookieStorage::kMaximumCookiesPerDomain);
    EXPECT_EQ(stored.front().value("name", ""), expected.front());
}

namespace {

// The names and values in the home's cookie file; empty when there is none.
std::map<std::string, std::string> fileCookies() {
    std::ifstream file(HomeDirectory() + "/Library/Cookies/Cookies.json");
    auto stored = nlohmann::json::parse(file, nullptr, false);
    std::map<std::string, std::string> out;
    if (!stored.is_array()) return out;
    for (const auto& entry : stored) out[entry.value("name", "")] = entry.value("value", "");
    return out;
}

// Counts the writes of cookie files, and can hold the first one until let go. The saver thread may
// still be in a write when the test ends: the hook holds the state it touches.
class HeldWrites {
public:
    explicit HeldWrites(bool holdFirst) : state_(std::make_shared<State>()) {
        state_->hold = holdFirst;
        token_ = detail::addCookieFileWriteHook([state = state_](const std::string&) {
            if (state->writes.fetch_add(1) == 0 && state->hold) {
                std::unique_lock lock(state->mutex);
                state->held = true;
                // Never past the test's own limit, so that a failed test still ends.
                state->releasedCondition.wait_for(lock, std::chrono::seconds(300),
                                                  [&] { return state->released; });
            }
            return std::error_code();
        });
    }
    ~HeldWrites() {
        release();
        detail::removeCookieFileWriteHook(token_);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    int writes() const { return state_->writes; }
    bool held() const { return state_->held; }
    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->releasedCondition.notify_all();
    }

private:
    struct State {
        bool hold = false;
        std::atomic<int> writes = 0;
        std::atomic<bool> held = false;
        std::mutex mutex;
        std::condition_variable releasedCondition;
        bool released = false;
    };
    std::shared_ptr<State> state_;
    ObserverToken token_;
};

}  // namespace

// Answers that set cookies one after another are written to the file together, not once each, and
// the file then holds every one's last value.
TEST(HTTPCookieStorage, ManyAnswersAreWrittenTogether) {
    constexpr int kAnswers = 100;
    testkit::StandInServer server;
    std::atomic<int> served = 0;
    server.get("/set", [&](auto&) {
        const int i = served++;
        return testkit::Reply::text("ok").header(
            "Set-Cookie", "c" + std::to_string(i % 40) + "=" + std::to_string(i) + "; Path=/; Max-Age=600");
    });
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    FileWrites writes(folder);
    std::atomic<int> answered = 0;
    std::thread loads([&] {
        for (int i = 0; i < kAnswers; ++i) {
            Error error;
            if (URLConnection::sendSynchronousRequest(testkit::requestFor(server.url("/set")), nullptr,
                                                      &error))
                ++answered;
        }
    });
    loads.join();
    ASSERT_EQ(answered, kAnswers);
    std::map<std::string, std::string> expected;
    for (int i = kAnswers - 40; i < kAnswers; ++i) expected["c" + std::to_string(i % 40)] = std::to_string(i);
    ASSERT_TRUE(testkit::spinUntil([&] { return fileCookies() == expected; }));
    // One write a second at most while they come, so a handful however slow the machine.
    EXPECT_GE(writes.count(), 1);
    EXPECT_LE(writes.count(), kAnswers / 10);
}

// Cookies set while a write of the file is under way neither wait for it nor are lost: loads, sets and
// reads go on, and the next write carries what they changed.
TEST(HTTPCookieStorage, LoadsGoOnWhileTheFileIsWritten) {
    HeldWrites writes(/*holdFirst=*/true);
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    storage->setCookie(HTTPCookie::cookieFromSetCookie("first=1; Path=/; Max-Age=600", kShop));
    ASSERT_TRUE(testkit::spinUntil([&] { return writes.held(); }));

    testkit::StandInServer server;
    server.get("/load", [](auto&) {
        return testkit::Reply::text("ok").header("Set-Cookie", "loaded=1; Path=/; Max-Age=600");
    });
    const std::string shop = server.publish("shop.kx.example", 80);
    std::atomic<bool> done = false;
    std::optional<std::string> sent;
    std::thread loads([&] {
        Error error;
        URLConnection::sendSynchronousRequest(testkit::requestFor(shop + "/load"), nullptr, &error);
        storage->setCookie(HTTPCookie::cookieFromSetCookie("second=1; Path=/; Max-Age=600", kShop));
        sent = HTTPCookie::requestHeaderFieldsWithCookies(storage->cookiesForURL(kShop)).value("Cookie");
        done = true;
    });
    const bool finished = testkit::spinUntil([&] { return done.load(); });
    EXPECT_TRUE(writes.held()) << "the write was let go before the loads ended";
    writes.release();
    loads.join();
    ASSERT_TRUE(finished) << "a load waited for the write of the cookie file";
    EXPECT_EQ(sent, "first=1; loaded=1; second=1");
    EXPECT_EQ(server.lastRequest()->header("Cookie"), "first=1");
    ASSERT_TRUE(testkit::spinUntil([&] { return fileCookies().size() == 3; }));
    EXPECT_EQ(writes.writes(), 2);
}

// Changes that never stop are still written within the delay of the first: a busy store loses no
// more than the last moments at a crash.
TEST(HTTPCookieStorage, ChangesThatNeverStopAreStillWritten) {
    HeldWrites writes(/*holdFirst=*/false);
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    int i = 0;
    const bool written = testkit::spinUntil([&] {
        storage->setCookie(
            HTTPCookie::cookieFromSetCookie("c" + std::to_string(i++ % 40) + "=1; Max-Age=600", kShop));
        return writes.writes() > 0;
    });
    EXPECT_TRUE(written);
}

// A process that exits normally leaves every cookie it was told in the file, also those set just
// before it ended: a new store of the same home reads them all.
TEST(HTTPCookieStorage, ANormalExitKeepsEveryCookie) {
    constexpr int kDomains = 5, kEach = 40;
    if (kxtest::isChild("setter")) {
        auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
        storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
        for (int d = 0; d < kDomains; ++d) {
            const URL url = *URL::URLWithString("https://d" + std::to_string(d) + ".kx.example/");
            std::vector<std::shared_ptr<HTTPCookie>> cookies;
            for (int c = 0; c < kEach; ++c)
                cookies.push_back(
                    HTTPCookie::cookieFromSetCookie("c" + std::to_string(c) + "=v; Max-Age=600", url));
            storage->setCookies(cookies, url, std::nullopt);
        }
        return;  // the process exits with the last changes not yet due
    }
    const std::string home = HomeDirectory() + "/setter";
    ASSERT_EQ(kxtest::runCurrentTestAs("setter", home), 0);
    setEnvironmentValue("KX_HOME", home);
    EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().size(), std::size_t(kDomains * kEach));
}

// A domain keeps fifty cookies (a domain cookie counts with its host's) and the jar three thousand;
// past either, the least recently set or sent go.
TEST(HTTPCookie, TheJarKeepsFiftyADomainAndThreeThousandInAll) {
    const URL origin = *URL::URLWithString("https://kx.example/");
    {
        HTTPCookieStorage storage;
        storage.setCookie(cookieFor("kx.example", "c0", "/sent"));
        for (int i = 1; i < 50; ++i)
            storage.setCookie(cookieFor("kx.example", "c" + std::to_string(i), "/other"));
        EXPECT_EQ(storage.cookies().size(), 50u);
        // Sending c0 and setting c1 again make them recent; the next cookie, set with the dotted
        // domain, drops c2.
        ASSERT_EQ(names(storage.cookiesForURL(*URL::URLWithString("https://kx.example/sent"))),
                  std::vector<std::string>{"c0"});
        storage.setCookie(cookieFor("kx.example", "c1", "/other"));
        storage.setCookie(cookieFor(".kx.example", "d"));
        auto kept = names(storage.cookies());
        EXPECT_EQ(kept.size(), 50u);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "c0"), 1);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "c1"), 1);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "c2"), 0);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "d"), 1);
    }
    for (int domains : {60, 61}) {
        SCOPED_TRACE(domains);
        HTTPCookieStorage storage;
        for (int d = 0; d < domains; ++d)
            storage.setCookies(cookiesFor("d" + std::to_string(d) + ".example", 50), origin, std::nullopt);
        auto all = storage.cookies();
        EXPECT_EQ(all.size(), 3000u);
        // With one domain too many, the first domain's cookies, the least recently set, went.
        EXPECT_EQ(
            std::count_if(all.begin(), all.end(), [](const auto& c) { return c->domain() == "d0.example"; }),
            domains == 60 ? 50 : 0);
    }
}

// A domain at its cap first lets its expired cookies go: recently set ones that have expired since
// make no room at the cost of live ones.
TEST(HTTPCookie, ADomainAtItsCapDropsItsExpiredCookiesFirst) {
    ManualClock clock;
    HTTPCookieStorage storage;
    for (int i = 0; i < 45; ++i) storage.setCookie(cookieFor("kx.example", "live" + std::to_string(i)));
    for (int i = 0; i < 5; ++i)
        storage.setCookie(HTTPCookie::cookieWithProperties({{HTTPCookieName, "brief" + std::to_string(i)},
                                                            {HTTPCookieValue, "v"},
                                                            {HTTPCookieDomain, "kx.example"},
                                                            {HTTPCookieMaximumAge, "10"}}));
    Clock::advance(10);
    storage.setCookie(cookieFor("kx.example", "new"));
    auto kept = names(storage.cookies());
    EXPECT_EQ(kept.size(), 46u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "live0"), 1) << "a live cookie made room for expired ones";
}

// An ephemeral session's cookies are its own: neither the shared jar nor its file sees them, and two
// such sessions share none.
TEST(URLSessionConfiguration, AnEphemeralSessionKeepsItsCookiesToItself) {
    const auto shared = HTTPCookieStorage::sharedHTTPCookieStorage();
    const auto ephemeral = URLSessionConfiguration::ephemeralSessionConfiguration();
    ASSERT_TRUE(ephemeral.HTTPCookieStorage);
    EXPECT_NE(ephemeral.HTTPCookieStorage, shared);
    EXPECT_NE(ephemeral.HTTPCookieStorage,
              URLSessionConfiguration::ephemeralSessionConfiguration().HTTPCookieStorage);
    ephemeral.HTTPCookieStorage->setCookie(HTTPCookie::cookieFromSetCookie("private=1; Max-Age=600", kShop));
    EXPECT_EQ(names(ephemeral.HTTPCookieStorage->cookies()), std::vector<std::string>{"private"});
    EXPECT_TRUE(shared->cookies().empty());
    EXPECT_EQ(URLSessionConfiguration::defaultSessionConfiguration().HTTPCookieStorage, shared);
}

// An expiry stays within the years the date code writes: a far-off or far-past date is moved to the
// edge of that span, and a Max-Age that is no finite number is no Max-Age.
TEST(HTTPCookie, ExpiryDatesStayWithinTheYearsTheDateCodeWrites) {
    ManualClock clock;
    constexpr double kLatest = 253402300799;  // Fri, 31 Dec 9999 23:59:59 GMT
    const struct {
        const char* attributes;
        std::optional<double> expires;
    } lines[] = {
        {"Max-Age=100000000000000000000", kLatest},
        {"Max-Age=1e300", kLatest},
        {"Max-Age=-1e300", -62135596800},
        {"Max-Age=inf", std::nullopt},
        {"Max-Age=nan", std::nullopt},
        {"Max-Age=60", 2000000060},
    };
    for (const auto& [attributes, expires] : lines) {
        auto c = HTTPCookie::cookieFromSetCookie(std::string("a=1; ") + attributes, kShop);
        ASSERT_TRUE(c) << attributes;
        EXPECT_EQ(c->expiresDate() ? std::optional(c->expiresDate()->secondsSince1970) : std::nullopt,
                  expires)
            << attributes;
        EXPECT_FALSE(c->description().empty());
    }
    const std::pair<Value, std::optional<double>> properties[] = {
        {Date{1e300}, kLatest},       {Date{kLatest + 1}, kLatest},       {Date{kLatest}, kLatest},
        {Date{-1e300}, -62135596800}, {Date{std::nan("")}, std::nullopt},
    };
    for (const auto& [date, expires] : properties) {
        auto c = HTTPCookie::cookieWithProperties({{HTTPCookieName, "a"},
                                                   {HTTPCookieValue, "1"},
                                                   {HTTPCookieDomain, "kx.example"},
                                                   {HTTPCookieExpires, date}});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->expiresDate() ? std::optional(c->expiresDate()->secondsSince1970) : std::nullopt,
                  expires);
    }
    auto far = HTTPCookie::cookieFromSetCookie("a=1; Max-Age=1e300", kShop);
    EXPECT_NE(far->description().find("expires=Fri, 31 Dec 9999 23:59:59 GMT"), std::string::npos)
        << far->description();
}

// A cookie's parts hold nothing a Set-Cookie line could not carry: no control character but the tab,
// no ";", no "=" in the name.
TEST(HTTPCookie, ACookieHoldsOnlyWhatASetCookieLineCanCarry) {
    const std::pair<std::string, bool> lines[] = {
        {"a=b\tc", true},
        {"a\rb=1", false},
        {"a=1\n2", false},
        {std::string("a=1\x1f"), false},
        {std::string("a=1\x7f"), false},
        {std::string("a=\x01"), false},
        {"a=1; Path=/x\ry", false},
        {"a=1; Path=/x y", true},
    };
    for (const auto& [line, accepted] : lines)
        EXPECT_EQ(bool(HTTPCookie::cookieFromSetCookie(line, kShop)), accepted)
            << nlohmann::json(line).dump();

    const std::pair<Dictionary, bool> properties[] = {
        {{{HTTPCookieName, "a"}, {HTTPCookieValue, "1"}, {HTTPCookieDomain, "kx.example"}}, true},
        {{{HTTPCookieName, "a\r\nSet-Cookie: b"}, {HTTPCookieValue, "1"}, {HTTPCookieDomain, "kx.example"}},
         false},
        {{{HTTPCookieName, "a=b"}, {HTTPCookieValue, "1"}, {HTTPCookieDomain, "kx.example"}}, false},
        {{{HTTPCookieName, "a"}, {HTTPCookieValue, "1; b=2"}, {HTTPCookieDomain, "kx.example"}}, false},
        {{{HTTPCookieName, "a"}, {HTTPCookieValue, "1"}, {HTTPCookieDomain, "kx.example\n"}}, false},
        {{{HTTPCookieName, "a"},
          {HTTPCookieValue, "1"},
          {HTTPCookieDomain, "kx.example"},
          {HTTPCookiePath, "/\n"}},
         false},
    };
    for (const auto& [p, accepted] : properties)
        EXPECT_EQ(bool(HTTPCookie::cookieWithProperties(p)), accepted) << p[HTTPCookieName].stringValue();
}

// The cookie file is read as received cookies are: an entry a Set-Cookie line could not carry, or
// whose times are no numbers, is dropped; a far-off expiry is kept at the last date the date code
// writes; a domain keeps its fifty most recent (the file lists the least recent first).
TEST(HTTPCookie, CookiesReadBackFromTheFilePassTheChecksOfReceivedOnes) {
    ManualClock clock;
    auto entry = [](const std::string& name, nlohmann::json fields = nlohmann::json::object()) {
        nlohmann::json e = {{"name", name},      {"value", "v"},          {"domain", "kx.example"},
                            {"path", "/"},       {"expires", 2000000600}, {"secure", false},
                            {"httpOnly", false}, {"created", 2000000000}};
        e.update(fields);
        return e;
    };
    nlohmann::json file = nlohmann::json::array({
        entry("kept"),
        entry("far", {{"expires", 1e300}}),
        entry("big", {{"expires", 18446744073709551615ULL}}),
        entry("past", {{"expires", -1e300}}),
        entry("text", {{"expires", "soon"}}),
        entry("nocreated", {{"created", "x"}}),
        entry("hugecreated", {{"created", 1e300}}),
        entry("a\r\nb"),
        entry("split", {{"value", "v\nw"}}),
        entry("semi", {{"value", "v; admin=1"}}),
        entry("a=b"),
        entry("nodomain", {{"domain", ""}}),
    });
    for (int i = 0; i < 60; ++i) file.push_back(entry("m" + std::to_string(i), {{"domain", "many.example"}}));
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Cookies.json") << file.dump();

    auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage()->cookies();
    std::vector<std::string> expected{"kept", "far", "big", "hugecreated"};
    for (int i = 10; i < 60; ++i) expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(names(cookies), expected);
    for (const auto& c : cookies) {
        EXPECT_LE(c->expiresDate()->secondsSince1970, 253402300799.0) << c->name();
        EXPECT_FALSE(c->description().empty());
    }
}

// A Version is a whole number a long holds; past that range, or with anything after the digits, the
// cookie keeps the original format's 0. It comes back the same through the cookie's properties.
TEST(HTTPCookie, ReadsTheVersionAsAWholeNumberInRange) {
    const std::pair<const char*, long> cases[] = {
        {"1", 1},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807L},
        {"9223372036854775808", 0},
        {"99999999999999999999999", 0},
        {"-9223372036854775808", -9223372036854775807L - 1},
        {"-9223372036854775809", 0},
        {"1x", 0},
        {"\"1\"", 0},
        {"", 0},
    };
    for (const auto& [text, version] : cases) {
        auto cookie = HTTPCookie::cookieFromSetCookie(std::string("a=1; Version=") + text, kShop);
        ASSERT_TRUE(cookie) << text;
        EXPECT_EQ(cookie->version(), version) << text;
        EXPECT_EQ(HTTPCookie::cookieWithProperties(cookie->properties())->version(), version) << text;
    }
}

// A cookie the file lists twice (same name, domain in any case, and path) loads once, as its later
// entry, the more recent: the Cookie field carries it once, and setting it again leaves one. The file
// is read once.
TEST(HTTPCookie, ACookieTheFileListsTwiceLoadsOnce) {
    ManualClock clock;
    auto entry = [](const char* value, const char* domain, const char* path) {
        return nlohmann::json{{"name", "a"},  {"value", value},        {"domain", domain},
                              {"path", path}, {"expires", 2000000600}, {"created", 2000000000}};
    };
    const nlohmann::json file =
        nlohmann::json::array({entry("1", "kx.example", "/"), entry("2", "shop.kx.example", "/"),
                               entry("3", "KX.example", "/"), entry("4", "kx.example", "/cart")});
    const std::string folder = HomeDirectory() + "/Library/Cookies";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Cookies.json") << file.dump();

    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    std::vector<std::string> values;
    for (const auto& c : storage->cookies()) values.push_back(c->value() + "@" + c->domain() + c->path());
    EXPECT_EQ(values, (std::vector<std::string>{"2@shop.kx.example/", "3@kx.example/", "4@kx.example/cart"}));
    // The store reads its file once: what is written there later is not read again.
    std::ofstream(folder + "/Cookies.json") << nlohmann::json::array({entry("6", "kx.example", "/")}).dump();
    EXPECT_EQ(storage->cookies().size(), 3u);
    EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(
                  storage->cookiesForURL(*URL::URLWithString("https://kx.example/")))
                  .value("Cookie"),
              "a=3");
    storage->setCookie(HTTPCookie::cookieWithProperties({{HTTPCookieName, "a"},
                                                         {HTTPCookieValue, "5"},
                                                         {HTTPCookieDomain, "kx.example"},
                                                         {HTTPCookieMaximumAge, "60"}}));
    EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(
                  storage->cookiesForURL(*URL::URLWithString("https://kx.example/")))
                  .value("Cookie"),
              "a=5");
}
