// wk::detail::Engine: the process's web engine. On first use, on the main thread, it starts the
// toolkit (which needs a display: Xvfb where there is none), has the main run loop serve GLib's main
// context, and makes the web context pages share: its data in the sandbox's Library, its loads
// through the page forwarder, TLS errors refused unless our own trust evaluation accepts the
// certificate. A page with a bound of its own has a context of its own (pageContext). Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace wk::detail {

class Engine {
public:
    // The shared web context; null when the engine cannot run (then unavailable() says why).
    static WebKitWebContext* context();
    static std::optional<ns::Error> unavailable();

    // A context for one page, through its own route into the page forwarder (`proxyURI`): it keeps
    // nothing once the page goes (cookies and storage live with it), and no other page shares its
    // connections. A new reference; null when the engine cannot run.
    static WebKitWebContext* pageContext(const std::string& proxyURI);

    // Whether the server's chain (leaf first, as GLib gives it) verifies for the host against the
    // system's CAs and KX_CA_FILE; if so, the engine accepts it for that host in `context` from now on.
    static bool acceptCertificate(GTlsCertificate* certificate, const std::string& host,
                                  WebKitWebContext* context);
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
