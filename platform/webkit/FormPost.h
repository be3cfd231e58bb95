// wk::detail::PagePost: how a page load with POST reaches the engine, which loads pages with GET
// only (its request API takes no method and no body). The request goes out as it is given -- its
// method, its header fields and the body's exact bytes -- on a URL session of its own, with the
// page's cookies (its web context's) for its address; the answer's cookies go back there, and the caller
// shows the answer's bytes as the page at the answer's address. A redirect is not followed: it comes back for
// the caller to decide, as the engine asks of a redirect.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace wk::detail {

// The sender's type when the request names none, as a form's POST sends it.
inline constexpr const char* kFormBodyType = "application/x-www-form-urlencoded";

// Why the engine page cannot send this request as a POST page load (no address, a body stream);
// none when it can.
std::optional<std::string> postRefusal(const ns::URLRequest& request);

class PagePost {
public:
    struct Answer {
        std::shared_ptr<ns::HTTPURLResponse> response;
        ns::Data body;
        std::optional<ns::URL> redirect;  // where a redirect (3xx with a Location) leads
    };
    // Exactly one of the two is set.
    using Done = std::function<void(std::optional<Answer> answer, std::optional<ns::Error> error)>;

    // Sends at once; `done` runs once, on the main thread, unless the post is destroyed first
    // (which cancels it). `userAgent` goes with a request that names none; the answer, held whole,
    // fails past `answerBytes`.
    PagePost(const ns::URLRequest& request, const std::string& userAgent, WebKitWebContext* context,
             std::int64_t answerBytes, Done done);
    ~PagePost();
    PagePost(const PagePost&) = delete;
    PagePost& operator=(const PagePost&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace wk::detail
