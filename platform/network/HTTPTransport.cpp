/*
 * Runs http and https loads over libcurl on pooled worker threads, and file: and data: loads
 * directly. HTTPProtocol builds a Transfer and submits it to a TransferPool, which caps running
 * transfers per host key, hands work to idle workers or starts threads, and lets each worker keep
 * its multi handle's connections between transfers. Transfer::run makes one attempt per pass:
 * configure sets up the easy handle, perform drives it under an idle timeout, and callbacks report
 * to the URLLoad. headersComplete picks a mode that finishes, redirects, revalidates or retries
 * with a credential; trust and authentication questions block the worker until TransferSender
 * delivers an answer.
 */
#include "platform/network/HTTPTransport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <pthread.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/crypto/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/network/TLSLibrary.h"
#include "platform/network/URLError.h"
#include "platform/network/URLHostMap.h"
#include "platform/network/URLLoad.h"
#include "platform/storage/MimeType.h"
#include "platform/storage/Stream.h"
#include "platform/text/PercentEncoding.h"

namespace ns::detail {

namespace {

// Steady-clock seconds, so the idle and resource timeouts ignore changes to the wall clock.
double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void cancelRunningTransfers();
void lockTransfersBeforeFork();
void unlockTransfersInParent();
void forgetTransfersInChild();

// Runs once, on the first submit: it keeps the TLS library until exit, initialises libcurl,
// cancels running transfers when the TLS library exits, and installs fork handlers so the running
// set stays consistent in a child.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        keepTLSLibraryUntilExit();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        onTLSLibraryExit(cancelRunningTransfers);
        pthread_atfork(lockTransfersBeforeFork, unlockTransfersInParent, forgetTransfersInChild);
    });
}

// Names under the reserved test and example domains never resolve; without a host-map entry they
// fail at once instead of waiting on a resolver.
bool reservedName(const std::string& host) {
    std::string h = asciiLowercase(host);
    // tld + 1 skips the dot, so the bare label itself matches ("test"), as does any name ending in
    // the dotted form ("api.test"); "latest" does not match because it lacks the dot.
    for (const char* tld : {".example", ".invalid", ".test"})
        if (h.ends_with(tld) || h == std::string(tld + 1)) return true;
    return false;
}

// Any failure not listed here is reported as URLErrorServerCertificateUntrusted.
long codeForTrustFailure(sec::TrustFailure failure) {
    switch (failure) {
        case sec::TrustFailure::Expired:
            return URLErrorServerCertificateHasBadDate;
        case sec::TrustFailure::NotYetValid:
            return URLErrorServerCertificateNotYetValid;
        case sec::TrustFailure::UnknownRoot:
            return URLErrorServerCertificateHasUnknownRoot;
        default:
            return URLErrorServerCertificateUntrusted;
    }
}

// Maps libcurl's result to the URL error domain; any code not listed becomes URLErrorUnknown.
long codeForCurl(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return URLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorTimedOut;
        case CURLE_URL_MALFORMAT:
            return URLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLErrorUnsupportedURL;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP_RETURNED_ERROR:
            return URLErrorBadServerResponse;
        case CURLE_BAD_CONTENT_ENCODING:
            return URLErrorCannotDecodeRawData;
        case CURLE_FILESIZE_EXCEEDED:
            return URLErrorDataLengthExceedsMaximum;
        case CURLE_READ_ERROR:
        case CURLE_SEND_FAIL_REWIND:
            return URLErrorRequestBodyStreamExhausted;
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return URLErrorSecureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return URLErrorNetworkConnectionLost;
        default:
            return URLErrorUnknown;
    }
}

// Freshness of a cached HTTP answer from its Date, Cache-Control and Expires fields.
bool isFresh(const HTTPURLResponse& response) {
    // This is a substring search, so "no-cache" or "no-store" anywhere in the lower-cased field
    // makes the answer stale.
    auto control = asciiLowercase(response.valueForHTTPHeaderField("Cache-Control").value_or(""));
    if (control.find("no-cache") != std::string::npos || control.find("no-store") != std::string::npos)
        return false;
    auto dateText = response.valueForHTTPHeaderField("Date");
    if (!dateText) return false;
    std::tm tm{};
    // The Date must parse as day name, day, month name, year and time; the zone after the time is
    // not read, timegm treats the fields as UTC, and an unparsable Date makes the answer stale.
    if (!strptime(dateText->c_str(), "%a, %d %b %Y %H:%M:%S", &tm)) return false;
    double date = static_cast<double>(timegm(&tm));
    double now = Date::now().secondsSince1970;
    // max-age takes precedence over Expires. The answer is fresh while its age (now minus Date) is
    // below max-age: an answer dated 100 s ago is fresh with max-age=300 and stale with
    // max-age=60. pos + 8 skips "max-age=".
    if (auto pos = control.find("max-age="); pos != std::string::npos)
        return now - date < std::atof(control.c_str() + pos + 8);
    if (auto expires = response.valueForHTTPHeaderField("Expires")) {
        std::tm etm{};
        if (strptime(expires->c_str(), "%a, %d %b %Y %H:%M:%S", &etm))
            return now < static_cast<double>(timegm(&etm));
    }
    // With neither max-age nor a parsable Expires the answer is stale, and the request goes to the
    // server.
    return false;
}

// Certificate chains refused for a host (by the evaluation, a delegate or a policy): a connection that
// presented one is never used again, even by a load that accepted it.
class RefusedChains {
public:
    // generation_ rises only for chains not seen before, so a repeated refusal does not send
    // workers back to rescan their chains.
    void add(const std::string& chain) {
        std::lock_guard lock(mutex_);
        if (chains_.insert(chain).second) ++generation_;
    }
    bool contains(const std::string& chain) const {
        std::lock_guard lock(mutex_);
        return chains_.contains(chain);
    }
    // Workers compare this with the last value they saw, so they skip searching the set while
    // nothing new has been refused.
    std::uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> chains_;
    std::uint64_t generation_ = 0;
};

RefusedChains& refusedChains() {
    static auto* chains = new RefusedChains();  // used by threads that outlive the exit
    return *chains;
}

std::string defaultUserAgent() {
    return std::string(program_invocation_short_name) + " (unknown version) CFNetwork/1410.0.3 Darwin/22.6.0";
}

}  // namespace

class HTTPProtocol;
struct Transfer;

// Transfer threads with their connection caches; see the header.
class TransferPool : public std::enable_shared_from_this<TransferPool> {
public:
    // A limit below 1 becomes 1, so every host can run at least one transfer.
    explicit TransferPool(int maxPerHost) : maxPerHost_(std::max(1, maxPerHost)) {}
    void submit(std::shared_ptr<Transfer> transfer);
    void invalidate();
    // The transfer's exchange with the server is over: its worker, with the connection it keeps,
    // takes the next transfer instead of a new worker opening another.
    void finishing();

private:
    // An idle worker's mailbox; shared, so that a wake-up after unlocking finds it alive.
    struct Slot {
        std::condition_variable cv;
        std::shared_ptr<Transfer> job;
        // Set by invalidate: the woken worker leaves instead of looking for a job.
        bool exit = false;
    };
    void workerMain(std::shared_ptr<Transfer> first);
    std::shared_ptr<Transfer> nextPendingLocked();

    const int maxPerHost_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Transfer>> pending_;
    // Running transfers per host key, compared with maxPerHost_ by submit and nextPendingLocked.
    std::map<std::string, int> running_;
    std::vector<std::shared_ptr<Slot>> idle_;
    int finishing_ = 0;  // workers about to look for their next transfer
    // Once set, a worker that runs out of jobs exits instead of going idle.
    bool invalid_ = false;
};

// One load's state, shared between the worker that runs it and the threads that cancel it or
// answer its challenges; mutex guards multi and the answer fields, and the per-attempt fields
// belong to the worker and the libcurl callbacks it runs.
struct Transfer : std::enable_shared_from_this<Transfer> {
    enum class Mode { Deliver, Redirect, Auth, NotModified, Discard };
    enum class Answer { None, Use, Without, Cancel, Default, Reject };

    std::shared_ptr<HTTPProtocol> protocol;
    std::shared_ptr<URLLoad> load;
    URLRequest request;
    std::shared_ptr<CachedURLResponse> cached;
    std::string hostKey;
    // Atomic because cancel sets it from other threads while callbacks on the worker read it
    // without the mutex.
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable cv;
    // Non-null only while perform runs, so that cancel can wake a curl_multi_poll in progress.
    CURLM* multi = nullptr;
    Answer answer = Answer::None;
    std::shared_ptr<URLCredential> answerCredential;

    // Per attempt.
    long status = 0;
    std::string version;
    HTTPHeaderFields headers;
    std::vector<std::string> setCookies;
    bool headersDone = false;
    std::shared_ptr<HTTPURLResponse> response;
    Mode mode = Mode::Deliver;
    Data kept;  // body of a redirect or an authentication failure
    double lastActivity = 0;
    std::int64_t lastSent = 0;
    // The body's size in bytes, or -1 when unknown; onProgress prefers it to libcurl's own total.
    std::int64_t expectedSend = -1;
    long trustError = 0;
    std::shared_ptr<InputStream> bodyStream;
    // Set when configure added If-None-Match or If-Modified-Since; only then does a 304 count as
    // NotModified.
    bool conditional = false;
    std::shared_ptr<URLCredential> credential;  // sent with this attempt
    curl_slist* connectList = nullptr;          // the host-map entry of this attempt
    bool forgetConnections = false;             // drop the thread's connections after the load
    std::string acceptedChain;                  // host and chain of a connection accepted here
    TransferPool* pool = nullptr;               // while a worker of the pool runs it
    bool finishing = false;                     // told the pool
    long authFailures = 0;
    bool triedDefaultCredential = false;

    // The flag is set before taking the lock, so callbacks that read it without the lock see it.
    // The wakeup ends a poll in progress, and notify_all ends a wait for an answer.
    void cancel() {
        cancelled = true;
        std::lock_guard lock(mutex);
        if (multi) curl_multi_wakeup(multi);
        cv.notify_all();
    }
    // The first answer wins; later calls are ignored until ask resets the answer to None for the
    // next question.
    void setAnswer(Answer a, std::shared_ptr<URLCredential> c) {
        std::lock_guard lock(mutex);
        if (answer != Answer::None) return;
        answer = a;
        answerCredential = std::move(c);
        cv.notify_all();
    }
    // A cancelled transfer reads Cancel even if an answer arrived, so it never acts on that
    // answer.
    Answer waitForAnswer() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return answer != Answer::None || cancelled; });
        Answer a = cancelled ? Answer::Cancel : answer;
        return a;
    }
    std::shared_ptr<URLAuthenticationChallenge> ask(URLProtectionSpace space,
                                                    std::shared_ptr<URLCredential> proposed, long failures,
                                                    std::shared_ptr<URLResponse> failureResponse);

    void run(CURLM* multi, CURL* easy);
    void fail(long code, Dictionary extra = {});
    bool configure(CURL* easy, curl_slist** headerList);
    CURLcode perform(CURLM* multi, CURL* easy, bool& timedOut);
    void headersComplete();
    std::optional<URLRequest> redirectRequest() const;
    int verify(X509_STORE_CTX* ctx);
    double idleTimeout() const;

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow);
    static CURLcode onSSLContext(CURL*, void* sslContext, void* self);
    static int onVerify(X509_STORE_CTX* ctx, void* self);
};

// Delivers a delegate's answer to the transfer, which it holds weakly, so an answer given after
// the transfer is gone is dropped.
class TransferSender : public URLAuthenticationChallengeSender {
public:
    explicit TransferSender(std::weak_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
    // Passing a null credential counts as continuing without one.
    void useCredential(const std::shared_ptr<URLCredential>& credential,
                       const URLAuthenticationChallenge&) override {
        set(credential ? Transfer::Answer::Use : Transfer::Answer::Without, credential);
    }
    void continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        set(Transfer::Answer::Without, nullptr);
    }
    void cancelAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        set(Transfer::Answer::Cancel, nullptr);
    }
    void performDefaultHandlingForAuthenticationChallenge(const URLAuthenticationChallenge&) override {
        set(Transfer::Answer::Default, nullptr);
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const URLAuthenticationChallenge&) override {
        set(Transfer::Answer::Reject, nullptr);
    }

private:
    void set(Transfer::Answer a, std::shared_ptr<URLCredential> c) {
        if (auto t = transfer_.lock()) t->setAnswer(a, std::move(c));
    }
    std::weak_ptr<Transfer> transfer_;
};

// The http and https protocol: startLoading hands a new Transfer to a pool, and stopLoading marks
// the load stopped and cancels the transfer if it still exists.
class HTTPProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const URLRequest& request) {
        if (!request.URL()) return false;
        std::string scheme = asciiLowercase(request.URL()->scheme());
        return scheme == "http" || scheme == "https";
    }

    void startLoading() override {
        auto load = std::dynamic_pointer_cast<URLLoad>(client());
        if (!load) return;
        auto transfer = std::make_shared<Transfer>();
        transfer->protocol = std::static_pointer_cast<HTTPProtocol>(shared_from_this());
        transfer->load = load;
        transfer->request = request();
        transfer->cached = cachedResponse();
        const auto& url = *request().URL();
        transfer->hostKey = asciiLowercase(url.host()) + ":" + std::to_string(url.effectivePort());
        {
            std::lock_guard lock(mutex_);
            // If stopLoading came first, the transfer never reaches a pool.
            if (stopped_) return;
            transfer_ = transfer;
        }
        auto pool = load->settings().pool ? load->settings().pool : sharedTransferPool();
        pool->submit(std::move(transfer));
    }

    void stopLoading() override {
        std::shared_ptr<Transfer> transfer;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            transfer = transfer_.lock();
        }
        if (transfer) transfer->cancel();
    }

private:
    std::mutex mutex_;
    bool stopped_ = false;
    // Weak, because the pool and its worker own the transfer; this reference serves only to cancel
    // it.
    std::weak_ptr<Transfer> transfer_;
};

namespace {

// Transfers in progress, cancelled when the process exits.
struct RunningTransfers {
    std::mutex mutex;
    std::set<Transfer*> transfers;
};

RunningTransfers& runningTransfers() {
    static auto& r = *new RunningTransfers();  // used by threads that outlive the exit
    return r;
}

// A scope guard that lists a transfer in the running set while its worker runs it, so
// cancelRunningTransfers can reach it.
class RunningTransfer {
public:
    explicit RunningTransfer(Transfer* transfer) : transfer_(transfer) {
        auto& r = runningTransfers();
        std::lock_guard lock(r.mutex);
        r.transfers.insert(transfer_);
    }
    ~RunningTransfer() {
        auto& r = runningTransfers();
        std::lock_guard lock(r.mutex);
        r.transfers.erase(transfer_);
    }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

private:
    Transfer* transfer_;
};

// Called when the TLS library exits. With the set's mutex held, so that no worker can leave the
// set meanwhile, it cancels each transfer and calls releaseProtocolWaits on its load.
void cancelRunningTransfers() {
    auto& r = runningTransfers();
    std::lock_guard lock(r.mutex);
    for (Transfer* transfer : r.transfers) {
        transfer->cancel();
        transfer->load->releaseProtocolWaits();
    }
}

// A forked child has none of the transfer threads.
void lockTransfersBeforeFork() {
    // Holding the mutex across fork means the child cannot inherit it locked by a thread it does
    // not have.
    runningTransfers().mutex.lock();
}
void unlockTransfersInParent() {
    runningTransfers().mutex.unlock();
}
// The child empties the set, whose transfers ran on threads that were not copied, and then unlocks
// the mutex taken before the fork.
void forgetTransfersInChild() {
    runningTransfers().transfers.clear();
    runningTransfers().mutex.unlock();
}

}  // namespace

// Pool.

void TransferPool::submit(std::shared_ptr<Transfer> transfer) {
    // Every transfer passes through here, so libcurl is initialised before any worker uses it.
    globalInit();
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        // The host is at its limit, so the transfer is queued; a worker picks it up through
        // nextPendingLocked when that host's count drops.
        if (running_[transfer->hostKey] >= maxPerHost_) {
            pending_.push_back(std::move(transfer));
            return;
        }
        // With no idle worker, workers that have reported finishing will soon look for work, so
        // while fewer transfers wait than such workers this one waits for them and their open
        // connections. With finishing_ at 2, one pending transfer is queued; with two pending, a
        // new thread starts. The new thread holds the pool through shared_ptr.
        if (idle_.empty() && std::ssize(pending_) < finishing_) {
            pending_.push_back(std::move(transfer));
            return;
        }
        // Counted before unlocking, so concurrent submits see this place as taken.
        ++running_[transfer->hostKey];
        if (!idle_.empty()) {
            slot = std::move(idle_.back());
            idle_.pop_back();
            slot->job = std::move(transfer);
        }
    }
    // Woken after unlocking, the worker finds the lock free.
    if (slot)
        slot->cv.notify_one();
    else
        std::thread([self = shared_from_this(), transfer] { self->workerMain(transfer); }).detach();
}

// Undone by the worker when the transfer ends, if Transfer::finishing was set.
void TransferPool::finishing() {
    std::lock_guard lock(mutex_);
    ++finishing_;
}

// Wakes every idle worker with exit set. Busy workers keep taking eligible pending transfers and
// exit once none is left.
void TransferPool::invalidate() {
    std::vector<std::shared_ptr<Slot>> idle;
    {
        std::lock_guard lock(mutex_);
        invalid_ = true;
        for (const auto& slot : idle_) slot->exit = true;
        idle.swap(idle_);
    }
    for (const auto& slot : idle) slot->cv.notify_one();
}

// Takes the oldest pending transfer whose host is under its limit, skipping transfers for full
// hosts, and counts it as running; returns null when none qualifies.
std::shared_ptr<Transfer> TransferPool::nextPendingLocked() {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (running_[(*it)->hostKey] < maxPerHost_) {
            auto job = std::move(*it);
            pending_.erase(it);
            ++running_[job->hostKey];
            return job;
        }
    }
    return nullptr;
}

// Every call into libcurl happens under a TLSUse: once the process exits, a worker stops before
// its next call and never comes back.
void TransferPool::workerMain(std::shared_ptr<Transfer> job) {
    // Each worker owns its handles; the multi handle keeps its connections between transfers, so
    // the next transfer to the same host can reuse one.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    {
        TLSUse use;
        multi = curl_multi_init();
        easy = curl_easy_init();
    }
    // The chains this thread's kept connections presented; a refusal of one elsewhere closes them.
    std::set<std::string> chains;
    std::uint64_t refusalsSeen = refusedChains().generation();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!job) {
            if (invalid_) break;
            auto slot = std::make_shared<Slot>();
            idle_.push_back(slot);
            // A worker waits idle for up to 60 seconds and ends if no job arrives. submit removes
            // a slot it fills, and erase removes a slot that timed out or was told to exit.
            slot->cv.wait_for(lock, std::chrono::seconds(60), [&] { return slot->job || slot->exit; });
            std::erase(idle_, slot);
            if (!slot->job) break;
            job = std::move(slot->job);
        }
        // The pool lock is released for the whole run of the transfer.
        lock.unlock();
        {
            RunningTransfer running(job.get());  // before the use: a cancel at exit reaches it
            TLSUse use;
            // Another thread refused a chain since this worker last checked. If any connection
            // kept here presented a refused chain, all of them are dropped by replacing the multi
            // handle.
            if (std::uint64_t refusals = refusedChains().generation(); refusals != refusalsSeen) {
                refusalsSeen = refusals;
                if (std::ranges::any_of(chains, [](const auto& c) { return refusedChains().contains(c); })) {
                    curl_multi_cleanup(multi);
                    multi = curl_multi_init();
                    chains.clear();
                }
            }
            // Lets run tell the pool when the exchange with the server is over.
            job->pool = this;
            job->run(multi, easy);
            // Clears this transfer's options while the multi handle keeps its connections for the
            // next transfer.
            curl_easy_reset(easy);
            // A chain accepted here but refused before, or accepted against the evaluation outside
            // a private pool, must serve no later load, so all of this thread's connections are
            // dropped.
            if (job->forgetConnections) {
                curl_multi_cleanup(multi);
                multi = curl_multi_init();
                chains.clear();
            } else if (!job->acceptedChain.empty()) {
                chains.insert(std::move(job->acceptedChain));
            }
        }
        lock.lock();
        // The host's running count and, if reported, the finishing count are released; the next
        // eligible pending transfer then runs on this thread and its connections.
        --running_[job->hostKey];
        if (job->finishing) --finishing_;
        job = nextPendingLocked();
    }
    lock.unlock();
    TLSUse use;
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
}

std::shared_ptr<TransferPool> makeTransferPool(int maxConnectionsPerHost) {
    return std::make_shared<TransferPool>(maxConnectionsPerHost);
}

std::shared_ptr<TransferPool> sharedTransferPool() {
    // The shared pool allows six transfers per host; it is created once and never freed.
    static auto* pool = new std::shared_ptr<TransferPool>(makeTransferPool(6));
    return *pool;
}

void invalidateTransferPool(const std::shared_ptr<TransferPool>& pool) {
    // The shared pool is never invalidated because other sessions use it.
    if (pool && pool != sharedTransferPool()) pool->invalidate();
}

// Transfer.

double Transfer::idleTimeout() const {
    // The request's own timeout if it set one, otherwise the session's; zero or a negative value
    // falls back to URLRequestDefaultTimeoutInterval.
    double t =
        request.hasExplicitTimeoutInterval() ? request.timeoutInterval() : load->settings().requestTimeout;
    return t > 0 ? t : URLRequestDefaultTimeoutInterval;
}

void Transfer::fail(long code, Dictionary extra) {
    // Requires a request with a URL, which canInitWithRequest ensures.
    load->URLProtocol_didFailWithError(*protocol, URLError(code, &*request.URL(), std::move(extra)));
}

// Clears the previous answer before posting the challenge, so the wait that follows sees only the
// answer to this question.
std::shared_ptr<URLAuthenticationChallenge> Transfer::ask(URLProtectionSpace space,
                                                          std::shared_ptr<URLCredential> proposed,
                                                          long failures,
                                                          std::shared_ptr<URLResponse> failureResponse) {
    {
        std::lock_guard lock(mutex);
        answer = Answer::None;
        answerCredential.reset();
    }
    auto challenge = std::make_shared<URLAuthenticationChallenge>(
        std::move(space), std::move(proposed), failures, std::move(failureResponse), std::nullopt,
        std::make_shared<TransferSender>(weak_from_this()));
    load->URLProtocol_didReceiveAuthenticationChallenge(*protocol, challenge);
    return challenge;
}

void Transfer::run(CURLM* multiHandle, CURL* easy) {
    // A load cancelled before its first attempt reports nothing.
    if (cancelled || load->isCancelled()) return;
    const URL& url = *request.URL();
    if (networkIsOffline()) return fail(URLErrorNotConnectedToInternet);
    // A host-map entry takes precedence: a reserved name fails at once only when it is not mapped.
    if (!URLHostMap::shared().lookup(url.host(), url.effectivePort()) && reservedName(url.host()))
        return fail(URLErrorCannotFindHost);
    bodyStream = request.HTTPBodyStream();
    double started = monotonicNow();

    // Each pass is one attempt; a 401 or 407 answered with a credential loops back with credential
    // set and the easy handle reset.
    for (;;) {
        status = 0;
        headers.clear();
        setCookies.clear();
        headersDone = false;
        response.reset();
        mode = Mode::Deliver;
        kept.clear();
        trustError = 0;
        lastSent = 0;

        // Under the protocol's own cache policy, a fresh cached answer ends the load without any
        // request.
        if (cached && request.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy) {
            if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(cached->response());
                http && isFresh(*http)) {
                load->URLProtocol_cachedResponseIsValid(*protocol, cached);
                return;
            }
        }

        curl_slist* headerList = nullptr;
        if (!configure(easy, &headerList)) {
            curl_slist_free_all(headerList);
            curl_slist_free_all(connectList);
            connectList = nullptr;
            return;
        }
        {
            // multi is published under the mutex only while perform runs, the window in which
            // cancel's curl_multi_wakeup can end a poll.
            std::lock_guard lock(mutex);
            multi = multiHandle;
        }
        bool timedOut = false;
        CURLcode result = perform(multiHandle, easy, timedOut);
        {
            std::lock_guard lock(mutex);
            multi = nullptr;
        }
        // After any exchange except a challenge, the pool learns that this worker will soon be
        // free; finishing keeps this to one report per transfer.
        if (mode != Mode::Auth && !finishing && pool) {
            finishing = true;
            pool->finishing();
        }
        curl_slist_free_all(headerList);
        curl_slist_free_all(connectList);
        connectList = nullptr;
        // The body stream is closed after each attempt; a retry obtains a new one from
        // obtainNewBodyStream.
        if (bodyStream && bodyStream->streamStatus() != StreamStatusClosed) bodyStream->close();

        if (cancelled || load->isCancelled()) return;
        // resourceTimeout limits the whole load, measured from started across all attempts; the
        // idle timeout limits only silences within one attempt.
        if (timedOut || monotonicNow() - started > load->settings().resourceTimeout)
            return fail(URLErrorTimedOut);
        // A refused certificate is checked before libcurl's code, because the failed handshake it
        // causes would otherwise be reported in libcurl's terms.
        if (trustError) return fail(trustError);
        if (result != CURLE_OK) return fail(codeForCurl(result));
        // A transfer that ended without a final header block counts as a bad server response.
        if (!headersDone) return fail(URLErrorBadServerResponse);

        switch (mode) {
            case Mode::Deliver:
                load->URLProtocolDidFinishLoading(*protocol);
                return;
            case Mode::NotModified:
                load->URLProtocol_cachedResponseIsValid(*protocol, cached);
                return;
            case Mode::Redirect: {
                // When Location gives no usable http or https URL, the 3xx answer and its kept
                // body are delivered as the result.
                auto next = redirectRequest();
                if (!next) {
                    load->URLProtocol_didReceiveResponse_cacheStoragePolicy(
                        *protocol, response, URLCacheStoragePolicy::NotAllowed);
                    if (!kept.empty()) load->URLProtocol_didLoadData(*protocol, kept);
                    load->URLProtocolDidFinishLoading(*protocol);
                    return;
                }
                load->redirectWithBody(*protocol, *next, response, std::move(kept));
                return;
            }
            case Mode::Discard:
                return;
            case Mode::Auth:
                break;
        }

        // An authentication challenge from the server (401 or 407).
        std::string field = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
        std::string challengeText = headers.value(field).value_or("");
        // A challenge that starts with "digest" means Digest, anything else Basic. The realm is
        // the text between realm=" and the next quote, so Basic realm="admin" gives method Basic
        // and realm admin.
        std::string method = asciiLowercase(challengeText).starts_with("digest")
                                 ? URLAuthenticationMethodHTTPDigest
                                 : URLAuthenticationMethodHTTPBasic;
        std::optional<std::string> realm;
        // pos + 7 skips realm="; if the closing quote is missing, the realm runs to the end of the
        // text.
        if (auto pos = asciiLowercase(challengeText).find("realm=\""); pos != std::string::npos) {
            auto end = challengeText.find('"', pos + 7);
            realm =
                challengeText.substr(pos + 7, end == std::string::npos ? std::string::npos : end - pos - 7);
        }
        URLProtectionSpace space(url.host(), url.effectivePort(), asciiLowercase(url.scheme()), realm,
                                 method);
        auto& storage = URLCredentialStorage::sharedCredentialStorage();
        auto proposed = storage.defaultCredentialForProtectionSpace(space);
        ask(space, proposed, authFailures, response);
        Answer a = waitForAnswer();
        if (cancelled || load->isCancelled()) return;
        std::shared_ptr<URLCredential> chosen;
        // Use takes the delegate's credential. Default tries, once per load, the stored default
        // credential and then the user and password in the URL. Without, Reject or a second
        // Default leave no credential.
        if (a == Answer::Use) {
            chosen = answerCredential;
        } else if (a == Answer::Default && !triedDefaultCredential) {
            triedDefaultCredential = true;
            chosen = proposed;
            if (!chosen && !url.user().empty())
                chosen = URLCredential::credentialWithUser(url.user(), url.password(),
                                                           URLCredentialPersistence::None);
        } else if (a == Answer::Cancel) {
            // Cancel fails the load with the session's challenge-cancel code.
            return fail(load->settings().challengeCancelCode);
        }
        // A missing credential, or one without a password, cannot be sent, so the 401 or 407
        // answer and its kept body become the result.
        if (!chosen || !chosen->hasPassword()) {
            // No credential: the failure response is the answer.
            load->URLProtocol_didReceiveResponse_cacheStoragePolicy(*protocol, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
            if (!kept.empty()) load->URLProtocol_didLoadData(*protocol, kept);
            load->URLProtocolDidFinishLoading(*protocol);
            return;
        }
        credential = chosen;
        // Counts attempts made with a credential, so the next challenge reports how many have
        // failed.
        ++authFailures;
        // The failed attempt consumed a streamed body, so a retry needs a new stream; without one
        // the load fails.
        if (request.HTTPBodyStream()) {
            bodyStream = load->obtainNewBodyStream();
            if (!bodyStream) return fail(URLErrorRequestBodyStreamExhausted);
        }
        curl_easy_reset(easy);
    }
}

bool Transfer::configure(CURL* easy, curl_slist** headerList) {
    const URL& url = *request.URL();
    const LoadSettings& settings = load->settings();
    std::string target = url.absoluteString();
    // The fragment is never sent to the server.
    if (auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy string makes libcurl use no proxy, including any named in environment
    // variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // libcurl does not follow redirects; headersComplete and redirectRequest handle them so the
    // load sees each one.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);

    // A host-map entry sends the connection to another address while the URL's host is still used
    // for the request. An IPv6 target is bracketed, so a.test:443 mapped to ::1 port 8443 gives
    // "a.test:443:[::1]:8443".
    if (auto target = URLHostMap::shared().lookup(url.host(), url.effectivePort())) {
        std::string host =
            target->host.find(':') != std::string::npos ? "[" + target->host + "]" : target->host;
        std::string connectTo = url.host() + ":" + std::to_string(url.effectivePort()) + ":" + host + ":" +
                                std::to_string(target->port);
        // Freed by run after the attempt, since libcurl reads it during perform.
        connectList = curl_slist_append(nullptr, connectTo.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectList);
    }

    // Header fields: the request's, then the session's extra ones it lacks, then the defaults.
    HTTPHeaderFields fields = request.allHTTPHeaderFields();
    for (const auto& [name, value] : settings.additionalHeaders)
        if (!fields.contains(name)) fields.set(name, value);
    // Stored cookies are added only when the request and the session allow them and the caller set
    // no Cookie field of its own.
    if (request.HTTPShouldHandleCookies() && settings.shouldSetCookies && settings.cookieStorage &&
        !fields.contains("Cookie")) {
        for (const auto& [name, value] :
             HTTPCookie::requestHeaderFieldsWithCookies(settings.cookieStorage->cookiesForURL(url)))
            fields.set(name, value);
    }
    if (!fields.contains("User-Agent")) fields.set("User-Agent", defaultUserAgent());
    if (!fields.contains("Accept")) fields.set("Accept", "*/*");
    conditional = false;
    // Unless the caller set a validator, the cached answer's validators make the request
    // conditional, and conditional lets a 304 reuse the cache.
    if (cached && !fields.contains("If-None-Match") && !fields.contains("If-Modified-Since")) {
        if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(cached->response())) {
            if (auto etag = http->valueForHTTPHeaderField("ETag")) {
                fields.set("If-None-Match", *etag);
                conditional = true;
            }
            if (auto modified = http->valueForHTTPHeaderField("Last-Modified")) {
                fields.set("If-Modified-Since", *modified);
                conditional = true;
            }
        }
    }
    for (const auto& [name, value] : fields) {
        // An empty value is written as "Name;", libcurl's form for sending a field with no value,
        // since "Name:" alone would remove the field.
        std::string line = name + (value.empty() ? ";" : ": " + value);
        *headerList = curl_slist_append(*headerList, line.c_str());
    }
    *headerList = curl_slist_append(*headerList, "Expect:");
    // "Expect:" with nothing after it stops libcurl from adding Expect: 100-continue, so a body
    // goes out without waiting.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headerList);

    // Method and body.
    const std::string& method = request.HTTPMethod();
    const auto& body = request.HTTPBody();
    expectedSend = -1;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !body && !bodyStream) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (body || bodyStream || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (bodyStream) {
            // A streamed body takes its length from Content-Length; without one, -1 tells libcurl
            // the size is unknown.
            if (auto length = fields.value("Content-Length")) expectedSend = std::atoll(length->c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(expectedSend));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
        } else {
            // A POST without a body gets an empty buffer of size 0, so libcurl reads from no
            // callback or default input.
            static const char empty[] = "";
            // libcurl does not copy POSTFIELDS, so the body stays owned by request, which outlives
            // perform.
            expectedSend = body ? static_cast<std::int64_t>(body->size()) : 0;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(expectedSend));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : empty);
        }
        // POST is libcurl's default method here; any other method with a body, such as PUT, is
        // sent by name.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        // Methods with no body and no special handling, such as DELETE or OPTIONS.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (credential) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, credential->user().c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, credential->password().c_str());
        // libcurl chooses Basic or Digest for the credential.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }

    if (asciiLowercase(url.scheme()) == "https") {
        // Our trust evaluation replaces libcurl's during the handshake; no TLS session is resumed,
        // so every new connection is evaluated.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSSLContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Progress is turned on so that onProgress can report upload progress and abort on cancel.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    return true;
}

CURLcode Transfer::perform(CURLM* multiHandle, CURL* easy, bool& timedOut) {
    lastActivity = monotonicNow();
    curl_multi_add_handle(multiHandle, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    double idle = idleTimeout();
    while (!done) {
        int running = 0;
        // One non-blocking step. Only this easy handle is in the multi handle, so only its
        // completion message ends the loop.
        curl_multi_perform(multiHandle, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multiHandle, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        // cancel stops the loop even mid-transfer, and the handle is still removed below.
        if (done || cancelled) break;
        double now = monotonicNow();
        // lastActivity moves on every header line, body chunk, body read and upload progress, so
        // only silence counts toward the idle timeout.
        if (now - lastActivity >= idle) {
            timedOut = true;
            break;
        }
        // Polls for the idle time left, at most one second and at least 1 ms, so a timeout is
        // noticed promptly and cancel's wakeup ends the wait early. With a 60 s idle timeout and
        // 59.6 s of silence, the poll waits 400 ms.
        double wait = std::min(idle - (now - lastActivity), 1.0);
        curl_multi_poll(multiHandle, nullptr, 0, std::max(1, static_cast<int>(wait * 1000)), nullptr);
    }
    curl_multi_remove_handle(multiHandle, easy);
    return result;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    // Returning fewer bytes than given makes libcurl abort the transfer.
    if (t->cancelled) return 0;
    t->lastActivity = monotonicNow();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim answer (100 Continue) or the next response.
        t->headers.clear();
        // A new status line starts over, so an interim answer's fields and cookies never mix into
        // the final answer.
        t->setCookies.clear();
        auto space = line.find(' ');
        t->version = std::string(line.substr(0, space));
        // The status is read from the three characters after the first blank: "HTTP/1.1 404 Not
        // Found" gives version HTTP/1.1 and status 404.
        t->status =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return n;
    }
    if (line.empty()) {
        // The blank line that ends a 1xx answer is skipped; headers are complete only after the
        // final status.
        if (t->status >= 100 && t->status < 200) return n;
        t->headersComplete();
        return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
        // A folded continuation of the previous field.
        auto fields = t->headers.fields();
        // The fields are copied out, the last one in order is extended, and the list is rebuilt
        // through add.
        fields.back().second += " " + std::string(trimmingASCIIWhitespace(line));
        t->headers.clear();
        for (const auto& [k, v] : fields) t->headers.add(k, v);
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(trimmingASCIIWhitespace(line.substr(0, colon)));
    std::string value(trimmingASCIIWhitespace(line.substr(colon + 1)));
    // Set-Cookie values are also kept one by one, because add joins repeats with ", " and cookie
    // expiry dates contain commas.
    if (equalsIgnoringASCIICase(name, "Set-Cookie")) t->setCookies.push_back(value);
    t->headers.add(name, value);
    return n;
}

void Transfer::headersComplete() {
    headersDone = true;
    const URL& url = *request.URL();
    response = std::make_shared<HTTPURLResponse>(url, status, version, headers);
    const LoadSettings& settings = load->settings();
    // Cookies are stored before a mode is chosen, so a redirect or a 401 still sets its cookies.
    if (request.HTTPShouldHandleCookies() && settings.shouldSetCookies && settings.cookieStorage &&
        !setCookies.empty()) {
        std::vector<std::shared_ptr<HTTPCookie>> cookies;
        for (const auto& line : setCookies)
            if (auto c = HTTPCookie::cookieFromSetCookie(line, url)) cookies.push_back(std::move(c));
        settings.cookieStorage->setCookies(cookies, url, request.mainDocumentURL());
    }
    // A 3xx without Location, or a 401/407 without its challenge field, falls through and is
    // delivered as an ordinary answer.
    bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                    headers.contains("Location");
    if (redirect) {
        mode = Mode::Redirect;
    } else if ((status == 401 || status == 407) &&
               headers.contains(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate")) {
        mode = Mode::Auth;
    } else if (status == 304 && conditional && cached) {
        // A 304 counts as NotModified only for a request made conditional here; otherwise it is
        // delivered.
        mode = Mode::NotModified;
    } else {
        mode = Mode::Deliver;
        auto control = asciiLowercase(headers.value("Cache-Control").value_or(""));
        // Only answers to GET without no-store may be cached.
        bool storable = request.HTTPMethod() == "GET" && control.find("no-store") == std::string::npos;
        load->URLProtocol_didReceiveResponse_cacheStoragePolicy(
            *protocol, response,
            storable ? URLCacheStoragePolicy::Allowed : URLCacheStoragePolicy::NotAllowed);
    }
}

std::optional<URLRequest> Transfer::redirectRequest() const {
    auto location = headers.value("Location");
    if (!location) return std::nullopt;
    auto next = URL::URLWithString(*location, *request.URL());
    if (!next) {
        // Servers send addresses with blanks and other characters a URL may not hold: escape them.
        std::string escaped;
        // Each byte that is a control, blank, non-ASCII or one of the listed signs becomes % and
        // two hex digits.
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : *location) {
            if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                c == '`' || c == '{' || c == '|' || c == '}') {
                escaped += '%';
                // For example, a blank becomes %20 and the byte 0xE9 becomes %E9.
                escaped += hex[c >> 4];
                escaped += hex[c & 15];
            } else {
                escaped += static_cast<char>(c);
            }
        }
        next = URL::URLWithString(escaped, *request.URL());
    }
    if (!next) return std::nullopt;
    std::string scheme = asciiLowercase(next->scheme());
    // Redirects to other schemes are refused, and run then delivers the 3xx answer itself.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    URLRequest out = request;
    out.setURL(next->absoluteURL());
    // 303 turns any method except HEAD into GET, and 301 or 302 do so for POST only; 307 and 308
    // keep the method and body. When the method becomes GET, the body and the fields that describe
    // it are dropped.
    bool toGet = (status == 303 && request.HTTPMethod() != "HEAD") ||
                 ((status == 301 || status == 302) && request.HTTPMethod() == "POST");
    if (toGet) {
        out.setHTTPMethod("GET");
        out.setHTTPBody(std::nullopt);
        out.setHTTPBodyStream(nullptr);
        out.setValue(std::nullopt, "Content-Type");
        out.setValue(std::nullopt, "Content-Length");
    }
    // Credentials meant for one host do not travel to another.
    if (!equalsIgnoringASCIICase(next->host(), request.URL()->host()))
        out.setValue(std::nullopt, "Authorization");
    return out;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    if (t->cancelled) return 0;
    t->lastActivity = monotonicNow();
    // Bytes that arrive before the final header block are consumed without being delivered.
    if (!t->headersDone) return n;
    switch (t->mode) {
        case Mode::Deliver: {
            Data chunk(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
            t->load->URLProtocol_didLoadData(*t->protocol, chunk);
            // Each chunk is handed over, then the worker blocks until the load can take more;
            // false aborts the transfer, and the time spent waiting is not counted as idle.
            if (!t->load->waitForCapacity()) return 0;
            t->lastActivity = monotonicNow();
            return n;
        }
        case Mode::Redirect:
        case Mode::Auth:
            // Up to 1 MiB of a redirect or challenge answer is kept, for delivery if that answer
            // ends the load. A chunk that starts below the bound is kept whole.
            if (t->kept.size() < 1024 * 1024) t->kept.insert(t->kept.end(), data, data + n);
            return n;
        // The bodies of NotModified and Discard answers are dropped.
        default:
            return n;
    }
}

size_t Transfer::onRead(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->cancelled) return CURL_READFUNC_ABORT;
    auto& stream = t->bodyStream;
    // With no stream, returning 0 ends the body.
    if (!stream) return 0;
    // The stream is opened at the first read.
    if (stream->streamStatus() == StreamStatusNotOpen) stream->open();
    long n = stream->read(reinterpret_cast<std::uint8_t*>(data), size * count);
    // A read error aborts the upload.
    if (n < 0) return CURL_READFUNC_ABORT;
    t->lastActivity = monotonicNow();
    return static_cast<size_t>(n);
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(self);
    if (t->cancelled) return 1;
    if (ulNow > t->lastSent) {
        t->lastActivity = monotonicNow();
        // Reports the bytes sent since the last call: with lastSent at 1000 and ulNow at 4096,
        // 3096 new bytes out of 4096 sent. The expected total is expectedSend, otherwise libcurl's
        // upload total, otherwise -1.
        std::int64_t expected = t->expectedSend >= 0 ? t->expectedSend : (ulTotal > 0 ? ulTotal : -1);
        t->load->reportSentBodyData(*t->protocol, ulNow - t->lastSent, ulNow, expected);
        t->lastSent = ulNow;
    }
    return 0;
}

CURLcode Transfer::onSSLContext(CURL*, void* sslContext, void* self) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    // SSL_VERIFY_PEER together with onVerify in place of OpenSSL's chain check sends every
    // handshake through verify, whose result decides whether the handshake proceeds.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &Transfer::onVerify, self);
    return CURLE_OK;
}

int Transfer::onVerify(X509_STORE_CTX* ctx, void* self) {
    return static_cast<Transfer*>(self)->verify(ctx);
}

// The server's chain during the handshake: the trust object, the challenge, the decision. A chain
// accepted for the host keeps its connection for the next loads to that host; one refused once never
// serves a load again.
int Transfer::verify(X509_STORE_CTX* ctx) {
    const URL& url = *request.URL();
    // The key is the lower-cased host, a newline, then each certificate's DER in order, so the
    // same chain is tracked separately for each host.
    std::string chainKey = asciiLowercase(url.host()) + '\n';
    std::vector<std::shared_ptr<sec::Certificate>> chain;
    auto add = [&](X509* x) {
        unsigned char* der = nullptr;
        int n = i2d_X509(x, &der);
        if (n > 0) {
            chain.push_back(sec::Certificate::createWithData(Data(der, der + n)));
            chainKey.append(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
        }
        OPENSSL_free(der);
    };
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(ctx);
    // Uses the peer's whole chain when OpenSSL provides it, otherwise only the leaf.
    if (untrusted && sk_X509_num(untrusted) > 0) {
        for (int i = 0; i < sk_X509_num(untrusted); ++i) add(sk_X509_value(untrusted, i));
    } else if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) {
        add(leaf);
    }
    auto refuse = [&](long code) {
        trustError = code;
        refusedChains().add(chainKey);
        return 0;
    };
    auto accept = [&] {
        if (refusedChains().contains(chainKey))
            forgetConnections = true;  // accepted here, refused before: this load only
        else
            acceptedChain = chainKey;
        return 1;
    };
    auto trust = sec::Trust::createWithCertificates(chain, {sec::Policy::createSSL(true, url.host())});
    if (!trust) return refuse(URLErrorSecureConnectionFailed);
    URLProtectionSpace space(url.host(), url.effectivePort(), URLProtectionSpaceHTTPS, std::nullopt,
                             URLAuthenticationMethodServerTrust, trust);
    // The delegate sees every chain before evaluation; the handshake blocks until it answers, and
    // lastActivity is reset afterwards so the wait does not count as idle.
    ask(space, nullptr, 0, nullptr);
    Answer a = waitForAnswer();
    lastActivity = monotonicNow();
    // On cancel the handshake fails without recording a trust error or refusing the chain.
    if (cancelled) return 0;
    if (a == Answer::Cancel) return refuse(load->settings().challengeCancelCode);
    sec::TrustResultType result;
    trust->evaluate(result);
    // Unspecified and Proceed both count as trusted.
    bool trusted = result == sec::TrustResultType::Unspecified || result == sec::TrustResultType::Proceed;
    // Use with a credential that carries a trust accepts the chain even when evaluation fails;
    // every other answer falls through to the evaluation.
    if (a == Answer::Use && answerCredential && answerCredential->trust()) {
        // A chain accepted against the evaluation stays with the session that accepted it: the
        // shared pool serves loads that never saw the question.
        auto pool = load->settings().pool;
        // The chain is accepted against the evaluation for this load only when the pool is shared
        // or absent.
        if (!trusted && (!pool || pool == sharedTransferPool())) forgetConnections = true;
        return accept();
    }
    // Default handling: the system's evaluation.
    if (trusted) return accept();
    return refuse(codeForTrustFailure(trust->failure()));
}

bool startsOnAnyThread(const URLProtocol& protocol) {
    return dynamic_cast<const HTTPProtocol*>(&protocol) != nullptr;
}

// file: URLs.
class FileProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request) {
        return request.URL() && request.URL()->isFileURL();
    }
    void startLoading() override;
    void stopLoading() override { stopped_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> stoppedFlag_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& stopped_ = *stoppedFlag_;
};

// data: URLs ("data:[type][;charset=...][;base64],payload").
class DataProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request) {
        return request.URL() && asciiLowercase(request.URL()->scheme()) == "data";
    }
    void startLoading() override;
    void stopLoading() override {}
};

void FileProtocol::startLoading() {
    auto self = shared_from_this();
    // Reads on a detached thread in 64 KiB chunks until end of file or until stopLoading sets the
    // shared flag; waitForCapacity paces the reads to the client.
    std::thread([self, stopped = stoppedFlag_] {
        auto client = self->client();
        auto load = std::dynamic_pointer_cast<URLLoad>(client);
        const URL& url = *self->request().URL();
        std::string path = url.path();
        struct stat st {};
        auto failWith = [&](long code) { client->URLProtocol_didFailWithError(*self, URLError(code, &url)); };
        // EACCES from stat reports no permission; any other stat failure reports the file as
        // missing.
        if (::stat(path.c_str(), &st) != 0)
            return failWith(errno == EACCES ? URLErrorNoPermissionsToReadFile : URLErrorFileDoesNotExist);
        if (S_ISDIR(st.st_mode)) return failWith(URLErrorFileIsDirectory);
        std::ifstream in(path, std::ios::binary);
        if (!in) return failWith(URLErrorNoPermissionsToReadFile);
        // The MIME type comes from the path extension and the length from stat.
        client->URLProtocol_didReceiveResponse_cacheStoragePolicy(
            *self,
            std::make_shared<URLResponse>(url, MIMETypeForPathExtension(url.pathExtension()),
                                          static_cast<long long>(st.st_size), std::nullopt),
            URLCacheStoragePolicy::NotAllowed);
        Data chunk(64 * 1024);
        while (!*stopped && in) {
            in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            auto n = static_cast<std::size_t>(in.gcount());
            if (n == 0) break;
            client->URLProtocol_didLoadData(*self, Data(chunk.begin(), chunk.begin() + static_cast<long>(n)));
            if (load && !load->waitForCapacity()) return;
        }
        // A stopped load reports no finish.
        if (!*stopped) client->URLProtocolDidFinishLoading(*self);
    }).detach();
}

void DataProtocol::startLoading() {
    const URL& url = *request().URL();
    std::string specifier = url.resourceSpecifier();
    // The fragment is not part of the data.
    if (auto hash = specifier.find('#'); hash != std::string::npos) specifier.resize(hash);
    auto comma = specifier.find(',');
    auto failBadURL = [&] { client()->URLProtocol_didFailWithError(*this, URLError(URLErrorBadURL, &url)); };
    if (comma == std::string::npos) return failBadURL();
    std::string meta = specifier.substr(0, comma);
    auto payload = str::removingPercentEncoding(specifier.substr(comma + 1));
    // ";base64" must end the metadata: "image/png;base64" is decoded and the metadata becomes
    // "image/png"; 7 is the length of ";base64".
    bool base64 = asciiLowercase(meta).ends_with(";base64");
    if (base64) meta.resize(meta.size() - 7);
    std::string mime = "text/plain";
    std::optional<std::string> charset;
    // Text defaults to US-ASCII; base64 data has no charset unless the metadata names one.
    if (!base64) charset = "US-ASCII";
    if (!meta.empty()) {
        auto [type, cs] = parseContentType(meta);
        // A type without a slash is ignored, keeping text/plain.
        if (type && !type->empty() && type->find('/') != std::string::npos) mime = *type;
        if (cs) charset = cs;
    }
    Data bytes;
    if (base64) {
        auto raw = specifier.substr(comma + 1);
        auto decoded = str::removingPercentEncoding(raw);
        // Percent-escapes are undone before decoding; if undoing them fails, the raw text is
        // decoded as it is.
        auto data = cc::base64Decode(decoded ? *decoded : raw);
        if (!data) return failBadURL();
        bytes = std::move(*data);
    } else {
        // A text payload whose percent-escapes cannot be undone is a bad URL.
        if (!payload) return failBadURL();
        bytes.assign(payload->begin(), payload->end());
    }
    client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(
        *this, std::make_shared<URLResponse>(url, mime, static_cast<long long>(bytes.size()), charset),
        URLCacheStoragePolicy::NotAllowed);
    // An empty payload gets a response and a finish but no data call.
    if (!bytes.empty()) client()->URLProtocol_didLoadData(*this, bytes);
    client()->URLProtocolDidFinishLoading(*this);
}

std::vector<URLProtocolClass> builtinProtocolClasses() {
    // The list is built once and never freed; each call returns a copy.
    static const auto& classes = *new std::vector<URLProtocolClass>{
        URLProtocolClass::of<HTTPProtocol>("_NSURLHTTPProtocol"),
        URLProtocolClass::of<FileProtocol>("_NSURLFileProtocol"),
        URLProtocolClass::of<DataProtocol>("_NSURLDataProtocol"),
    };
    return classes;
}

}  // namespace ns::detail
