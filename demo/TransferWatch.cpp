#include "demo/TransferWatch.h"

#include "platform/network/URLConnection.h"
#include "platform/network/URLError.h"
#include "platform/network/URLResponse.h"

namespace {

std::string hostOf(const std::shared_ptr<ns::URLSessionTask>& task) {
    const std::optional<ns::URLRequest>& request = task->originalRequest();
    return request && request->URL() ? request->URL()->host() : std::string("?");
}

bool isHTTPS(const std::shared_ptr<ns::URLSessionTask>& task) {
    const std::optional<ns::URLRequest>& request = task->originalRequest();
    return request && request->URL() && request->URL()->scheme() == "https";
}

}  // namespace

TransferWatch::TransferWatch() {
    hook_ = ns::URLSessionTask::addResumeHook(
        [this](const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState previous) {
            if (previous != ns::URLSessionTaskState::Suspended) return;  // only a first start counts
            std::lock_guard lock(mutex_);
            tasks_.push_back(task);
            hosts_.push_back(hostOf(task));
            connectionFailures_.emplace_back();
        });
    // Of connections (the clients not on sessions) only answers over their bound are named here: the
    // roads hear of their other failures through the clients that made them.
    connectionHook_ = ns::URLConnection::addFailureHook([this](const ns::Error& error) {
        if (error.domain != ns::URLErrorDomain || error.code != ns::URLErrorDataLengthExceedsMaximum) return;
        const auto url =
            ns::URL::URLWithString(error.userInfo[ns::URLErrorFailingURLStringErrorKey].string());
        std::lock_guard lock(mutex_);
        tasks_.push_back(nullptr);
        hosts_.push_back(url ? url->host() : std::string("?"));
        connectionFailures_.push_back(error);
    });
}

TransferWatch::~TransferWatch() {
    ns::URLSessionTask::removeHook(hook_);
    ns::URLConnection::removeFailureHook(connectionHook_);
}

std::size_t TransferWatch::started() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool TransferWatch::settled(const std::string& host) const {
    std::lock_guard lock(mutex_);
    bool seen = false;
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        if (hosts_[i] != host || !tasks_[i]) continue;
        seen = true;
        if (tasks_[i]->state() != ns::URLSessionTaskState::Completed) return false;
    }
    return seen;
}

bool TransferWatch::allEnded() const {
    std::lock_guard lock(mutex_);
    for (const auto& task : tasks_)
        if (task && task->state() != ns::URLSessionTaskState::Completed) return false;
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

std::vector<std::string> TransferWatch::problemsSince(std::size_t mark) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = mark; i < tasks_.size(); ++i) {
        const std::shared_ptr<ns::URLSessionTask>& task = tasks_[i];
        if (const std::optional<ns::Error>& failure = connectionFailures_[i]) {
            out.push_back(kindOf(*failure) + " on " + hosts_[i] + ": " + failure->localizedDescription());
            continue;
        }
        if (task->state() != ns::URLSessionTaskState::Completed) continue;
        if (std::optional<ns::Error> error = task->error()) {
            const std::string kind = kindOf(*error);
            if (!kind.empty()) {
                out.push_back(kind + " on " + hosts_[i] + ": " + error->localizedDescription());
            } else if (!task->response() && isHTTPS(task)) {
                // The HTTP library refuses a server its security policy does not trust by cancelling
                // the TLS challenge; the program cancels others only after their own time-out.
                out.push_back("TLS failure on " + hosts_[i] +
                              ": the server's certificate was refused (the transfer was cancelled at its TLS "
                              "challenge)");
            }
            continue;
        }
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(task->response());
        if (http && http->statusCode() >= 400)
            out.push_back("HTTP " + std::to_string(http->statusCode()) + " from " + hosts_[i]);
    }
    return out;
}
