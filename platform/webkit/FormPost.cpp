/*
 * Sends a page's POST over a URL session of its own rather than through the engine, with the
 * engine context's cookies for the address going out and the answer's cookies going back before
 * the caller hears. The constructor reads the cookies asynchronously, then State::send builds the
 * request and the session; PostDelegate feeds the response and bytes into State, completed builds
 * the Answer, and keepCookies stores the cookies before finish calls done. Every callback holds
 * State only weakly, and destroying PagePost clears done and cancels the cookie calls and the
 * session, so later callbacks find over() and do nothing.
 */
#include "platform/webkit/FormPost.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/network/HTTPCookie.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Operation.h"
#include "platform/webkit/Engine.h"
#include "platform/webkit/PageLimits.h"

namespace wk::detail {

// Gives a refusal text for a request with no URL or with a body stream, and none otherwise.
std::optional<std::string> postRefusal(const ns::URLRequest& request) {
    if (!request.URL()) return "a POST page load needs an address";
    if (request.HTTPBodyStream()) return "a POST page load sends a body given as data, not a stream";
    return std::nullopt;
}

namespace {

// A null context gives a null manager, and a null manager makes the post skip both reading and
// storing cookies.
WebKitCookieManager* cookieManager(WebKitWebContext* context) {
    return context ? webkit_website_data_manager_get_cookie_manager(
                         webkit_web_context_get_website_data_manager(context))
                   : nullptr;
}

// Builds a libsoup cookie that the caller must free; max age -1 makes it a session cookie unless
// an expiry date is set below.
SoupCookie* soupCookie(const ns::HTTPCookie& cookie) {
    SoupCookie* made = soup_cookie_new(cookie.name().c_str(), cookie.value().c_str(), cookie.domain().c_str(),
                                       cookie.path().c_str(), -1);
    if (cookie.expiresDate()) {
        GDateTime* expires =
            g_date_time_new_from_unix_utc(static_cast<gint64>(cookie.expiresDate()->secondsSince1970));
        if (expires) {
            soup_cookie_set_expires(made, expires);
            g_date_time_unref(expires);
        }
    }
    soup_cookie_set_secure(made, cookie.isSecure());
    soup_cookie_set_http_only(made, cookie.isHTTPOnly());
    return made;
}

}  // namespace

struct PagePost::State : std::enable_shared_from_this<PagePost::State> {
    ns::URLRequest request;
    std::string userAgent;
    // The constructor takes its own reference and ~State drops it, so the context outlives the
    // post's cookie calls.
    WebKitWebContext* context = nullptr;  // a reference
    std::int64_t answerBytes = kMaxPostAnswerBytes;
    Done done;
    GCancellable* cancellable = g_cancellable_new();
    std::shared_ptr<ns::URLSession> session;
    std::shared_ptr<ns::URLSessionDataTask> task;
    std::shared_ptr<ns::HTTPURLResponse> response;
    ns::Data body;
    bool tooLarge = false;
    // Counts the cookie additions still running; the post finishes when it reaches zero.
    unsigned cookiesPending = 0;
    std::optional<Answer> answer;

    ~State() {
        g_object_unref(cancellable);
        if (context) g_object_unref(context);
    }
    // True once finish has run or the destructor has cleared done.
    bool over() const { return !done; }
    void finish(std::optional<Answer> result, std::optional<ns::Error> error) {
        // done is taken out before anything else runs, so a second finish sees over() and the
        // caller is called at most once.
        auto call = std::exchange(done, nullptr);
        if (session) session->finishTasksAndInvalidate();
        if (call) call(std::move(result), std::move(error));
    }
    void send(const std::string& cookieHeader);
    void completed(const std::optional<ns::Error>& error);
    void keepCookies();
};

namespace {

// The session's events, on the main queue, for a post that may be gone.
class PostDelegate : public ns::URLSessionDataDelegate {
public:
    explicit PostDelegate(std::weak_ptr<PagePost::State> state) : state_(std::move(state)) {}

    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionTask>&,
        const std::shared_ptr<ns::HTTPURLResponse>&, const ns::URLRequest&,
        std::function<void(std::optional<ns::URLRequest>)> completionHandler) override {
        completionHandler(std::nullopt);  // the redirect's answer is the answer: the page decides
    }
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionDataTask>&,
        const std::shared_ptr<ns::URLResponse>& response,
        std::function<void(ns::URLSessionResponseDisposition)> completionHandler) override {
        if (auto state = state_.lock())
            state->response = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
        completionHandler(ns::URLSessionResponseDisposition::Allow);
    }
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>&,
                                            const std::shared_ptr<ns::URLSessionDataTask>& task,
                                            const ns::Data& data) override {
        auto state = state_.lock();
        if (!state || state->tooLarge) return;
        // With answerBytes 1000, a 900-byte body and a 200-byte chunk, 1100 > 1000: the body is
        // dropped and the task is cancelled. completed then reports the size rather than the
        // cancellation error.
        if (state->body.size() + data.size() > static_cast<std::size_t>(state->answerBytes)) {
            state->tooLarge = true;
            state->body = ns::Data();
            task->cancel();
            return;
        }
        state->body.insert(state->body.end(), data.begin(), data.end());
    }
    void URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>&,
                                              const std::shared_ptr<ns::URLSessionTask>&,
                                              const std::optional<ns::Error>& error) override {
        if (auto state = state_.lock()) state->completed(error);
    }

private:
    std::weak_ptr<PagePost::State> state_;
};

}  // namespace

void PagePost::State::send(const std::string& cookieHeader) {
    ns::URLRequest sent = request;
    // Each default header is set only where the caller's request has none, so the request's own
    // fields win.
    if (!sent.valueForHTTPHeaderField("Content-Type")) sent.setValue(kFormBodyType, "Content-Type");
    if (!sent.valueForHTTPHeaderField("User-Agent") && !userAgent.empty())
        sent.setValue(userAgent, "User-Agent");
    if (!sent.valueForHTTPHeaderField("Accept"))
        sent.setValue("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", "Accept");
    if (!sent.valueForHTTPHeaderField("Cookie") && !cookieHeader.empty())
        sent.setValue(cookieHeader, "Cookie");
    // Sets an empty body where the request has none.
    if (!sent.HTTPBody()) sent.setHTTPBody(ns::Data());
    sent.setHTTPShouldHandleCookies(false);  // the engine's cookies, not the session's
    sent.setCachePolicy(ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);

    ns::URLSessionConfiguration configuration = ns::URLSessionConfiguration::ephemeralSessionConfiguration();
    // There is no cookie storage and no cache, so the only cookies sent are the Cookie header, and
    // the answer's cookies reach only the engine.
    configuration.HTTPCookieStorage = nullptr;
    configuration.HTTPShouldSetCookies = false;
    configuration.URLCache = nullptr;
    session = ns::URLSession::sessionWithConfiguration(
        configuration, std::make_shared<PostDelegate>(weak_from_this()), ns::OperationQueue::mainQueue());
    task = session->dataTaskWithRequest(sent);
    task->resume();
}

void PagePost::State::completed(const std::optional<ns::Error>& error) {
    if (over()) return;
    const std::string uri = request.URL()->absoluteString();
    // tooLarge is checked before error because cancelling the task at the bound produces an error
    // of its own.
    if (tooLarge) return finish(std::nullopt, pageAnswerTooLarge(uri, answerBytes));
    if (error)
        return finish(std::nullopt,
                      loadError(error->domain, error->code, error->localizedDescription(), uri));
    if (!response)
        return finish(std::nullopt, loadError(ns::URLErrorDomain, ns::URLErrorBadServerResponse,
                                              "The server's answer is not an HTTP answer.", uri));
    Answer made{response, std::move(body), std::nullopt};
    const long status = response->statusCode();
    if (status >= 300 && status < 400 && response->URL())
        if (auto location = response->allHeaderFields().value("Location"))
            made.redirect = ns::URL::URLWithString(*location, *response->URL());
    answer = std::move(made);
    keepCookies();
}

void PagePost::State::keepCookies() {
    WebKitCookieManager* manager = cookieManager(context);
    const auto cookies = response->URL() ? ns::HTTPCookie::cookiesWithResponseHeaderFields(
                                               response->allHeaderFields(), *response->URL())
                                         : std::vector<std::shared_ptr<ns::HTTPCookie>>{};
    // With no manager or no cookies to store, the post finishes at once.
    if (!manager || cookies.empty()) return finish(std::move(answer), std::nullopt);
    // The page shows once the engine holds its cookies, so that its own requests carry them.
    cookiesPending = static_cast<unsigned>(cookies.size());
    for (const auto& cookie : cookies) {
        SoupCookie* made = soupCookie(*cookie);
        webkit_cookie_manager_add_cookie(
            manager, made, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes ownership of the weak pointer allocated for this call, so it is freed once
                // whether or not State still exists.
                auto held = std::unique_ptr<std::weak_ptr<State>>(static_cast<std::weak_ptr<State>*>(data));
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                auto state = held->lock();
                // A failed addition still counts down, because its error is ignored; only the last
                // one to finish calls finish.
                if (state && !state->over() && --state->cookiesPending == 0)
                    state->finish(std::move(state->answer), std::nullopt);
            },
            new std::weak_ptr<State>(weak_from_this()));
        soup_cookie_free(made);
    }
}

PagePost::PagePost(const ns::URLRequest& request, const std::string& userAgent, WebKitWebContext* context,
                   std::int64_t answerBytes, Done done)
    : state_(std::make_shared<State>()) {
    state_->request = request;
    state_->userAgent = userAgent;
    // Takes the reference that ~State releases.
    state_->context = context ? WEBKIT_WEB_CONTEXT(g_object_ref(context)) : nullptr;
    state_->answerBytes = answerBytes;
    state_->done = std::move(done);
    WebKitCookieManager* manager = cookieManager(context);
    if (!manager) {
        // With no cookie manager, the request goes out at once with no Cookie header.
        state_->send("");
        return;
    }
    // The engine's cookies for the address go with the request, as with any page load.
    const std::string uri = request.URL()->absoluteString();
    webkit_cookie_manager_get_cookies(
        manager, uri.c_str(), state_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto held = std::unique_ptr<std::weak_ptr<State>>(static_cast<std::weak_ptr<State>*>(data));
            GList* cookies =
                webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            std::string header;
            for (GList* at = cookies; at; at = at->next) {
                auto* cookie = static_cast<SoupCookie*>(at->data);
                // Joins the cookies as name=value pairs, giving for example "a=1; b=2".
                header += (header.empty() ? "" : "; ") + std::string(soup_cookie_get_name(cookie)) + "=" +
                          soup_cookie_get_value(cookie);
            }
            // Frees the list together with each cookie in it.
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            auto state = held->lock();
            // A post that was destroyed or has already finished sends nothing.
            if (state && !state->over()) state->send(header);
        },
        new std::weak_ptr<State>(state_));
}

PagePost::~PagePost() {
    // done is cleared first, so any callback still queued finds over() and returns.
    state_->done = nullptr;
    g_cancellable_cancel(state_->cancellable);
    // Stops a running task, so no further bytes arrive for a post that is gone.
    if (state_->session) state_->session->invalidateAndCancel();
}

}  // namespace wk::detail
