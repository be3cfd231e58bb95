// One HTTP(S) exchange on libcurl (redirects, authentication and server trust included), the pool of
// threads that run them, and the protocol that hands a load's request to a pool.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/internal/AnswerHeader.h"
#include "platform/network/internal/CurlHandles.h"
#include "platform/network/internal/HTTPTransport.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/runloop/ConditionVariable.h"
#include "platform/runloop/Lock.h"

namespace ns::detail {

struct Transfer;

// libcurl's process-wide set-up, once, before the first transfer.
void globalInit();

// Transfer threads with their connection caches; see HTTPTransport.h.
class TransferPool : public std::enable_shared_from_this<TransferPool> {
public:
    explicit TransferPool(int maxPerHost) : maxPerHost_(std::max(1, maxPerHost)) {}
    void submit(std::shared_ptr<Transfer> transfer) KX_EXCLUDES(lock_);
    void invalidate() KX_EXCLUDES(lock_);
    // The transfer's exchange with the server is over: its worker, with the connection it keeps,
    // takes the next transfer instead of a new worker opening another.
    void finishing() KX_EXCLUDES(lock_);

private:
    // An idle worker's mailbox, written under the pool's lock; shared, so that a wake-up after
    // unlocking finds it alive.
    struct Slot {
        ConditionVariable cv;
        std::shared_ptr<Transfer> job;
        bool exit = false;
        std::atomic<bool> filled{false};  // job or exit set; polled without the lock before parking
    };
    void workerMain(std::shared_ptr<Transfer> first) KX_EXCLUDES(lock_);
    std::shared_ptr<Transfer> nextPendingLocked() KX_REQUIRES(lock_);

    const int maxPerHost_;
    Lock lock_;
    std::deque<std::shared_ptr<Transfer>> pending_ KX_GUARDED_BY(lock_);
    std::map<std::string, int> running_ KX_GUARDED_BY(lock_);
    std::vector<std::shared_ptr<Slot>> idle_ KX_GUARDED_BY(lock_);
    int finishing_ KX_GUARDED_BY(lock_) = 0;  // workers about to look for their next transfer
    bool invalid_ KX_GUARDED_BY(lock_) = false;
};

// The built-in http/https protocol: its transfer runs on the load's pool.
class HTTPProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request);
    void startLoading() override KX_EXCLUDES(lock_);
    void stopLoading() override KX_EXCLUDES(lock_);

private:
    Lock lock_;
    bool stopped_ KX_GUARDED_BY(lock_) = false;
    std::weak_ptr<Transfer> transfer_ KX_GUARDED_BY(lock_);
};

// One load's exchange. Its per-attempt fields belong to the worker thread that runs it; the answer to
// a challenge and the multi handle it waits in are shared with the threads that answer or cancel.
struct Transfer : std::enable_shared_from_this<Transfer> {
    enum class Mode { Deliver, Redirect, Auth, NotModified, Discard };
    enum class Answer { None, Use, Without, Cancel, Default, Reject };

    std::shared_ptr<HTTPProtocol> protocol;
    std::shared_ptr<URLLoad> load;
    URLRequest request;
    std::shared_ptr<CachedURLResponse> cached;
    std::string hostKey;
    std::atomic<bool> cancelled{false};

    Lock lock;
    std::condition_variable_any answered;
    CURLM* multi KX_GUARDED_BY(lock) = nullptr;  // the worker's, while the exchange runs
    Answer answer KX_GUARDED_BY(lock) = Answer::None;
    std::shared_ptr<URLCredential> answerCredential KX_GUARDED_BY(lock);

    // Per attempt.
    long status = 0;
    std::string version;
    HTTPHeaderFields headers;
    std::vector<std::string> setCookies;
    AnswerHeaderReader headerReader{status, version, headers, setCookies};
    bool headersDone = false;
    std::shared_ptr<HTTPURLResponse> response;
    Mode mode = Mode::Deliver;
    Data kept;                   // body of a redirect or an authentication failure
    std::int64_t bodyBytes = 0;  // decoded body bytes of this attempt
    bool overLimit = false;      // the body outgrew the load's maximum answer length
    double lastActivity = 0;
    std::int64_t lastSent = 0;
    std::int64_t expectedSend = -1;
    long trustError = 0;
    std::string trustReason;               // the failure reason that goes with trustError, if any
    char curlError[CURL_ERROR_SIZE] = {};  // libcurl's own words for a failed attempt
    std::shared_ptr<InputStream> bodyStream;
    bool conditional = false;
    std::shared_ptr<URLCredential> credential;  // sent with this attempt
    std::string authMethod;                     // of the last login challenge, which the credential answers
    CurlList connectList;                       // the host-map entry of this attempt
    bool forgetConnections = false;             // drop the thread's connections after the load
    std::string acceptedChain;                  // host and chain of a connection accepted here
    TransferPool* pool = nullptr;               // while a worker of the pool runs it
    bool finishing = false;                     // told the pool
    long authFailures = 0;
    bool triedDefaultCredential = false;

    void cancel() KX_EXCLUDES(lock);
    void setAnswer(Answer a, std::shared_ptr<URLCredential> c) KX_EXCLUDES(lock);
    // The answer and its credential, once given (Cancel once the transfer was cancelled).
    std::pair<Answer, std::shared_ptr<URLCredential>> waitForAnswer() KX_EXCLUDES(lock);
    std::shared_ptr<URLAuthenticationChallenge> ask(URLProtectionSpace space,
                                                    std::shared_ptr<URLCredential> proposed, long failures,
                                                    std::shared_ptr<URLResponse> failureResponse)
        KX_EXCLUDES(lock);

    // Runs the exchange on the worker's handles, which stay the worker's.
    void run(CURLM* multi, CURL* easy);
    void fail(long code, Dictionary extra = {});
    [[nodiscard]] CurlList configure(CURL* easy);
    [[nodiscard]] CURLcode perform(CURLM* multi, CURL* easy, bool& timedOut);
    void setMulti(CURLM* handle) KX_EXCLUDES(lock);
    void headersComplete();
    std::optional<URLRequest> redirectRequest() const;
    int verify(X509_STORE_CTX* ctx);
    double idleTimeout() const;
    std::optional<std::int64_t> maximumResponseLength() const;
    // The credential goes with the challenge's own scheme: given more than one, libcurl would first ask
    // the server again without it, which a streamed body cannot be sent twice for.
    void retryWith(std::shared_ptr<URLCredential> chosen, std::string method) {
        credential = std::move(chosen);
        authMethod = std::move(method);
    }
    long curlAuth() const {
        return authMethod == URLAuthenticationMethodHTTPDigest ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow);
    static CURLcode onSSLContext(CURL*, void* sslContext, void* self);
    static int onVerify(X509_STORE_CTX* ctx, void* self);
};

// Marks a transfer as running for its scope, so that the process's exit cancels it.
class RunningTransfer {
public:
    explicit RunningTransfer(Transfer* transfer);
    ~RunningTransfer();
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

private:
    Transfer* transfer_;
};

}  // namespace ns::detail
