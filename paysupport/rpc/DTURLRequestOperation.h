// DTURLRequestOperation: one HTTP exchange as an asynchronous operation. It runs its URL connection on
// one shared network thread, adds the client's cookies and, when asked, gzips the body first, collects
// the reply into an output stream and finishes with the response, the reply bytes and text, or an error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/network/URLConnection.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/Stream.h"

// Operation states.
enum DTURLRequestOperationState : int {
    DTURLRequestOperationPausedState = -1,
    DTURLRequestOperationReadyState = 1,
    DTURLRequestOperationExecutingState = 2,
    DTURLRequestOperationFinishedState = 3,
};

class DTURLRequestOperation : public ns::Operation, public ns::URLConnectionDataDelegate, public ns::Object {
public:
    // Bodies of at least this many bytes are compressed when requestBodyGZip is set.
    static constexpr std::size_t kGZipMinimumLength = 160;
    // The most reply bytes (decoded) taken in when the request sets no bound of its own: a reply is
    // one JSON result, and the memory stream keeps it whole.
    static constexpr std::int64_t kMaxReplyLength = 4 << 20;
    // Seconds a whole request that sets no deadline of its own may take, however steadily its answer comes
    // (the time-out is idle time, restarted by every byte); past it the request fails with
    // NSURLErrorTimedOut. A minute is plenty for answers of a few kB; tests lower it.
    static inline std::atomic<double> requestDeadline{60};

    // The reply goes to a new memory stream unless a stream is given.
    static std::shared_ptr<DTURLRequestOperation> initWithRequest(const ns::URLRequest& request);
    static std::shared_ptr<DTURLRequestOperation> initWithRequest_outputStream(
        const ns::URLRequest& request, std::shared_ptr<ns::OutputStream> outputStream);
    DTURLRequestOperation(const ns::URLRequest& request, std::shared_ptr<ns::OutputStream> outputStream);
    ~DTURLRequestOperation() override;

    // A shared plain queue (nothing in the client uses it).
    static std::shared_ptr<ns::OperationQueue> defaultOperationQueue();
    // The thread every transfer runs on unless runningThread is set; made and started on first use.
    static std::shared_ptr<ns::Thread> URLRequestThread();

    static std::string keyPathFromState(int state);
    static bool stateTransitionIsValid(int fromState, int toState, bool cancelled);

    // From a queue's worker: a ready operation starts executing and its connection is opened on the
    // running thread.
    void start() override;
    // While executing only: the operation ends with the URL error -999.
    void cancel() override;
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return state_ == DTURLRequestOperationExecutingState; }
    bool isFinished() const override { return state_ == DTURLRequestOperationFinishedState; }
    bool isReady() const override {
        return state_ == DTURLRequestOperationReadyState && ns::Operation::isReady();
    }
    ns::Value valueForKey(std::string_view keyPath) const override;
    int state() const { return state_; }

    // The request as it stands (after the transfer started: as sent).
    ns::URLRequest request() const;
    std::shared_ptr<ns::URLResponse> response() const;
    std::optional<ns::Data> responseData() const;
    // The reply decoded in its declared character set (UTF-8 when none); nothing when it does not decode.
    std::optional<std::string> responseString();
    std::optional<ns::Error> error() const;
    void setError(std::optional<ns::Error> error);
    std::int64_t totalBytesRead() const { return totalBytesRead_; }
    std::shared_ptr<ns::OutputStream> outputStream() const { return outputStream_; }
    std::shared_ptr<ns::InputStream> inputStream;  // carried, not used by the transfer
    std::set<std::string> runLoopModes() const;
    void setRunLoopModes(std::set<std::string> modes);
    std::shared_ptr<ns::Thread> runningThread() const;
    void setRunningThread(std::shared_ptr<ns::Thread> thread);
    const std::shared_ptr<ns::Thread>& createdThread() const { return createdThread_; }
    // Subclasses' decoded answer; nothing here.
    virtual ns::Value responseObject() { return {}; }

    std::atomic<bool> networkActivityIndicatorVisible{true};
    std::atomic<bool> requestBodyGZip{false};

    std::string description() const override;

protected:
    // Hooks on the running thread: when the connection starts, and just before the state becomes
    // finished. The base turns the network activity indicator on and off.
    virtual void didStart();
    virtual void didFinish();
    // The request is about to be sent as it stands (cookies set, body compressed); subclasses may add
    // headers.
    virtual void willSendRequest(ns::URLRequest& request) { (void)request; }
    void finish();

    // For the reply handling of subclasses, on the running thread.
    void replaceResponse(std::shared_ptr<ns::URLResponse> response, std::optional<ns::Data> data);
    ns::RecursiveLock& lock() const KX_RETURN_CAPABILITY(lock_) { return lock_; }

    // URL connection delegate, on the running thread.
    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response) override;
    void connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                   const ns::Data& data) override;
    void connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>& connection) override;
    void connection_didFailWithError(const std::shared_ptr<ns::URLConnection>& connection,
                                     const ns::Error& error) override;

private:
    void setState(int state);
    void startConnection();
    void cancelConnection();
    void prepareRequest() KX_REQUIRES(lock_);

    mutable ns::RecursiveLock lock_;
    std::atomic<int> state_{0};
    ns::URLRequest request_ KX_GUARDED_BY(lock_);
    std::shared_ptr<ns::URLResponse> response_ KX_GUARDED_BY(lock_);
    std::optional<ns::Data> responseData_ KX_GUARDED_BY(lock_);
    std::optional<std::string> responseString_ KX_GUARDED_BY(lock_);
    std::optional<ns::Error> error_ KX_GUARDED_BY(lock_);
    std::shared_ptr<ns::OutputStream> outputStream_;  // set at creation only
    std::set<std::string> runLoopModes_ KX_GUARDED_BY(lock_){ns::RunLoopCommonModes};
    std::atomic<std::int64_t> totalBytesRead_{0};
    std::shared_ptr<ns::Thread> runningThread_ KX_GUARDED_BY(lock_);
    std::shared_ptr<ns::Thread> createdThread_;  // set at creation only
    std::shared_ptr<ns::URLConnection> connection_ KX_GUARDED_BY(lock_);
};
