// The web session of pages with a bound of their own: the pages with one bound share their cookies and
// storage, from page to page, while an earlier one is still shown or after it went, and across launches;
// a certificate such a page accepts is accepted in that session.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/storage/Sandbox.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "testkit/TestDevice.h"

namespace {

// The bound the H5 cashier gives its pages.
constexpr std::int64_t kCashierBound = std::int64_t(32) << 20;

struct Page {
    std::shared_ptr<wk::WebView> web;
    std::shared_ptr<testkit::PageLoadEnds> ends = std::make_shared<testkit::PageLoadEnds>();
};

// A view bounded as the cashier's are, which has loaded `url` to its end.
::testing::AssertionResult loaded(Page& page, const std::string& url,
                                  std::optional<std::int64_t> bound = kCashierBound) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->maximumResponseLength = bound;
    page.web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
    page.web->navigationDelegate = page.ends;
    page.web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
    if (!testkit::spinUntil([&] { return page.ends->ended(); }, testkit::kSlowWait))
        return ::testing::AssertionFailure() << url << " did not end";
    if (page.ends->failure)
        return ::testing::AssertionFailure() << url << " failed: " << page.ends->failure->code << " "
                                             << page.ends->failure->localizedDescription() << " "
                                             << page.ends->failure->localizedFailureReason();
    return ::testing::AssertionSuccess();
}

std::string scriptResult(wk::WebView& web, const std::string& script) {
    std::optional<std::string> result;
    web.evaluateJavaScript(script, [&](const ns::Value& value, const std::optional<ns::Error>& error) {
        result = error              ? "error: " + error->localizedDescription()
                 : value.isString() ? value.stringValue()
                                    : std::string("not a string");
    });
    EXPECT_TRUE(testkit::spinUntil([&] { return result.has_value(); }, testkit::kLongWait)) << script;
    return result.value_or("no answer");
}

// A cashier's server: the first page gives a cookie and keeps an item in the page's storage; every
// request is recorded with the cookies it carried.
class CashierServer {
public:
    // `attributes` follow the cookie in the first page's Set-Cookie field.
    explicit CashierServer(const std::string& attributes) {
        server.get("/first", [this, attributes](const testkit::RecordedRequest&) {
            return testkit::Reply::html(
                       "<title>first</title><script>localStorage.setItem('order', '184');"
                       "</script>")
                .header("Set-Cookie", given() + "; " + attributes);
        });
        server.get("/next", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>next</title>");
        });
    }
    // The cookie the first page gives: the server's port makes it this server's own, as the web session
    // lives as long as the process.
    std::string given() const { return "provider-session=s" + std::to_string(server.port()); }
    // The Cookie field of the last request for `path`.
    std::string cookieSentFor(const std::string& path) const {
        std::string sent = "(no request)";
        for (const testkit::RecordedRequest& request : server.requests())
            if (request.path == path) sent = request.header("Cookie").value_or("(none)");
        return sent;
    }
    testkit::StandInServer server;
};

TEST(BoundedSession, PagesWithTheCashiersBoundShareCookiesAndStorageWhileShownAndAfter) {
    CashierServer cashier("Path=/");
    const std::string expected = cashier.given();
    Page first;
    ASSERT_TRUE(loaded(first, cashier.server.url("/first")));
    EXPECT_EQ(scriptResult(*first.web, "localStorage.getItem('order')"), "184");

    // The page its service pushes over it, while it is still shown.
    Page pushed;
    ASSERT_TRUE(loaded(pushed, cashier.server.url("/next")));
    EXPECT_EQ(cashier.cookieSentFor("/next"), expected);
    EXPECT_EQ(scriptResult(*pushed.web, "String(localStorage.getItem('order'))"), "184");

    // A later cashier, once both are gone.
    first = {};
    pushed = {};
    cashier.server.clearRequests();
    Page later;
    ASSERT_TRUE(loaded(later, cashier.server.url("/next")));
    EXPECT_EQ(cashier.cookieSentFor("/next"), expected);
    EXPECT_EQ(scriptResult(*later.web, "String(localStorage.getItem('order'))"), "184");
}

TEST(BoundedSession, APersistentCookieIsSentAgainByTheNextLaunch) {
    if (kxtest::isChild("relaunched")) {
        // The next launch of the app, with the same home: it shows the page its parent names.
        const char* url = std::getenv("KX_TEST_PAGE");
        ASSERT_TRUE(url);
        Page again;
        ASSERT_TRUE(loaded(again, url));
        return;
    }
    // The engine makes the session once per process, in the home of the time: this test's own.
    KX_TEST_IN_OWN_PROCESS();
    CashierServer cashier("Path=/; Max-Age=3600");
    Page first;
    ASSERT_TRUE(loaded(first, cashier.server.url("/first")));
    first = {};
    cashier.server.clearRequests();
    ns::setEnvironmentValue("KX_TEST_PAGE", cashier.server.url("/next"));
    const int status = kxtest::runCurrentTestAs("relaunched", std::getenv("KX_HOME"));
    ns::unsetEnvironmentValue("KX_TEST_PAGE");
    ASSERT_EQ(status, 0) << "the relaunched app's page did not load";
    EXPECT_EQ(cashier.cookieSentFor("/next"), cashier.given());
}

TEST(BoundedSession, ACertificateAcceptedForABoundedPageIsAcceptedInItsSession) {
    // The engine does not know the test CA: the page's first load meets the certificate, which the
    // view's own evaluation trusts, and loads again with it accepted where the page's loads go. The
    // server closes each connection after its answer, so the page's script comes on a connection of
    // its own, which the engine lets through only with the certificate accepted in the page's session.
    testkit::TestCA::shared().install();
    testkit::StandInServer server(testkit::StandInServer::Options::https({"cashier.kx.example"}));
    server.get("/", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>C</title><script src='/part.js'></script>")
            .header("Connection", "close");
    });
    server.get("/part\\.js", [](const testkit::RecordedRequest&) {
        return testkit::Reply::text("document.title = 'with its part';")
            .header("Content-Type", "text/javascript")
            .header("Connection", "close");
    });
    const std::string base = server.publish("cashier.kx.example", 443);
    Page page;
    ASSERT_TRUE(loaded(page, base + "/"));
    EXPECT_EQ(page.web->title(), "with its part");
}

// The folder the session of pages bounded at `bound` keeps its data in, and the shared one's (the game
// pages').
std::string boundedFolder(std::int64_t bound) {
    return ns::HomeDirectory() + "/Library/WebKitBounded/" + std::to_string(bound);
}
std::string sharedFolder() {
    return ns::HomeDirectory() + "/Library/WebKit";
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(BoundedSession, KeepsItsDataInAFolderOfItsOwnApartFromTheGamePages) {
    // The engine makes the sessions once per process, in the home of the time: this test's own.
    KX_TEST_IN_OWN_PROCESS();
    testkit::StandInServer game;
    game.get("/game", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>game</title><script>localStorage.setItem('level', '7');</script>")
            .header("Set-Cookie", "game-player=p1; Path=/; Max-Age=3600");
    });
    Page gamePage;
    ASSERT_TRUE(loaded(gamePage, game.url("/game"), std::nullopt));
    CashierServer cashier("Path=/; Max-Age=3600");
    Page first;
    ASSERT_TRUE(loaded(first, cashier.server.url("/first")));
    // The cashier's lasting cookie is written to its session's own cookie file, and not to the game
    // pages' folder.
    // The file keeps the cookie's name and value apart; its value is the server's own.
    const std::string value = cashier.given().substr(cashier.given().find('=') + 1);
    const std::string cookies = boundedFolder(kCashierBound) + "/cookies.sqlite";
    EXPECT_TRUE(testkit::spinUntil([&] { return contentsOf(cookies).find(value) != std::string::npos; },
                                   testkit::kWait))
        << cookies << " does not hold " << value;
    EXPECT_FALSE(std::filesystem::exists(sharedFolder() + "/cookies.sqlite"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sharedFolder()))
        if (entry.is_regular_file())
            EXPECT_EQ(contentsOf(entry.path()).find(value), std::string::npos) << entry.path();
}

TEST(BoundedSession, AFolderItCannotUseIsNamedInTheLog) {
    KX_TEST_IN_OWN_PROCESS();
    CashierServer cashier("Path=/; Max-Age=3600");
    // A file where the folder of the pages bounded at one MiB would be; the cashier's is free.
    constexpr std::int64_t kBlocked = std::int64_t(1) << 20;
    std::filesystem::create_directories(std::filesystem::path(boundedFolder(kBlocked)).parent_path());
    std::ofstream(boundedFolder(kBlocked)) << "not a folder";
    const struct {
        std::int64_t bound;
        bool named;
    } cases[] = {{kBlocked, true}, {kCashierBound, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        ns::LogCapture log;
        Page page;
        ASSERT_TRUE(loaded(page, cashier.server.url("/first"), c.bound));  // its cookies kept in memory
        EXPECT_EQ(log.contains("cannot keep its data in " + boundedFolder(c.bound) + " ("), c.named)
            << testing::PrintToString(log.lines());
    }
}

}  // namespace
