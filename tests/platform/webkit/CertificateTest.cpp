// Certificates a web view accepted stay accepted in their web session for as long as it lives: also
// after the engine replaced its network process (as it does with one it takes for hung on a busy
// machine), which knows nothing of what the last was given.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

// The engine's network processes: this process's children by that name.
std::vector<pid_t> networkProcesses() {
    std::vector<pid_t> found;
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (pid_t pid = 0; children >> pid;) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKitNetwork")) found.push_back(pid);
    }
    return found;
}

::testing::AssertionResult loaded(wk::WebView& web, const std::string& url) {
    auto ends = std::make_shared<testkit::PageLoadEnds>();
    web.navigationDelegate = ends;
    web.loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
    if (!testkit::spinUntil([&] { return ends->ended(); }, testkit::kSlowWait))
        return ::testing::AssertionFailure() << url << " did not end";
    if (ends->failure)
        return ::testing::AssertionFailure()
               << url << " failed: " << ends->failure->code << " " << ends->failure->localizedDescription();
    return ::testing::AssertionSuccess();
}

// Servers whose certificates the engine does not know (it does not know the test CA): each is
// accepted once the view's own evaluation trusts it.
class WkCertificates : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::TestCA::shared().install();
        plain_.get("/", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>plain</title>");
        });
    }
    // The engine's network processes end (a context may have one of its own), as the engine ends one
    // it takes for hung; a load of a plain page has the engine start another.
    void replaceNetworkProcesses(wk::WebView& web) {
        const std::vector<pid_t> ended = networkProcesses();
        ASSERT_FALSE(ended.empty());
        for (const pid_t pid : ended) ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(testkit::spinUntil(
            [&] {
                const std::vector<pid_t> now = networkProcesses();
                return std::none_of(ended.begin(), ended.end(), [&](pid_t pid) {
                    return std::find(now.begin(), now.end(), pid) != now.end();
                });
            },
            testkit::kLongWait));
        ASSERT_TRUE(loaded(web, plain_.url("/")));
    }
    static std::shared_ptr<wk::WebView> makeView(std::optional<std::int64_t> bound = std::nullopt) {
        auto configuration = std::make_shared<wk::WebViewConfiguration>();
        configuration->maximumResponseLength = bound;
        return std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480}, configuration);
    }
    testkit::StandInServer plain_;
};

TEST_F(WkCertificates, StayAcceptedInTheirSessionWhenTheEngineReplacesItsNetworkProcess) {
    // The page's script comes from the other server.
    testkit::StandInServer pages(testkit::StandInServer::Options::https({"kept.kx.example"}));
    testkit::StandInServer parts(testkit::StandInServer::Options::https({"parts.kx.example"}));
    const std::string partsBase = parts.publish("parts.kx.example", 443);
    pages.get("/", [partsBase](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>page</title><script src='" + partsBase + "/part.js'></script>");
    });
    parts.get("/",
              [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>parts</title>"); });
    parts.get("/part\\.js", [](const testkit::RecordedRequest&) {
        return testkit::Reply::text("document.title = 'with its part';")
            .header("Content-Type", "text/javascript");
    });
    const std::string pagesBase = pages.publish("kept.kx.example", 443);

    // The shared session, and the session of pages with the cashier's bound.
    for (const std::optional<std::int64_t> bound :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(32 << 20)}) {
        SCOPED_TRACE(bound ? "a bounded page" : "a page of the shared session");
        auto web = makeView(bound);
        ASSERT_TRUE(loaded(*web, partsBase + "/"));
        ASSERT_TRUE(loaded(*web, pagesBase + "/"));
        ASSERT_EQ(web->title(), "with its part");
        replaceNetworkProcesses(*web);
        // Both certificates are still accepted: the page loads, with its part.
        ASSERT_TRUE(loaded(*web, pagesBase + "/"));
        EXPECT_EQ(web->title(), "with its part");
    }
}

}  // namespace
