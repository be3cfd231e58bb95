#include "platform/webkit/Engine.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/network/URLError.h"
#include "platform/runloop/GLibMainContext.h"
#include "platform/storage/Sandbox.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/ServerChain.h"
#include "platform/webkit/SessionMemory.h"
#include "platform/webkit/WebView.h"

namespace wk::detail {

namespace {

// The web session of pages with one bound, with the route and the network process bound it holds.
struct OwnSession {
    std::unique_ptr<PageRoute> route;
    std::unique_ptr<NetworkProcessBound> network;
    BoundSession session;
};

// The certificates a context accepted, each for its host, kept with the context.
struct AcceptedCertificate {
    std::string host;
    std::shared_ptr<GTlsCertificate> certificate;
};
using AcceptedCertificates = std::vector<AcceptedCertificate>;

struct State {
    WebKitWebContext* context = nullptr;
    std::optional<ns::Error> unavailable;
    std::map<std::int64_t, OwnSession> bounded;  // by bound
    // Those the platform's trust verified before the engine met them: every session made accepts them.
    AcceptedCertificates verified;
    // The watch on the shared session's network process (SessionMemory.h).
    std::unique_ptr<NetworkProcessBound> sharedNetwork;
};

std::atomic<bool> engineRuns{false};

// A context whose data lives in `data`, its loads through `proxy` (none: as they are), its web processes
// under `memory` (none: the engine's own).
WebKitWebContext* makeContext(WebKitWebsiteDataManager* data, const std::string& proxy,
                              WebKitMemoryPressureSettings* memory = nullptr) {
    // A TLS error fails the load; the view then asks acceptCertificate and loads again.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (!proxy.empty()) {
        const gchar* none[] = {nullptr};
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), none);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                               settings);
        webkit_network_proxy_settings_free(settings);
    }
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// With no session bus named, GLib would launch one (a dbus-launch process forked from this large
// process, and a bus daemon that outlives it where dbus-launch is installed) for the accessibility
// bridge and the engine's accessibility bus; each launch held the engine's start by a tenth of a
// second or more. A headless engine has no assistive technology to reach: the bus is declared
// absent instead, and GTK's bridge left out, unless the environment names either.
void goWithoutSessionBusUnlessNamed() {
    if (ns::environmentValue("DBUS_SESSION_BUS_ADDRESS")) return;
    ns::setEnvironmentValue("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    if (!ns::environmentValue("NO_AT_BRIDGE")) ns::setEnvironmentValue("NO_AT_BRIDGE", "1");
}

// Pages are drawn at the screen's scale, as on the device (so pictures of them are sharp and scripts
// see its pixel ratio): the toolkit takes its window scale, a whole number, from the environment
// when it opens the display (and one below 1 as 1).
void drawAtTheScreensScale() {
    const long scale = std::lround(dev::DeviceProfile::current().screenScale);
    ns::setEnvironmentValue("GDK_SCALE", std::to_string(scale));
}

// Makes `folder` for a session's data if need be, and says in the log when the engine cannot keep the
// data there: it would keep the cookies in memory only, with nothing but its own warning on stderr.
void checkSessionFolder(const std::string& folder, const std::string& session) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) error.assign(errno, std::generic_category());
    if (error)
        ns::Log("wk: " + session + " cannot keep its data in " + folder + " (" + error.message() +
                "): its cookies and storage last only until the app ends");
}

State& state() {
    static State* s = [] {
        auto* made = new State;  // the engine lives as long as the process
        goWithoutSessionBusUnlessNamed();
        drawAtTheScreensScale();
        if (!gtk_init_check(nullptr, nullptr)) {
            made->unavailable = ns::Error(
                WKErrorDomain, WKErrorUnknown,
                {{ns::LocalizedDescriptionKey,
                  "The web engine needs a display; run under Xvfb (xvfb-run -a) where there is none"}});
            ns::Log("wk: " + made->unavailable->localizedDescription());
            return made;
        }
        ns::serveGLibMainContext();
        const std::string home = ns::HomeDirectory();
        made->context =
            makeContext(webkit_website_data_manager_new(
                            "base-data-directory", (home + "/Library/WebKit").c_str(), "base-cache-directory",
                            (home + "/Library/Caches/WebKit").c_str(), nullptr),
                        PageForwarder::shared().proxyURI());
        // Watched from the start: a process the engine starts after one ended knows none of the
        // certificates the session accepted, and is given them.
        made->sharedNetwork = std::make_unique<NetworkProcessBound>(
            webkit_web_context_get_website_data_manager(made->context), 0);
        made->sharedNetwork->launchWithin([] {});
        made->sharedNetwork->whenStartedAgain([context = made->context] { Engine::acceptAgain(context); });
        engineRuns = true;
        return made;
    }();
    return *s;
}

// The certificates kept for one host: a server whose certificate changes on every connection would
// otherwise grow the list for as long as the context lives.
constexpr std::size_t kAcceptedPerHost = 16;

std::shared_ptr<GTlsCertificate> held(GTlsCertificate* certificate) {
    return std::shared_ptr<GTlsCertificate>(G_TLS_CERTIFICATE(g_object_ref(certificate)), g_object_unref);
}

AcceptedCertificates& acceptedIn(WebKitWebContext* context) {
    static const char* const key = "kx-accepted-certificates";
    auto* list = static_cast<AcceptedCertificates*>(g_object_get_data(G_OBJECT(context), key));
    if (!list) {
        list = new AcceptedCertificates;
        g_object_set_data_full(G_OBJECT(context), key, list,
                               [](gpointer held) { delete static_cast<AcceptedCertificates*>(held); });
    }
    return *list;
}

bool holds(const AcceptedCertificates& accepted, GTlsCertificate* certificate, const std::string& host) {
    return std::any_of(accepted.begin(), accepted.end(), [&](const AcceptedCertificate& a) {
        return a.host == host && g_tls_certificate_is_same(a.certificate.get(), certificate);
    });
}

void keep(AcceptedCertificates& accepted, GTlsCertificate* certificate, const std::string& host) {
    const auto forHost = [&](const AcceptedCertificate& a) { return a.host == host; };
    if (static_cast<std::size_t>(std::count_if(accepted.begin(), accepted.end(), forHost)) >=
        kAcceptedPerHost)
        accepted.erase(std::find_if(accepted.begin(), accepted.end(), forHost));
    accepted.push_back({host, held(certificate)});
}

void keepAccepted(GTlsCertificate* certificate, const std::string& host, WebKitWebContext* context) {
    keep(acceptedIn(context), certificate, host);
}

// Has `context` accept a certificate for the host, and keeps it there once.
void acceptIn(WebKitWebContext* context, GTlsCertificate* certificate, const std::string& host) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    if (!holds(acceptedIn(context), certificate, host)) keepAccepted(certificate, host, context);
}

// Has every session, and those made later, accept a certificate the platform's trust verified for the
// host: the sessions it tells. One a session has is given again: the engine may have lost it with a
// network process it ended.
std::vector<WebKitWebContext*> acceptEverywhere(GTlsCertificate* certificate, const std::string& host) {
    if (!holds(state().verified, certificate, host)) keep(state().verified, certificate, host);
    std::vector<WebKitWebContext*> all{state().context};
    for (const auto& [bound, own] : state().bounded) all.push_back(own.session.context);
    for (WebKitWebContext* context : all) acceptIn(context, certificate, host);
    return all;
}

long urlErrorCode(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return ns::URLErrorCancelled;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                return ns::URLErrorUnsupportedURL;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                return ns::URLErrorFileDoesNotExist;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return ns::URLErrorCannotConnectToHost;
            default:
                return ns::URLErrorUnknown;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED:
                return ns::URLErrorCancelled;
            case G_IO_ERROR_TIMED_OUT:
                return ns::URLErrorTimedOut;
            case G_IO_ERROR_HOST_NOT_FOUND:
                return ns::URLErrorCannotFindHost;
            case G_IO_ERROR_CONNECTION_CLOSED:
                return ns::URLErrorNetworkConnectionLost;
            default:
                return ns::URLErrorCannotConnectToHost;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return ns::URLErrorCannotFindHost;
    if (error->domain == G_TLS_ERROR) return ns::URLErrorSecureConnectionFailed;
    return ns::URLErrorUnknown;
}

}  // namespace

WebKitWebContext* Engine::context() {
    return state().context;
}

NetworkProcessBound* Engine::sharedNetwork() {
    return state().sharedNetwork.get();
}

std::optional<ns::Error> Engine::unavailable() {
    return state().unavailable;
}

const BoundSession* Engine::boundSession(std::int64_t answerBytes) {
    if (!context()) return nullptr;
    auto& bounded = state().bounded;
    if (auto found = bounded.find(answerBytes); found != bounded.end()) return &found->second.session;
    std::unique_ptr<PageRoute> route = PageForwarder::shared().openRoute(answerBytes);
    if (!route) return nullptr;  // asked again by the next such page
    // Named after the bound, beside the shared context's data and caches.
    const std::string home = ns::HomeDirectory(), folder = "/WebKitBounded/" + std::to_string(answerBytes);
    const std::string data = home + "/Library" + folder;
    checkSessionFolder(data, "the web session of pages bounded at " + std::to_string(answerBytes) + " bytes");
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                        (home + "/Library/Caches" + folder).c_str(), nullptr);
    auto network =
        std::make_unique<NetworkProcessBound>(manager, boundedNetworkProcessMegabytes(answerBytes));
    WebKitWebContext* made = nullptr;
    network->launchWithin([&] {
        made = makeContext(manager, route->proxyURI(),
                           memoryBoundSettings(boundedWebProcessMegabytes(answerBytes)).get());
    });
    // The engine keeps cookies in memory unless told where to keep them: a provider's lasting cookie
    // outlives the launch, as the device's cookie store for the app keeps it.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(made)),
        (data + "/cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    for (const AcceptedCertificate& a : state().verified) acceptIn(made, a.certificate.get(), a.host);
    network->whenStartedAgain([made] { acceptAgain(made); });
    OwnSession& own = bounded[answerBytes];
    own.route = std::move(route);
    own.network = std::move(network);
    own.session = {made, own.route.get(), own.network.get()};
    return &own.session;
}

bool Engine::acceptCertificate(GTlsCertificate* certificate, const std::string& host,
                               WebKitWebContext* context) {
    if (!certificate || host.empty() || !context) return false;
    if (wasAccepted(certificate, host, context)) {
        // Refused again: the engine lost what it was given (a network process it started anew, after it
        // took the last for hung on a busy machine, knows none of it), and is given it all again.
        ns::Log("wk: the engine refused the certificate of " + host +
                " it had accepted; its accepted certificates are given to it again");
        acceptAgain(context);
        return true;
    }
    if (!trustedForHost(chainOf(certificate), host)) return false;
    // In the other sessions too: the host's servers are checked before their tunnels only once, and a
    // certificate they changed to is met next by those sessions' sockets.
    acceptEverywhere(certificate, host);
    return true;
}

bool Engine::running() {
    return engineRuns;
}

void Engine::acceptVerified(GTlsCertificate* certificate, const std::string& host,
                            std::function<void()> taken) {
    if (!running() || !certificate || host.empty()) return taken();
    const std::vector<WebKitWebContext*> told = acceptEverywhere(certificate, host);
    // The engine takes a certificate without an answer; a request that is answered, sent after it on the
    // same channel, is answered once the network process has taken it.
    struct Answers {
        std::size_t left;
        std::function<void()> taken;
    };
    auto answers = std::make_shared<Answers>(Answers{told.size(), std::move(taken)});
    for (WebKitWebContext* context : told)
        askNetworkProcess(webkit_web_context_get_website_data_manager(context), [answers] {
            if (--answers->left == 0) answers->taken();
        });
}

bool Engine::wasAccepted(GTlsCertificate* certificate, const std::string& host, WebKitWebContext* context) {
    if (!certificate || !context) return false;
    return holds(acceptedIn(context), certificate, host);
}

void Engine::acceptAgain(WebKitWebContext* context) {
    if (!context) return;
    for (const AcceptedCertificate& a : acceptedIn(context))
        webkit_web_context_allow_tls_certificate_for_host(context, a.certificate.get(), a.host.c_str());
}

std::optional<ns::Value> valueFromScript(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return ns::Value();
    if (jsc_value_is_function(value)) return std::nullopt;
    char* json = jsc_value_to_json(value, 0);
    if (JSCException* thrown = jsc_context_get_exception(jsc_value_get_context(value))) {
        (void)thrown;
        jsc_context_clear_exception(jsc_value_get_context(value));
    }
    if (!json) return std::nullopt;
    ns::Error error;
    ns::Value parsed =
        ns::JSONSerialization::JSONObjectWithString(json, ns::JSONReadingAllowFragments, &error);
    g_free(json);
    if (parsed.isNil()) return std::nullopt;
    return parsed;
}

ns::Error loadError(std::string domain, long code, const std::string& description,
                    const std::string& failingURI, const std::string& reason) {
    ns::Dictionary info{{ns::LocalizedDescriptionKey, description}};
    if (!reason.empty()) info.set(ns::LocalizedFailureReasonErrorKey, reason);
    if (!failingURI.empty()) {
        info.set(ns::URLErrorFailingURLStringErrorKey, failingURI);
        if (auto url = ns::URL::URLWithString(failingURI))
            info.set(ns::URLErrorFailingURLErrorKey, ns::Value(std::make_shared<ns::URL>(*url)));
    }
    return ns::Error(std::move(domain), code, std::move(info));
}

ns::Error errorFromEngine(const GError* error, const std::string& failingURI) {
    const std::string description = error && error->message ? error->message : "load failed";
    if (error && error->domain == WEBKIT_POLICY_ERROR)
        return loadError(WebKitErrorDomain, error->code, description, failingURI);
    return loadError(ns::URLErrorDomain, error ? urlErrorCode(error) : ns::URLErrorUnknown, description,
                     failingURI);
}

std::string hostOf(const std::string& uri) {
    auto url = ns::URL::URLWithString(uri);
    return url ? url->host() : std::string();
}

}  // namespace wk::detail
