// The server's chain during the TLS handshake: our trust evaluation and the load's challenge in
// place of libcurl's own verification, and the chains refused for a host.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/base/NoDestructor.h"
#include "platform/network/Trust.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/RefusedChains.h"
#include "platform/network/internal/Transfer.h"

namespace ns::detail {

namespace {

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

// Frees what OpenSSL allocated for the caller.
struct OpenSSLFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

}  // namespace

RefusedChains& RefusedChains::shared() {
    static kx::NoDestructor<RefusedChains> chains;  // used by threads that outlive the exit
    return *chains;
}

void RefusedChains::add(const std::string& chain) {
    Locker locker(lock_);
    if (chains_.insert(chain).second) ++generation_;
}

bool RefusedChains::contains(const std::string& chain) const {
    Locker locker(lock_);
    return chains_.contains(chain);
}

std::uint64_t RefusedChains::generation() const {
    Locker locker(lock_);
    return generation_;
}

CURLcode Transfer::onSSLContext(CURL*, void* sslContext, void* self) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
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
    std::string chainKey = asciiLowercase(url.host()) + '\n';
    std::vector<std::shared_ptr<sec::Certificate>> chain;
    auto add = [&](X509* x) {
        unsigned char* raw = nullptr;
        int n = i2d_X509(x, &raw);
        std::unique_ptr<unsigned char, OpenSSLFree> der(raw);
        if (n > 0) {
            chain.push_back(sec::Certificate::createWithData(Data(der.get(), der.get() + n)));
            chainKey.append(reinterpret_cast<const char*>(der.get()), static_cast<std::size_t>(n));
        }
    };
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(ctx);
    if (untrusted && sk_X509_num(untrusted) > 0) {
        for (int i = 0; i < sk_X509_num(untrusted); ++i) add(sk_X509_value(untrusted, i));
    } else if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) {
        add(leaf);
    }
    auto refuse = [&](long code, std::string reason = {}) {
        trustError = code;
        trustReason = std::move(reason);
        RefusedChains::shared().add(chainKey);
        return 0;
    };
    auto accept = [&] {
        if (RefusedChains::shared().contains(chainKey))
            forgetConnections = true;  // accepted here, refused before: this load only
        else
            acceptedChain = chainKey;
        return 1;
    };
    auto trust = sec::Trust::createWithCertificates(chain, {sec::Policy::createSSL(true, url.host())});
    if (!trust) return refuse(URLErrorSecureConnectionFailed);
    URLProtectionSpace space(url.host(), url.effectivePort(), URLProtectionSpaceHTTPS, std::nullopt,
                             URLAuthenticationMethodServerTrust, trust);
    ask(space, nullptr, 0, nullptr);
    auto [a, answerCredential] = waitForAnswer();
    lastActivity = monotonicNow();
    if (cancelled) return 0;
    if (a == Answer::Cancel)
        return refuse(load->settings().challengeCancelCode, URLErrorRefusedAtChallengeReason);
    sec::TrustResultType result;
    trust->evaluate(result);
    bool trusted = result == sec::TrustResultType::Unspecified || result == sec::TrustResultType::Proceed;
    if (a == Answer::Use && answerCredential && answerCredential->trust()) {
        // A chain accepted against the evaluation stays with the session that accepted it: the
        // shared pool serves loads that never saw the question.
        auto pool = load->settings().pool;
        if (!trusted && (!pool || pool == sharedTransferPool())) forgetConnections = true;
        return accept();
    }
    // Default handling: the system's evaluation.
    if (trusted) return accept();
    return refuse(codeForTrustFailure(trust->failure()));
}

}  // namespace ns::detail
