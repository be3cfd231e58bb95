// wk::detail::Engine: the process's web engine. On first use, on the main thread, it starts the
// toolkit (which needs a display: Xvfb where there is none), has the main run loop serve GLib's main
// context, and makes the web context pages share: its data in the sandbox's Library, its loads
// through the page forwarder, TLS errors refused unless our own trust evaluation accepts the
// certificate. Pages with a bound of their own share a context for each bound (boundSession). Main
// thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace wk::detail {

class PageRoute;
class NetworkProcessBound;

// The web session of the pages with one bound: its context, its route into the page forwarder and
// the bound on its network process (its web processes' is the context's).
struct BoundSession {
    WebKitWebContext* context = nullptr;
    PageRoute* route = nullptr;
    NetworkProcessBound* network = nullptr;
};

class Engine {
public:
    // The shared web context; null when the engine cannot run (then unavailable() says why).
    static WebKitWebContext* context();
    // The watch on the shared context's network process; null when the engine cannot run.
    static NetworkProcessBound* sharedNetwork();
    static std::optional<ns::Error> unavailable();

    // The web session the pages with a bound of `answerBytes` of their own share, made on first use and
    // kept for the rest of the process: its loads through a route of its own into the page forwarder,
    // held at that bound (only those pages' connections come that way), its data (cookies, storage) in a
    // folder of its own beside the shared context's, so that one such page has what an earlier one was
    // given, in this launch and the next. The engine ends its web and network processes past their
    // memory bounds (boundedWebProcessMegabytes, boundedNetworkProcessMegabytes). Null when the engine cannot
    // run or the route cannot be opened.
    static const BoundSession* boundSession(std::int64_t answerBytes);

    // Whether the server's chain (leaf first, as GLib gives it) verifies for the host against the
    // system's CAs and KX_CA_FILE; if so, the engine accepts it for that host in every web session
    // (`context` among them) from now on: each keeps it, and one `context` accepted already is given to
    // the engine again with all the others (acceptAgain).
    static bool acceptCertificate(GTlsCertificate* certificate, const std::string& host,
                                  WebKitWebContext* context);
    // Whether the engine runs (its contexts are made); any thread.
    static bool running();
    // Has every web session, and those made later, accept a certificate the platform's trust verified
    // for `host` before the engine met it (TunnelTrust), and runs `taken` once the engine's network
    // process has it (at once when the engine does not run).
    static void acceptVerified(GTlsCertificate* certificate, const std::string& host,
                               std::function<void()> taken);
    // Whether `context` accepted `certificate` for `host` already.
    static bool wasAccepted(GTlsCertificate* certificate, const std::string& host, WebKitWebContext* context);
    // Gives the engine every certificate `context` accepted, again: a network process the engine
    // started anew (after it ended one it took for hung on a busy machine) knows none of them.
    static void acceptAgain(WebKitWebContext* context);
};

// A script value as the platform hands it over: numbers, strings, booleans, arrays, dictionaries,
// null; nil for undefined. None when it has no such form (a function, a cycle).
std::optional<ns::Value> valueFromScript(JSCValue* value);

// An engine error as the platform reports it (NSURLErrorDomain, WebKitErrorDomain, WKErrorDomain).
ns::Error errorFromEngine(const GError* error, const std::string& failingURI);

// A page load's error with the failing address under the platform's keys (the URL and its text),
// which callers read to tell which load failed; none when the address is empty. A reason, when
// given, says what ended the load (a deadline, a bound, a stop) under the failure-reason key.
ns::Error loadError(std::string domain, long code, const std::string& description,
                    const std::string& failingURI, const std::string& reason = {});

// The host of an absolute URI ("" when none).
std::string hostOf(const std::string& uri);

}  // namespace wk::detail
