// PagePlayer: plays the bundle's sample game page in the running shell by clicking its buttons (its
// own script posts "login", "reportRoleData", "pay"; its load handler posts "jsLoadFinish"), prints
// what the page recorded being told and the keep-out overlay's state, and judges whether each road
// ended as expected: the aggregator starts over the channel SDK, whose login window the player fills in
// (LoginScreens) and whose cashier it pays in (PayScreens: through the wallet application, or without
// one in the payment SDK's web cashier; with pictures, an order the stand-ins make fail comes first,
// for the cashier's failure notice); the security SDK takes its device token. The roads that need
// the game page are skipped when it did not load. A road also ends unexpectedly when a transfer on it failed
// (TLS, connection, time-out, HTTP error) or a stand-in refused a request as malformed; each such road is
// named with its reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "demo/TransferWatch.h"
#include "demo/UserCentreTour.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogListener.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Observation.h"
#include "testkit/aggregator/AggregatorApiServer.h"

class DemoServers;
class PayScreens;

class PagePlayer {
public:
    // `servers`: the stand-ins it may look into (what the channel server was asked, the orders the
    // aggregator's server made); roles sent to external servers are taken on trust.
    explicit PagePlayer(std::ostream& out, const DemoServers* servers = nullptr);
    ~PagePlayer();
    PagePlayer(const PagePlayer&) = delete;
    PagePlayer& operator=(const PagePlayer&) = delete;

    // On the main thread, inside the application's main loop: plays every road and answers the
    // exit code (0 when each ended as expected).
    int play();

    // The user centre's road ends with a logout from it (--logout) instead of closing it.
    void setUserCentreLogout(bool logout) { userCentreLogout_ = logout; }
    // How much of the user centre its road tours (every screen unless told otherwise).
    void setUserCentreTour(UserCentreTour::Extent extent) { userCentreTour_ = extent; }
    // How long the start-up road waits for the game page before it gives up on it (by default
    // kGamePageSeconds): past the shell's own deadline, only the page load's own limits end it.
    void setGamePageLimit(double seconds) { gamePageSeconds_ = seconds; }
    // The stand-ins' page comes in moments, while the shell waits for a real game's page up to its
    // own deadline (KxdlSdk::kGamePageDeadlineSeconds): the demo gives up on it far sooner.
    static constexpr double kGamePageSeconds = 120;

    // Told the function of each call the page is told, right after it is printed.
    void setCallObserver(std::function<void(const std::string& function)> observer) {
        callObserver_ = std::move(observer);
    }

private:
    // Plays one road (`play` answers whether it ended as expected, with the reason in `why_` when
    // not) and records it as unexpected when it did not, or when a transfer on it failed or a
    // stand-in refused one of its requests.
    // The problems of `heldRole`'s server the road hears of are judged with the next road instead.
    void road(const std::string& name, const std::function<bool()>& play, const std::string& heldRole = "");
    // The answers the SDK's log called unreadable since the last call, one line each.
    std::vector<std::string> unreadableAnswers();
    // The stand-ins' refusals of malformed requests so far, one line each.
    std::vector<std::string> standInRefusals() const;

    bool startUp();
    bool aggregatorStart();
    void loadFinish();
    // Taps the game's canvas where the page shows it; the game counts the taps it hears.
    bool tapGame();
    bool login();
    bool reportRole();
    bool pay();
    // Before the payment: an order the stand-ins make fail, whose notice the player leaves back to
    // the game, which hears onPayFailed.
    bool failFirst(PayScreens& screens);
    bool userCentre();

    // Clicks the page's button by its id; the page's own script posts `message`.
    void click(const std::string& button, const std::string& message);
    // Runs a script in the page and answers its value (nil when it throws or does not answer).
    ns::Value page(const std::string& script);
    // The page's own record, as "function:text": what it was told, and the messages it sent.
    std::vector<std::string> pageTold();
    std::vector<std::string> pageSent();
    std::vector<std::string> pageList(const std::string& selector);
    // The callbacks the shell has sent the page so far (from its log), of `functions` (all when
    // empty).
    std::size_t callbacksSent(const std::vector<std::string>& functions = {}) const;
    static bool answers(const std::string& function, const std::vector<std::string>& functions);
    // Spins the main loop until the shell has told the page something new of `functions` (anything
    // when empty) or `seconds` pass; prints the new calls as the page recorded them and answers the
    // first of `functions` as "function:text". A late answer of an earlier road is printed, not taken.
    std::optional<std::string> waitForCall(double seconds, const std::vector<std::string>& functions = {});
    void printNewCalls();
    void printCalls(const std::vector<std::string>& told);
    void overlay(const std::string& when);
    bool aggregatorStarted() const { return initError_ && *initError_ == 0; }
    std::size_t ordersMade() const;
    std::vector<testkit::AggregatorApiServer::SignedCall> orderRequests() const;
    bool playerLoggedIn() const;
    // When the road's answers from `role`'s server were all HTTP 2xx but `client` ended the road on
    // them: "; <the server> answered <request> with HTTP 200, but <client> could not use ...";
    // "" when a transfer problem of that server names the cause, or it gave no answer. `reported`:
    // what the client said of it instead ("ended the login on it with code ... "), when it did.
    // `path`: only answers to that request count ("" for any).
    std::string unusedAnswer(const std::string& role, const std::string& client,
                             const std::string& reported = "", const std::string& path = "") const;
    // "the page had no answer within 20 s", with each request of the road still waiting for its
    // answer.
    // Each request named so is remembered: its end fails this road.
    std::string noAnswer();
    // The channel SDK's code and words for the login it ended on this road, as the aggregator logged
    // them: 501 "服务器错误" ("" when it ended none).
    std::string channelLoginFailure() const;
    // Why the aggregator's last order failed, as it logged it.
    std::string orderFailure() const;

    // Watches the web view's loads (the shell itself does not).
    class LoadWatch;
    class BridgeStamp;
    // With --timing: marks each bridge message both ways as it passes.
    void stampBridge();

    std::ostream& out_;
    const DemoServers* servers_;
    TransferWatch transfers_;
    std::string why_;        // why the road at hand went wrong
    std::string notPlayed_;  // why the road at hand could not be played (an earlier one's failure)
    // Transfers and stand-in refusals the roads played so far have judged.
    std::size_t transfersSeen_ = 0;
    std::size_t roadMark_ = 0;       // transfersSeen_ when the road at hand began
    std::size_t logSeen_ = 0;        // the log lines the roads played so far have judged
    std::vector<std::string> held_;  // problems held back for the next road
    std::set<std::string> named_;    // problems named with a road so far
    std::size_t refusalsSeen_ = 0;
    std::vector<std::pair<std::string, std::string>> unexpected_;  // (road, reason)
    struct RoadEnd {
        std::string name;
        std::string reason;  // empty when it ended as expected
        double seconds = 0;
        std::string notPlayed;  // why it was not played, when it could not be
    };
    std::vector<RoadEnd> ends_;  // every road played, in order
    // The road that ended already whose late request `problem` names (null when none does).
    RoadEnd* endedRoadOf(const std::string& problem);
    std::vector<std::string> notes_;  // what went wrong without failing a road (pictures)
    std::chrono::steady_clock::time_point roadBegan_;
    std::string road_;  // the road at hand
    // Requests whose end belongs to a road that may have ended before them.
    struct LateRequest {
        std::string server;   // as a reason names it
        std::string request;  // "GET /fulllogin/", or a path alone
        std::string road;
    };
    std::vector<LateRequest> late_;
    bool userCentreLogout_ = false;
    UserCentreTour::Extent userCentreTour_ = UserCentreTour::Extent::EveryScreen;
    double gamePageSeconds_ = kGamePageSeconds;
    ns::LogCapture log_;  // not quiet: the log still reaches the console
    std::shared_ptr<LoadWatch> loads_;
    std::size_t printed_ = 0;
    std::vector<std::string> printedFunctions_;  // the functions of the calls printed so far
    std::function<void(const std::string&)> callObserver_;
    std::optional<int> initError_;                // the aggregator's start-up result, once reported
    std::optional<ns::Dictionary> channelLogin_;  // what the channel told the aggregator of a login
    std::optional<ns::Dictionary> gameLogin_;     // what the aggregator told the shell of it
    bool pageLoggedIn_ = false;  // the page was told its login succeeded (the shell reports roles only then)
    std::optional<ns::Dictionary> channelPay_;  // ... and of a payment
    std::optional<ns::Dictionary> payResult_;   // what the aggregator told the shell of it
    std::vector<ns::ObserverToken> observers_;
    std::unique_ptr<ns::LogListener> callsIntoPage_;
};
