// wk::detail::EnginePage: one WebKitWebView in an offscreen window, for the platform's web views. It
// turns the engine's signals into calls on its client, all on the main thread: policy decisions
// (answered later or at once), the load's steps, script messages, script panels and script results.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/webkit/FormPost.h"
#include "platform/webkit/PageClient.h"

namespace ns {
class Timer;
}

namespace wk::detail {

class PageRoute;
class NetworkProcessBound;

// How long a load asked for after a stop waits for the engine to end the stopped load.
inline constexpr double kStoppedLoadEndWait = 3.0;

// Loads of one navigation again after accepting a certificate the engine reported, before its error
// is final.
inline constexpr unsigned kCertificateRetries = 3;

class EnginePage {
public:
    struct Setup {
        int width = 1, height = 1;
        std::vector<std::string> messageNames;
        std::vector<UserScriptSource> userScripts;
        bool javaScriptEnabled = true;
        bool javaScriptCanOpenWindowsAutomatically = false;
        double minimumFontSize = 0;
        // The most bytes one answer to the page may bring, as its server sends it: every answer, from
        // any server, for as long as the page lives. The pages with one bound share a web session of
        // their own (Engine::boundSession), through a route of their own into the page forwarder.
        std::optional<std::int64_t> answerBytes;
    };
    using ScriptResult = std::function<void(std::optional<ns::Value> result, std::optional<ns::Error> error)>;

    EnginePage(PageClient& client, const Setup& setup);
    ~EnginePage();
    EnginePage(const EnginePage&) = delete;
    EnginePage& operator=(const EnginePage&) = delete;

    // Fails at once (through the client, on the next turn) when the engine cannot run. GET loads go
    // to the engine as they are; a POST is asked of the client first and then sent as it is
    // (FormPost.h); any other method, a body stream or a GET with a body fails. A request's
    // maximumResponseLength is held only by the page's own bound: one the page does not hold fails.
    void load(const ns::URLRequest& request);
    void loadHTML(const std::string& html, const std::string& baseURI);
    void reload();
    void goBack();
    void goForward();
    void stop();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    double progress() const;
    std::string uri() const;
    std::string title() const;

    void setUserAgent(const std::string& agent);
    void setMessageNames(const std::vector<std::string>& names);
    void resize(int width, int height);
    // The result, or an error in WKErrorDomain; a result the platform cannot carry is an error too.
    void evaluate(const std::string& script, ScriptResult done);
    // The engine's picture of the visible part of the page, waited for (spinning the main loop) up to
    // the time-out; none when the engine gave none in time.
    std::shared_ptr<cg::Image> snapshot(double seconds);
    // The page's one finger (PageInput.cpp), at a point of the page in its own CSS pixels. The page
    // gets touch events, then the mouse's events a browser makes of them (pointer events of kind
    // "mouse", a tap's click); this engine makes those even where a touch listener prevented the
    // default.
    enum class TouchPhase { Begin, Move, End };
    void touch(TouchPhase phase, double x, double y);

private:
    struct Handler;
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static gboolean onTLSErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
    static void onResourceStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer);
    struct PartLoad;
    static void onPartTLSErrors(WebKitWebResource*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void onClose(WebKitWebView*, gpointer);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
    static void onProgress(WebKitWebView*, GParamSpec*, gpointer);
    // A POST load: asked of the client, then sent as it is (PagePost), then its answer shown (or its
    // redirect followed).
    struct PostLoad {
        ns::URLRequest request;
        std::string uri;
        std::unique_ptr<PagePost> sending;
        unsigned redirects = 0;
        bool shownBytes = false;  // the answer went to the engine as the page's bytes
    };
    enum class PostStep { None, Asking, Sending, Showing };
    void loadPost(const ns::URLRequest& request);
    void sendPost();
    void postAnswered(const std::shared_ptr<PostLoad>& post, std::optional<PagePost::Answer> answer,
                      std::optional<ns::Error> error);
    void followPostRedirect(const std::shared_ptr<PostLoad>& post, const PagePost::Answer& answer);
    void showPostAnswer(const std::shared_ptr<PostLoad>& post, const PagePost::Answer& answer);
    void failPost(const ns::Error& error);
    void endPost();
    void failSoon(const ns::Error& error);
    void finishWithTitle();
    // The request's time-out as an idle limit: the load fails once the engine has shown no sign of
    // progress (a byte, a step, a resource) for that long.
    void startTimeout(double seconds, const std::string& uri);
    void armTimeout(double delay);
    void loadActive();
    void endIdleLimit();
    // The navigation's whole deadline (the request's resource time-out, else kPageLoadDeadlineSeconds):
    // however steadily the page comes, the load fails once it has taken that long. From here on, an
    // answer the page forwarder cuts at its bound fails the load too.
    void startDeadline(double seconds, const std::string& uri);
    void endTimeout();  // the idle limit and the deadline: the navigation is over, or replaced
    // Why a page has no engine view: the engine cannot run, or its own route could not be opened.
    ns::Error unavailable() const;
    // The bound at which the page forwarder cut an answer from the load's server since the load began.
    std::optional<std::int64_t> answerCutSinceStart() const;
    // Ends the load in flight with the error: the client hears it, the engine stops.
    void failLoad(const ns::Error& error);
    void endRetries();  // the navigation is over, or a new one begins
    // Loads the finished page again when a part of it met a certificate the engine had lost; false
    // when it is not (also when its budget is spent: the page stays without the part).
    bool loadAgainForPart();
    void stopEngine();
    // Hands a load to the engine now, or once the engine has ended the load it was told to stop.
    void issue(std::function<void()> engineLoad);
    // The same, for a navigation whose decision is awaited at `uri`.
    void issueAwaited(std::function<void()> engineLoad, const std::string& uri);
    void endStopping(bool issueWaiting);
    // The bounded session's network process ended (past its bound, as a rule): the page is lost with its
    // web process, so that its view hears of it with the bound named.
    void networkProcessEnded();
    // The engine replaced the session's network process, and the new one has the session's certificates:
    // the attempt in flight, which went to the last, is sent again (the engine failed it, or lost it
    // without a word).
    void networkProcessReplaced();
    // Whether a load the client asked for by its address is in flight (not a step in history, a reload,
    // HTML it gave): what may be sent again as it is.
    bool loadOfAnAddress() const;
    // Whether the attempt in flight went to a network process that has ended since: what the engine
    // says of it (a certificate refused, an internal failure) is that end's, not the server's.
    bool sentToEndedNetwork() const;
    // Sends the navigation's load again (retryURI_), with the fields the client gave it.
    void loadAgain();

    PageClient& client_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::vector<std::unique_ptr<Handler>> handlers_;
    std::shared_ptr<EnginePage*> alive_;  // later answers find the page through it, or nothing
    GCancellable* cancellable_ = nullptr;
    bool committed_ = false;
    bool failed_ = false;
    bool loadInFlight_ = false;        // started and not yet finished
    bool stopAsked_ = false;           // the engine was told to stop, and nothing loaded since
    bool stopping_ = false;            // the engine ends a load it was told to stop
    std::function<void()> afterStop_;  // the load asked for meanwhile
    bool resendAfterStop_ = false;     // which sends again an attempt whose network process ended
    std::shared_ptr<ns::Timer> afterStopDeadline_;
    bool stoppedLoadLate_ = false;     // the next load went ahead before the engine ended a stopped one
    bool retrying_ = false;            // the load again after accepting the server's certificate
    unsigned certificateRetries_ = 0;  // such loads of this navigation so far
    std::string retryURI_;
    // A part of the page (a script, a picture) met a certificate the session had accepted and the engine
    // lost: the page is loaded again once it finishes, a few times at most in one navigation.
    bool partRefusedAgain_ = false;
    unsigned partRetries_ = 0;
    bool reloadingForPart_ = false;  // the client heard the page's commit already
    // The committed page came from its server (not bytes the view gave the engine), and the header
    // fields the client gave its load: what loading it again for a part sends.
    bool committedFromServer_ = false;
    ns::HTTPHeaderFields committedFields_;
    // The header fields the client gave the navigation in flight, which a load again after a
    // certificate carries; none once it is over.
    ns::HTTPHeaderFields loadFields_;
    // The last load's address (as given and as the engine spells it) until its navigation is decided.
    std::vector<std::string> awaitedURIs_;
    unsigned generation_ = 0;             // loads started so far
    std::string finishedTitle_;           // the page's title when its load finished
    bool titleFromFinish_ = false;        // and the engine's own title has not changed since
    std::shared_ptr<ns::Timer> timeout_;  // the request's idle limit, until the load ends
    double timeoutSeconds_ = 0;
    std::string timeoutURI_;
    double lastActivity_ = 0;
    std::shared_ptr<ns::Timer> deadline_;  // the navigation's whole deadline, until the load ends
    double deadlineSeconds_ = 0;
    std::string deadlineURI_;              // as asked; empty for a step in history or a reload
    std::uint64_t cutMark_ = 0;            // the page forwarder's (or the route's) cuts before the load began
    std::uint64_t refusalMark_ = 0;        // and its refusals
    WebKitWebContext* context_ = nullptr;  // a reference: the shared context, or the page's bound's
    std::optional<std::int64_t> answerBytes_;
    PageRoute* route_ = nullptr;  // the way of the page's bound into the page forwarder (the engine's)
    NetworkProcessBound* network_ = nullptr;  // the watch on its session's network process (the engine's)
    // The session's network process replacements when the attempt in flight was handed to the engine.
    std::uint64_t sentAtReplacement_ = 0;
    bool retryAwaitsNetwork_ = false;  // the load again waits for the session's next network process
    bool networkEnded_ = false;        // the web process was ended for the network process's end
    // The POST load in flight, until its page commits (or its load ends).
    std::shared_ptr<PostLoad> post_;
    PostStep postStep_ = PostStep::None;
};

}  // namespace wk::detail
