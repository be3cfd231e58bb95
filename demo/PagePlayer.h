// PagePlayer: plays the game page in the running shell as the page's own script would (page loaded,
// "jsLoadFinish", "login", "reportRoleData", "pay"), prints what the page is told and the keep-out
// overlay's state, and judges whether each road ended as expected for what this build contains.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runloop/Observation.h"

class PagePlayer {
public:
    explicit PagePlayer(std::ostream& out);
    ~PagePlayer();
    PagePlayer(const PagePlayer&) = delete;
    PagePlayer& operator=(const PagePlayer&) = delete;

    // On the main thread, inside the application's main loop: plays every road and answers the
    // exit code (0 when each ended as expected).
    int play();

private:
    bool startUp();
    void loadFinish();
    bool login();
    void reportRole();
    bool pay();

    void post(const std::string& name, const ns::Value& body);
    // Spins the main loop until the page has been told something new or `seconds` pass; prints
    // and answers the new calls as "function:text".
    std::optional<std::string> waitForCall(double seconds);
    void printNewCalls();
    void overlay(const std::string& when);
    bool aggregatorStarted() const { return initError_ && *initError_ == 0; }

    // Watches the web view's loads (the shell itself does not).
    class LoadWatch;

    std::ostream& out_;
    std::shared_ptr<LoadWatch> loads_;
    std::size_t printed_ = 0;
    std::optional<int> initError_;  // the aggregator's start-up result, once reported
    ns::ObserverToken initObserver_{};
};
