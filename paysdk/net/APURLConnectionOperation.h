// APURLConnectionOperation: the payment SDK's base network operation: one URL request carried by a URL
// connection whose callbacks all run on one shared network thread, the body collected in an output
// stream, with pause and resume, cancellation, server-trust handling with optional pinning,
// archiving and copying.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/network/URLCoding.h"
#include "platform/network/URLConnection.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/Stream.h"
#include "platform/ui/Application.h"

// Posted on the main queue with the operation as object.
inline constexpr const char* APNetworkingOperationDidStartNotification =
    "com.sdp.networking.operation.APstart";
inline constexpr const char* APNetworkingOperationDidFinishNotification = "1";

enum APOperationState : std::int16_t {
    APOperationPausedState = -1,
    APOperationReadyState = 1,
    APOperationExecutingState = 2,
    APOperationFinishedState = 3,
};

enum APSSLPinningMode : std::int32_t {
    APSSLPinningModeNone = 0,
    APSSLPinningModePublicKey = 1,
    APSSLPinningModeCertificate = 2,
};

class APURLConnectionOperation : public ns::Operation,
                                 public ns::URLConnectionDataDelegate,
                                 public ns::Coding {
public:
    using UploadProgressBlock = std::function<void(std::uint64_t bytesWritten, std::int64_t totalBytesWritten,
                                                   std::int64_t totalBytesExpectedToWrite)>;
    using DownloadProgressBlock = std::function<void(std::uint64_t bytesRead, std::int64_t totalBytesRead,
                                                     std::int64_t totalBytesExpectedToRead)>;
    using AuthenticationChallengeBlock = std::function<void(
        const std::shared_ptr<ns::URLConnection>&, const std::shared_ptr<ns::URLAuthenticationChallenge>&)>;
    using CacheResponseBlock = std::function<std::shared_ptr<ns::CachedURLResponse>(
        const std::shared_ptr<ns::URLConnection>&, const std::shared_ptr<ns::CachedURLResponse>&)>;
    using RedirectResponseBlock = std::function<std::optional<ns::URLRequest>(
        const std::shared_ptr<ns::URLConnection>&, const ns::URLRequest&,
        const std::shared_ptr<ns::URLResponse>&)>;

    static std::shared_ptr<APURLConnectionOperation> initWithRequest(const ns::URLRequest& request);
    explicit APURLConnectionOperation(ns::URLRequest request);  // use initWithRequest
    ~APURLConnectionOperation() override;

    // The queue-operation contract.
    void start() override;
    void cancel() override;
    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isAsynchronous() const override { return true; }
    // The block runs once when the operation completes; the completion block is nil afterwards.
    void setCompletionBlock(std::function<void()> block);

    virtual void pause();
    bool isPaused() const;
    void resume();

    // Begins a background task of the application that, when the system expires it, calls the
    // handler and cancels the operation. Only one at a time.
    void setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler);

    void setUploadProgressBlock(UploadProgressBlock block);
    void setDownloadProgressBlock(DownloadProgressBlock block);
    void setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block);
    void setCacheResponseBlock(CacheResponseBlock block);
    void setRedirectResponseBlock(RedirectResponseBlock block);

    std::int16_t state() const { return state_.load(); }
    ns::URLRequest request() const;
    std::shared_ptr<ns::URLResponse> response() const;
    // The connection's failure, a failure to store the body, or the cancellation error.
    virtual std::optional<ns::Error> error() const;
    std::optional<ns::Data> responseData() const;
    std::optional<std::string> responseString() const;
    // The platform's string-encoding number of the body text; 0 before a response exists.
    virtual unsigned long responseStringEncoding() const;
    std::int64_t totalBytesRead() const;

    std::shared_ptr<ns::InputStream> inputStream() const;
    void setInputStream(std::shared_ptr<ns::InputStream> stream);
    std::shared_ptr<ns::OutputStream> outputStream() const;
    void setOutputStream(std::shared_ptr<ns::OutputStream> stream);

    std::set<std::string> runLoopModes() const;
    void setRunLoopModes(std::set<std::string> modes);
    std::shared_ptr<ns::URLCredential> credential() const;
    void setCredential(std::shared_ptr<ns::URLCredential> credential);
    bool shouldUseCredentialStorage() const;
    void setShouldUseCredentialStorage(bool use);
    // Invalid certificates are never accepted: the server trust is always evaluated.
    bool allowsInvalidSSLCertificate() const { return false; }
    APSSLPinningMode SSLPinningMode() const;
    void setSSLPinningMode(APSSLPinningMode mode);
    ns::Dictionary userInfo() const;
    void setUserInfo(ns::Dictionary userInfo);
    ui::BackgroundTaskIdentifier backgroundTaskIdentifier() const;

    // The shared network thread, and the certificates and public keys pinned by the main bundle's
    // "cer" files; each made once per process.
    static std::shared_ptr<ns::Thread> networkRequestThread();
    static const std::vector<ns::Data>& pinnedCertificates();
    static const std::vector<std::shared_ptr<sec::Key>>& pinnedPublicKeys();

    // The key path under which a change to or from a state is announced.
    static const char* keyPathFromOperationState(std::int16_t state);

    // Connection delegate; all run on the network thread.
    void connection_willSendRequestForAuthenticationChallenge(
        const std::shared_ptr<ns::URLConnection>& connection,
        const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) override;
    bool connectionShouldUseCredentialStorage(const std::shared_ptr<ns::URLConnection>& connection) override;
    std::shared_ptr<ns::InputStream> connection_needNewBodyStream(
        const std::shared_ptr<ns::URLConnection>& connection, const ns::URLRequest& request) override;
    std::optional<ns::URLRequest> connection_willSendRequest_redirectResponse(
        const std::shared_ptr<ns::URLConnection>& connection, const ns::URLRequest& request,
        const std::shared_ptr<ns::URLResponse>& redirectResponse) override;
    void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<ns::URLConnection>& connection, std::int64_t bytesWritten,
        std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    void connection_didReceiveResponse(const std::shared_ptr<ns::URLConnection>& connection,
                                       const std::shared_ptr<ns::URLResponse>& response) override;
    void connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                   const ns::Data& data) override;
    void connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>& connection) override;
    void connection_didFailWithError(const std::shared_ptr<ns::URLConnection>& connection,
                                     const ns::Error& error) override;
    std::shared_ptr<ns::CachedURLResponse> connection_willCacheResponse(
        const std::shared_ptr<ns::URLConnection>& connection,
        const std::shared_ptr<ns::CachedURLResponse>& cachedResponse) override;

    // Archiving pauses the operation first; executing and paused states are kept as ready.
    std::string className() const override { return "APURLConnectionOperation"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    // An operation of the same class with the same request and blocks; nothing else is copied.
    std::shared_ptr<APURLConnectionOperation> copy() const;
    std::string description() const override;
    // Restores the archived fields into a new operation made with the archived request (for the
    // unarchiving factories of this class and its subclasses).
    static std::shared_ptr<ns::Coding> decodeOperationAs(
        ns::Coder& coder, const std::shared_ptr<APURLConnectionOperation>& operation);
    // Registers how archives of the operation class T (named `name`) are read back.
    template <class T>
    static bool registerUnarchiving(const std::string& name) {
        ns::KeyedUnarchiver::registerClass(name, [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
            auto request = ns::URLRequestFromCodingValue(coder.decodeObjectForKey("request"));
            if (!request) return nullptr;
            return decodeOperationAs(coder, T::initWithRequest(*request));
        });
        return true;
    }

    ns::Value valueForKey(std::string_view keyPath) const override;

protected:
    // Builds the operation that unarchiving and copying answer, of the receiver's own class.
    virtual std::shared_ptr<APURLConnectionOperation> makeOperation(const ns::URLRequest& request) const;
    void replaceRequest(ns::URLRequest request);
    ns::RecursiveLock& lock() const KX_RETURN_CAPABILITY(lock_) { return lock_; }

    std::shared_ptr<APURLConnectionOperation> self() {
        return std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
    }

private:
    void setState(std::int16_t state);
    void operationDidStart();
    void cancelConnection();
    void finish();
    void performOnNetworkThread(std::function<void()> work);
    bool writeWhole(const ns::Data& data, std::optional<ns::Error>& failure);
    void answerServerTrust(const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge);
    void endBackgroundTask();

    mutable ns::RecursiveLock lock_;
    std::atomic<std::int16_t> state_{0};
    std::shared_ptr<ns::URLConnection> connection_ KX_GUARDED_BY(lock_);
    std::set<std::string> runLoopModes_ KX_GUARDED_BY(lock_);
    ns::URLRequest request_ KX_GUARDED_BY(lock_);
    std::shared_ptr<ns::URLResponse> response_ KX_GUARDED_BY(lock_);
    std::optional<ns::Error> error_ KX_GUARDED_BY(lock_);
    std::optional<ns::Data> responseData_ KX_GUARDED_BY(lock_);
    mutable std::optional<std::string> responseString_ KX_GUARDED_BY(lock_);
    mutable unsigned long responseStringEncoding_ KX_GUARDED_BY(lock_) = 0;
    std::int64_t totalBytesRead_ KX_GUARDED_BY(lock_) = 0;
    std::shared_ptr<ns::OutputStream> outputStream_ KX_GUARDED_BY(lock_);
    std::shared_ptr<ns::URLCredential> credential_ KX_GUARDED_BY(lock_);
    bool shouldUseCredentialStorage_ KX_GUARDED_BY(lock_) = true;
    APSSLPinningMode pinningMode_ KX_GUARDED_BY(lock_) = APSSLPinningModeNone;
    ns::Dictionary userInfo_ KX_GUARDED_BY(lock_);
    ui::BackgroundTaskIdentifier backgroundTask_ KX_GUARDED_BY(lock_) = ui::BackgroundTaskInvalid;
    UploadProgressBlock uploadProgress_ KX_GUARDED_BY(lock_);
    DownloadProgressBlock downloadProgress_ KX_GUARDED_BY(lock_);
    AuthenticationChallengeBlock authenticationChallenge_ KX_GUARDED_BY(lock_);
    CacheResponseBlock cacheResponse_ KX_GUARDED_BY(lock_);
    RedirectResponseBlock redirectResponse_ KX_GUARDED_BY(lock_);
};
