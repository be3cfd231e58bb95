#include "aggregator/net/NetworkInterface.h"

#include "aggregator/core/JsonCategories.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"

namespace {

// How long a synchronous call waits beyond the request's own time-out, for the transfer to report.
constexpr double kSyncWaitMargin = 2.0;
constexpr double kArrayRequestTimeOut = 3.0;

enum class Query { Escaped, AsIs };

// The request for a call: a form POST with its length, or a GET whose parameters form the query.
// Parameters that are already percent-encoded keep their escapes.
std::optional<ns::URLRequest> makeRequest(const std::string& url, const std::optional<std::string>& param,
                                          const std::string& method, double timeout, Query query) {
    std::string address = url;
    const bool post = method == "POST";
    if (!post && param) {
        if (query == Query::Escaped) {
            std::optional<std::string> escaped =
                ns::str::addingPercentEscapes(*param, ns::StringEncoding::UTF8, "%");
            if (!escaped) return std::nullopt;
            address += "?" + *escaped;
        } else if (!param->empty()) {
            address += "?" + *param;
        }
    }
    std::optional<ns::URL> target = ns::URL::URLWithString(address);
    if (!target) {
        ns::Log(ns::format("QKLog:请求地址无效:%@", url));
        return std::nullopt;
    }
    ns::URLRequest request(*target, ns::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    request.setResourceTimeoutInterval(NetworkInterface::requestDeadline.load());
    if (post) {
        ns::Data body = ns::dataFromString(param.value_or(""));
        request.setHTTPMethod("POST");
        request.setValue(std::to_string(body.size()), "Content-Length");
        request.setHTTPBody(std::move(body));
    }
    return request;
}

long statusOf(const std::shared_ptr<ns::URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    return http ? http->statusCode() : 0;
}

// The dictionary answer of a finished transfer: its JSON object. A success status (2xx) whose body
// is empty or no JSON object is no answer (nil): a captive portal's page or an empty file must not
// read as an empty reply. Other statuses answer an empty dictionary for such a body.
ns::Value dictionaryAnswer(const std::optional<ns::Data>& body, long status, const std::string& url) {
    const bool success = status >= 200 && status < 300;
    if (!body || body->empty()) return success ? ns::Value() : ns::Value(ns::Dictionary());
    ns::Value parsed = NSDictionary_Json::dictionaryFromJsonData(*body);
    if (parsed.isDictionary()) return parsed;
    if (success) {
        // The address goes with it: several servers answer through here.
        ns::Log(ns::format("QKLog:服务器应答不是JSON对象: %@", url));
        return ns::Value();
    }
    return ns::Value(ns::Dictionary());
}

}  // namespace

struct NetworkInterface::Outcome {
    std::optional<ns::Data> body;
    long status = 0;
    bool failed = false;
};

NetworkInterface& NetworkInterface::sharedInstance() {
    static kx::NoDestructor<NetworkInterface> instance;  // lives until the process ends
    return *instance;
}

namespace {

ns::URLSessionConfiguration boundedConfiguration() {
    ns::URLSessionConfiguration configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.maximumResponseLength = NetworkInterface::kMaxAnswerLength;
    return configuration;
}

}  // namespace

NetworkInterface::NetworkInterface()
    : session_(ns::URLSession::sessionWithConfiguration(boundedConfiguration(), nullptr, nullptr)) {}

void NetworkInterface::addHttpRequest(const std::string& url, const std::optional<std::string>& param,
                                      const std::string& method, Completion completion) {
    addHttpRequest(url, param, method, std::move(completion), defaultRequesTimeOut());
}

void NetworkInterface::addHttpRequest(const std::string& url, const std::optional<std::string>& param,
                                      const std::string& method, Completion completion, double timeout) {
    auto deliver = [completion = std::move(completion)](ns::Value answer) {
        dispatch::Queue::main()->async([completion, answer = std::move(answer)] {
            if (completion) completion(answer);
        });
    };
    std::optional<ns::URLRequest> request = makeRequest(url, param, method, timeout, Query::Escaped);
    if (!request) {
        deliver(ns::Value());
        return;
    }
    auto task = session_->dataTaskWithRequest(
        *request, [deliver, url](std::optional<ns::Data> data, std::shared_ptr<ns::URLResponse> response,
                                 std::optional<ns::Error> error) {
            // An empty body answers nil whatever the status.
            const bool answered = !error && data && !data->empty();
            deliver(answered ? dictionaryAnswer(data, statusOf(response), url) : ns::Value());
        });
    task->resume();
}

ns::Value NetworkInterface::addSyncHttpRequest(const std::string& url,
                                               const std::optional<std::string>& param,
                                               const std::string& method) {
    return addSyncHttpRequest(url, param, method, defaultRequesTimeOut());
}

ns::Value NetworkInterface::addSyncHttpRequest(const std::string& url,
                                               const std::optional<std::string>& param,
                                               const std::string& method, double timeout) {
    if (method != "POST") ns::Log(ns::format("发起GET请求:%@", url));
    std::optional<Outcome> outcome = runSync(url, param, method, timeout, false);
    if (!outcome || outcome->failed) return ns::Value();
    return dictionaryAnswer(outcome->body, outcome->status, url);
}

ns::Array NetworkInterface::addSyncHttpRequest2(const std::string& url,
                                                const std::optional<std::string>& param,
                                                const std::string& method) {
    std::optional<Outcome> outcome = runSync(url, param, method, kArrayRequestTimeOut, true);
    if (!outcome || !outcome->body || outcome->body->empty()) return {};
    ns::Value parsed = NSArray_Json::arrayFromJsonData(*outcome->body);
    return parsed.isArray() ? parsed.array() : ns::Array();
}

std::optional<NetworkInterface::Outcome> NetworkInterface::runSync(const std::string& url,
                                                                   const std::optional<std::string>& param,
                                                                   const std::string& method, double timeout,
                                                                   bool arrayVariant) {
    // Waiting here on the main thread would stop the very loop that answers.
    if (ns::Thread::isMainThread()) {
        ns::Log("QKLog:同步请求不能在主线程发起");
        return std::nullopt;
    }
    std::optional<ns::URLRequest> request =
        makeRequest(url, param, method, timeout, arrayVariant ? Query::AsIs : Query::Escaped);
    if (!request) return std::nullopt;
    if (arrayVariant) request->setCachePolicy(ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);

    // Shared with the task, which may still report after this call gave up waiting, and with the
    // time-out, which may still fire after the task reported.
    struct Shared {
        ns::Lock mutex;
        std::optional<Outcome> outcome KX_GUARDED_BY(mutex);
        bool over KX_GUARDED_BY(mutex) = false;  // answered or timed out: the first of the two decides
        std::shared_ptr<dispatch::Semaphore> done = dispatch::Semaphore::create(0);

        void end(std::optional<Outcome> result) {
            {
                ns::Locker lock(mutex);
                if (over) return;
                over = true;
                outcome = std::move(result);
            }
            done->signal();
        }
    };
    auto shared = std::make_shared<Shared>();
    auto task = session_->dataTaskWithRequest(
        *request, [shared](std::optional<ns::Data> data, std::shared_ptr<ns::URLResponse> response,
                           std::optional<ns::Error> error) {
            shared->end(Outcome{std::move(data), statusOf(response), error.has_value()});
        });
    task->resume();
    // The time-out runs on the platform's clock (so a test's manual clock drives it); the request's
    // own time-out still ends a transfer that stalls in real time.
    std::weak_ptr<Shared> weak = shared;
    dispatch::Queue::global()->after(timeout + kSyncWaitMargin, [weak] {
        if (auto shared = weak.lock()) shared->end(std::nullopt);
    });
    shared->done->wait();
    ns::Locker lock(shared->mutex);
    if (!shared->outcome) task->cancel();
    return shared->outcome;
}
