/*
 * Builds the errors a page load reports when it passes a limit or loses an engine process. Each
 * carries a domain and code, a description, the load's address and a reason that names the bound
 * in words. The URL-domain errors go through limitError, which takes the description from the code
 * and the address's host; the process errors give the engine's domain and their own description.
 */
#include "platform/webkit/PageLimits.h"

#include <cmath>
#include <sstream>

#include "platform/network/URLError.h"
#include "platform/webkit/Engine.h"
#include "platform/webkit/WebView.h"

namespace wk::detail {

namespace {

// Rounds to milliseconds before printing, so 59.99951 prints as "60 s" and 2.5 as "2.5 s"; the
// stream's default precision of six significant digits still applies.
std::string deadlineText(double seconds) {
    std::ostringstream text;
    text << std::round(seconds * 1000) / 1000 << " s";
    return text.str();
}

// The description comes from the code and the host alone, and the reason adds the bound; for
// example, a timeout for a page on one host gets the timed-out description for that host.
ns::Error limitError(long code, const std::string& uri, const std::string& reason) {
    return loadError(ns::URLErrorDomain, code, ns::URLErrorDescription(code, hostOf(uri)), uri, reason);
}

}  // namespace

ns::Error pageAnswerTooLarge(const std::string& uri, std::int64_t bytes) {
    return limitError(ns::URLErrorDataLengthExceedsMaximum, uri,
                      "the answer passed its bound of " + std::to_string(bytes) + " bytes");
}

ns::Error pageAnswerEncoded(const std::string& uri, const std::string& encoding, std::int64_t bytes) {
    return limitError(ns::URLErrorDataLengthExceedsMaximum, uri,
                      "the answer came encoded as " + encoding +
                          " although asked for as it is, so its bound of " + std::to_string(bytes) +
                          " bytes could not hold what it decodes to");
}

ns::Error pageDeadlinePassed(const std::string& uri, double seconds) {
    return limitError(ns::URLErrorTimedOut, uri,
                      "the page did not finish loading within its deadline of " + deadlineText(seconds));
}

ns::Error pageIdleLimitPassed(const std::string& uri, double seconds) {
    return limitError(ns::URLErrorTimedOut, uri,
                      "nothing arrived for the load's idle limit of " + deadlineText(seconds));
}

ns::Error pageProcessEnded(const std::string& uri, const std::string& why) {
    // `why` ends both sentences, so "crashed" gives the description "The web content process
    // crashed".
    return loadError(WKErrorDomain, WKErrorWebContentProcessTerminated, "The web content process " + why, uri,
                     "the engine's web process that held the page from " + hostOf(uri) + " " + why);
}

ns::Error pageMemoryBoundPassed(const std::string& uri, const std::string& process, unsigned megabytes) {
    return loadError(WKErrorDomain, WKErrorWebContentProcessTerminated,
                     "The web content process passed its memory bound", uri,
                     "the engine's " + process + " process of the page from " + hostOf(uri) +
                         " passed its memory bound of " + std::to_string(megabytes) + " MB");
}

ns::Error pageLoadStopped(const std::string& uri, const std::string& why) {
    // An empty `why` leaves the reason without a trailing colon.
    return limitError(ns::URLErrorCancelled, uri,
                      why.empty() ? std::string("the load was stopped") : "the load was stopped: " + why);
}

}  // namespace wk::detail
