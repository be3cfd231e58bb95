#include "demo/PagePlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "aggregator/core/AggregatorConstants.h"
#include "app/KxdlSdk.h"
#include "app/ShellConfig.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "demo/DemoOptions.h"
#include "demo/DemoSecurity.h"
#include "demo/DemoServers.h"
#include "demo/LoginScreens.h"
#include "demo/PayScreens.h"
#include "demo/Snapshots.h"
#include "demo/Timing.h"
#include "demo/UserCentreTour.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/LogListener.h"
#include "platform/network/URL.h"
#include "platform/network/URLError.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Driver.h"

namespace {

constexpr double kLoadSeconds = 30;
constexpr double kAnswerSeconds = 20;
// For a flow of screens with several exchanges (sign-in, cashier, user centre): under a sanitizer on a
// crowded machine a sign-in alone has taken over 30 s.
constexpr double kFlowSeconds = 60;
// For the game's screen to come back after a failed road.
constexpr double kLeftScreenSeconds = 5;

// The aggregator's order path and the words of its log when an order fails.
constexpr const char* kOrderPath = "/v1/order/orderpay";
constexpr const char* kOrderFailedLog = "QKLog:下单失败，";

std::shared_ptr<KxdlSdk> host() {
    return KxdlSdk::getKxdlSdk();
}

// The page's answers to a login and to a payment.
const std::vector<std::string> kLoginAnswers = {"onLoginSuccess", "onLoginFailed", "onSwitchAccountSuccess",
                                                "onSwitchAccountFailed", "onSwitchAccountCancel"};
const std::vector<std::string> kPayAnswers = {"onPaySuccess", "onPayFailed"};
// How the shell's texts to the page begin when it could not use the game server's answer, and the
// aggregator's login check.
constexpr const char* kLoginCheckFailed = "checkLogin error";
constexpr const char* kOrderRefused = "sdkPay fail";
constexpr const char* kLoginCheckPath = "/v2/users/checklogin";

// The aggregator's log line for an answer that is no JSON object, followed by the address.
constexpr const char* kNotJsonLog = "QKLog:服务器应答不是JSON对象: ";

// The aggregator's log line when the channel SDK ends a login it asked for, followed by the channel
// SDK's code and words as it reported them ("501 服务器错误").
constexpr const char* kChannelLoginFailedLog = "QKLog:渠道登录失败 ";

// The shell's log line for each callback it sends the page.
constexpr const char* kCallbackLog = "JsInterface: callJs =";

std::string literal(const std::string& text) {
    return ns::JSONSerialization::stringWithJSONObject(ns::Value(text), ns::JSONWritingFragmentsAllowed)
        .value_or("\"\"");
}

std::string functionOf(const std::string& call) {
    return call.substr(0, call.find(':'));
}
std::string textOf(const std::string& call) {
    return call.substr(call.find(':') + 1);
}

}  // namespace

class PagePlayer::LoadWatch : public wk::NavigationDelegate {
public:
    void webView_didStartProvisionalNavigation(wk::WebView& webView,
                                               const std::shared_ptr<wk::Navigation>&) override {
        Timing::mark("engine: page load started" + where(webView));
    }
    void webView_didCommitNavigation(wk::WebView& webView, const std::shared_ptr<wk::Navigation>&) override {
        Timing::mark("engine: page committed" + where(webView));
    }
    // A page the shell shows in place of one that failed (about:blank) is no load of the game: the
    // failure stands.
    void webView_didFinishNavigation(wk::WebView& webView, const std::shared_ptr<wk::Navigation>&) override {
        const std::optional<ns::URL> url = webView.URL();
        if (!url || (url->scheme() != "http" && url->scheme() != "https")) return;
        finished = url->absoluteString();
        failure.reset();
        Timing::mark("engine: page loaded" + where(webView));
    }
    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& error) override {
        failure = error;
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                             const ns::Error& error) override {
        failure = error;
    }
    std::optional<std::string> finished;
    std::optional<ns::Error> failure;

private:
    static std::string where(wk::WebView& webView) {
        const std::optional<ns::URL> url = webView.URL();
        return url ? " (" + url->absoluteString() + ")" : std::string();
    }
};

// Stands in front of the shell's handler of one bridge message and marks when the page's message
// arrives (kxgame --timing).
class PagePlayer::BridgeStamp : public wk::ScriptMessageHandler {
public:
    explicit BridgeStamp(std::shared_ptr<wk::ScriptMessageHandler> shell) : shell_(std::move(shell)) {}
    void userContentController(wk::UserContentController& controller,
                               const wk::ScriptMessage& message) override {
        Timing::mark("bridge: page -> shell " + message.name);
        shell_->userContentController(controller, message);
    }

private:
    std::shared_ptr<wk::ScriptMessageHandler> shell_;
};

PagePlayer::PagePlayer(std::ostream& out, const DemoServers* servers) : out_(out), servers_(servers) {
    // A screen is pictured once what it asked the channel's server and the image host for has come.
    Snapshots::setSettledWhen(
        [this, images = DemoOptions::builtInHost("images"), channel = DemoOptions::builtInHost("channel")] {
            return !transfers_.busy(images) && !transfers_.busy(channel);
        });
    ns::NotificationCenter& center = ns::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserverForName(
        kVoraQPInitDidFinishedNotification, {},
        [this](const ns::Notification& n) { initError_ = n.userInfo["error"].intValue(); }));
    observers_.push_back(center.addObserverForName(
        kVoraQPLoginNotification, {}, [this](const ns::Notification& n) { gameLogin_ = n.userInfo; }));
    observers_.push_back(center.addObserverForName(
        kVoraQCLoginNotification, {}, [this](const ns::Notification& n) { channelLogin_ = n.userInfo; }));
    observers_.push_back(
        center.addObserverForName(kVoraQCRechargeResultNotification, {},
                                  [this](const ns::Notification& n) { channelPay_ = n.userInfo; }));
    observers_.push_back(center.addObserverForName(
        kVoraQPNotiRecharge, {}, [this](const ns::Notification& n) { payResult_ = n.userInfo; }));
}

PagePlayer::~PagePlayer() {
    Snapshots::setSettledWhen({});
    for (ns::ObserverToken token : observers_) ns::NotificationCenter::defaultCenter().removeObserver(token);
}

void PagePlayer::stampBridge() {
    if (!Timing::on()) return;
    Timing::mark("shell: launched, its main loop runs");
    const auto& controller = host()->wkWebView->configuration()->userContentController;
    if (!controller) return;
    for (const std::string& name : controller->scriptMessageHandlerNames()) {
        auto shell = controller->handlerForName(name);
        if (!shell || std::dynamic_pointer_cast<BridgeStamp>(shell)) continue;
        controller->removeScriptMessageHandlerForName(name);
        controller->addScriptMessageHandler(std::make_shared<BridgeStamp>(shell), name);
    }
    // The shell logs each call it makes into the page as it makes it.
    callsIntoPage_ = std::make_unique<ns::LogListener>([](std::string_view line) {
        const std::size_t at = line.find(kCallbackLog);
        if (at == std::string_view::npos) return;
        std::string_view call = line.substr(at + std::string_view(kCallbackLog).size());
        while (!call.empty() && call.front() == ' ') call.remove_prefix(1);
        Timing::mark("bridge: shell -> page " + std::string(call.substr(0, call.find('('))));
    });
}

int PagePlayer::play() {
    stampBridge();
    // The security SDK's token task runs beside the start-up; its road waits for its end.
    DemoSecurity::TokenTask token;
    bool loaded = false;
    // The token task's requests, which end during the start-up, are judged with its own road.
    road(
        "start-up", [this, &loaded] { return (loaded = startUp()) && aggregatorStart(); }, "rpc");
    road("security token", [this, &token] {
        if (token.show(out_, servers_ ? servers_->security.get() : nullptr, why_)) return true;
        // The token task's requests ran during the start-up.
        const std::size_t mark = std::exchange(roadMark_, 0);
        why_ += unusedAnswer("rpc", "the security SDK");
        roadMark_ = mark;
        return false;
    });
    const std::vector<std::string> pageRoads = {"game tap", "login", "role report", "payment", "user centre"};
    if (!loaded) {
        out_ << "kxgame: the roads that need the game page were not played\n";
    } else {
        loadFinish();
        road("game tap", [this] { return tapGame(); });
        road("login", [this] { return login(); });
        road("role report", [this] { return reportRole(); });
        road("payment", [this] { return pay(); });
        road("user centre", [this] { return userCentre(); });
    }
    printNewCalls();
    for (const std::string& note : notes_) out_ << "kxgame: note: " << note << "\n";
    // One line per road, with the time it took.
    for (const RoadEnd& end : ends_) {
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", end.seconds);
        out_ << "kxgame: the " << end.name << " road "
             << (!end.reason.empty()      ? "ended unexpectedly: " + end.reason
                 : !end.notPlayed.empty() ? "was not played: " + end.notPlayed
                                          : std::string("ended as expected"))
             << " (" << took << ")\n";
    }
    if (!loaded)
        for (const std::string& name : pageRoads) out_ << "kxgame: the " << name << " road was not played\n";
    if (unexpected_.empty()) {
        out_ << "kxgame: every road ended as expected\n";
        return 0;
    }
    return 1;
}

void PagePlayer::road(const std::string& name, const std::function<bool()>& play,
                      const std::string& heldRole) {
    why_.clear();
    notPlayed_.clear();
    roadMark_ = transfersSeen_;
    const auto began = std::chrono::steady_clock::now();
    roadBegan_ = began;
    road_ = name;
    const bool ok = play();
    ns::RunLoop::runUntilIdle();
    // A task is marked ended on its session's queue, which may come after its answer reached the
    // page: wait (briefly) so that this road's failures are named with this road.
    ns::RunLoop::runUntil([&] { return transfers_.allEnded(); }, 5);
    std::vector<std::string> reasons;
    if (!ok) reasons.push_back(why_.empty() ? "it did not end as expected" : why_);
    // What happened since the last road ended (the start-up's transfers begin before it is played),
    // and what the road before held back for this one.
    std::vector<std::string> problems = std::exchange(held_, {});
    for (std::string& problem : transfers_.problemsSince(transfersSeen_))
        problems.push_back(std::move(problem));
    for (std::string& problem : unreadableAnswers()) problems.push_back(std::move(problem));
    const std::string heldServer =
        heldRole.empty() ? "" : DemoOptions::serverAt(DemoOptions::builtInHost(heldRole));
    const std::string imageHost = DemoOptions::serverAt(DemoOptions::builtInHost("images"));
    for (std::string& problem : problems) {
        if (!heldServer.empty() && problem.starts_with(heldServer)) {
            held_.push_back(std::move(problem));
            continue;
        }
        // A spoiled answer named with an earlier road is that road's failure, not a new one.
        if (!named_.insert(problem).second) continue;
        // A page made to fail on purpose is no failure of the road.
        if (PayScreens* screens = PayScreens::current();
            screens && TransferWatch::namesFailureOf(screens->failedOnPurpose(), problem)) {
            out_ << "[" << name << "] as set up: " << problem << "\n";
            continue;
        }
        // A picture that cannot be fetched keeps its placeholder: a note, not a failed road.
        if (problem.starts_with(imageHost)) {
            out_ << "[" << name << "] note: " << problem << "; its placeholder shows\n";
            notes_.push_back(problem + "; its placeholder shows");
            continue;
        }
        // The road's own reason names it already, or that request's failure as another of its clients
        // saw it (a page's load: the engine and the shell's own connection end it too).
        if (why_.find(problem) != std::string::npos || TransferWatch::namesFailureOf(why_, problem)) continue;
        // Likewise an earlier road's: another client's end of a request that road failed for comes
        // late on a busy machine (the engine's end of a cashier page the forwarder cut at its bound).
        if (std::any_of(ends_.begin(), ends_.end(), [&](const RoadEnd& end) {
                return TransferWatch::namesFailureOf(end.reason, problem);
            }))
            continue;
        // A request of an earlier road that ended late fails that road, not this one.
        if (RoadEnd* earlier = endedRoadOf(problem)) {
            earlier->reason += (earlier->reason.empty() ? "" : "; ") + problem;
            if (std::none_of(unexpected_.begin(), unexpected_.end(),
                             [&](const auto& failed) { return failed.first == earlier->name; }))
                unexpected_.emplace_back(earlier->name, earlier->reason);
            continue;
        }
        reasons.push_back(std::move(problem));
    }
    const std::vector<std::string> refusals = standInRefusals();
    for (std::size_t i = refusalsSeen_; i < refusals.size(); ++i) reasons.push_back(refusals[i]);
    refusalsSeen_ = refusals.size();
    std::string reason;
    for (const std::string& r : reasons) reason += (reason.empty() ? "" : "; ") + r;
    ends_.push_back({name, reason,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                     notPlayed_});
    if (!reason.empty()) unexpected_.emplace_back(name, reason);
}

PagePlayer::RoadEnd* PagePlayer::endedRoadOf(const std::string& problem) {
    // The requests that end on their own time after their road: the payment SDK's log upload after
    // the payment, the aggregator's role report after the role road.
    static const struct {
        const char* role;
        const char* path;
        const char* road;
    } ownTime[] = {{"gateway", "/sdklog.do", "payment"},
                   {"aggregator-report", "/api/gateway", "role report"}};
    std::vector<LateRequest> late = late_;
    for (const auto& request : ownTime)
        late.push_back(
            {DemoOptions::serverAt(DemoOptions::builtInHost(request.role)), request.path, request.road});
    for (const LateRequest& request : late) {
        if (!problem.starts_with(request.server) || problem.find(" " + request.request) == std::string::npos)
            continue;
        for (RoadEnd& end : ends_)
            if (end.name == request.road) return &end;
    }
    return nullptr;
}

std::vector<std::string> PagePlayer::unreadableAnswers() {
    std::vector<std::string> out;
    const std::vector<std::string> lines = log_.lines();
    for (std::size_t i = logSeen_; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find(kNotJsonLog);
        if (at == std::string::npos) continue;
        const std::string address = lines[i].substr(at + std::string_view(kNotJsonLog).size());
        const std::optional<ns::URL> url = ns::URL::URLWithString(address);
        if (!url) continue;
        std::string problem = DemoOptions::serverAt(url->host()) + " answered " +
                              TransferWatch::pathOf(address) +
                              " with an unreadable answer (not a JSON object)";
        if (std::find(out.begin(), out.end(), problem) == out.end()) out.push_back(std::move(problem));
    }
    logSeen_ = lines.size();
    return out;
}

std::vector<std::string> PagePlayer::standInRefusals() const {
    std::vector<std::string> out;
    if (!servers_) return out;
    if (servers_->game)
        for (const auto& [path, why] : servers_->game->refusals())
            out.push_back("the game server refused " + path + ": " + why);
    if (servers_->channel)
        for (const auto& r : servers_->channel->refusals())
            out.push_back("the channel server refused " + r.path + ": " + r.refusal);
    if (servers_->api)
        for (const auto& call : servers_->api->calls())
            if (!call.refusal.empty())
                out.push_back("the aggregator's API server refused " + call.path + ": " + call.refusal);
    if (servers_->report)
        for (const auto& report : servers_->report->reports())
            if (!report.refusal.empty())
                out.push_back("the aggregator's report server refused " + report.path + ": " +
                              report.refusal);
    if (servers_->gateway)
        for (const std::string& why : servers_->gateway->refusals())
            out.push_back("the payment gateway refused a request: " + why);
    if (servers_->security)
        for (std::size_t i = 0; i < servers_->security->malformedCount(); ++i)
            out.push_back("the risk-control gateway refused a malformed request");
    return out;
}

bool PagePlayer::startUp() {
    out_ << "[start-up] waiting for the network and the game page\n";
    loads_ = std::make_shared<LoadWatch>();
    host()->wkWebView->navigationDelegate = loads_;
    ns::RunLoop::runUntil(
        [this] { return !host()->wkWebView->isLoading() && (loads_->finished || loads_->failure); },
        gamePageSeconds_);
    if (!loads_->finished || host()->wkWebView->isLoading()) {
        const std::optional<ns::URL> start = ns::URL::URLWithString(ShellConfig::gameStartURL());
        why_ = "the game page did not load from " + ShellConfig::gameStartURL();
        if (loads_->failure) {
            // Named as any failed request is (the server, the request, the cause), when it is one.
            const ns::Value failing = loads_->failure->userInfo[ns::URLErrorFailingURLStringErrorKey];
            const std::string failure = TransferWatch::failureOf(
                "GET", failing.isString() ? failing.string() : ShellConfig::gameStartURL(), *loads_->failure);
            const std::string kind = TransferWatch::kindOf(*loads_->failure);
            why_ += failure.empty() ? ": " + (kind.empty() ? std::string() : kind + ": ") +
                                          loads_->failure->localizedDescription()
                                    : "; " + failure;
        } else {
            why_ += "; " + DemoOptions::serverAt(start ? start->host() : std::string()) +
                    " did not answer GET " + TransferWatch::pathOf(ShellConfig::gameStartURL()) +
                    " within the demo's limit of " + std::to_string(static_cast<int>(gamePageSeconds_)) +
                    " s";
            // The shell would wait on: the page's load ends with this road.
            host()->wkWebView->stopLoading("kxgame's start-up road gave up on it");
        }
        // The load's own end may come after this road: its end is this road's too.
        if (start)
            late_.push_back({DemoOptions::serverAt(start->host()),
                             "GET " + TransferWatch::pathOf(start->absoluteString()), road_});
        out_ << "[start-up] " << why_ << "\n";
        return false;
    }
    const std::string loaded = host()->wkWebView->URL()->absoluteString();
    out_ << "[start-up] page loaded: " << loaded << "\n";
    // The game's page tells the shell it has loaded (a bridge call, which takes the splash down); a
    // page that never calls is some other page (an error page, bytes that are no page at all), on
    // which no road can be played.
    if (!ns::RunLoop::runUntil([] { return host()->splash->isHidden(); }, kAnswerSeconds)) {
        why_ = "the start page " + loaded + " is not the game's: it made no call to the shell within " +
               std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
        out_ << "[start-up] " << why_ << "\n";
        return false;
    }
    Snapshots::take("start-up", "game page loaded");
    out_ << "[start-up] splash " << (host()->splash->isHidden() ? "hidden" : "shown") << "\n";
    overlay("after loading");
    return true;
}

// The network watch starts the aggregator, which starts the channel SDK; the channel SDK asks its
// server for the SDK information.
bool PagePlayer::aggregatorStart() {
    const std::string sdkInfo = kQVApiTable[QVApiSdkInfo];
    testkit::ChannelServer* channel = servers_ ? servers_->channel.get() : nullptr;
    // The SDK information request has ended (on any channel server, here or elsewhere).
    const std::string channelHost = ns::URL::URLWithString(kQVApiTable[QVApiBaseURL])->host();
    ns::RunLoop::runUntil(
        [&] {
            return initError_ && (!channel || channel->requestCount(sdkInfo) > 0) &&
                   transfers_.settled(channelHost);
        },
        kLoadSeconds);
    if (!initError_) {
        why_ = "the aggregator did not report its start within " +
               std::to_string(static_cast<int>(kLoadSeconds)) + " s";
        out_ << "[start-up] " << why_ << "\n";
        return false;
    }
    out_ << "[start-up] the aggregator reported its start: error " << *initError_ << "\n";
    bool ok = aggregatorStarted();
    if (!ok) why_ = "the aggregator reported a failed start (error " + std::to_string(*initError_) + ")";
    if (channel) {
        const std::size_t asked = channel->requestCount(sdkInfo);
        out_ << "[start-up] the channel SDK asked its server for the SDK information (" << sdkInfo
             << "): " << (asked ? "yes" : "no") << "\n";
        if (ok && !asked) why_ = "the channel SDK did not ask its server for the SDK information";
        ok = ok && asked > 0;
    }
    return ok;
}

// What the page's own script sent while it loaded ("jsLoadFinish", which took the splash down).
void PagePlayer::loadFinish() {
    for (const std::string& name : pageSent()) out_ << "page -> " << name << " (its own script)\n";
    out_ << "[start-up] splash " << (host()->splash->isHidden() ? "hidden" : "shown") << "\n";
}

bool PagePlayer::tapGame() {
    const ns::Value at = page(
        "(function () { var r = document.getElementById('scene').getBoundingClientRect();"
        " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    // The page fills its web view: a point of the page is a point of the view.
    const auto& web = host()->wkWebView;
    const ui::Point inPage{at[0].doubleValue(), at[1].doubleValue()};
    out_ << "player -> taps the game's canvas at (" << inPage.x << ", " << inPage.y << ") of the page\n";
    ui::driver::tapAt(web->window(), web->convertPointToWindow(inPage));
    double taps = 0;
    ns::RunLoop::runUntil([&] { return (taps = page("kx.taps").doubleValue()) >= 1; }, kAnswerSeconds);
    out_ << "[tap] the game counted " << taps << " tap" << (taps == 1 ? "" : "s") << "\n";
    if (taps == 1) return true;
    why_ = "the game counted " + std::to_string(static_cast<int>(taps)) + " taps of one";
    return false;
}

bool PagePlayer::login() {
    const std::size_t sent = callbacksSent(kLoginAnswers);
    click("login", "login");
    LoginScreens screens(out_, servers_ ? servers_->channel.get() : nullptr);
    if (!screens.play(kFlowSeconds, [this] { return !channelLoginFailure().empty(); })) {
        // The channel SDK's own report of the failed sign-in (its code and words, "501 服务器错误" for
        // a reply without any) is what a person can act on.
        const std::string failure = channelLoginFailure();
        why_ =
            screens.why() + unusedAnswer("channel", "the channel SDK",
                                         failure.empty() ? "" : "ended the login on it with code " + failure);
        return false;
    }
    // The aggregator's report comes first; the page's answer follows it.
    ns::RunLoop::runUntil([&] { return gameLogin_ || callbacksSent(kLoginAnswers) > sent; }, kAnswerSeconds);
    std::optional<std::string> call = waitForCall(kAnswerSeconds, kLoginAnswers);
    if (channelLogin_) {
        out_ << "[login] the channel answered " << (*channelLogin_)["error"].intValue() << " \""
             << (*channelLogin_)["msg"].description() << "\"\n";
    }
    if (gameLogin_) {
        out_ << "[login] the aggregator told the shell: error " << (*gameLogin_)["error"].intValue() << " \""
             << (*gameLogin_)["msg"].description() << "\"\n";
    }
    if (call && (functionOf(*call) == "onLoginSuccess" || functionOf(*call) == "onSwitchAccountSuccess")) {
        out_ << "[login] ended: the game server accepted the login\n";
        pageLoggedIn_ = true;
        return true;
    }
    // The aggregator's stand-in knows the logins of the channel's stand-in only.
    const bool uncheckable = servers_ && !servers_->channel && servers_->api;
    if (call && functionOf(*call) == "onLoginFailed" && uncheckable && gameLogin_ &&
        (*gameLogin_)["error"].intValue() != 0) {
        out_ << "[login] ends here: the aggregator's stand-in cannot check a login of an external channel "
                "server, so the page is told the login failed\n";
        return true;
    }
    if (!call) {
        why_ = noAnswer();
    } else {
        why_ = "the page was told " + functionOf(*call) + "(\"" + textOf(*call) + "\")";
        // The shell's check of the login with the game server, or the aggregator's with its own.
        why_ += textOf(*call).starts_with(kLoginCheckFailed)
                    ? unusedAnswer("game", "the shell", "", "/fulllogin/")
                    : unusedAnswer("aggregator-api", "the aggregator", "", kLoginCheckPath);
    }
    out_ << "[login] " << why_ << "\n";
    return false;
}

std::string PagePlayer::noAnswer() {
    std::string why =
        "the page had no answer within " + std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
    for (const TransferWatch::Waiting& waiting : transfers_.stillWaiting(roadBegan_)) {
        why += "; " + waiting.server + " has not finished answering " + waiting.request + " (asked " +
               std::to_string(waiting.seconds) + " s before)";
        // How that request ends is this road's failure, whichever road is played by then.
        late_.push_back({waiting.server, waiting.request, road_});
    }
    return why;
}

// The floating button opens the user centre (UserCentreTour); with --logout the tour logs out from
// it, the page hears of the logout, and a new login shows a fresh login window, which signs in again.
bool PagePlayer::userCentre() {
    if (!playerLoggedIn()) {
        out_ << "[user centre] not played: no player is logged in, so there is no floating button\n";
        return true;
    }
    // A failed payment may leave its screens over the game's: the road cannot be reached, which is
    // the payment's failure, not one of its own.
    const bool paymentFailed = std::any_of(unexpected_.begin(), unexpected_.end(),
                                           [](const auto& failed) { return failed.first == "payment"; });
    auto button = CXRHelperBtn::shared();
    if (paymentFailed &&
        !ns::RunLoop::runUntil([&] { return !button->isHidden() && button->window(); }, kLeftScreenSeconds)) {
        notPlayed_ = "the payment road failed and left its screens over the game's (no floating button)";
        out_ << "[user centre] not played: " << notPlayed_ << "\n";
        return true;
    }
    UserCentreTour tour(out_, servers_ ? servers_->channel.get() : nullptr,
                        servers_ ? servers_->images.get() : nullptr);
    if (!tour.play(kFlowSeconds, userCentreLogout_, userCentreTour_)) {
        why_ = tour.why();
        return false;
    }
    if (!userCentreLogout_) return true;
    // The page hears of the logout; a new login opens a fresh login window, which signs in again.
    const std::optional<std::string> loggedOut = waitForCall(kAnswerSeconds);
    if (!loggedOut || functionOf(*loggedOut) != "onLogout") {
        why_ = loggedOut
                   ? "after the logout the page was told " + functionOf(*loggedOut) + " instead of onLogout"
                   : "the page did not hear onLogout within " +
                         std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
        out_ << "[user centre] " << why_ << "\n";
        return false;
    }
    out_ << "[user centre] the page heard onLogout\n";
    click("login", "login");
    if (!ns::RunLoop::runUntil([] { return UserCentreTour::loginWindowShown(); }, kAnswerSeconds)) {
        why_ = "no login window opened after the logout";
        return false;
    }
    out_ << "[user centre] a fresh login window is open; signing in again\n";
    LoginScreens screens(out_, servers_ ? servers_->channel.get() : nullptr);
    if (!screens.play(kFlowSeconds)) {
        why_ = screens.why();
        return false;
    }
    const std::optional<std::string> again = waitForCall(kAnswerSeconds);
    if (!again || functionOf(*again) != "onLoginSuccess") {
        why_ = again ? "the second login ended in " + functionOf(*again) + "(\"" + textOf(*again) + "\")"
                     : "the second login had no answer within " +
                           std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
        out_ << "[user centre] " << why_ << "\n";
        return false;
    }
    out_ << "[user centre] ended: the second login ended in onLoginSuccess\n";
    return true;
}

bool PagePlayer::reportRole() {
    testkit::ChannelServer* channel = servers_ ? servers_->channel.get() : nullptr;
    const std::size_t before = channel ? channel->roleReports().size() : 0;
    click("create-role", "reportRoleData");
    out_ << "[role] reported a created role (the aggregator hears of it once the player is logged in)\n";
    printNewCalls();
    if (!channel || !playerLoggedIn()) return true;
    if (!pageLoggedIn_) {
        out_ << "[role] not reported: the shell reports roles only after the page's login succeeded\n";
        return true;
    }
    // The aggregator hands the role to the channel SDK, which reports it to its server.
    if (!ns::RunLoop::runUntil([&] { return channel->roleReports().size() > before; }, kAnswerSeconds)) {
        why_ = "the channel server heard of no role";
        out_ << "[role] " << why_ << "\n";
        return false;
    }
    const nlohmann::json role = channel->roleReports().back();
    out_ << "[role] the channel server took role \"" << role.value("d", std::string()) << "\" of sub-account "
         << role.value("xh", std::string()) << "\n";
    return true;
}

bool PagePlayer::failFirst(PayScreens& screens) {
    const std::size_t sent = callbacksSent(kPayAnswers);
    out_ << "[pay] first an order that fails, for the cashier's failure notice; then the player pays again\n";
    click("pay", "pay");
    if (!screens.playFailing(
            out_, [&] { return callbacksSent(kPayAnswers) > sent; }, kFlowSeconds)) {
        why_ = screens.why();
        return false;
    }
    const std::optional<std::string> call = waitForCall(kAnswerSeconds, kPayAnswers);
    if (!call || functionOf(*call) != "onPayFailed") {
        why_ = call ? "the order that fails ended in " + functionOf(*call) + "(\"" + textOf(*call) + "\")"
                    : "the order that fails had no answer within " +
                          std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
        out_ << "[pay] " << why_ << "\n";
        return false;
    }
    ns::RunLoop::runUntil([] { return host()->keepout->isHidden(); }, kAnswerSeconds);
    out_ << "[pay] the page heard the order failed; the player pays again\n";
    return true;
}

bool PagePlayer::pay() {
    // With pictures, the cashier's failure notice comes first, on an order made to fail.
    PayScreens* screens = PayScreens::current();
    if (screens && Snapshots::started() && servers_ && servers_->channel && screens->canFailFirst() &&
        !failFirst(*screens))
        return false;
    const std::size_t ordersBefore = ordersMade();
    const std::size_t askedBefore = orderRequests().size();
    const std::size_t sent = callbacksSent(kPayAnswers);
    // The aggregator's server holds its answer to the order while the overlay is pictured, which the
    // cashier would cover otherwise.
    testkit::AggregatorApiServer* api = servers_ ? servers_->api.get() : nullptr;
    const bool holdOrder = api && Snapshots::started();
    for (std::size_t i = 0; holdOrder && i < api->hostCount(); ++i)
        api->host(i).setFaults(testkit::Faults::holding(kOrderPath));
    click("pay", "pay");
    // The overlay comes up at once, before the shell has looked at the order.
    ns::RunLoop::runUntil([] { return !host()->keepout->isHidden(); }, 2);
    overlay("while paying");
    // The answer goes as soon as the overlay is captured: the aggregator's client gives up on it
    // after its time-out, which the picture's encoding on a loaded machine would eat into.
    Snapshots::take("pay", "keep-out overlay", [&] {
        for (std::size_t i = 0; holdOrder && i < api->hostCount(); ++i) {
            api->host(i).setFaults(testkit::Faults{.pathPattern = kOrderPath});
            api->host(i).releaseHeld();
        }
    });
    // The channel's cashier opens once the order is made; the player pays in it.
    bool cashierOpened = false;
    if (screens &&
        !screens->play(
            out_, [&] { return callbacksSent(kPayAnswers) > sent; }, kFlowSeconds, cashierOpened)) {
        why_ = screens->why();
        // The web cashier's page failed on its own server's account, not the gateway's.
        if (!screens->pageFailure().empty())
            why_ += "; " + screens->pageFailure();
        else if (!screens->walletInstalled())
            why_ += unusedAnswer("gateway", "the payment SDK");
        return false;
    }
    std::optional<std::string> call = waitForCall(kAnswerSeconds, kPayAnswers);
    ns::RunLoop::runUntilIdle();
    overlay("after the answer");
    const bool overlayDown = host()->keepout->isHidden();
    const bool aggregatorHere = servers_ && servers_->api;
    const std::size_t asked = orderRequests().size() - askedBefore;
    const std::size_t made = ordersMade() - ordersBefore;
    if (aggregatorHere) {
        const auto calls = orderRequests();
        for (std::size_t i = calls.size() - asked; i < calls.size(); ++i) {
            const auto& c = calls[i];
            out_ << "[pay] the aggregator asked its server for an order of user \""
                 << c.payload.value("uid", std::string()) << "\": "
                 << (c.errorId ? "refused with error " + std::to_string(c.errorId) : std::string("made"))
                 << "\n";
        }
        out_ << "[pay] orders the aggregator's server made: " << made << "\n";
    }
    if (payResult_) {
        out_ << "[pay] the aggregator told the shell: error " << (*payResult_)["error"].intValue() << " \""
             << (*payResult_)["msg"].description() << "\"\n";
    }
    if (channelPay_) {
        out_ << "[pay] the channel ended order " << (*channelPay_)["orderId"].description() << " with error "
             << (*channelPay_)["error"].intValue() << "\n";
    }
    if (!call) {
        why_ = noAnswer();
        out_ << "[pay] " << why_ << "\n";
        return false;
    }
    if (!overlayDown) why_ = "the keep-out overlay stayed up after the answer";
    const std::string function = functionOf(*call);
    const bool noWallet = screens && !screens->walletInstalled();
    const bool cancelling = screens && screens->playerCancels();
    if (function == "onPaySuccess" && cashierOpened && !cancelling) {
        out_ << (noWallet
                     ? "[pay] ended: no wallet is installed, the payment gateway sent the payment to its "
                       "web cashier, the player paid there, and the page hears the payment succeeded\n"
                     : "[pay] ended: paid\n");
        return overlayDown;
    }
    if (function == "onPayFailed" && cashierOpened && cancelling) {
        out_ << (noWallet ? "[pay] ended: no wallet is installed, the player left the payment gateway's web "
                            "cashier without paying, and the page hears the payment failed\n"
                          : "[pay] ended: the player cancelled in the wallet, and the page hears the payment "
                            "failed\n");
        return overlayDown;
    }
    // Nobody is logged in: the aggregator refuses to order for nobody, without asking its server,
    // and the payment ends at once, before any cashier.
    if (function == "onPayFailed" && !cashierOpened && !playerLoggedIn() && asked == 0 && made == 0) {
        out_ << "[pay] ends here: the game server made the order, but no player is logged in, so the "
                "aggregator refuses it (\""
             << orderFailure() << "\") and the channel's cashier is never reached\n";
        return overlayDown;
    }
    why_ = "the page was told " + function + "(\"" + textOf(*call) + "\")";
    // The shell's order from the game server, or the aggregator's from its own.
    why_ += textOf(*call).starts_with(kOrderRefused)
                ? unusedAnswer("game", "the shell", "", "/fullpay/")
                : unusedAnswer("aggregator-api", "the aggregator", "", kOrderPath);
    out_ << "[pay] " << why_ << "\n";
    return false;
}

std::string PagePlayer::unusedAnswer(const std::string& role, const std::string& client,
                                     const std::string& reported, const std::string& path) const {
    // A transfer's problem names the cause itself. A copy of the mark: the road's own moves only
    // when the road ends.
    std::size_t since = roadMark_;
    if (!transfers_.problemsSince(since).empty()) return "";
    const std::string host = DemoOptions::builtInHost(role);
    const std::vector<ns::LoadEvent> answers = transfers_.answersSince(roadMark_, host, path);
    if (answers.empty()) return "";
    const ns::LoadEvent& last = answers.back();
    return "; " + DemoOptions::serverAt(host) + " answered " + last.method + " " +
           TransferWatch::pathOf(last.url) + " with HTTP " + std::to_string(last.status) + ", but " + client +
           (reported.empty() ? " could not use the answer (unreadable, or not the answer that goes on)"
                             : " " + reported);
}

bool PagePlayer::playerLoggedIn() const {
    return gameLogin_ && (*gameLogin_)["error"].intValue() == 0;
}

std::size_t PagePlayer::ordersMade() const {
    return servers_ && servers_->api ? servers_->api->orders().size() : 0;
}

std::string PagePlayer::channelLoginFailure() const {
    const std::vector<std::string> lines = log_.lines();
    for (std::size_t i = lines.size(); i > logSeen_; --i) {
        const std::size_t at = lines[i - 1].find(kChannelLoginFailedLog);
        if (at == std::string::npos) continue;
        const std::string said = lines[i - 1].substr(at + std::string_view(kChannelLoginFailedLog).size());
        const std::size_t space = said.find(' ');
        if (space == std::string::npos) return said;
        return said.substr(0, space) + " \"" + said.substr(space + 1) + "\"";
    }
    return "";
}

std::string PagePlayer::orderFailure() const {
    const std::string mark = kOrderFailedLog;
    std::string reason;
    for (const std::string& line : log_.lines())
        if (std::size_t at = line.find(mark); at != std::string::npos) reason = line.substr(at + mark.size());
    return reason;
}

std::vector<testkit::AggregatorApiServer::SignedCall> PagePlayer::orderRequests() const {
    std::vector<testkit::AggregatorApiServer::SignedCall> orders;
    if (!servers_ || !servers_->api) return orders;
    for (auto& call : servers_->api->calls())
        if (call.path == kOrderPath) orders.push_back(std::move(call));
    return orders;
}

void PagePlayer::click(const std::string& button, const std::string& message) {
    out_ << "page -> " << message << " (button \"" << button << "\")\n";
    page("document.getElementById(" + literal(button) + ").click()");
}

ns::Value PagePlayer::page(const std::string& script) {
    auto answer = std::make_shared<std::optional<ns::Value>>();
    host()->wkWebView->evaluateJavaScript(
        script, [answer](const ns::Value& value, const std::optional<ns::Error>& error) {
            *answer = error ? ns::Value() : value;
        });
    ns::RunLoop::runUntil([answer] { return answer->has_value(); }, kAnswerSeconds);
    return answer->value_or(ns::Value());
}

std::vector<std::string> PagePlayer::pageList(const std::string& selector) {
    const ns::Value items = page("Array.prototype.map.call(document.querySelectorAll(" + literal(selector) +
                                 "), function (li) { return li.textContent; })");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items.count(); ++i) {
        const std::string line = items[i].stringValue();
        out.push_back(line.substr(line.find(':') + 1));  // without the page's own mark
    }
    return out;
}

std::vector<std::string> PagePlayer::pageTold() {
    ns::RunLoop::runUntilIdle();  // the callbacks the shell has queued reach the page first
    return pageList("#told li");
}

std::vector<std::string> PagePlayer::pageSent() {
    return pageList("#sent li");
}

std::size_t PagePlayer::callbacksSent(const std::vector<std::string>& functions) const {
    std::size_t n = 0;
    for (const std::string& line : log_.lines()) {
        const std::size_t at = line.find(kCallbackLog);
        if (at == std::string::npos) continue;
        std::string call = line.substr(at + std::string_view(kCallbackLog).size());
        call.erase(0, call.find_first_not_of(' '));
        n += answers(call.substr(0, call.find('(')), functions);
    }
    return n;
}

bool PagePlayer::answers(const std::string& function, const std::vector<std::string>& functions) {
    return functions.empty() || std::find(functions.begin(), functions.end(), function) != functions.end();
}

std::optional<std::string> PagePlayer::waitForCall(double seconds,
                                                   const std::vector<std::string>& functions) {
    const std::size_t before = printed_;
    const std::size_t heard = static_cast<std::size_t>(
        std::count_if(printedFunctions_.begin(), printedFunctions_.end(),
                      [&](const std::string& function) { return answers(function, functions); }));
    ns::RunLoop::runUntil([&] { return callbacksSent(functions) > heard; }, seconds);
    const std::vector<std::string> told = pageTold();
    std::optional<std::string> first;
    for (std::size_t i = before; i < told.size() && !first; ++i)
        if (answers(functionOf(told[i]), functions)) first = told[i];
    printCalls(told);
    return first;
}

void PagePlayer::printNewCalls() {
    printCalls(pageTold());
}

void PagePlayer::printCalls(const std::vector<std::string>& told) {
    for (; printed_ < told.size(); ++printed_) {
        const std::string& call = told[printed_];
        out_ << "page <- " << functionOf(call) << "(\"" << textOf(call) << "\")\n";
        printedFunctions_.push_back(functionOf(call));
        if (callObserver_) callObserver_(functionOf(call));
    }
}

void PagePlayer::overlay(const std::string& when) {
    out_ << "[overlay] " << (host()->keepout->isHidden() ? "hidden" : "shown") << " " << when << "\n";
}
