#include "platform/webkit/EnginePage.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/network/LoadObserver.h"
#include "platform/network/URL.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"
#include "platform/text/Strings.h"
#include "platform/ui/Schedule.h"
#include "platform/webkit/Engine.h"
#include "platform/webkit/FormPost.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/SessionMemory.h"
#include "platform/webkit/WebView.h"

namespace wk::detail {

namespace {

// The engine's views alive now (main thread only). A new view is made related to one of them, so that
// it shares that view's web process instead of starting one more: a web process costs the engine's
// whole start-up each time.
std::vector<WebKitWebView*>& liveViews() {
    static std::vector<WebKitWebView*>* views = new std::vector<WebKitWebView*>;  // lives with the engine
    return *views;
}

// A page load as the engine sends it: `fields` set as given, and the page's own bytes asked for as
// they are unless `fields` name encodings, so that the page forwarder's bound counts them (a compressed
// answer of a few MB brings GBs into the engine).
std::shared_ptr<WebKitURIRequest> pageRequest(const std::string& uri, const ns::HTTPHeaderFields& fields) {
    std::shared_ptr<WebKitURIRequest> made(webkit_uri_request_new(uri.c_str()), g_object_unref);
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(made.get())) {
        if (!fields.value("Accept-Encoding"))
            soup_message_headers_replace(headers, "Accept-Encoding", "identity");
        for (const auto& [name, value] : fields.fields())
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    return made;
}

// The engine's failure of a load whose web process found its network process gone (its "internal
// error"): the load never reached a server.
bool failedWithoutNetworkProcess(const GError* error) {
    constexpr int kInternalError = 300;
    return error && error->domain == g_quark_from_static_string("WebKitErrorDomain") &&
           error->code == kInternalError;
}

long statusOf(WebKitWebResource* resource) {
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    return response ? static_cast<long>(webkit_uri_response_get_status_code(response)) : 0;
}

template <class T>
std::shared_ptr<T> held(T* object) {
    g_object_ref(object);
    return std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); });
}

ns::HTTPHeaderFields headersOf(SoupMessageHeaders* headers) {
    ns::HTTPHeaderFields fields;
    if (!headers) return fields;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
            static_cast<ns::HTTPHeaderFields*>(out)->add(name, value);
        },
        &fields);
    return fields;
}

ns::URLRequest requestOf(WebKitURIRequest* request) {
    ns::URLRequest out(ns::URL::URLWithString(webkit_uri_request_get_uri(request)));
    if (const char* method = webkit_uri_request_get_http_method(request)) out.setHTTPMethod(method);
    const ns::HTTPHeaderFields headers = headersOf(webkit_uri_request_get_http_headers(request));
    for (const auto& [name, value] : headers.fields()) out.addValue(value, name);
    return out;
}

std::shared_ptr<ns::URLResponse> responseOf(WebKitURIResponse* response) {
    const std::string uri = webkit_uri_response_get_uri(response);
    std::optional<ns::URL> url = ns::URL::URLWithString(uri);
    const guint status = webkit_uri_response_get_status_code(response);
    if (url && status > 0)
        return std::make_shared<ns::HTTPURLResponse>(
            *url, static_cast<long>(status), "HTTP/1.1",
            headersOf(webkit_uri_response_get_http_headers(response)));
    const char* mime = webkit_uri_response_get_mime_type(response);
    return std::make_shared<ns::URLResponse>(
        url, mime ? std::optional<std::string>(mime) : std::nullopt,
        static_cast<long long>(webkit_uri_response_get_content_length(response)), std::nullopt);
}

// The encoding of an answer that came compressed although its request asked for it as it is
// ("Accept-Encoding: identity", as page loads ask); none otherwise.
std::optional<std::string> encodedAgainstAsked(WebKitURIRequest* request, WebKitURIResponse* response) {
    SoupMessageHeaders* asked = webkit_uri_request_get_http_headers(request);
    SoupMessageHeaders* answered = webkit_uri_response_get_http_headers(response);
    const char* accepted = asked ? soup_message_headers_get_list(asked, "Accept-Encoding") : nullptr;
    const char* encoding = answered ? soup_message_headers_get_list(answered, "Content-Encoding") : nullptr;
    if (!accepted || !encoding ||
        !ns::str::equalsIgnoringCase(ns::str::trimmingWhitespace(accepted), "identity"))
        return std::nullopt;
    const std::string given = ns::str::trimmingWhitespace(encoding);
    if (given.empty() || ns::str::equalsIgnoringCase(given, "identity")) return std::nullopt;
    return given;
}

// Why the page forwarder refused a load, when the answer is its own refusal rather than a server's:
// its field says why; over TLS the engine sees only the status of the tunnel's refusal, and the
// forwarder's record of its refusals since the load began (`mark`) on the page's way in says why.
std::optional<std::string> forwarderRefusal(WebKitURIResponse* response, const PageRoute* route,
                                            std::uint64_t mark) {
    if (webkit_uri_response_get_status_code(response) != 503) return std::nullopt;
    SoupMessageHeaders* fields = webkit_uri_response_get_http_headers(response);
    if (const char* why = fields ? soup_message_headers_get_one(fields, kForwarderRefusalField) : nullptr)
        return std::string(why);
    const std::optional<ns::URL> url = ns::URL::URLWithString(webkit_uri_response_get_uri(response));
    if (!url || url->scheme() != "https") return std::nullopt;
    return route ? route->refusedSince(mark)
                 : PageForwarder::shared().refusedSince(mark, url->host(), url->effectivePort());
}

// A load the page forwarder refused, past one of its bounds (`why`) (NSURLErrorCannotConnectToHost).
ns::Error forwarderRefused(const std::string& uri, const std::string& why) {
    return loadError(ns::URLErrorDomain, ns::URLErrorCannotConnectToHost,
                     ns::URLErrorDescription(ns::URLErrorCannotConnectToHost, hostOf(uri)), uri,
                     "the page forwarder refused the load: " + why);
}

// Answers a policy decision once; a decision never answered is ignored when the last copy goes.
class Decision {
public:
    explicit Decision(WebKitPolicyDecision* decision) : decision_(held(decision)) {}
    void answer(bool allow) {
        if (answered_) return;
        answered_ = true;
        if (allow)
            webkit_policy_decision_use(decision_.get());
        else
            webkit_policy_decision_ignore(decision_.get());
    }
    ~Decision() { answer(false); }

private:
    std::shared_ptr<WebKitPolicyDecision> decision_;
    bool answered_ = false;
};

// A script panel, answered once. An answer given while the engine's signal runs completes the panel
// when the handler returns; a later one closes the panel, which is kept alive for it meanwhile.
class Panel {
public:
    explicit Panel(WebKitScriptDialog* dialog) : dialog_(dialog) {}
    ~Panel() {
        if (!held_) return;
        answer();
        webkit_script_dialog_unref(dialog_);
    }
    WebKitScriptDialog* get() const { return dialog_; }
    void answer() {
        if (answered_) return;
        answered_ = true;
        if (held_) webkit_script_dialog_close(dialog_);
    }
    // The signal handler returns: an unanswered panel waits for its answer while someone holds the
    // way to give it. One whose answer nobody holds any more is done: the engine completes it with
    // its defaults when the handler returns (closing it here, inside the signal, would free it twice).
    void leaveHandler(bool answerHeld) {
        if (answered_) return;
        if (!answerHeld) {
            answered_ = true;
            return;
        }
        webkit_script_dialog_ref(dialog_);
        held_ = true;
    }

private:
    WebKitScriptDialog* dialog_;
    bool answered_ = false;
    bool held_ = false;
};

// How the engine ends a navigation whose response or redirect its client refused.
ns::Error interruptedByPolicy(const std::string& uri) {
    GError* why =
        g_error_new_literal(WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
                            "Frame load interrupted");
    ns::Error error = errorFromEngine(why, uri);
    g_error_free(why);
    return error;
}

struct ScriptCall {
    std::weak_ptr<EnginePage*> alive;
    EnginePage::ScriptResult done;
};

void scriptFinished(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    auto alive = call->alive.lock();
    const bool gone = !alive || !*alive;
    if (gone || !call->done) {
        if (error) g_error_free(error);
        if (value) g_object_unref(value);
        return;
    }
    if (error) {
        const bool unsupported =
            error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT;
        ns::Dictionary info{{ns::LocalizedDescriptionKey,
                             unsupported ? "JavaScript execution returned a result of an unsupported type"
                                         : "A JavaScript exception occurred"}};
        if (!unsupported)
            info.set(WKJavaScriptExceptionMessageErrorKey, error->message ? error->message : "");
        g_error_free(error);
        call->done(std::nullopt, ns::Error(WKErrorDomain,
                                           unsupported ? WKErrorJavaScriptResultTypeIsUnsupported
                                                       : WKErrorJavaScriptExceptionOccurred,
                                           info));
        return;
    }
    std::optional<ns::Value> converted = valueFromScript(value);
    g_object_unref(value);
    if (!converted) {
        call->done(std::nullopt,
                   ns::Error(WKErrorDomain, WKErrorJavaScriptResultTypeIsUnsupported,
                             {{ns::LocalizedDescriptionKey,
                               "JavaScript execution returned a result of an unsupported type"}}));
        return;
    }
    call->done(std::move(converted), std::nullopt);
}

}  // namespace

struct EnginePage::Handler {
    EnginePage* page;
    std::string name;
    gulong id = 0;
};

EnginePage::EnginePage(PageClient& client, const Setup& setup)
    : client_(client), alive_(std::make_shared<EnginePage*>(this)) {
    WebKitWebContext* shared = Engine::context();
    if (!shared) return;
    answerBytes_ = setup.answerBytes;
    if (answerBytes_) {
        const BoundSession* session = Engine::boundSession(*answerBytes_);
        if (!session) return;
        route_ = session->route;
        network_ = session->network;
        context_ = WEBKIT_WEB_CONTEXT(g_object_ref(session->context));
    } else {
        network_ = Engine::sharedNetwork();
        context_ = WEBKIT_WEB_CONTEXT(g_object_ref(shared));
    }
    cancellable_ = g_cancellable_new();
    content_ = webkit_user_content_manager_new();
    for (const UserScriptSource& script : setup.userScripts) {
        WebKitUserScript* made =
            webkit_user_script_new(script.source.c_str(),
                                   script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                        : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   script.atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                          : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                   nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, made);
        webkit_user_script_unref(made);
    }
    setMessageNames(setup.messageNames);

    // A page of a bound session shares no process with the pages of the shared context.
    if (answerBytes_) {
        network_->launchWithin([this] {
            view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                 "user-content-manager", content_, nullptr));
        });
        network_->whenEnded([alive = std::weak_ptr<EnginePage*>(alive_)] {
            auto page = alive.lock();
            if (!page || !*page) return false;
            (*page)->networkProcessEnded();
            return true;
        });
    } else {
        view_ = route_ || liveViews().empty()
                    ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                   "user-content-manager", content_, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", liveViews().front(),
                                                   "user-content-manager", content_, nullptr));
    }
    network_->whenReplaced([alive = std::weak_ptr<EnginePage*>(alive_)] {
        auto page = alive.lock();
        if (!page || !*page) return false;
        (*page)->networkProcessReplaced();
        return true;
    });
    g_object_ref_sink(view_);
    if (!route_) liveViews().push_back(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, setup.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(
        settings, setup.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_minimum_font_size(settings,
                                          static_cast<guint32>(std::max(0.0, setup.minimumFontSize)));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    resize(setup.width, setup.height);
    gtk_widget_show_all(window_);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTLSErrors), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceStarted), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(onProgress), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                         static_cast<EnginePage*>(data)->titleFromFinish_ = false;
                     }),
                     this);
}

EnginePage::~EnginePage() {
    *alive_ = nullptr;
    endTimeout();
    endStopping(false);
    if (!view_) return;
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    std::erase(liveViews(), view_);
    setMessageNames({});
    webkit_web_view_stop_loading(view_);
    gtk_widget_destroy(window_);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(context_);
}

ns::Error EnginePage::unavailable() const {
    if (auto why = Engine::unavailable()) return *why;
    return ns::Error(WKErrorDomain, WKErrorUnknown,
                     {{ns::LocalizedDescriptionKey,
                       "The route of the page's bound into the page forwarder could not be opened, so "
                       "its bound cannot be held"}});
}

void EnginePage::setMessageNames(const std::vector<std::string>& names) {
    if (!content_) return;
    std::erase_if(handlers_, [&](const std::unique_ptr<Handler>& h) {
        if (std::find(names.begin(), names.end(), h->name) != names.end()) return false;
        g_signal_handler_disconnect(content_, h->id);
        webkit_user_content_manager_unregister_script_message_handler(content_, h->name.c_str());
        return true;
    });
    for (const std::string& name : names) {
        if (std::any_of(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h->name == name; }))
            continue;
        auto handler = std::make_unique<Handler>(Handler{this, name});
        handler->id = g_signal_connect(content_, ("script-message-received::" + name).c_str(),
                                       G_CALLBACK(onScriptMessage), handler.get());
        webkit_user_content_manager_register_script_message_handler(content_, name.c_str());
        handlers_.push_back(std::move(handler));
    }
}

void EnginePage::failSoon(const ns::Error& error) {
    std::weak_ptr<EnginePage*> alive = alive_;
    ui::schedule::soon([alive, error] {
        auto page = alive.lock();
        if (page && *page) (*page)->client_.loadFailed(error, false);
    });
}

void EnginePage::load(const ns::URLRequest& request) {
    const std::string uri = request.URL() ? request.URL()->absoluteString() : std::string();
    if (!view_) {
        const ns::Error why = unavailable();
        return failSoon(loadError(why.domain, why.code, why.localizedDescription(), uri));
    }
    if (uri.empty())
        return failSoon(
            ns::Error(ns::URLErrorDomain, ns::URLErrorBadURL, {{ns::LocalizedDescriptionKey, "bad URL"}}));
    // Every answer to a page goes through its route, whatever load asked for it: a load's own bound
    // is held only where the page's bound is as small.
    if (const auto asked = request.maximumResponseLength();
        asked && (!answerBytes_ || *answerBytes_ > *asked))
        return failSoon(
            loadError(ns::URLErrorDomain, ns::URLErrorUnsupportedURL,
                      "a page's answers are bounded by its web view, for all its loads: this "
                      "load asks for a bound of " +
                          std::to_string(*asked) + " bytes, and the page has " +
                          (answerBytes_ ? "a bound of " + std::to_string(*answerBytes_) + " bytes" : "none"),
                      uri));
    endPost();
    if (request.HTTPMethod() == "POST") {
        if (auto refusal = postRefusal(request))
            return failSoon(loadError(ns::URLErrorDomain, ns::URLErrorUnsupportedURL, *refusal, uri));
        return loadPost(request);
    }
    if (request.HTTPMethod() != "GET" || request.HTTPBody() || request.HTTPBodyStream()) {
        // The engine loads pages with GET; a POST goes out beside it, and nothing else.
        return failSoon(loadError(ns::URLErrorDomain, ns::URLErrorUnsupportedURL,
                                  "a page loads with GET, or with POST and a body given as data", uri));
    }
    endRetries();
    committed_ = false;
    stopAsked_ = false;
    issueAwaited(
        [this, uri, fields = request.allHTTPHeaderFields()] {
            loadFields_ = fields;
            webkit_web_view_load_request(view_, pageRequest(uri, fields).get());
        },
        uri);
    startTimeout(request.timeoutInterval(), uri);
    startDeadline(request.resourceTimeoutInterval().value_or(kPageLoadDeadlineSeconds), uri);
}

void EnginePage::loadPost(const ns::URLRequest& request) {
    endTimeout();  // the last load's
    endRetries();
    committed_ = false;
    awaitedURIs_.clear();
    stopEngine();
    auto post = std::make_shared<PostLoad>();
    post->request = request;
    post->uri = request.URL()->absoluteString();
    post_ = post;
    postStep_ = PostStep::Asking;
    startDeadline(request.resourceTimeoutInterval().value_or(kPageLoadDeadlineSeconds), post->uri);
    // The client decides on the POST itself, before anything is sent, as the engine asks it of a GET.
    std::weak_ptr<EnginePage*> alive = alive_;
    ui::schedule::soon([alive, post] {
        auto page = alive.lock();
        if (!page || !*page || (*page)->post_ != post) return;
        (*page)->client_.decideNavigation(NavigationRequest{post->request, PageNavigationType::Other},
                                          [alive, post](bool allow) {
                                              auto page = alive.lock();
                                              if (!page || !*page || (*page)->post_ != post) return;
                                              if (!allow) return (*page)->endPost();
                                              (*page)->client_.loadStep(LoadStep::Started);
                                              (*page)->sendPost();
                                          });
    });
}

void EnginePage::sendPost() {
    // The session's own time-out, on the request, is the idle limit while the POST is sent.
    endIdleLimit();
    postStep_ = PostStep::Sending;
    std::weak_ptr<EnginePage*> alive = alive_;
    std::shared_ptr<PostLoad> post = post_;
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    post->sending = std::make_unique<PagePost>(
        post->request, agent ? agent : "", context_,
        std::min(kMaxPostAnswerBytes, answerBytes_.value_or(kMaxPostAnswerBytes)),
        [alive, post](std::optional<PagePost::Answer> answer, std::optional<ns::Error> error) {
            auto page = alive.lock();
            if (!page || !*page || (*page)->post_ != post) return;
            (*page)->postAnswered(post, std::move(answer), std::move(error));
        });
}

void EnginePage::postAnswered(const std::shared_ptr<PostLoad>& post, std::optional<PagePost::Answer> answer,
                              std::optional<ns::Error> error) {
    if (error) {
        ns::Log("wk: a POST page load to " + hostOf(post->uri) + " failed: " + error->localizedDescription());
        return failPost(*error);
    }
    if (answer->redirect) return followPostRedirect(post, *answer);
    showPostAnswer(post, *answer);
}

void EnginePage::followPostRedirect(const std::shared_ptr<PostLoad>& post, const PagePost::Answer& answer) {
    constexpr unsigned kMaxRedirects = 16;
    if (++post->redirects > kMaxRedirects)
        return failPost(loadError(ns::URLErrorDomain, ns::URLErrorHTTPTooManyRedirects,
                                  "too many HTTP redirects", post->uri));
    // 307 and 308 send the POST again, body and all; every other redirect leads to a GET.
    const long status = answer.response->statusCode();
    const bool again = status == 307 || status == 308;
    ns::URLRequest next = post->request;
    next.setURL(answer.redirect);
    if (!again) {
        next.setHTTPMethod("GET");
        next.setHTTPBody(std::nullopt);
        next.setValue(std::nullopt, "Content-Type");
        next.setValue(std::nullopt, "Content-Length");
    }
    std::weak_ptr<EnginePage*> alive = alive_;
    client_.decideNavigation(
        NavigationRequest{next, PageNavigationType::Other, true}, [alive, post, next, again](bool allow) {
            auto page = alive.lock();
            if (!page || !*page || (*page)->post_ != post) return;
            EnginePage& self = **page;
            if (!allow) {
                // As the engine ends a navigation whose redirect was refused.
                return self.failPost(interruptedByPolicy(post->uri));
            }
            post->request = next;
            post->uri = next.URL()->absoluteString();
            self.client_.loadStep(LoadStep::Redirected);
            if (again) return self.sendPost();
            // The GET is the engine's own load from here, already decided.
            post->sending.reset();
            self.postStep_ = PostStep::Showing;
            const std::string uri = post->uri;
            self.issueAwaited(
                [&self, uri] { webkit_web_view_load_request(self.view_, pageRequest(uri, {}).get()); }, uri);
            self.startTimeout(next.timeoutInterval(), uri);
        });
}

void EnginePage::showPostAnswer(const std::shared_ptr<PostLoad>& post, const PagePost::Answer& answer) {
    const std::optional<std::string>& mime = answer.response->MIMEType();
    const bool canShow = webkit_web_view_can_show_mime_type(view_, mime.value_or("text/html").c_str());
    std::weak_ptr<EnginePage*> alive = alive_;
    auto bytes = std::make_shared<PagePost::Answer>(answer);
    client_.decideResponse(answer.response, true, canShow, [alive, post, bytes](bool allow) {
        auto page = alive.lock();
        if (!page || !*page || (*page)->post_ != post) return;
        EnginePage& self = **page;
        if (!allow) {
            return self.failPost(interruptedByPolicy(post->uri));
        }
        post->sending.reset();
        post->shownBytes = true;
        self.postStep_ = PostStep::Showing;
        // The answer's bytes become the page at the answer's address: the engine loads no more of it
        // than its parts (pictures, scripts), each from the server.
        const std::string uri = bytes->response->URL() ? bytes->response->URL()->absoluteString() : post->uri;
        post->uri = uri;
        self.issueAwaited(
            [&self, bytes, uri] {
                GBytes* data = g_bytes_new(bytes->body.data(), bytes->body.size());
                const auto& mime = bytes->response->MIMEType();
                const auto& encoding = bytes->response->textEncodingName();
                webkit_web_view_load_bytes(self.view_, data, mime ? mime->c_str() : "text/html",
                                           encoding ? encoding->c_str() : nullptr, uri.c_str());
                g_bytes_unref(data);
            },
            uri);
        self.startTimeout(post->request.timeoutInterval(), uri);
    });
}

void EnginePage::failPost(const ns::Error& error) {
    endTimeout();
    endPost();
    client_.loadFailed(error, false);
}

void EnginePage::endPost() {
    post_.reset();  // cancels a POST still being sent
    postStep_ = PostStep::None;
}

void EnginePage::startTimeout(double seconds, const std::string& uri) {
    endIdleLimit();
    timeoutSeconds_ = seconds;
    timeoutURI_ = uri;
    lastActivity_ = ns::Clock::now();
    armTimeout(seconds);
}

void EnginePage::armTimeout(double delay) {
    // The engine has none of its own: a page that sent its first bytes and then stalled would load
    // for ever.
    std::weak_ptr<EnginePage*> alive = alive_;
    timeout_ = ns::Timer::timerWithTimeInterval(delay, false, [alive](ns::Timer&) {
        auto page = alive.lock();
        if (!page || !*page) return;
        EnginePage& self = **page;
        const double idle = ns::Clock::now() - self.lastActivity_;
        if (idle < self.timeoutSeconds_) return self.armTimeout(self.timeoutSeconds_ - idle);
        self.failLoad(pageIdleLimitPassed(self.timeoutURI_, self.timeoutSeconds_));
    });
    ns::RunLoop::mainLoop().addTimer(timeout_, ns::RunLoopCommonModes);
}

void EnginePage::startDeadline(double seconds, const std::string& uri) {
    if (deadline_) deadline_->invalidate();
    deadlineSeconds_ = seconds;
    deadlineURI_ = uri;
    cutMark_ = route_ ? route_->cutMark() : PageForwarder::shared().cutMark();
    refusalMark_ = route_ ? route_->refusalMark() : PageForwarder::shared().refusalMark();
    std::weak_ptr<EnginePage*> alive = alive_;
    deadline_ = ns::Timer::timerWithTimeInterval(seconds, false, [alive](ns::Timer&) {
        auto page = alive.lock();
        if (!page || !*page) return;
        EnginePage& self = **page;
        const std::string uri = self.deadlineURI_.empty() ? self.uri() : self.deadlineURI_;
        self.failLoad(pageDeadlinePassed(uri, self.deadlineSeconds_));
    });
    ns::RunLoop::mainLoop().addTimer(deadline_, ns::RunLoopCommonModes);
}

std::optional<std::int64_t> EnginePage::answerCutSinceStart() const {
    if (!deadline_) return std::nullopt;  // no load of ours in flight
    if (route_) return route_->answerCutSince(cutMark_);
    for (const std::string& address : {deadlineURI_, uri()}) {
        const std::optional<ns::URL> url = ns::URL::URLWithString(address);
        if (!url || url->host().empty()) continue;
        if (auto bound = PageForwarder::shared().answerCutSince(cutMark_, url->host(), url->effectivePort()))
            return bound;
    }
    return std::nullopt;
}

void EnginePage::failLoad(const ns::Error& error) {
    const ns::Value failing = error.userInfo[ns::URLErrorFailingURLStringErrorKey];
    ns::Log("wk: a page load from " + hostOf(failing.isString() ? failing.string() : std::string()) +
            " ended: " + error.localizedFailureReason());
    endTimeout();
    failed_ = true;  // the engine's own end of the stopped load is not reported again
    endPost();
    // Stopped before the client hears of it, so that a load the client starts in answer is not
    // stopped with it (it waits for the engine to end this one).
    stopEngine();
    client_.loadFailed(error, committed_);
}

void EnginePage::loadActive() {
    if (timeout_) lastActivity_ = ns::Clock::now();
}

void EnginePage::endIdleLimit() {
    if (timeout_) timeout_->invalidate();
    timeout_.reset();
}

void EnginePage::endTimeout() {
    endIdleLimit();
    if (deadline_) deadline_->invalidate();
    deadline_.reset();
}

void EnginePage::loadHTML(const std::string& html, const std::string& baseURI) {
    if (!view_) {
        const ns::Error why = unavailable();
        return failSoon(loadError(why.domain, why.code, why.localizedDescription(), baseURI));
    }
    endTimeout();  // the last load's
    awaitedURIs_.clear();
    endPost();
    endRetries();
    stopAsked_ = false;
    issue([this, html, baseURI] {
        webkit_web_view_load_html(view_, html.c_str(), baseURI.empty() ? nullptr : baseURI.c_str());
    });
}

void EnginePage::reload() {
    endTimeout();  // the last load's: this one has no request of its own
    awaitedURIs_.clear();
    endPost();
    stopAsked_ = false;
    if (!view_) return;
    issue([this] { webkit_web_view_reload(view_); });
    startDeadline(kPageLoadDeadlineSeconds, {});
}
void EnginePage::goBack() {
    endTimeout();  // the last load's: this one has no request of its own
    awaitedURIs_.clear();
    endPost();
    stopAsked_ = false;
    if (!view_) return;
    issue([this] { webkit_web_view_go_back(view_); });
    startDeadline(kPageLoadDeadlineSeconds, {});
}
void EnginePage::goForward() {
    endTimeout();  // the last load's: this one has no request of its own
    awaitedURIs_.clear();
    endPost();
    stopAsked_ = false;
    if (!view_) return;
    issue([this] { webkit_web_view_go_forward(view_); });
    startDeadline(kPageLoadDeadlineSeconds, {});
}
void EnginePage::stop() {
    endTimeout();
    awaitedURIs_.clear();
    endPost();
    afterStop_ = nullptr;  // a load that waited for the last stop to end is stopped before it began
    resendAfterStop_ = false;
    if (view_ && !stopping_) stopEngine();
}

void EnginePage::stopEngine() {
    // Once until something loads again: a view that stops and then begins its next load stops twice,
    // and a second stop while the engine still ends the first now and then left the next load
    // waiting for ever (the engine's processes idle, no start ever heard).
    if (std::exchange(stopAsked_, true)) return;
    if (loadInFlight_) stopping_ = true;
    webkit_web_view_stop_loading(view_);
}

void EnginePage::issue(std::function<void()> engineLoad) {
    // A load of a bounded page watches its session's network process again once the last ended.
    if (answerBytes_)
        engineLoad = [network = network_, load = std::move(engineLoad)] { network->launchWithin(load); };
    engineLoad = [this, load = std::move(engineLoad)] {
        sentAtReplacement_ = network_->replacements();
        load();
    };
    // A load handed to the engine while it still ends a stopped one now and then never started under a
    // busy machine (no start heard, the engine loading for ever): it waits for that end, or a while.
    if (!stopping_) return engineLoad();
    afterStop_ = std::move(engineLoad);
    resendAfterStop_ = false;
    if (afterStopDeadline_) return;
    std::weak_ptr<EnginePage*> alive = alive_;
    afterStopDeadline_ = ns::Timer::timerWithTimeInterval(kStoppedLoadEndWait, false, [alive](ns::Timer&) {
        auto page = alive.lock();
        if (!page || !*page) return;
        ns::Log("wk: the engine did not end a stopped load in time; the next load goes ahead");
        // What the engine still says of the stopped load, until the next one starts, is not the next's.
        (*page)->stoppedLoadLate_ = true;
        (*page)->endStopping(true);
    });
    ns::RunLoop::mainLoop().addTimer(afterStopDeadline_, ns::RunLoopCommonModes);
}

void EnginePage::issueAwaited(std::function<void()> engineLoad, const std::string& uri) {
    issue([this, engineLoad = std::move(engineLoad), uri] {
        engineLoad();
        // The address as given and as the engine spells it: its navigation decision names one.
        awaitedURIs_ = {uri};
        if (const char* engineForm = webkit_web_view_get_uri(view_)) awaitedURIs_.push_back(engineForm);
    });
}

void EnginePage::endStopping(bool issueWaiting) {
    stopping_ = false;
    resendAfterStop_ = false;
    if (afterStopDeadline_) afterStopDeadline_->invalidate();
    afterStopDeadline_.reset();
    auto waiting = std::exchange(afterStop_, nullptr);
    if (issueWaiting && waiting) waiting();
}
bool EnginePage::canGoBack() const {
    return view_ && webkit_web_view_can_go_back(view_);
}
bool EnginePage::canGoForward() const {
    return view_ && webkit_web_view_can_go_forward(view_);
}
bool EnginePage::isLoading() const {
    return view_ && (afterStop_ || postStep_ == PostStep::Sending || webkit_web_view_is_loading(view_));
}
double EnginePage::progress() const {
    return view_ ? webkit_web_view_get_estimated_load_progress(view_) : 0;
}
std::string EnginePage::uri() const {
    // A POST being sent is the page's load, though the engine still shows the page before it.
    if (post_ && postStep_ == PostStep::Sending) return post_->uri;
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}
std::string EnginePage::title() const {
    const char* title = view_ ? webkit_web_view_get_title(view_) : nullptr;
    // The engine's own title follows the page's with a delay: until it changes after the finish, the
    // title the page had at its finish is the newer one.
    if (titleFromFinish_ || !title || !*title) return finishedTitle_;
    return title;
}

void EnginePage::finishWithTitle() {
    // The engine may report the title after the load's end; the client hears the end with it known.
    const unsigned generation = generation_;
    evaluate("document.title", [this, generation](std::optional<ns::Value> title, std::optional<ns::Error>) {
        if (generation != generation_) return;  // another load began meanwhile
        finishedTitle_ = title && title->isString() ? title->stringValue() : std::string();
        titleFromFinish_ = true;
        client_.loadStep(LoadStep::Finished);
    });
}

void EnginePage::setUserAgent(const std::string& agent) {
    if (view_) webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), agent.c_str());
}

void EnginePage::resize(int width, int height) {
    if (!view_) return;
    width = std::max(1, width);
    height = std::max(1, height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void EnginePage::evaluate(const std::string& script, ScriptResult done) {
    if (!view_) {
        std::optional<ns::Error> why = unavailable();
        ui::schedule::soon([done, why] {
            if (done) done(std::nullopt, why);
        });
        return;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable_, scriptFinished,
                                        new ScriptCall{alive_, std::move(done)});
}

gboolean EnginePage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    auto answer = std::make_shared<Decision>(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (page->post_ && page->post_->shownBytes &&
            webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            // The POST's answer, which the client decided on as the server sent it.
            answer->answer(true);
            return TRUE;
        }
        // The forwarder's own refusal is a failed load, not the page.
        if (const std::optional<std::string> why =
                webkit_response_policy_decision_is_main_frame_main_resource(response)
                    ? forwarderRefusal(webkit_response_policy_decision_get_response(response), page->route_,
                                       page->refusalMark_)
                    : std::nullopt) {
            answer->answer(false);
            page->failLoad(
                forwarderRefused(page->deadlineURI_.empty() ? page->uri() : page->deadlineURI_, *why));
            return TRUE;
        }
        // A bounded page's bound counts what its server sends: an answer compressed against the
        // load's asking would bring the engine far more, decoded, than the bound lets through.
        const std::optional<std::string> encoding =
            page->answerBytes_ && webkit_response_policy_decision_is_main_frame_main_resource(response)
                ? encodedAgainstAsked(webkit_response_policy_decision_get_request(response),
                                      webkit_response_policy_decision_get_response(response))
                : std::nullopt;
        if (encoding) {
            answer->answer(false);
            const std::string asked = page->deadlineURI_.empty() ? page->uri() : page->deadlineURI_;
            page->failLoad(pageAnswerEncoded(asked, *encoding, forwardedAnswerBytes(*page->answerBytes_)));
            return TRUE;
        }
        page->client_.decideResponse(responseOf(webkit_response_policy_decision_get_response(response)),
                                     webkit_response_policy_decision_is_main_frame_main_resource(response),
                                     webkit_response_policy_decision_is_mime_type_supported(response),
                                     [answer](bool allow) { answer->answer(allow); });
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationRequest request{
        requestOf(webkit_navigation_action_get_request(action)),
        static_cast<PageNavigationType>(webkit_navigation_action_get_navigation_type(action)),
        static_cast<bool>(webkit_navigation_action_is_redirect(action)),
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION};
    if (!request.newWindow && !request.redirect && !page->awaitedURIs_.empty()) {
        const char* asked = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = asked ? asked : "";
        if (std::find(page->awaitedURIs_.begin(), page->awaitedURIs_.end(), uri) ==
            page->awaitedURIs_.end()) {
            // A navigation that a later load replaced before the engine asked about it (its end was
            // reported then). Allowing it now and then leaves the later load started and never
            // sent under a busy machine, so it is refused and the later load goes on alone.
            answer->answer(false);
            return TRUE;
        }
        page->awaitedURIs_.clear();
    }
    if (page->postStep_ == PostStep::Showing && !request.newWindow && !request.redirect) {
        // The POST's answer, or the GET its redirect led to, which the client allowed.
        answer->answer(true);
        return TRUE;
    }
    if (page->retrying_ && !request.newWindow && !request.redirect) {
        // The same navigation again, now that its certificate is accepted: already decided. The engine
        // goes on with it from here, and ends it when stopped before the view heard of its start (a stop
        // before now drops it unheard).
        page->loadInFlight_ = true;
        answer->answer(true);
        return TRUE;
    }
    const bool newWindow = request.newWindow;
    page->client_.decideNavigation(request, [answer, newWindow](bool allow) {
        // No other window opens: a page's new-window request is decided and then dropped.
        answer->answer(allow && !newWindow);
    });
    return TRUE;
}

void EnginePage::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    // The end of a stopped load the view gave up waiting for: the client heard it at the stop, and the
    // load that went ahead (in flight now) has not started yet.
    if (event != WEBKIT_LOAD_STARTED && page->stoppedLoadLate_) return;
    page->loadActive();
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            // A load again this view handed the engine and then stopped, started late: its end is awaited.
            if (page->stopping_) return;
            // A POST's client heard its start when it was sent.
            const bool posting = page->postStep_ == PostStep::Showing;
            ++page->generation_;
            page->loadInFlight_ = true;
            page->stoppedLoadLate_ = false;
            page->stopAsked_ = false;
            page->committed_ = false;
            page->failed_ = false;
            page->partRefusedAgain_ = false;
            page->titleFromFinish_ = false;
            if (!page->retrying_) {  // a navigation of its own
                page->partRetries_ = 0;
                page->reloadingForPart_ = false;
            }
            // The client heard this navigation start already: when its POST was sent, or before a
            // certificate was accepted.
            if (page->retrying_ || posting) return;
            page->client_.loadStep(LoadStep::Started);
            return;
        }
        case WEBKIT_LOAD_REDIRECTED:
            page->client_.loadStep(LoadStep::Redirected);
            return;
        case WEBKIT_LOAD_COMMITTED: {
            page->committed_ = true;
            const bool loadedAgainForPart = std::exchange(page->reloadingForPart_, false);
            // Bytes the view gave the engine (HTML, a POST's answer) come with no HTTP status.
            WebKitWebResource* main = webkit_web_view_get_main_resource(page->view_);
            page->committedFromServer_ = main && statusOf(main) != 0;
            if (!loadedAgainForPart) page->committedFields_ = page->loadFields_;
            page->endRetries();
            page->endPost();
            if (loadedAgainForPart) return;  // the client heard the page's commit
            // An attempt stopped to be sent again (its network process had ended) committed after all:
            // the client hears this commit, and not the one of the load sent in its place.
            if (page->stopping_ && page->resendAfterStop_) page->reloadingForPart_ = true;
            page->client_.loadStep(LoadStep::Committed);
            return;
        }
        case WEBKIT_LOAD_FINISHED:
            page->loadInFlight_ = false;
            if (page->stopping_) {
                // The stopped load's end (its failure was the client's already, and it is not retried):
                // the load asked for meanwhile goes to the engine now.
                page->retryURI_.clear();
                page->failed_ = false;
                page->endStopping(true);
                return;
            }
            if (!page->retryURI_.empty()) {
                // The attempt that met the certificate ended; the navigation goes on with it accepted, at
                // once or once the session's next network process has it.
                if (!page->retryAwaitsNetwork_ || !page->network_->replacing() ||
                    page->network_->replacements() != page->sentAtReplacement_)
                    page->loadAgain();
                return;
            }
            const std::optional<std::int64_t> cut = page->answerCutSinceStart();
            // Within the navigation's limits, which go on.
            if (!page->failed_ && !cut && page->loadAgainForPart()) return;
            const std::string asked = page->deadlineURI_.empty() ? page->uri() : page->deadlineURI_;
            page->endTimeout();
            page->endRetries();
            page->endPost();
            if (std::exchange(page->failed_, false)) return;  // the client heard the failure
            // The forwarder cut an answer the engine took as whole (one that ends with its connection).
            if (cut) return page->client_.loadFailed(pageAnswerTooLarge(asked, *cut), page->committed_);
            page->finishWithTitle();
            return;
    }
}

gboolean EnginePage::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    // A stopped load's failure, while the view waits for its end or after it gave up waiting: the
    // client heard it at the stop.
    if (page->stopping_ || page->stoppedLoadLate_) return TRUE;
    page->awaitedURIs_.clear();
    // Only the host is named: a page's address may carry a session or an order in its query.
    const std::string host = hostOf(uri ? uri : "");
    if (failedWithoutNetworkProcess(error) && !page->committed_ && page->loadOfAnAddress() &&
        page->sentToEndedNetwork()) {
        // The attempt went to a network process that ended: sent again once the next has the session's
        // certificates, within the navigation's limits.
        ns::Log("wk: a page load from " + host + " went to a network process that ended; it is sent again");
        page->retryURI_ = uri ? uri : "";
        page->retryAwaitsNetwork_ = true;
        return TRUE;
    }
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        ns::Log("wk: a page load from " + host +
                " failed: " + (error && error->message ? error->message : "no reason given") + " (" +
                (error ? g_quark_to_string(error->domain) : "") + " " +
                std::to_string(error ? error->code : 0) + ")");
    // An answer the forwarder cut at its bound reaches the engine as a connection that ended early.
    const std::optional<std::int64_t> cut = page->answerCutSinceStart();
    page->endTimeout();
    page->failed_ = true;
    page->endRetries();
    const std::string failing = uri ? uri : "";
    page->client_.loadFailed(cut ? pageAnswerTooLarge(failing, *cut) : errorFromEngine(error, failing),
                             page->committed_);
    return TRUE;  // no error page: the client decides what to show
}

gboolean EnginePage::onTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                 GTlsCertificateFlags, gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    // A stopped load's: it is neither loaded again nor counted against the load that follows it.
    if (page->stopping_ || page->stoppedLoadLate_) return TRUE;
    const std::string failing = uri ? uri : "";
    const std::string host = hostOf(failing);
    // A certificate the session accepted, refused by a network process that has ended since, or by one
    // the engine started before the session gave it the certificates: loaded again within the
    // navigation's deadline, not its budget, which is for a server whose certificate changes and an
    // engine that refuses what it has.
    const bool refusedByAnEndedProcess =
        Engine::wasAccepted(certificate, host, page->context_) && page->sentToEndedNetwork();
    const bool again = refusedByAnEndedProcess || page->certificateRetries_ < kCertificateRetries;
    if (!again || !Engine::acceptCertificate(certificate, host, page->context_)) {
        if (!again)
            ns::Log("wk: the engine still refuses the certificate of " + host + " after " +
                    std::to_string(kCertificateRetries) + " loads with it accepted");
        page->failed_ = true;
        page->endRetries();
        page->client_.loadFailed(loadError(ns::URLErrorDomain, ns::URLErrorServerCertificateUntrusted,
                                           "The certificate for this server is invalid.", failing),
                                 false);
        return TRUE;
    }
    // The engine may meet the error again on the next load: whenever a server presents another
    // certificate, and when it loses those it accepted.
    if (!refusedByAnEndedProcess) ++page->certificateRetries_;
    page->retryURI_ = failing;
    return TRUE;
}

bool EnginePage::loadAgainForPart() {
    if (!std::exchange(partRefusedAgain_, false)) return false;
    const std::string uri = this->uri();
    if (!committedFromServer_ || uri.empty()) {
        ns::Log("wk: a part of the page from " + hostOf(uri) +
                " was lost to a certificate the engine no longer knew; the page was not loaded from its "
                "server, so it is not loaded again");
        return false;
    }
    if (partRetries_ >= kCertificateRetries) {
        ns::Log("wk: a part of the page from " + hostOf(uri) + " was still refused after " +
                std::to_string(kCertificateRetries) + " loads with its certificate accepted");
        return false;
    }
    ++partRetries_;
    retrying_ = true;
    reloadingForPart_ = true;
    sentAtReplacement_ = network_->replacements();
    webkit_web_view_load_request(view_, pageRequest(uri, committedFields_).get());
    return true;
}

void EnginePage::loadAgain() {
    const std::string uri = std::exchange(retryURI_, {});
    retryAwaitsNetwork_ = false;
    retrying_ = true;
    sentAtReplacement_ = network_->replacements();
    // The same request as the attempt's, with the fields the client gave its load.
    webkit_web_view_load_request(view_, pageRequest(uri, loadFields_).get());
}

bool EnginePage::loadOfAnAddress() const {
    return deadline_ && !deadlineURI_.empty();
}

bool EnginePage::sentToEndedNetwork() const {
    return network_->replacing() || network_->replacements() != sentAtReplacement_;
}

void EnginePage::networkProcessReplaced() {
    // A navigation of the client's the engine has not committed: once committed, the page is the
    // server's, and a part it lost with the process is the page's to ask for.
    if (!view_ || !loadOfAnAddress() || committed_ || stopAsked_ || stopping_ || postStep_ != PostStep::None)
        return;
    if (retryAwaitsNetwork_) {
        if (!loadInFlight_) loadAgain();  // else once the engine ends the failed attempt
        return;
    }
    if (!loadInFlight_ || network_->replacements() == sentAtReplacement_) return;
    // The engine now and then loses such an attempt without a word (its start heard, then nothing until
    // the deadline): it is stopped, and sent again once the engine ended it, or after a while.
    const std::string uri = this->uri();
    ns::Log("wk: a page load from " + hostOf(uri) +
            " went to a network process that ended before it was answered; it is sent again");
    stopEngine();
    // With the client's fields, which a commit of the stopped attempt meanwhile clears.
    issue([this, uri, fields = loadFields_] {
        retryURI_ = uri;
        loadFields_ = fields;
        loadAgain();
    });
    resendAfterStop_ = stopping_;
}

void EnginePage::endRetries() {
    retrying_ = false;
    retryAwaitsNetwork_ = false;
    certificateRetries_ = 0;
    retryURI_.clear();                     // a load again the navigation meant, which is over
    loadFields_ = ns::HTTPHeaderFields();  // a navigation the page starts later is not the client's
}

namespace {

// The process's load observers (ns::addLoadObserver) hear of the engine's loads too: each page and
// resource the engine asks for, and its end.
struct ObservedResource {
    std::uint64_t load;
    std::string method;
};

void resourceEnded(WebKitWebResource* resource, const GError* error) {
    auto* observed =
        static_cast<ObservedResource*>(g_object_get_data(G_OBJECT(resource), "kx-observed-load"));
    if (!observed) return;
    const char* uri = webkit_web_resource_get_uri(resource);
    ns::LoadEvent event =
        ns::detail::loadEvent(ns::LoadEvent::Kind::Ended, observed->load, observed->method, uri ? uri : "");
    event.web = true;
    event.status = statusOf(resource);
    if (error) event.error = errorFromEngine(error, event.url);
    ns::detail::notifyLoadObservers(event);
    g_object_set_data(G_OBJECT(resource), "kx-observed-load", nullptr);  // a failure may follow the end
}

void onResourceFinished(WebKitWebResource* resource, gpointer) {
    resourceEnded(resource, nullptr);
}

void onResourceFailed(WebKitWebResource* resource, GError* error, gpointer) {
    resourceEnded(resource, error);
}

void observeResource(WebKitWebResource* resource, WebKitURIRequest* request) {
    static std::uint64_t loads = 0;  // main thread only
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    auto* observed = new ObservedResource{++loads, method ? method : "GET"};
    g_object_set_data_full(G_OBJECT(resource), "kx-observed-load", observed,
                           [](gpointer data) { delete static_cast<ObservedResource*>(data); });
    g_signal_connect(resource, "finished", G_CALLBACK(onResourceFinished), nullptr);
    g_signal_connect(resource, "failed", G_CALLBACK(onResourceFailed), nullptr);
    const char* uri = request ? webkit_uri_request_get_uri(request) : webkit_web_resource_get_uri(resource);
    ns::LoadEvent event =
        ns::detail::loadEvent(ns::LoadEvent::Kind::Started, observed->load, observed->method, uri ? uri : "");
    event.web = true;
    ns::detail::notifyLoadObservers(event);
}

}  // namespace

// A resource of a page, which may outlive the page: it holds the page's context, and finds the page
// through its handle, or nothing.
struct EnginePage::PartLoad {
    WebKitWebContext* context;
    std::weak_ptr<EnginePage*> alive;
    unsigned generation;  // the page's load it belongs to
};

void EnginePage::onResourceStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                                   gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    page->loadActive();
    auto* part =
        new PartLoad{WEBKIT_WEB_CONTEXT(g_object_ref(page->context_)), page->alive_, page->generation_};
    g_signal_connect_data(
        resource, "failed-with-tls-errors", G_CALLBACK(onPartTLSErrors), part,
        [](gpointer data, GClosure*) {
            auto* part = static_cast<PartLoad*>(data);
            g_object_unref(part->context);
            delete part;
        },
        GConnectFlags(0));
    if (ns::detail::loadObserved()) observeResource(resource, request);
}

void EnginePage::onPartTLSErrors(WebKitWebResource* resource, GTlsCertificate* certificate,
                                 GTlsCertificateFlags, gpointer data) {
    const auto* part = static_cast<const PartLoad*>(data);
    auto alive = part->alive.lock();
    EnginePage* page = alive ? *alive : nullptr;
    // The page's own resource: its navigation's failure, which the page hears and decides on.
    if (page && webkit_web_view_get_main_resource(page->view_) == resource) return;
    // This part is lost, but later loads from the host go through once its chain verifies.
    const std::string host = hostOf(webkit_web_resource_get_uri(resource));
    const bool lost = Engine::wasAccepted(certificate, host, part->context);
    if (!Engine::acceptCertificate(certificate, host, part->context) || !lost) return;
    // The engine lost a certificate it was given: the page that missed its part is loaded again once
    // it finishes.
    if (page && page->generation_ == part->generation) page->partRefusedAgain_ = true;
}

void EnginePage::onProgress(WebKitWebView*, GParamSpec*, gpointer data) {
    // The engine tells how much of the page has arrived, not each byte: a change is a sign of bytes.
    static_cast<EnginePage*>(data)->loadActive();
}

gboolean EnginePage::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    auto panel = std::make_shared<Panel>(dialog);
    const std::string message = webkit_script_dialog_get_message(dialog);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            page->client_.alertPanel(message, [panel] { panel->answer(); });
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            page->client_.confirmPanel(message, [panel](bool ok) {
                webkit_script_dialog_confirm_set_confirmed(panel->get(), ok);
                panel->answer();
            });
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            const char* given = webkit_script_dialog_prompt_get_default_text(dialog);
            page->client_.promptPanel(message, given ? given : "", [panel](std::optional<std::string> text) {
                if (text) webkit_script_dialog_prompt_set_text(panel->get(), text->c_str());
                panel->answer();
            });
            break;
        }
    }
    panel->leaveHandler(panel.use_count() > 1);
    return TRUE;
}

void EnginePage::onClose(WebKitWebView*, gpointer data) {
    static_cast<EnginePage*>(data)->client_.pageClosed();
}

void EnginePage::networkProcessEnded() {
    if (!view_ || (!loadInFlight_ && uri().empty())) return;  // no page to lose
    networkEnded_ = true;
    webkit_web_view_terminate_web_process(view_);
}

void EnginePage::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* page = static_cast<EnginePage*>(data);
    const bool networkEnded = std::exchange(page->networkEnded_, false);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                           : "was ended";
    const std::string failing =
        page->deadlineURI_.empty() || !page->loadInFlight_ ? page->uri() : page->deadlineURI_;
    ns::Log("wk: the web process of the page from " + hostOf(failing) + " " + why);
    if (!page->loadInFlight_ && failing.empty()) return;  // it held no page
    // The engine reports nothing more for the page it held: no load's end, no stopped load's end.
    page->awaitedURIs_.clear();
    const bool inFlight = std::exchange(page->loadInFlight_, false);
    if (page->stopping_) page->endStopping(true);
    if (page->failed_ && inFlight) return;  // the client heard this load's end already
    page->endTimeout();
    page->failed_ = inFlight;
    page->endRetries();
    page->endPost();
    // A page already shown is lost as well: the client hears it as a failure of the page shown, or
    // the screen would stay blank with nothing said.
    if (page->answerBytes_ && (networkEnded || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)) {
        const ns::Error error =
            networkEnded
                ? pageMemoryBoundPassed(failing, "network",
                                        boundedNetworkProcessMegabytes(*page->answerBytes_))
                : pageMemoryBoundPassed(failing, "web", boundedWebProcessMegabytes(*page->answerBytes_));
        ns::Log("wk: " + error.localizedFailureReason());
        return page->client_.loadFailed(error, page->committed_ || !inFlight);
    }
    page->client_.loadFailed(pageProcessEnded(failing, why), page->committed_ || !inFlight);
}

void EnginePage::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* handler = static_cast<Handler*>(data);
    std::optional<ns::Value> body = valueFromScript(webkit_javascript_result_get_js_value(result));
    handler->page->client_.scriptMessage(handler->name, body.value_or(ns::Value()));
}

}  // namespace wk::detail
