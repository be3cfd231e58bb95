#include "demo/TransferWatch.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "demo/DemoOptions.h"
#include "platform/network/URLError.h"

namespace {

std::string hostOf(const std::shared_ptr<ns::URLSessionTask>& task) {
    const std::optional<ns::URLRequest>& request = task->originalRequest();
    return request && request->URL() ? request->URL()->host() : std::string("?");
}

}  // namespace

TransferWatch::TransferWatch() {
    hook_ = ns::URLSessionTask::addResumeHook(
        [this](const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState previous) {
            if (previous != ns::URLSessionTaskState::Suspended) return;  // only a first start counts
            std::lock_guard lock(mutex_);
            tasks_.push_back(task);
            hosts_.push_back(hostOf(task));
        });
    // Every load, the clients on connections and the web views' included: a spoiled answer ends a road
    // through whichever client asked for it.
    // The observer may still run on a loading thread after it was removed: it holds what it fills.
    // The lines are written when read, on the main thread.
    loads_ = ns::addLoadObserver([ended = ended_](const ns::LoadEvent& event) {
        std::lock_guard lock(ended->mutex);
        // The engine's loads count apart from the URL loading system's.
        const std::pair<bool, std::uint64_t> key{event.web, event.load};
        if (event.kind == ns::LoadEvent::Kind::Started) {
            ended->open[key] = {event, std::chrono::steady_clock::now()};
            return;
        }
        std::optional<ns::LoadEvent> asked;
        if (auto open = ended->open.find(key); open != ended->open.end()) {
            asked = open->second.event;
            ended->open.erase(open);
        }
        ended->loads.push_back(event);
        ended->asked.push_back(std::move(asked));
    });
}

TransferWatch::~TransferWatch() {
    ns::URLSessionTask::removeHook(hook_);
    ns::removeLoadObserver(loads_);
}

bool TransferWatch::settled(const std::string& host) const {
    std::lock_guard lock(mutex_);
    bool seen = false;
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        if (hosts_[i] != host) continue;
        seen = true;
        if (tasks_[i]->state() != ns::URLSessionTaskState::Completed) return false;
    }
    return seen;
}

bool TransferWatch::busy(const std::string& host) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < tasks_.size(); ++i)
        if (hosts_[i] == host && tasks_[i]->state() != ns::URLSessionTaskState::Completed) return true;
    return false;
}

bool TransferWatch::allEnded() const {
    std::lock_guard lock(mutex_);
    for (const auto& task : tasks_)
        if (task->state() != ns::URLSessionTaskState::Completed) return false;
    return true;
}

std::string TransferWatch::kindOf(const ns::Error& error) {
    if (error.domain != "NSURLErrorDomain") return "failure";
    switch (error.code) {
        case ns::URLErrorCancelled:
            return "";
        case ns::URLErrorTimedOut:
            return "time-out";
        case ns::URLErrorSecureConnectionFailed:
        case ns::URLErrorServerCertificateHasBadDate:
        case ns::URLErrorServerCertificateUntrusted:
        case ns::URLErrorServerCertificateHasUnknownRoot:
        case ns::URLErrorServerCertificateNotYetValid:
        case ns::URLErrorClientCertificateRejected:
        case ns::URLErrorClientCertificateRequired:
            return "TLS failure";
        case ns::URLErrorCannotFindHost:
        case ns::URLErrorCannotConnectToHost:
        case ns::URLErrorNetworkConnectionLost:
        case ns::URLErrorNotConnectedToInternet:
            return "connection failure";
        case ns::URLErrorDataLengthExceedsMaximum:
            return "answer over its client's bound";
        default:
            return "transfer failure";
    }
}

std::string TransferWatch::pathOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find_first_of("?#", start) - start);
}

std::string TransferWatch::problemOf(const ns::LoadEvent& ended, const ns::LoadEvent* asked) {
    const std::optional<ns::URL> url = ns::URL::URLWithString(ended.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return "";
    // A request the server redirected: named as it was asked, with where it went. A POST that came
    // back as another method never reached an answer its client could use.
    if (asked && !ended.web && asked->url != ended.url) {
        const std::optional<ns::URL> first = ns::URL::URLWithString(asked->url);
        const std::string there = problemOf(ended);
        if (first && (!there.empty() || (asked->method == "POST" && ended.method != "POST")))
            return DemoOptions::serverAt(first->host()) + " answered " + asked->method + " " +
                   pathOf(asked->url) + " with a redirect to " +
                   ended.url.substr(0, ended.url.find_first_of("?#")) +
                   (there.empty() ? ", which its client asked with " + ended.method : "; " + there);
    }
    const std::string request = ended.method + " " + pathOf(ended.url);
    const std::string server = DemoOptions::serverAt(url->host());
    if (ended.error) {
        const ns::Error& error = *ended.error;
        // The engine's own refusals (a navigation the app's policy stopped) are no fault of a server.
        if (ended.web && error.domain != ns::URLErrorDomain) return "";
        std::string failure = failureOf(ended.method, ended.url, error);
        // A client that stops reading an answer of an error status (an image download) cancels it:
        // the status is the server's doing.
        if (failure.empty() && ended.status >= 400)
            return server + " answered " + request + " with HTTP " + std::to_string(ended.status);
        return failure;
    }
    if (ended.status >= 400)
        return server + " answered " + request + " with HTTP " + std::to_string(ended.status);
    // A redirect that ends a load was not followed (the platform follows a POST's only when its
    // client asks): the answer the client needed never came.
    if (ended.status == 301 || ended.status == 302 || ended.status == 303 || ended.status == 307 ||
        ended.status == 308)
        return server + " answered " + request + " with a redirect (HTTP " + std::to_string(ended.status) +
               ") in place of its answer";
    return "";
}

std::string TransferWatch::failureOf(const std::string& method, const std::string& address,
                                     const ns::Error& error) {
    const std::optional<ns::URL> url = ns::URL::URLWithString(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return "";
    const std::string request = method + " " + pathOf(address);
    const std::string server = DemoOptions::serverAt(url->host());
    const bool cancelled =
        error.domain == ns::URLErrorDomain &&
        (error.code == ns::URLErrorCancelled || error.code == ns::URLErrorUserCancelledAuthentication);
    // A client refuses a server its security policy does not trust by cancelling the TLS challenge;
    // the error says so itself. Any other cancel is the client's own (its deadline passed, its screen
    // closed): no fault of a server.
    if (cancelled && error.localizedFailureReason() == ns::URLErrorRefusedAtChallengeReason)
        return server + " did not answer " + request +
               ": TLS failure: the server's certificate was refused (the transfer was cancelled at its TLS "
               "challenge)";
    const std::string kind = kindOf(error);
    if (kind.empty()) return "";
    // A name that leads nowhere is a role no server of the run serves (the payment gateway while
    // the wallet application takes the payment, which the payment SDK still tries), not a
    // spoiled answer.
    if (error.domain == ns::URLErrorDomain && error.code == ns::URLErrorCannotFindHost) return "";
    std::string cause = error.localizedDescription();
    if (const std::string why = error.localizedFailureReason(); !why.empty()) cause += " (" + why + ")";
    return server + (error.code == ns::URLErrorDataLengthExceedsMaximum ? " answered " : " did not answer ") +
           request + ": " + kind + ": " + cause;
}

bool TransferWatch::namesFailureOf(const std::string& reason, const std::string& problem) {
    // A failure reads "<server> did not answer <method> <path>: ..." or "<server> answered <method>
    // <path>: ..." (over a bound).
    static constexpr std::string_view kVerbs[] = {" did not answer ", " answered "};
    for (const std::string_view verb : kVerbs) {
        const std::size_t at = problem.find(verb);
        const std::size_t end = at == std::string::npos ? at : problem.find(": ", at + verb.size());
        if (end == std::string::npos) continue;
        const std::string server = problem.substr(0, at);
        const std::string request = problem.substr(at + verb.size(), end - at - verb.size());
        for (const std::string_view named : kVerbs)
            if (reason.find(server + std::string(named) + request + ": ") != std::string::npos) return true;
    }
    return false;
}

std::vector<ns::LoadEvent> TransferWatch::answersSince(std::size_t mark, const std::string& host,
                                                       const std::string& path) const {
    std::lock_guard lock(ended_->mutex);
    std::vector<ns::LoadEvent> out;
    for (std::size_t i = mark; i < ended_->loads.size(); ++i) {
        const ns::LoadEvent& load = ended_->loads[i];
        const std::optional<ns::URL> url = ns::URL::URLWithString(load.url);
        if (url && url->host() == host && !load.error && load.status >= 200 && load.status < 300 &&
            (path.empty() || pathOf(load.url) == path))
            out.push_back(load);
    }
    return out;
}

std::vector<TransferWatch::Waiting> TransferWatch::stillWaiting(
    std::chrono::steady_clock::time_point since) const {
    std::lock_guard lock(ended_->mutex);
    std::vector<Waiting> out;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [key, open] : ended_->open) {
        const std::optional<ns::URL> url = ns::URL::URLWithString(open.event.url);
        // The engine's own loads are the pages', which a road does not wait on.
        if (open.since < since || open.event.web || !url ||
            (url->scheme() != "http" && url->scheme() != "https"))
            continue;
        const auto asked = std::chrono::duration_cast<std::chrono::seconds>(now - open.since).count();
        out.push_back(
            {DemoOptions::serverAt(url->host()), open.event.method + " " + pathOf(open.event.url), asked});
    }
    return out;
}

std::vector<std::string> TransferWatch::problemsSince(std::size_t& mark) const {
    std::vector<ns::LoadEvent> loads;
    std::vector<std::optional<ns::LoadEvent>> asked;
    {
        std::lock_guard lock(ended_->mutex);
        if (mark < ended_->loads.size()) {
            loads.assign(ended_->loads.begin() + mark, ended_->loads.end());
            asked.assign(ended_->asked.begin() + mark, ended_->asked.end());
        }
        mark = ended_->loads.size();
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        std::string problem = problemOf(loads[i], asked[i] ? &*asked[i] : nullptr);
        if (!problem.empty() && std::find(out.begin(), out.end(), problem) == out.end())
            out.push_back(std::move(problem));
    }
    return out;
}
