// TransferWatch: every load the process runs while it lives (the URL loading system's and the web
// engine's), so kxgame can tell why a road ended otherwise than expected: a TLS refusal, a refused or
// dropped connection, a time-out, an HTTP error status, an answer over its client's bound, each named
// with the server's role, its host and the request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/network/LoadObserver.h"
#include "platform/network/URLSession.h"

class TransferWatch {
public:
    TransferWatch();
    ~TransferWatch();
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // Whether every transfer started so far to `host` has ended (and at least one did).
    bool settled(const std::string& host) const;
    // Whether a transfer to `host` has started and not ended yet.
    bool busy(const std::string& host) const;
    // Whether every transfer started so far has ended.
    bool allEnded() const;
    // What went wrong with the loads that ended since `mark` (0 at first), which moves past them, one
    // line each, each once:
    // "the payment gateway (gateway, mobilegw.zorare.example) answered POST /mgw.htm with HTTP 500",
    // "the channel server (channel, api.tolvek.example) did not answer GET /...: TLS failure: <the
    // platform's sentence>", ...
    std::vector<std::string> problemsSince(std::size_t& mark) const;
    // The loads to `host` (of `path` only, unless empty) that ended since `mark` with an answer of
    // HTTP 2xx.
    std::vector<ns::LoadEvent> answersSince(std::size_t mark, const std::string& host,
                                            const std::string& path = "") const;
    // The path of a URL as it was asked (with a trailing slash), without its query.
    static std::string pathOf(const std::string& url);
    // The line for one ended load ("" when nothing went wrong with it); `asked`: its start, when
    // known (a redirected load ends elsewhere).
    static std::string problemOf(const ns::LoadEvent& ended, const ns::LoadEvent* asked = nullptr);
    // The line for a load of `method` to `url` that failed with `error` (the platform's URL loading
    // system's or a web view's): the server, the request and the cause; "" for a cancel of the
    // client's own.
    static std::string failureOf(const std::string& method, const std::string& url, const ns::Error& error);
    // Whether `reason` names the failure of the request whose failure `problem` names (the same
    // server and request): the same failure, as another of its clients saw it.
    static bool namesFailureOf(const std::string& reason, const std::string& problem);
    // The requests of the URL loading system asked since `since` and still waiting for their answer.
    struct Waiting {
        std::string server;   // as DemoOptions::serverAt names it
        std::string request;  // "GET /fulllogin/"
        long long seconds;    // since it was asked
    };
    std::vector<Waiting> stillWaiting(std::chrono::steady_clock::time_point since) const;

    // The kind of trouble an error of the URL loading system names ("TLS failure", "time-out",
    // "connection failure", ...); empty for a cancelled transfer.
    static std::string kindOf(const ns::Error& error);

private:
    mutable std::mutex mutex_;
    // The session tasks started so far (for `settled` and `allEnded`).
    std::vector<std::shared_ptr<ns::URLSessionTask>> tasks_;
    std::vector<std::string> hosts_;
    // Every load that ended, in the order they ended.
    struct Open {
        ns::LoadEvent event;
        std::chrono::steady_clock::time_point since;
    };
    struct Ended {
        std::mutex mutex;
        std::vector<ns::LoadEvent> loads;
        std::vector<std::optional<ns::LoadEvent>> asked;      // each load's start, as `loads`
        std::map<std::pair<bool, std::uint64_t>, Open> open;  // (web, load) -> its start
    };
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    ns::ObserverToken hook_;
    ns::ObserverToken loads_;
};
