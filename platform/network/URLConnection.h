// ns::URLConnection: the older loading interface. A connection calls its delegate on the run loop
// (and modes) it is scheduled in — by default the run loop of the thread that starts it — or on a
// delegate queue. Also the synchronous send, which the main thread may not use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Error.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/runloop/Observation.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/RunLoop.h"

namespace ns {

class InputStream;
class URLConnection;

// Every method is optional; the base versions do what the platform does without them.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual bool respondsTo(std::string_view selector) const {
        (void)selector;
        return true;
    }
    virtual void connection_didFailWithError(const std::shared_ptr<URLConnection>& connection,
                                             const Error& error);
    virtual bool connectionShouldUseCredentialStorage(const std::shared_ptr<URLConnection>& connection);
    // Answer through challenge->sender(); the base version asks for default handling.
    virtual void connection_willSendRequestForAuthenticationChallenge(
        const std::shared_ptr<URLConnection>& connection,
        const std::shared_ptr<URLAuthenticationChallenge>& challenge);
};

class URLConnectionDataDelegate : public URLConnectionDelegate {
public:
    // Called before the first request (without a redirect response) and for each redirect; the
    // request to send, or none to stop (before the first request: the connection ends quietly; for
    // a redirect: the redirect response becomes the answer).
    virtual std::optional<URLRequest> connection_willSendRequest_redirectResponse(
        const std::shared_ptr<URLConnection>& connection, const URLRequest& request,
        const std::shared_ptr<URLResponse>& redirectResponse);
    virtual void connection_didReceiveResponse(const std::shared_ptr<URLConnection>& connection,
                                               const std::shared_ptr<URLResponse>& response);
    virtual void connection_didReceiveData(const std::shared_ptr<URLConnection>& connection,
                                           const Data& data);
    virtual std::shared_ptr<InputStream> connection_needNewBodyStream(
        const std::shared_ptr<URLConnection>& connection, const URLRequest& request);
    virtual void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<URLConnection>& connection, std::int64_t bytesWritten,
        std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    virtual std::shared_ptr<CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<URLConnection>& connection,
        const std::shared_ptr<CachedURLResponse>& cachedResponse);
    virtual void connectionDidFinishLoading(const std::shared_ptr<URLConnection>& connection);
};

class URLConnection : public detail::LoadConsumer, public std::enable_shared_from_this<URLConnection> {
public:
    // Made and started on the calling thread's run loop, default mode. The connection keeps itself
    // and its delegate until it finishes, fails or is cancelled.
    static std::shared_ptr<URLConnection> connectionWithRequest(
        const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);
    static std::shared_ptr<URLConnection> initWithRequest(const URLRequest& request,
                                                          std::shared_ptr<URLConnectionDelegate> delegate,
                                                          bool startImmediately);
    static bool canHandleRequest(const URLRequest& request);

    // Loads the request to its end and answers the body; refused on the main thread (it would
    // stall the interface), with an error. Redirects are followed and challenges get default
    // handling.
    static std::optional<Data> sendSynchronousRequest(const URLRequest& request,
                                                      std::shared_ptr<URLResponse>* response, Error* error);
    // The handler gets response, data and error on the queue.
    static void sendAsynchronousRequest(
        const URLRequest& request, std::shared_ptr<OperationQueue> queue,
        std::function<void(std::shared_ptr<URLResponse>, std::optional<Data>, std::optional<Error>)> handler);

    ~URLConnection() override;

    // For diagnostics: every connection of the process that ends with an error (the synchronous and
    // asynchronous sends included) tells the hooks, on its delegate's context; the error names the
    // failing URL.
    using FailureHook = std::function<void(const Error& error)>;
    static ObserverToken addFailureHook(FailureHook hook);
    static void removeFailureHook(ObserverToken token);

    // Before start: where the delegate is called. Each call adds a mode (or another loop).
    void scheduleInRunLoop(RunLoop& runLoop, const std::string& mode);
    void unscheduleFromRunLoop(RunLoop& runLoop, const std::string& mode);
    void setDelegateQueue(std::shared_ptr<OperationQueue> queue);
    void start();
    // No delegate call follows.
    void cancel();

    const URLRequest& originalRequest() const { return original_; }
    URLRequest currentRequest() const;

private:
    struct Private {};

public:
    URLConnection(Private, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);

private:
    void deliver(std::function<void()> work) override;
    void loadWillRedirect(const URLRequest& request, const std::shared_ptr<URLResponse>& response,
                          std::function<void(std::optional<URLRequest>)> decide) override;
    void loadNeedsNewBodyStream(std::function<void(std::shared_ptr<InputStream>)> decide) override;
    void loadDidReceiveChallenge(const std::shared_ptr<URLAuthenticationChallenge>& challenge) override;
    void loadDidReceiveResponse(const std::shared_ptr<URLResponse>& response,
                                std::function<void()> proceed) override;
    void loadDidReceiveData(const Data& data) override;
    void loadDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent,
                             std::int64_t totalBytesExpectedToSend) override;
    void loadWillCacheResponse(const std::shared_ptr<CachedURLResponse>& proposed,
                               std::function<void(std::shared_ptr<CachedURLResponse>)> decide) override;
    void loadDidFinish() override;
    void loadDidFail(const Error& error) override;

    std::shared_ptr<URLConnectionDataDelegate> dataDelegate() const;
    bool responds(std::string_view selector) const;
    void end();  // lets go of itself and the delegate

    mutable ns::Lock mutex_;
    URLRequest original_;  // set at creation only
    std::shared_ptr<URLConnectionDelegate> delegate_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<detail::URLLoad> load_ KX_GUARDED_BY(mutex_);
    std::vector<std::pair<std::shared_ptr<RunLoop>, std::string>> schedules_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<OperationQueue> queue_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<URLConnection> self_ KX_GUARDED_BY(mutex_);  // while loading
    bool started_ KX_GUARDED_BY(mutex_) = false;
    bool cancelled_ KX_GUARDED_BY(mutex_) = false;
    bool ended_ KX_GUARDED_BY(mutex_) = false;
};

}  // namespace ns
