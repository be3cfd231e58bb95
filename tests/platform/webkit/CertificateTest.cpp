// Certificates a web view accepted stay accepted in their web session for as long as it lives: also
// after the engine replaced its network process (as it does with one it takes for hung on a busy
// machine), which knows nothing of what the last was given.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/webkit/EnginePage.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

// The engine's processes of one kind: this process's children whose names start so.
std::vector<pid_t> engineProcesses(const std::string& kind) {
    std::vector<pid_t> found;
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (pid_t pid = 0; children >> pid;) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(kind)) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> networkProcesses() {
    return engineProcesses("WebKitNetwork");
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '?';
}

// The engine's web processes, stopped while it lives: what they would tell the view waits.
class WebProcessesStopped {
public:
    WebProcessesStopped() : stopped_(engineProcesses("WebKitWebProces")) {
        for (const pid_t pid : stopped_) ::kill(pid, SIGSTOP);
    }
    ~WebProcessesStopped() {
        for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
    }
    ::testing::AssertionResult takenEffect() const {
        if (stopped_.empty()) return ::testing::AssertionFailure() << "no web process runs";
        for (const pid_t pid : stopped_)
            if (!testkit::spinUntil([&] { return processState(pid) == 'T'; }, testkit::kShortWait))
                return ::testing::AssertionFailure() << "web process " << pid << " did not stop";
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<pid_t> stopped_;
};

// How a view's loads end, and whether the engine told it of a load's start.
struct StartHeard : testkit::PageLoadEnds {
    bool started = false;
    void webView_didStartProvisionalNavigation(wk::WebView&,
                                               const std::shared_ptr<wk::Navigation>&) override {
        started = true;
    }
};

// The engine's view behind the test's one web view: the child of this process's one offscreen window.
WebKitWebView* engineView() {
    std::vector<WebKitWebView*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
        GtkWidget* child = GTK_IS_BIN(at->data) ? gtk_bin_get_child(GTK_BIN(at->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child)) found.push_back(WEBKIT_WEB_VIEW(child));
    }
    g_list_free(windows);
    return found.size() == 1 ? found.front() : nullptr;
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

TEST_F(WkCertificates, AStoppedLoadsLateCertificateFailureIsNotTheNextLoads) {
    // The engine tells of a stopped load's certificate failure after the view stopped it: while the
    // view still waits for the engine's end of that load, or once it gave up waiting and the next load
    // went ahead. The failure is the stopped load's: the next load neither fails nor is loaded again
    // for it. The web processes are held stopped, so that the engine ends nothing before the test says.
    const std::shared_ptr<testkit::Identity> stranger =
        testkit::TestCA::untrusted().issue({"held.kx.example"});
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pem(stranger->certificatePEM().c_str(), -1, &error);
    ASSERT_TRUE(certificate) << (error ? error->message : "");
    std::unique_ptr<GTlsCertificate, decltype(&g_object_unref)> owned(certificate, g_object_unref);

    for (const bool waitRanOut : {false, true}) {
        SCOPED_TRACE(waitRanOut ? "after the wait for the stopped load's end ran out"
                                : "while the view waits for the stopped load's end");
        testkit::StandInServer held;
        held.get("/held",
                 [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>H</title>"); });
        held.setFaults(testkit::Faults::holding("/held"));
        testkit::ManualClockScope manualClock;
        auto web = makeView();
        auto stopped = std::make_shared<StartHeard>();
        web->navigationDelegate = stopped;
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(held.url("/held"))));
        // The engine told the view of the load's start: a stop now waits for the engine to end it.
        ASSERT_TRUE(testkit::spinUntil([&] { return stopped->started && held.requestCount() > 0; },
                                       testkit::kLongWait));
        WebKitWebView* view = engineView();
        ASSERT_TRUE(view);
        auto next = std::make_shared<testkit::PageLoadEnds>();
        {
            WebProcessesStopped frozen;
            ASSERT_TRUE(frozen.takenEffect());
            web->stopLoading();
            web->navigationDelegate = next;
            web->loadRequest(ns::URLRequest(ns::URL::URLWithString(plain_.url("/"))));
            // Past the wait, well short of the next load's own limits.
            if (waitRanOut) ns::Clock::advance(wk::detail::kStoppedLoadEndWait + 1);
            gboolean handled = FALSE;
            g_signal_emit_by_name(view, "load-failed-with-tls-errors", "https://held.kx.example/held",
                                  certificate, G_TLS_CERTIFICATE_UNKNOWN_CA, &handled);
            EXPECT_TRUE(handled);
        }
        ASSERT_TRUE(testkit::spinUntil([&] { return next->ended(); }, testkit::kLongWait));
        EXPECT_FALSE(next->failure) << "the next load failed: " << next->failure->localizedDescription();
        EXPECT_EQ(web->title(), "plain");
        held.releaseHeld();
    }
}

}  // namespace
