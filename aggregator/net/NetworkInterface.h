// NetworkInterface: the aggregator's small HTTP layer over one URL session. It sends a form POST or
// a GET with a query, and hands back the JSON answer: asynchronously on the main queue, or as the
// return value of the synchronous calls that the host fail-over makes from background queues.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

namespace ns {
class URLSession;
}

class NetworkInterface {
public:
    // The answer: the body's JSON object, or nil when the transfer failed or a success status came
    // with an empty body or one that is no JSON object. Another status with such a body answers an
    // empty dictionary (the asynchronous call answers nil for any empty body).
    using Completion = std::function<void(const ns::Value& answer)>;

    static NetworkInterface& sharedInstance();

    static double defaultRequesTimeOut() { return 6.0; }
    // The most bytes of an answer (decoded) taken in: the servers answer small JSON documents, so a
    // longer answer is no answer (nil) rather than memory without end.
    static constexpr std::int64_t kMaxAnswerLength = 4 << 20;
    // Seconds a whole request may take, however steadily its answer comes (its time-out is idle time,
    // restarted by every byte); past it the transfer fails as on a time-out. A minute is plenty for
    // answers of a few kB; tests lower it.
    static inline std::atomic<double> requestDeadline{60};

    // Asynchronous; the completion runs once, on the main queue.
    void addHttpRequest(const std::string& url, const std::optional<std::string>& param,
                        const std::string& method, Completion completion);
    void addHttpRequest(const std::string& url, const std::optional<std::string>& param,
                        const std::string& method, Completion completion, double timeout);

    // Synchronous: never on the main thread (answers nil there at once); waits at most about the
    // time-out on the platform's clock, and answers nil when the transfer did not end by then.
    ns::Value addSyncHttpRequest(const std::string& url, const std::optional<std::string>& param,
                                 const std::string& method);
    ns::Value addSyncHttpRequest(const std::string& url, const std::optional<std::string>& param,
                                 const std::string& method, double timeout);
    // Synchronous GET of a JSON array (3.0 s, no cached answer); empty on any failure.
    ns::Array addSyncHttpRequest2(const std::string& url, const std::optional<std::string>& param,
                                  const std::string& method);

    NetworkInterface(const NetworkInterface&) = delete;
    NetworkInterface& operator=(const NetworkInterface&) = delete;

private:
    friend class kx::NoDestructor<NetworkInterface>;  // the process-wide instance
    NetworkInterface();
    struct Outcome;
    // Runs the request and waits for it; nullopt when it is not answered in time (or on the main
    // thread).
    std::optional<Outcome> runSync(const std::string& url, const std::optional<std::string>& param,
                                   const std::string& method, double timeout, bool arrayVariant);

    // One session for every request; server trust gets the platform's default evaluation.
    std::shared_ptr<ns::URLSession> session_;
};
