// Certificates a web view accepted stay accepted in their web session for as long as it lives: also
// after the engine replaced its network process (as it does with one it takes for hung on a busy
// machine), which knows nothing of what the last was given.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/webkit/Engine.h"
#include "platform/webkit/EnginePage.h"
#include "platform/webkit/SessionMemory.h"
#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

using wk::detail::networkProcesses;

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

// The server's certificate as the engine presents one.
std::shared_ptr<GTlsCertificate> engineCertificate(const std::string& pem) {
    GError* error = nullptr;
    GTlsCertificate* made = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    EXPECT_TRUE(made) << (error ? error->message : "");
    if (error) g_error_free(error);
    return std::shared_ptr<GTlsCertificate>(made, [](GTlsCertificate* c) {
        if (c) g_object_unref(c);
    });
}

template <class T>
std::shared_ptr<T> held(T* object) {
    g_object_ref(object);
    return std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); });
}

// Waits for the condition with the main loop held: the engine's messages wait meanwhile.
bool heldUntil(const std::function<bool()>& condition) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(testkit::kLongWait);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How often the client heard each step of a view's loads.
struct LoadSteps : testkit::PageLoadEnds {
    int started = 0, committed = 0, finishes = 0;
    void webView_didStartProvisionalNavigation(wk::WebView&,
                                               const std::shared_ptr<wk::Navigation>&) override {
        ++started;
    }
    void webView_didCommitNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        ++committed;
    }
    void webView_didFinishNavigation(wk::WebView& web,
                                     const std::shared_ptr<wk::Navigation>& navigation) override {
        ++finishes;
        PageLoadEnds::webView_didFinishNavigation(web, navigation);
    }
};

// The page loaded with its part, in one navigation as the client heard it.
void expectLoadedOnceWithItsPart(const wk::WebView& web, const LoadSteps& steps) {
    ASSERT_FALSE(steps.failure) << steps.failure->localizedDescription();
    EXPECT_EQ(web.title(), "with its part");
    EXPECT_EQ(steps.started, 1);
    EXPECT_EQ(steps.committed, 1);
    EXPECT_EQ(steps.finishes, 1);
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
    // The pages' server, whose page's script comes from the parts' server.
    void SetUp() override {
        testkit::TestCA::shared().install();
        plain_.get("/", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>plain</title>");
        });
        partsBase_ = parts_.publish("parts.kx.example", 443);
        pages_.get("/", [this](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>page</title><script src='" + partsBase_ +
                                        "/part.js'></script>");
        });
        parts_.get("/", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>parts</title>");
        });
        parts_.get("/part\\.js", [](const testkit::RecordedRequest&) {
            return testkit::Reply::text("document.title = 'with its part';")
                .header("Content-Type", "text/javascript");
        });
        pagesBase_ = pages_.publish("kept.kx.example", 443);
    }
    std::size_t partLoads() const {
        const std::vector<testkit::RecordedRequest> asked = parts_.requests();
        return std::count_if(asked.begin(), asked.end(),
                             [](const testkit::RecordedRequest& r) { return r.path == "/part.js"; });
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
    testkit::StandInServer pages_{testkit::StandInServer::Options::https({"kept.kx.example"})};
    testkit::StandInServer parts_{testkit::StandInServer::Options::https({"parts.kx.example"})};
    std::string partsBase_, pagesBase_;
};

TEST_F(WkCertificates, StayAcceptedInTheirSessionWhenTheEngineReplacesItsNetworkProcess) {
    // The shared session, and the session of pages with the cashier's bound; the engine's new network
    // process knows none of the certificates, or (as the engine may be given them again before a load
    // that needs them) the page's only, so that its part meets the certificate the session accepted.
    for (const std::optional<std::int64_t> bound :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(32 << 20)}) {
        for (const bool pageCertificateKnown : {false, true}) {
            SCOPED_TRACE(std::string(bound ? "a bounded page" : "a page of the shared session") +
                         (pageCertificateKnown ? ", the page's certificate known to the engine" : ""));
            auto web = makeView(bound);
            ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
            ASSERT_TRUE(loaded(*web, pagesBase_ + "/"));
            ASSERT_EQ(web->title(), "with its part");
            replaceNetworkProcesses(*web);
            if (pageCertificateKnown) {
                const auto pageCertificate = engineCertificate(pages_.certificatePEM());
                ASSERT_TRUE(pageCertificate);
                webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(engineView()),
                                                                  pageCertificate.get(), "kept.kx.example");
            }
            // Both certificates are still accepted: the page loads, with its part, in one navigation
            // as the client hears it.
            auto steps = std::make_shared<LoadSteps>();
            web->navigationDelegate = steps;
            web->loadRequest(ns::URLRequest(ns::URL::URLWithString(pagesBase_ + "/")));
            ASSERT_TRUE(testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait));
            ASSERT_NO_FATAL_FAILURE(expectLoadedOnceWithItsPart(*web, *steps));
        }
    }
}

// Ends the engine's network processes and waits, with the main loop held, until they are gone: what the
// engine and the view hear of it comes after.
bool networkProcessesEnded() {
    const std::vector<pid_t> ended = networkProcesses();
    for (const pid_t pid : ended) ::kill(pid, SIGKILL);
    return !ended.empty() && heldUntil([&] {
        const std::vector<pid_t> now = networkProcesses();
        return std::none_of(ended.begin(), ended.end(),
                            [&](pid_t pid) { return std::find(now.begin(), now.end(), pid) != now.end(); });
    });
}

// Ends the engine's network processes each time the engine refuses a certificate to `view`, a number of
// times: on the main loop's next turn after the refusal, before the view reads the end of the refused load
// (an emission hook runs before the view's own handler).
class NetworkEndsAtRefusals {
public:
    NetworkEndsAtRefusals(WebKitWebView* view, int times)
        : view_(view),
          left_(times),
          signal_(g_signal_lookup("load-failed-with-tls-errors", WEBKIT_TYPE_WEB_VIEW)),
          hook_(g_signal_add_emission_hook(signal_, 0, &NetworkEndsAtRefusals::refused, this, nullptr)) {}
    ~NetworkEndsAtRefusals() {
        g_signal_remove_emission_hook(signal_, hook_);
        if (pending_) g_source_remove(pending_);
    }
    int ended = 0;
    bool inTime = true;  // each gone before the main loop went on

private:
    static gboolean refused(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* self = static_cast<NetworkEndsAtRefusals*>(data);
        if (g_value_get_object(&values[0]) != self->view_ || self->left_ == 0 || self->pending_) return TRUE;
        --self->left_;
        self->pending_ = g_idle_add_full(G_PRIORITY_HIGH, &NetworkEndsAtRefusals::end, self, nullptr);
        return TRUE;
    }
    static gboolean end(gpointer data) {
        auto* self = static_cast<NetworkEndsAtRefusals*>(data);
        self->pending_ = 0;
        self->inTime = networkProcessesEnded() && self->inTime;
        ++self->ended;
        return G_SOURCE_REMOVE;
    }
    WebKitWebView* view_;
    int left_;
    guint signal_;
    gulong hook_;
    guint pending_ = 0;
};

TEST_F(WkCertificates, APageLoadsWhereverItsLoadIsWhenTheEngineReplacesItsNetworkProcess) {
    // The engine ends a session's network process it takes for hung (on a busy machine, again and again)
    // and starts another, which knows nothing of the last: at any step of a page's load. Here it is
    // ended each time the engine refuses the page's certificate, before the view loads the page again
    // with it accepted (more often than the view loads a page again for a certificate that is new to
    // it), or while the page's server holds its answer. The page's server presents the engine another
    // certificate than the one the forwarder checked before its tunnel, so that the engine refuses it
    // first.
    int attempt = 0;
    for (const std::optional<std::int64_t> bound :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(32 << 20)}) {
        for (const bool whileHeld : {false, true}) {
            SCOPED_TRACE(
                std::string(bound ? "a bounded page" : "a page of the shared session") +
                (whileHeld ? ", ended while the server holds the answer" : ", ended at each refusal"));
            // A host no earlier case met: its certificates are new to every session.
            const std::string host = "moved-" + std::to_string(++attempt) + ".kx.example";
            testkit::StandInServer::Options changing = testkit::StandInServer::Options::https({host});
            changing.certificates = 2;
            testkit::StandInServer moved(changing);
            moved.get("/", [this](const testkit::RecordedRequest&) {
                return testkit::Reply::html("<title>page</title><script src='" + partsBase_ +
                                            "/part.js'></script>");
            });
            const std::string movedBase = moved.publish(host, 443);
            auto web = makeView(bound);
            ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
            WebKitWebView* view = engineView();
            ASSERT_TRUE(view);
            NetworkEndsAtRefusals replacing(view, whileHeld ? 0 : 5);
            const std::string query = "case=" + std::to_string(attempt);
            if (whileHeld) moved.setFaults(testkit::Faults::holding("/"));
            auto steps = std::make_shared<LoadSteps>();
            web->navigationDelegate = steps;
            web->loadRequest(ns::URLRequest(ns::URL::URLWithString(movedBase + "/?" + query)));
            if (whileHeld) {
                const bool asked = testkit::spinUntil(
                    [&] { return moved.lastRequest() && moved.lastRequest()->query == query; },
                    testkit::kLongWait);
                replacing.inTime = networkProcessesEnded();
                ++replacing.ended;
                moved.clearFaults();
                moved.releaseHeld();
                ASSERT_TRUE(asked) << "the page's request did not reach its server";
            }
            const bool ended = testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait);
            ASSERT_TRUE(ended);
            EXPECT_GE(replacing.ended, 1) << "the engine never refused the page's certificate";
            EXPECT_TRUE(replacing.inTime) << "a network process did not end in time";
            ASSERT_NO_FATAL_FAILURE(expectLoadedOnceWithItsPart(*web, *steps));
        }
    }
}

// The network process that has a file under `folder` open; 0 when none has.
pid_t networkProcessKeeping(const std::string& folder) {
    for (const pid_t pid : networkProcesses()) {
        std::error_code error;
        for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
             !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd->path(), unreadable).string().starts_with(folder))
                return pid;
        }
    }
    return 0;
}

// Ends the network process of the session whose cache folder is `folder` (it keeps files there open,
// once it has started), and waits with the main loop held until it is gone.
::testing::AssertionResult sessionNetworkProcessEnded(const std::string& folder) {
    pid_t pid = 0;
    if (!testkit::spinUntil([&] { return (pid = networkProcessKeeping(folder)) != 0; }, testkit::kLongWait))
        return ::testing::AssertionFailure() << "no network process keeps files in " << folder;
    ::kill(pid, SIGKILL);
    if (!heldUntil([&] {
            const std::vector<pid_t> now = networkProcesses();
            return std::find(now.begin(), now.end(), pid) == now.end();
        }))
        return ::testing::AssertionFailure() << "network process " << pid << " did not end";
    return ::testing::AssertionSuccess();
}

TEST_F(WkCertificates, APageLoadsWhenOnlyItsSessionsNetworkProcessIsReplaced) {
    // The bounded session's network process alone ends while the page's server holds its answer; the
    // game's session's goes on.
    auto web = makeView(32 << 20);
    ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
    pages_.setFaults(testkit::Faults::holding("/"));
    auto steps = std::make_shared<LoadSteps>();
    web->navigationDelegate = steps;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(pagesBase_ + "/?alone")));
    const bool asked = testkit::spinUntil(
        [&] { return pages_.lastRequest() && pages_.lastRequest()->query == "alone"; }, testkit::kLongWait);
    const wk::detail::BoundSession* session = wk::detail::Engine::boundSession(32 << 20);
    ASSERT_TRUE(session);
    EXPECT_TRUE(sessionNetworkProcessEnded(webkit_website_data_manager_get_base_cache_directory(
        webkit_web_context_get_website_data_manager(session->context))));
    pages_.clearFaults();
    pages_.releaseHeld();
    ASSERT_TRUE(asked) << "the page's request did not reach its server";
    ASSERT_TRUE(testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait));
    ASSERT_NO_FATAL_FAILURE(expectLoadedOnceWithItsPart(*web, *steps));
}

TEST_F(WkCertificates, RefusalsByANetworkProcessThatEndedCostNothingOfThePagesBudget) {
    // The engine refuses the page's accepted certificate more often than a navigation loads again for
    // one, from a network process that ended after the load was sent (the view has not yet heard of the
    // end); then, once the next process has the certificates, as often as the budget allows from a
    // process that had them; then once more from one that ended since.
    auto web = makeView();
    ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
    ASSERT_TRUE(loaded(*web, pagesBase_ + "/"));
    WebKitWebView* view = engineView();
    ASSERT_TRUE(view);
    wk::detail::NetworkProcessBound* network = wk::detail::Engine::sharedNetwork();
    ASSERT_TRUE(network);
    const auto pageCertificate = engineCertificate(pages_.certificatePEM());
    ASSERT_TRUE(pageCertificate);
    const std::string url = pagesBase_ + "/?refused";
    const auto refuse = [&](unsigned times) {
        for (unsigned i = 0; i < times; ++i) {
            gboolean handled = FALSE;
            g_signal_emit_by_name(view, "load-failed-with-tls-errors", url.c_str(), pageCertificate.get(),
                                  G_TLS_CERTIFICATE_UNKNOWN_CA, &handled);
            EXPECT_TRUE(handled);
        }
    };
    // The page's loads reach its server, which holds them; the process that answers each had the
    // certificates when it was sent.
    const auto sentAgainOnceReplaced = [&](std::uint64_t replacements, std::ptrdiff_t loads) {
        return testkit::spinUntil(
            [&] {
                const std::vector<testkit::RecordedRequest> asked = pages_.requests();
                return network->replacements() > replacements &&
                       std::count_if(asked.begin(), asked.end(), [](const testkit::RecordedRequest& r) {
                           return r.query == "refused";
                       }) >= loads;
            },
            testkit::kLongWait);
    };
    pages_.setFaults(testkit::Faults::holding("/"));
    auto steps = std::make_shared<LoadSteps>();
    web->navigationDelegate = steps;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
    ASSERT_TRUE(
        testkit::spinUntil([&] { return pages_.lastRequest() && pages_.lastRequest()->query == "refused"; },
                           testkit::kLongWait));
    std::uint64_t replacements = network->replacements();
    ASSERT_TRUE(networkProcessesEnded());
    refuse(wk::detail::kCertificateRetries + 1);
    ASSERT_TRUE(sentAgainOnceReplaced(replacements, 2));
    refuse(wk::detail::kCertificateRetries);
    replacements = network->replacements();
    ASSERT_TRUE(networkProcessesEnded());
    refuse(1);
    ASSERT_TRUE(sentAgainOnceReplaced(replacements, 3));
    pages_.clearFaults();
    pages_.releaseHeld();
    ASSERT_TRUE(testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait));
    ASSERT_FALSE(steps->failure) << steps->failure->localizedDescription();
    EXPECT_EQ(web->title(), "with its part");
    EXPECT_EQ(steps->started, 1);
    EXPECT_EQ(steps->finishes, 1);
}

// The engine reports the part's certificate failure on the loads the case names (its first `refusals`),
// as it does when it lost the certificate; the part itself still loads.
TEST_F(WkCertificates, APageIsLoadedAgainOnlyForAPartsCertificateTheEngineLost) {
    // A certificate for the parts' host that the session never saw.
    const std::shared_ptr<testkit::Identity> unseen = testkit::TestCA::shared().issue({"parts.kx.example"});
    struct Case {
        const char* name;
        bool acceptedBefore;  // the failure names the certificate the session accepted for the host
        int refusals;
        bool fromServer;  // else the page is HTML the client gave, at the pages' address
        std::size_t partLoads;
    };
    const Case cases[] = {
        {"refused once", true, 1, true, 2},
        {"refused on every load: a few loads again, then the page stays as it is", true, 1000, true, 4},
        {"a certificate accepted just now: the part is lost, as any part whose certificate is new", false, 1,
         true, 1},
        {"a page the client gave as HTML is not asked of its server", true, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto web = makeView();
        ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
        parts_.clearRequests();
        const auto refused =
            engineCertificate(c.acceptedBefore ? parts_.certificatePEM() : unseen->certificatePEM());
        ASSERT_TRUE(refused);
        struct Refusing {
            GTlsCertificate* certificate;
            int left;
        } refusing{refused.get(), c.refusals};
        WebKitWebView* view = engineView();
        ASSERT_TRUE(view);
        const gulong watch = g_signal_connect(
            view, "resource-load-started",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
                auto* refusing = static_cast<Refusing*>(data);
                if (refusing->left == 0 ||
                    !g_str_has_suffix(webkit_web_resource_get_uri(resource), "/part.js"))
                    return;
                --refusing->left;
                g_signal_emit_by_name(resource, "failed-with-tls-errors", refusing->certificate,
                                      G_TLS_CERTIFICATE_UNKNOWN_CA);
            }),
            &refusing);
        auto steps = std::make_shared<LoadSteps>();
        web->navigationDelegate = steps;
        pages_.clearRequests();
        ns::URLRequest request(ns::URL::URLWithString(pagesBase_ + "/"));
        request.setValue("game-a", "X-Kx-Table");
        if (c.fromServer)
            web->loadRequest(request);
        else
            web->loadHTMLString("<title>page</title><script src='" + partsBase_ + "/part.js'></script>",
                                ns::URL::URLWithString(pagesBase_ + "/"));
        const bool ended = testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait);
        g_signal_handler_disconnect(view, watch);
        ASSERT_TRUE(ended);
        ASSERT_FALSE(steps->failure) << steps->failure->localizedDescription();
        EXPECT_EQ(partLoads(), c.partLoads);
        EXPECT_EQ(web->title(), "with its part");
        for (const testkit::RecordedRequest& asked : pages_.requests())
            EXPECT_EQ(asked.header("X-Kx-Table").value_or("none"), "game-a")
                << "a load again lost the client's fields";
        EXPECT_EQ(steps->started, 1);
        EXPECT_EQ(steps->committed, 1);
        EXPECT_EQ(steps->finishes, 1);
    }
}

TEST_F(WkCertificates, AnEarlierPagesPartIsNotTheNextPages) {
    // The engine reports the part's certificate failure of the last page while the next page loads.
    auto web = makeView();
    ASSERT_TRUE(loaded(*web, partsBase_ + "/"));
    WebKitWebView* view = engineView();
    ASSERT_TRUE(view);
    std::shared_ptr<WebKitWebResource> lastPart;
    const gulong watch = g_signal_connect(
        view, "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
            if (g_str_has_suffix(webkit_web_resource_get_uri(resource), "/part.js"))
                *static_cast<std::shared_ptr<WebKitWebResource>*>(data) = held(resource);
        }),
        &lastPart);
    ASSERT_TRUE(loaded(*web, pagesBase_ + "/"));
    g_signal_handler_disconnect(view, watch);
    ASSERT_TRUE(lastPart);
    parts_.clearRequests();

    pages_.setFaults(testkit::Faults::holding("/"));
    auto steps = std::make_shared<LoadSteps>();
    web->navigationDelegate = steps;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(pagesBase_ + "/?next")));
    ASSERT_TRUE(testkit::spinUntil(
        [&] { return steps->started == 1 && pages_.lastRequest() && pages_.lastRequest()->query == "next"; },
        testkit::kLongWait));
    const auto partCertificate = engineCertificate(parts_.certificatePEM());
    ASSERT_TRUE(partCertificate);
    g_signal_emit_by_name(lastPart.get(), "failed-with-tls-errors", partCertificate.get(),
                          G_TLS_CERTIFICATE_UNKNOWN_CA);
    pages_.releaseHeld();
    ASSERT_TRUE(testkit::spinUntil([&] { return steps->ended(); }, testkit::kSlowWait));
    ASSERT_FALSE(steps->failure) << steps->failure->localizedDescription();
    EXPECT_EQ(web->title(), "with its part");
    EXPECT_EQ(partLoads(), 1u) << "the next page was loaded again";
}

TEST_F(WkCertificates, ALoadAskedForWhileTheEngineLoadsAgainAfterACertificateIsHeardAlone) {
    // The first attempt at a page meets its server's certificate, new to the session (the server presents
    // the engine another than the forwarder's check before the tunnel met); the view loads it again with
    // the certificate accepted. The client asks for the next page once the engine has sent
    // that load's request, before the view heard of its start (as on a busy machine, whose main loop
    // comes to the engine's messages late). The engine's start and end of the stopped load are not the
    // next page's.
    testkit::StandInServer::Options changing = testkit::StandInServer::Options::https({"fresh.kx.example"});
    changing.certificates = 2;
    testkit::StandInServer fresh(changing);
    fresh.get("/c", [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>C</title>"); });
    const std::string freshBase = fresh.publish("fresh.kx.example", 443);
    auto web = makeView();
    ASSERT_TRUE(loaded(*web, plain_.url("/")));
    WebKitWebView* view = engineView();
    ASSERT_TRUE(view);
    auto replaced = std::make_shared<LoadSteps>();
    auto next = std::make_shared<LoadSteps>();
    struct Replacing {
        WebKitWebView* view;
        wk::WebView& web;
        testkit::StandInServer& fresh;
        std::shared_ptr<LoadSteps> next;
        std::string nextURL;
        int decisions = 0;
        bool sent = false;
    } replacing{view, *web, fresh, next, plain_.url("/")};
    // The engine asks about the load again (an emission hook runs before the view's handler, which
    // allows it); on the main loop's next turn, before it reads the engine's later messages, the test
    // waits for the request at the server and asks for the next page.
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* replacing = static_cast<Replacing*>(data);
            if (g_value_get_object(&values[0]) != replacing->view ||
                g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
                ++replacing->decisions != 2)
                return TRUE;
            g_idle_add_full(
                G_PRIORITY_HIGH,
                +[](gpointer data) -> gboolean {
                    auto* replacing = static_cast<Replacing*>(data);
                    replacing->sent = heldUntil([&] { return replacing->fresh.requestCount() > 0; });
                    replacing->web.loadRequest(ns::URLRequest(ns::URL::URLWithString(replacing->nextURL)));
                    replacing->web.navigationDelegate = replacing->next;  // the replaced one heard its end
                    return G_SOURCE_REMOVE;
                },
                replacing, nullptr);
            return TRUE;
        },
        &replacing, nullptr);
    web->navigationDelegate = replaced;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(freshBase + "/c")));
    const bool ended = testkit::spinUntil([&] { return next->ended(); }, testkit::kSlowWait);
    g_signal_remove_emission_hook(signal, hook);
    ASSERT_GE(replacing.decisions, 2) << "the engine did not load the page again";
    ASSERT_TRUE(replacing.sent) << "the load again did not reach the server";
    ASSERT_TRUE(ended);
    EXPECT_FALSE(next->failure) << "the next load failed: " << next->failure->localizedDescription();
    EXPECT_EQ(web->title(), "plain");
    EXPECT_EQ(next->started, 1);
    EXPECT_EQ(next->committed, 1);
    EXPECT_EQ(next->finishes, 1);
    // The replaced load ended cancelled, as the view said when the next was asked for.
    ASSERT_TRUE(replaced->failure);
    EXPECT_EQ(replaced->failure->code, ns::URLErrorCancelled);
    EXPECT_EQ(replaced->finishes, 0);
}

TEST_F(WkCertificates, AStoppedLoadsLateEndIsNotTheNextLoads) {
    // The engine tells of a stopped load's end after the view stopped it (a certificate failure, another
    // failure, its finish): while the view still waits for the engine's end of that load, or once it
    // gave up waiting and the next load went ahead. The end is the stopped load's: the next load neither
    // fails, nor finishes early, nor is loaded again for it. The web processes are held stopped, so that
    // the engine ends nothing before the test says.
    const std::shared_ptr<testkit::Identity> stranger =
        testkit::TestCA::untrusted().issue({"held.kx.example"});
    const auto strangers = engineCertificate(stranger->certificatePEM());
    ASSERT_TRUE(strangers);

    using TellLateEnd = void (*)(WebKitWebView*, GTlsCertificate*);
    const TellLateEnd certificateFailure = [](WebKitWebView* view, GTlsCertificate* certificate) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "load-failed-with-tls-errors", "https://held.kx.example/held",
                              certificate, G_TLS_CERTIFICATE_UNKNOWN_CA, &handled);
        EXPECT_TRUE(handled);
    };
    const TellLateEnd failure = [](WebKitWebView* view, GTlsCertificate*) {
        GError* error =
            g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, "connection reset");
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, "https://held.kx.example/held", error,
                              &handled);
        g_error_free(error);
        EXPECT_TRUE(handled);
    };
    const TellLateEnd finish = [](WebKitWebView* view, GTlsCertificate*) {
        g_signal_emit_by_name(view, "load-changed", WEBKIT_LOAD_FINISHED);
    };
    // No finish while the view waits: that is the stopped load's end, which lets the next load go. A
    // finish told late is seen only by the next load's limits: that load's server holds its answer.
    const struct {
        const char* when;
        bool waitRanOut;
        TellLateEnd tell;
        bool nextHeld;
    } cases[] = {
        {"a certificate failure while the view waits for the stopped load's end", false, certificateFailure,
         false},
        {"a certificate failure after the wait for the stopped load's end ran out", true, certificateFailure,
         false},
        {"a failure while the view waits for the stopped load's end", false, failure, false},
        {"a failure after the wait for the stopped load's end ran out", true, failure, false},
        {"a finish after the wait for the stopped load's end ran out", true, finish, true},
    };
    for (const auto& late : cases) {
        SCOPED_TRACE(late.when);
        testkit::StandInServer held;
        held.get("/held",
                 [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>H</title>"); });
        held.setFaults(testkit::Faults::holding("/held"));
        held.get("/next",
                 [](const testkit::RecordedRequest&) { return testkit::Reply::html("<title>N</title>"); });
        held.setFaults(testkit::Faults::holding("/next"));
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
        auto next = std::make_shared<LoadSteps>();
        {
            WebProcessesStopped frozen;
            ASSERT_TRUE(frozen.takenEffect());
            web->stopLoading();
            web->navigationDelegate = next;
            web->loadRequest(
                ns::URLRequest(ns::URL::URLWithString(late.nextHeld ? held.url("/next") : plain_.url("/"))));
            // Past the wait, well short of the next load's own limits.
            if (late.waitRanOut) ns::Clock::advance(wk::detail::kStoppedLoadEndWait + 1);
            late.tell(view, strangers.get());
        }
        if (late.nextHeld) {
            // The next load keeps its own deadline: it ends when that passes, not before.
            ASSERT_TRUE(testkit::spinUntil([&] { return held.requestCount() == 2 && next->started == 1; },
                                           testkit::kLongWait));
            EXPECT_FALSE(next->ended());
            ns::Clock::advance(wk::detail::kPageLoadDeadlineSeconds);
            ASSERT_TRUE(testkit::spinUntil([&] { return next->ended(); }, testkit::kLongWait));
            ASSERT_TRUE(next->failure) << "the next load finished without its page";
            EXPECT_EQ(next->failure->code, ns::URLErrorTimedOut);
            EXPECT_EQ(next->finishes, 0);
        } else {
            ASSERT_TRUE(testkit::spinUntil([&] { return next->ended(); }, testkit::kLongWait));
            EXPECT_FALSE(next->failure) << "the next load failed: " << next->failure->localizedDescription();
            EXPECT_EQ(web->title(), "plain");
            EXPECT_EQ(next->started, 1);
            EXPECT_EQ(next->finishes, 1);
        }
        held.releaseHeld();
    }
}

}  // namespace
