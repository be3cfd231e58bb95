#include "demo/PagePlayer.h"

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/core/AggregatorConstants.h"
#include "app/KxdlSdk.h"
#include "app/ShellConfig.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/webkit/ScriptCall.h"

namespace {

constexpr double kLoadSeconds = 30;
constexpr double kAnswerSeconds = 8;

std::shared_ptr<KxdlSdk> host() {
    return KxdlSdk::getKxdlSdk();
}

std::string describeCall(const std::string& script) {
    std::optional<wk::ScriptCall> call = wk::parseScriptCall(script);
    if (!call) return script;
    return call->function + ":" +
           (call->arguments.empty() ? std::string() : call->arguments[0].stringValue());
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
    void webView_didFinishNavigation(wk::WebView& webView, const std::shared_ptr<wk::Navigation>&) override {
        finished = webView.URL() ? webView.URL()->absoluteString() : "";
        failure.reset();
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
};

PagePlayer::PagePlayer(std::ostream& out) : out_(out) {
    initObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPInitDidFinishedNotification, {},
        [this](const ns::Notification& n) { initError_ = n.userInfo["error"].intValue(); });
}

PagePlayer::~PagePlayer() {
    ns::NotificationCenter::defaultCenter().removeObserver(initObserver_);
}

int PagePlayer::play() {
    bool ok = startUp();
    if (ok) {
        loadFinish();
        ok = login() && ok;
        reportRole();
        ok = pay() && ok;
    }
    printNewCalls();
    out_ << (ok ? "kxgame: every road ended as expected\n" : "kxgame: a road did not end as expected\n");
    return ok ? 0 : 1;
}

bool PagePlayer::startUp() {
    out_ << "[start-up] waiting for the network and the game page\n";
    loads_ = std::make_shared<LoadWatch>();
    host()->wkWebView->navigationDelegate = loads_;
    ns::RunLoop::runUntil(
        [this] { return !host()->wkWebView->isLoading() && (loads_->finished || loads_->failure); },
        kLoadSeconds);
    if (!loads_->finished || host()->wkWebView->isLoading()) {
        out_ << "[start-up] the game page did not load from " << ShellConfig::gameStartURL();
        if (loads_->failure) out_ << ": " << loads_->failure->localizedDescription();
        out_ << "\n";
        return false;
    }
    out_ << "[start-up] page loaded: " << host()->wkWebView->URL()->absoluteString() << "\n";
    out_ << "[start-up] splash " << (host()->splash->isHidden() ? "hidden" : "shown") << "\n";
    overlay("after loading");
    return true;
}

void PagePlayer::loadFinish() {
    post("jsLoadFinish", ns::Value("ok"));
    out_ << "[start-up] splash " << (host()->splash->isHidden() ? "hidden" : "shown") << "\n";
}

bool PagePlayer::login() {
    post("login", ns::Value(""));
    // Without a channel SDK nothing starts the aggregator, and a login can only wait for it.
    const bool answerable = channelAdapter() || initError_;
    std::optional<std::string> call = waitForCall(answerable ? kAnswerSeconds : 0);
    if (call && (functionOf(*call) == "onLoginSuccess" || functionOf(*call) == "onSwitchAccountSuccess")) {
        out_ << "[login] ended: the game server accepted the login\n";
        return true;
    }
    if (call) {
        out_ << "[login] ended with " << functionOf(*call) << ": " << textOf(*call) << "\n";
        return false;
    }
    if (!channelAdapter()) {
        out_ << "[login] ends here: the login waits for the aggregator's start, and the channel SDK that "
                "starts it and opens the login screen is not in this build yet\n";
    } else if (!aggregatorStarted()) {
        out_ << "[login] ends here: the aggregator has not reported its start, so the login waits for it\n";
    } else {
        out_ << "[login] ends here: the aggregator handed the login to the channel, whose login screen "
                "is not built yet\n";
    }
    return true;
}

void PagePlayer::reportRole() {
    post("reportRoleData", ns::Value::dictionary({{"datatype", 2},
                                                  {"serverid", "1"},
                                                  {"servername", "一区"},
                                                  {"roleid", "7001"},
                                                  {"rolename", "勇者"},
                                                  {"level", 1},
                                                  {"createtime", 1700000000}}));
    out_ << "[role] reported a created role (the aggregator hears of it once the player is logged in)\n";
    printNewCalls();
}

bool PagePlayer::pay() {
    post("pay", ns::Value::dictionary({{"uid", "u100"},
                                       {"roleid", "7001"},
                                       {"rolename", "勇者"},
                                       {"serverid", "1"},
                                       {"servername", "一区"},
                                       {"platform", "kx"},
                                       {"rechargeid", "1"},
                                       {"args", ""}}));
    // The overlay comes up at once, before the shell has looked at the order.
    ns::RunLoop::runUntil([] { return !host()->keepout->isHidden(); }, 2);
    overlay("while paying");
    std::optional<std::string> call = waitForCall(kAnswerSeconds);
    ns::RunLoop::runUntilIdle();
    overlay("after the answer");
    const bool overlayDown = host()->keepout->isHidden();
    if (!call) {
        out_ << "[pay] ends here: no answer yet; the payment waits where the channel opens its cashier\n";
        return true;
    }
    const std::string function = functionOf(*call);
    const std::string text = textOf(*call);
    if (function == "onPaySuccess") {
        out_ << "[pay] ended: paid\n";
        return overlayDown;
    }
    if (function == "onPayFailed" && text == "pay sdk is not init!" && !aggregatorStarted()) {
        out_ << "[pay] ends here: the aggregator has not started (its channel SDK is not in this build yet), "
                "so the shell refuses the payment\n";
        return overlayDown;
    }
    if (function == "onPayFailed" && text.empty()) {
        out_ << "[pay] ends here: the game server made the order; the aggregator could not take it to the "
                "channel's cashier in this build\n";
        return overlayDown;
    }
    out_ << "[pay] ended with " << function << ": " << text << "\n";
    return false;
}

void PagePlayer::post(const std::string& name, const ns::Value& body) {
    out_ << "page -> " << name << "\n";
    host()->wkWebView->postScriptMessage(name, body);
}

std::optional<std::string> PagePlayer::waitForCall(double seconds) {
    const std::size_t before = printed_;
    ns::RunLoop::runUntil([&] { return host()->wkWebView->evaluatedScripts().size() > before; }, seconds);
    ns::RunLoop::runUntilIdle();
    const std::vector<std::string>& scripts = host()->wkWebView->evaluatedScripts();
    std::optional<std::string> first;
    if (scripts.size() > before) first = describeCall(scripts[before]);
    printNewCalls();
    return first;
}

void PagePlayer::printNewCalls() {
    const std::vector<std::string>& scripts = host()->wkWebView->evaluatedScripts();
    for (; printed_ < scripts.size(); ++printed_) {
        const std::string call = describeCall(scripts[printed_]);
        out_ << "page <- " << functionOf(call) << "(\"" << textOf(call) << "\")\n";
    }
}

void PagePlayer::overlay(const std::string& when) {
    out_ << "[overlay] " << (host()->keepout->isHidden() ? "hidden" : "shown") << " " << when << "\n";
}
