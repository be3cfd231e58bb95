// wk::detail page-load limits: how many bytes one answer to the web engine may bring and how long a
// whole page load may take, with the errors that name the load's address and the limit it passed.
// Main thread only, but for the constants.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace wk::detail {

// The most bytes one answer of a page load may bring as the server sends it through the page forwarder.
// A game's own page loads engine scripts, asset packs and WebAssembly of hundreds of MB, often over a
// slow link, so the bound is far above any of them; a page that dribbles for ever ends by its deadline.
inline constexpr std::int64_t kMaxPageAnswerBytes = std::int64_t(512) << 20;
// What a server may send the engine through the page forwarder for one request (the bytes it sends
// before the engine speaks again): an answer at kMaxPageAnswerBytes with room for its head and, over
// TLS, its records' framing.
inline constexpr std::int64_t forwardedAnswerBytes(std::int64_t answer) {
    return answer + answer / 64;
}
inline constexpr std::int64_t kMaxForwardedAnswerBytes = forwardedAnswerBytes(kMaxPageAnswerBytes);
// The most bytes a POST's answer may bring, decoded: it is held whole before the engine shows it, as
// the native clients bound the answers they hold.
inline constexpr std::int64_t kMaxPostAnswerBytes = 32 << 20;
// The whole load's deadline, redirects and the page's parts included, when its request sets none
// (ns::URLRequest::resourceTimeoutInterval): a page that never ends fails however steadily it sends.
inline constexpr double kPageLoadDeadlineSeconds = 60;

// A load whose answer passed its bound of `bytes` (NSURLErrorDataLengthExceedsMaximum, with the bound).
ns::Error pageAnswerTooLarge(const std::string& uri, std::int64_t bytes);
// A load whose answer came compressed (`encoding`) although the load asked for it as it is: what the
// engine would decode from it passes unseen the bound of `bytes` that counts what its server sends
// (NSURLErrorDataLengthExceedsMaximum, with the bound).
ns::Error pageAnswerEncoded(const std::string& uri, const std::string& encoding, std::int64_t bytes);
// What the engine's processes of a session with a bound of `answerBytes` of its own may hold, in MB,
// past which the engine ends them: its web processes (the pages with their scripts and decoded parts)
// and its network process (what it decodes and relays: a compressed part of a few MB that inflates to
// GBs, a WebSocket message that never ends). Room for a page's own working set, and for a few answers
// at the bound decoded.
inline constexpr unsigned boundedWebProcessMegabytes(std::int64_t answerBytes) {
    return 256 + static_cast<unsigned>(4 * (answerBytes >> 20));
}
inline constexpr unsigned boundedNetworkProcessMegabytes(std::int64_t answerBytes) {
    return 128 + static_cast<unsigned>(answerBytes >> 20);
}

// A load that passed its deadline of `seconds` (NSURLErrorTimedOut).
ns::Error pageDeadlinePassed(const std::string& uri, double seconds);
// A load that brought nothing for its idle limit of `seconds` (NSURLErrorTimedOut).
ns::Error pageIdleLimitPassed(const std::string& uri, double seconds);
// The engine's web process that held the page at `uri` ended (`why`: "crashed", ...), as a browser's tab
// does on a page it cannot hold: the page's load, or the page shown, is lost
// (WKErrorWebContentProcessTerminated), naming the page's server.
ns::Error pageProcessEnded(const std::string& uri, const std::string& why);
// The page at `uri` was lost because the engine's `process` ("web", "network") of its bounded session
// passed its memory bound of `megabytes` (WKErrorWebContentProcessTerminated), naming the bound.
ns::Error pageMemoryBoundPassed(const std::string& uri, const std::string& process, unsigned megabytes);
// A load its web view stopped (NSURLErrorCancelled), saying why when the caller did.
ns::Error pageLoadStopped(const std::string& uri, const std::string& why);

}  // namespace wk::detail
