// One HTTP(S) exchange on a worker's libcurl handles: the request's fields and body, the response's
// fields and body handed to the load, redirects, authentication challenges and time-outs.
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/network/URLError.h"
#include "platform/network/URLHostMap.h"
#include "platform/network/internal/CacheFreshness.h"
#include "platform/network/internal/Transfer.h"
#include "platform/storage/Stream.h"

namespace ns::detail {

namespace {

// Names under the reserved test and example domains never resolve; without a host-map entry they
// fail at once instead of waiting on a resolver.
bool reservedName(const std::string& host) {
    // Matches a name that ends in one of the reserved suffixes or equals the bare label:
    // "api.example" and "test" match, "mytest" does not.
    std::string h = asciiLowercase(host);
    for (const char* tld : {".example", ".invalid", ".test"})
        if (h.ends_with(tld) || h == std::string(tld + 1)) return true;
    return false;
}

// The connection's socket closes on exec: a program started meanwhile (the web engine's processes)
// would otherwise hold the connection open after the transfer closed it, and its server go on sending.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Each libcurl code not listed here becomes URLErrorUnknown.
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

std::string defaultUserAgent() {
    // The glibc short program name leads the string, so a program named kxgame sends "kxgame
    // (unknown version) KXNetwork/1.0 KXKernel/1.0".
    return std::string(program_invocation_short_name) + " (unknown version) KXNetwork/1.0 KXKernel/1.0";
}

// Handed out with each challenge; every answer method funnels into setAnswer on the transfer,
// reached through a weak pointer so an answer arriving after the transfer is gone is dropped.
class TransferSender : public URLAuthenticationChallengeSender {
public:
    explicit TransferSender(std::weak_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
    // A null credential counts as answering without one.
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

// Holds the load's deliveries while a transfer reads, so that what one pass over the connection
// brings (the response, its body, its end) reaches the consumer in one hop.
class DeliveryHold {
public:
    // Holds on construction and releases on destruction, so every return path from run releases
    // what it held.
    explicit DeliveryHold(URLLoad& load) : load_(load) { load_.holdDeliveries(); }
    ~DeliveryHold() { load_.releaseDeliveries(); }
    DeliveryHold(const DeliveryHold&) = delete;
    DeliveryHold& operator=(const DeliveryHold&) = delete;

private:
    URLLoad& load_;
};

}  // namespace

double monotonicNow() {
    // Seconds as a double on the steady clock; only differences and comparisons with load
    // deadlines use it.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The flag is set before taking the lock so callbacks running inside libcurl see it at once; the
// wakeup breaks a pending poll and the notify ends any waitForAnswer.
void Transfer::cancel() {
    cancelled = true;
    Locker locker(lock);
    if (multi) curl_multi_wakeup(multi);
    answered.notify_all();
}

void Transfer::setAnswer(Answer a, std::shared_ptr<URLCredential> c) {
    Locker locker(lock);
    // Only the first answer to a challenge counts; later ones are ignored until ask clears the
    // answer for the next challenge.
    if (answer != Answer::None) return;
    answer = a;
    answerCredential = std::move(c);
    answered.notify_all();
}

std::pair<Transfer::Answer, std::shared_ptr<URLCredential>> Transfer::waitForAnswer() {
    Locker locker(lock);
    while (answer == Answer::None && !cancelled) answered.wait(locker);
    return {cancelled ? Answer::Cancel : answer, answerCredential};
}

// Guarded by the lock so cancel only wakes a multi handle that a perform is currently using.
void Transfer::setMulti(CURLM* handle) {
    Locker locker(lock);
    multi = handle;
}

double Transfer::idleTimeout() const {
    // An explicit request time-out beats the session's; zero or negative falls back to the default
    // interval.
    double t =
        request.hasExplicitTimeoutInterval() ? request.timeoutInterval() : load->settings().requestTimeout;
    return t > 0 ? t : URLRequestDefaultTimeoutInterval;
}

std::optional<std::int64_t> Transfer::maximumResponseLength() const {
    const auto& own = request.maximumResponseLength();
    // The request's own bound wins over the session's; with neither there is no bound.
    return own ? own : load->settings().maximumResponseLength;
}

void Transfer::fail(long code, Dictionary extra) {
    // The bound goes with an answer over it, so that whoever reads the error can tell how large is too
    // large.
    if (code == URLErrorDataLengthExceedsMaximum && maximumResponseLength() &&
        !extra.contains(LocalizedFailureReasonErrorKey))
        extra.set(LocalizedFailureReasonErrorKey,
                  "the answer passed its bound of " + std::to_string(*maximumResponseLength()) + " bytes");
    load->URLProtocol_didFailWithError(*protocol, URLError(code, &*request.URL(), std::move(extra)));
}

std::shared_ptr<URLAuthenticationChallenge> Transfer::ask(URLProtectionSpace space,
                                                          std::shared_ptr<URLCredential> proposed,
                                                          long failures,
                                                          std::shared_ptr<URLResponse> failureResponse) {
    {
        // Cleared before the challenge goes out, so an answer left from an earlier challenge
        // cannot satisfy this one, and a fast answer given during delivery is not wiped.
        Locker locker(lock);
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
    // These checks run before any libcurl handle is touched; a host-map entry overrides the
    // reserved-name failure.
    if (cancelled || load->isCancelled()) return;
    const URL& url = *request.URL();
    if (networkIsOffline()) return fail(URLErrorNotConnectedToInternet);
    if (!URLHostMap::shared().lookup(url.host(), url.effectivePort()) && reservedName(url.host()))
        return fail(URLErrorCannotFindHost);
    // Taken from the request for the first pass; an authentication retry replaces it with a fresh
    // stream from the load.
    bodyStream = request.HTTPBodyStream();
    DeliveryHold hold(*load);  // until the outcome below is reported

    // Each pass is one exchange with the server; the loop repeats only after an authentication
    // challenge that yields a credential with a password.
    for (;;) {
        // Per-exchange state is reset so nothing from a previous pass (such as a 401's body or
        // status) leaks into the next.
        headerReader.restart();
        headersDone = false;
        response.reset();
        mode = Mode::Deliver;
        kept.clear();
        bodyBytes = 0;
        overLimit = false;
        trustError = 0;
        trustReason.clear();
        lastSent = 0;

        // A cached response that is still fresh is served without touching the network, but only
        // under the protocol's default cache policy.
        if (cached && request.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy) {
            if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(cached->response());
                http && isFresh(*http)) {
                load->URLProtocol_cachedResponseIsValid(*protocol, cached);
                return;
            }
        }

        // The returned list must outlive perform, since libcurl keeps pointing at it until the
        // transfer ends.
        CurlList headerList = configure(easy);
        curlError[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError);
        setMulti(multiHandle);
        bool timedOut = false;
        CURLcode result = perform(multiHandle, easy, timedOut);
        setMulti(nullptr);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);  // the handle may outlive this transfer
        // Tells the pool once, on the first pass that is not an authentication challenge, that
        // this transfer is finishing; the finishing flag keeps it to a single call.
        if (mode != Mode::Auth && !finishing && pool) {
            finishing = true;
            pool->finishing();
        }
        headerList.reset();
        connectList.reset();
        // The stream is closed after each pass, so a retry needs a new stream rather than reusing
        // this one.
        if (bodyStream && bodyStream->streamStatus() != StreamStatusClosed) bodyStream->close();

        // The order matters: callbacks that stop libcurl by returning 0 make it report a generic
        // write error, so the flags they set are checked first to give the precise cause;
        // cancellation alone ends silently.
        if (cancelled || load->isCancelled()) return;
        if (timedOut || monotonicNow() >= load->deadline()) return fail(URLErrorTimedOut);
        if (trustError)
            return fail(trustError, trustReason.empty()
                                        ? Dictionary{}
                                        : Dictionary{{LocalizedFailureReasonErrorKey, trustReason}});
        if (auto refusal = headerReader.refusal())
            return fail(refusal->code, {{LocalizedFailureReasonErrorKey, Value(refusal->reason)}});
        if (overLimit) return fail(URLErrorDataLengthExceedsMaximum);
        // libcurl's words name the cause that the code alone does not.
        if (result != CURLE_OK)
            return fail(codeForCurl(result), {{LocalizedFailureReasonErrorKey,
                                               curlError[0] ? curlError : curl_easy_strerror(result)}});
        // libcurl reported success but no complete header block arrived.
        if (!headersDone) return fail(URLErrorBadServerResponse);

        switch (mode) {
            case Mode::Deliver:
                load->URLProtocolDidFinishLoading(*protocol);
                return;
            case Mode::NotModified:
                load->URLProtocol_cachedResponseIsValid(*protocol, cached);
                return;
            case Mode::Redirect: {
                auto next = redirectRequest();
                // A redirect that cannot be followed (missing or unusable Location, non-HTTP
                // scheme) is delivered as the final answer, with the body kept during the read.
                if (!next) {
                    load->URLProtocol_didReceiveResponse_cacheStoragePolicy(
                        *protocol, response, URLCacheStoragePolicy::NotAllowed);
                    if (!kept.empty()) load->URLProtocol_didLoadData(*protocol, kept);
                    load->URLProtocolDidFinishLoading(*protocol);
                    return;
                }
                // The load carries on with the next request and receives the 3xx response and its
                // kept body.
                load->redirectWithBody(*protocol, *next, response, std::move(kept));
                return;
            }
            // Discard ends the pass with nothing reported.
            case Mode::Discard:
                return;
            case Mode::Auth:
                break;
        }

        // An authentication challenge from the server (401 or 407).
        std::string field = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
        std::string challengeText = headers.value(field).value_or("");
        // Digest when the challenge text starts with "digest" in any case, Basic otherwise.
        std::string method = asciiLowercase(challengeText).starts_with("digest")
                                 ? URLAuthenticationMethodHTTPDigest
                                 : URLAuthenticationMethodHTTPBasic;
        std::optional<std::string> realm;
        // The search runs on a lowercased copy but slices the original, which has the same length;
        // 7 is the length of realm=": for Digest realm="api", nonce="x" the realm is "api".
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
        auto [a, answerCredential] = waitForAnswer();
        if (cancelled || load->isCancelled()) return;
        std::shared_ptr<URLCredential> chosen;
        // Use takes the answer's credential; Default, only on its first time, takes the stored
        // default or else the URL's own user and password; Cancel fails with the session's code;
        // Without, Reject and a repeated Default leave no credential.
        if (a == Answer::Use) {
            chosen = answerCredential;
        } else if (a == Answer::Default && !triedDefaultCredential) {
            triedDefaultCredential = true;
            chosen = proposed;
            if (!chosen && !url.user().empty())
                chosen = URLCredential::credentialWithUser(url.user(), url.password(),
                                                           URLCredentialPersistence::None);
        } else if (a == Answer::Cancel) {
            return fail(load->settings().challengeCancelCode);
        }
        // A missing credential or one without a password means the 401 or 407 is delivered to the
        // load as the final answer.
        if (!chosen || !chosen->hasPassword()) {
            // No credential: the failure response is the answer.
            load->URLProtocol_didReceiveResponse_cacheStoragePolicy(*protocol, response,
                                                                    URLCacheStoragePolicy::NotAllowed);
            if (!kept.empty()) load->URLProtocol_didLoadData(*protocol, kept);
            load->URLProtocolDidFinishLoading(*protocol);
            return;
        }
        retryWith(chosen, method);
        ++authFailures;
        // The first pass consumed the body stream, so a retry needs a fresh one from the load and
        // fails when none comes.
        if (request.HTTPBodyStream()) {
            bodyStream = load->obtainNewBodyStream();
            if (!bodyStream) return fail(URLErrorRequestBodyStreamExhausted);
        }
        // Clears every option on the handle so configure starts the next pass from scratch.
        curl_easy_reset(easy);
    }
}

CurlList Transfer::configure(CURL* easy) {
    const URL& url = *request.URL();
    const LoadSettings& settings = load->settings();
    std::string target = url.absoluteString();
    // The fragment is never sent to the server.
    if (auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    // NOSIGNAL keeps libcurl from using signals in threads, the empty proxy turns off proxies
    // (including those from the environment), and redirects are left to redirectRequest; libcurl
    // decodes the listed encodings itself.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);

    // Routes the connection to the mapped address while the URL's host stays in the request: host
    // api.test, port 443 mapped to ::1 port 8443 gives "api.test:443:[::1]:8443".
    if (auto target = URLHostMap::shared().lookup(url.host(), url.effectivePort())) {
        std::string host =
            target->host.find(':') != std::string::npos ? "[" + target->host + "]" : target->host;
        std::string connectTo = url.host() + ":" + std::to_string(url.effectivePort()) + ":" + host + ":" +
                                std::to_string(target->port);
        // Reset first so a second pass does not accumulate entries.
        connectList.reset();
        appendTo(connectList, connectTo.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectList.get());
    }

    // Header fields: the request's, then the session's extra ones it lacks, then the defaults.
    HTTPHeaderFields fields = request.allHTTPHeaderFields();
    for (const auto& [name, value] : settings.additionalHeaders)
        if (!fields.contains(name)) fields.set(name, value);
    // Stored cookies are added only when the request brought no Cookie field of its own.
    if (request.HTTPShouldHandleCookies() && settings.shouldSetCookies && settings.cookieStorage &&
        !fields.contains("Cookie")) {
        for (const auto& [name, value] :
             HTTPCookie::requestHeaderFieldsWithCookies(settings.cookieStorage->cookiesForURL(url)))
            fields.set(name, value);
    }
    if (!fields.contains("User-Agent")) fields.set("User-Agent", defaultUserAgent());
    if (!fields.contains("Accept")) fields.set("Accept", "*/*");
    conditional = false;
    // Conditional fields are added only when the caller set neither; the flag lets a 304 be served
    // from the cache.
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
    CurlList headerList;
    for (const auto& [name, value] : fields) {
        // In libcurl's convention "Name;" sends a field with an empty value, whereas "Name:" would
        // remove it.
        std::string line = name + (value.empty() ? ";" : ": " + value);
        appendTo(headerList, line.c_str());
    }
    // An empty Expect field stops libcurl from sending Expect: 100-continue with bodies.
    appendTo(headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());

    // Method and body.
    const std::string& method = request.HTTPMethod();
    const auto& body = request.HTTPBody();
    expectedSend = -1;
    // HEAD asks for no body; a bodiless GET is a plain GET; any body, or POST, PUT or PATCH, goes
    // as a POST with the method name swapped in; any other method is sent as a custom request with
    // no body.
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !body && !bodyStream) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (body || bodyStream || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (bodyStream) {
            // A streamed body's size comes from the Content-Length field; -1 tells libcurl the
            // size is unknown.
            if (auto length = fields.value("Content-Length")) expectedSend = std::atoll(length->c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(expectedSend));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
        } else {
            // POSTFIELDS is never given a null pointer, so an absent or empty body goes as a
            // zero-length POST.
            static const char empty[] = "";
            expectedSend = body ? static_cast<std::int64_t>(body->size()) : 0;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(expectedSend));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : empty);
        }
        // The body settings stay those of a POST, but the request line carries the real method,
        // such as PUT.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (credential) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, credential->user().c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, credential->password().c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, curlAuth());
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

    // Every callback receives this transfer as its user pointer; turning NOPROGRESS off is what
    // makes onProgress run.
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    return headerList;
}

CURLcode Transfer::perform(CURLM* multiHandle, CURL* easy, bool& timedOut) {
    // Deliveries stay held for the whole exchange except while waiting in poll.
    load->holdDeliveries();
    lastActivity = monotonicNow();
    curl_multi_add_handle(multiHandle, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    double idle = idleTimeout();
    // The load's deadline holds however steadily the bytes come, which keep the idle time-out away.
    double deadline = load->deadline();
    while (!done) {
        int running = 0;
        curl_multi_perform(multiHandle, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multiHandle, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || cancelled) break;
        double now = monotonicNow();
        // For example, with an idle limit of 60 s, last activity at 100 and now at 130, the wait
        // is at most 1 s, so poll sleeps 1000 ms before timing is checked again.
        if (now - lastActivity >= idle || now >= deadline) {
            timedOut = true;
            break;
        }
        double wait = std::min({idle - (now - lastActivity), deadline - now, 1.0});
        load->releaseDeliveries();  // what this pass read goes out before waiting for more
        // At least 1 ms, so a nearly spent wait does not become a busy loop.
        curl_multi_poll(multiHandle, nullptr, 0, std::max(1, static_cast<int>(wait * 1000)), nullptr);
        load->holdDeliveries();
    }
    // Removing the handle lets the worker reuse it for the next pass or transfer.
    curl_multi_remove_handle(multiHandle, easy);
    return result;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    // Returning fewer bytes than given makes libcurl abort the transfer.
    if (t->cancelled) return 0;
    t->lastActivity = monotonicNow();
    if (t->lastActivity >= t->load->deadline()) return 0;  // ends the exchange as timed out
    switch (t->headerReader.read(std::string_view(data, n))) {
        case AnswerHeaderReader::Step::Read:
            return n;
        case AnswerHeaderReader::Step::Complete:
            // Reading continues to the body only after the header block is complete.
            t->headersComplete();
            return n;
        case AnswerHeaderReader::Step::Refused:
            break;
    }
    return 0;
}

void Transfer::headersComplete() {
    headersDone = true;
    const URL& url = *request.URL();
    // The response is built from the status, version and fields the header reader gathered.
    response = std::make_shared<HTTPURLResponse>(url, status, version, headers);
    const LoadSettings& settings = load->settings();
    // Set-Cookie lines are stored for every complete header block, including redirects and
    // challenges, before any body arrives.
    if (request.HTTPShouldHandleCookies() && settings.shouldSetCookies && settings.cookieStorage &&
        !setCookies.empty()) {
        std::vector<std::shared_ptr<HTTPCookie>> cookies;
        for (const auto& line : setCookies)
            if (auto c = HTTPCookie::cookieFromSetCookie(line, url)) cookies.push_back(std::move(c));
        settings.cookieStorage->setCookies(cookies, url, request.mainDocumentURL());
    }
    // A 3xx without Location, or a 401/407 without its challenge field, falls through to ordinary
    // delivery.
    bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                    headers.contains("Location");
    if (redirect) {
        mode = Mode::Redirect;
    } else if ((status == 401 || status == 407) &&
               headers.contains(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate")) {
        mode = Mode::Auth;
    } else if (status == 304 && conditional && cached) {
        mode = Mode::NotModified;
    } else {
        mode = Mode::Deliver;
        // Only the Deliver case reports the response now; redirect and challenge responses are
        // held back until run decides what to do with them.
        auto control = asciiLowercase(headers.value("Cache-Control").value_or(""));
        // Storable only for GET without no-store anywhere in Cache-Control.
        bool storable = request.HTTPMethod() == "GET" && control.find("no-store") == std::string::npos;
        load->URLProtocol_didReceiveResponse_cacheStoragePolicy(
            *protocol, response,
            storable ? URLCacheStoragePolicy::Allowed : URLCacheStoragePolicy::NotAllowed);
    }
}

std::optional<URLRequest> Transfer::redirectRequest() const {
    auto location = headers.value("Location");
    if (!location) return std::nullopt;
    // Resolved against the current URL, so relative locations work.
    auto next = URL::URLWithString(*location, *request.URL());
    if (!next) {
        // Servers send addresses with blanks and other characters a URL may not hold: escape them.
        std::string escaped;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : *location) {
            // Control bytes, space, non-ASCII bytes and the listed characters become %XX: "/a b"
            // becomes "/a%20b", a 0xC3 byte becomes "%C3".
            if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                c == '`' || c == '{' || c == '|' || c == '}') {
                escaped += '%';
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
    if (scheme != "http" && scheme != "https") return std::nullopt;
    URLRequest out = request;
    out.setURL(next->absoluteURL());
    // 303 turns anything but HEAD into GET; 301 and 302 turn only POST into GET; 307 and 308 keep
    // the method and body.
    bool toGet = (status == 303 && request.HTTPMethod() != "HEAD") ||
                 ((status == 301 || status == 302) && request.HTTPMethod() == "POST");
    if (toGet) {
        out.setHTTPMethod("GET");
        out.setHTTPBody(std::nullopt);
        out.setHTTPBodyStream(nullptr);
        out.setValue(std::nullopt, "Content-Type");
        out.setValue(std::nullopt, "Content-Length");
    }
    // Credentials meant for one origin do not travel to another: not to another host, port or scheme.
    if (!equalsIgnoringASCIICase(next->host(), request.URL()->host()) ||
        next->effectivePort() != request.URL()->effectivePort() ||
        scheme != asciiLowercase(request.URL()->scheme()))
        out.setValue(std::nullopt, "Authorization");
    return out;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    if (t->cancelled) return 0;
    t->lastActivity = monotonicNow();
    if (t->lastActivity >= t->load->deadline()) return 0;  // ends the exchange as timed out
    // Bytes arriving before the header block is complete are accepted and dropped.
    if (!t->headersDone) return n;
    // libcurl hands over the body already decoded from its Content-Encoding, so a small compressed
    // answer that inflates without end is stopped here too (a size limit on the wire would miss it).
    t->bodyBytes += static_cast<std::int64_t>(n);
    // The bound applies to the running total: with a bound of 1000, chunks of 600 and 600 reach
    // 1200 and the second is refused without delivery.
    if (auto limit = t->maximumResponseLength(); limit && t->bodyBytes > *limit) {
        t->overLimit = true;
        return 0;  // aborts the transfer
    }
    switch (t->mode) {
        case Mode::Deliver: {
            Data chunk(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
            t->load->URLProtocol_didLoadData(*t->protocol, chunk);
            // Blocks until the consumer has room; a refusal aborts the exchange.
            if (!t->load->waitForCapacity()) return 0;
            // Refreshed after the wait so time spent blocked on the consumer does not count as
            // idle.
            t->lastActivity = monotonicNow();
            return n;
        }
        case Mode::Redirect:
        case Mode::Auth:
            // The cap is tested before each insert, so the kept body can pass 1 MiB by up to one
            // chunk, after which further chunks are dropped.
            if (t->kept.size() < 1024 * 1024) t->kept.insert(t->kept.end(), data, data + n);
            return n;
        default:
            // NotModified and Discard bodies are read and thrown away.
            return n;
    }
}

size_t Transfer::onRead(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->cancelled) return CURL_READFUNC_ABORT;
    auto& stream = t->bodyStream;
    // Returning 0 tells libcurl the body has ended.
    if (!stream) return 0;
    // The stream is opened lazily on libcurl's first request for body data.
    if (stream->streamStatus() == StreamStatusNotOpen) stream->open();
    long n = stream->read(reinterpret_cast<std::uint8_t*>(data), size * count);
    if (n < 0) return CURL_READFUNC_ABORT;
    t->lastActivity = monotonicNow();
    return static_cast<size_t>(n);
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(self);
    // A non-zero return makes libcurl abort the transfer.
    if (t->cancelled) return 1;
    if (ulNow > t->lastSent) {
        t->lastActivity = monotonicNow();
        // The total is the size configured for the body, else libcurl's own total when positive,
        // else -1 for unknown.
        std::int64_t expected = t->expectedSend >= 0 ? t->expectedSend : (ulTotal > 0 ? ulTotal : -1);
        // Reports the increase since the last call: with lastSent 4096 and ulNow 10000 it reports
        // 5904 new bytes and 10000 in all.
        t->load->reportSentBodyData(*t->protocol, ulNow - t->lastSent, ulNow, expected);
        t->lastSent = ulNow;
    }
    return 0;
}

}  // namespace ns::detail
