/*
 * Wraps OpenSSL certificates and chain verification behind certificate, policy and trust objects.
 * A certificate parses its DER once and keeps the parsed X509 in an Impl. A trust holds a chain
 * (leaf first), policies and optional anchors. Its evaluate builds a verification context against
 * either the shared system store or a private one, records a result and a failure kind, and
 * returns a status. Each trust setter resets the recorded result to Invalid, so callers evaluate
 * again after changing policies or anchors.
 */
#include "platform/network/Trust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/network/TLSLibrary.h"

namespace sec {

// Owns the parsed certificate and frees it inside a TLSUse, like every other OpenSSL call in this
// file.
struct Certificate::Impl {
    X509* x509 = nullptr;
    ~Impl() {
        ns::detail::TLSUse use;
        X509_free(x509);
    }
};

namespace {

// The system's CAs plus KX_CA_FILE, built once per value of KX_CA_FILE and shared by evaluations.
// Verifications against it take turns: OpenSSL fills the cached names of the certificates it loads
// lazily from the CA folder without a lock, so two handshakes at once would race on them.
struct SystemStore {
    // The mutex guards store, caFile and valid; verifying is a separate lock, so a rebuild never
    // waits for a verification in progress.
    std::mutex mutex;
    std::mutex verifying;
    X509_STORE* store = nullptr;
    std::string caFile;
    // Cleared by reloadSystemAnchors to force a rebuild on the next acquire.
    bool valid = false;
};
SystemStore& systemStore() {
    static kx::NoDestructor<SystemStore> s;
    return *s;
}

// Returns the store with a reference added for the caller, who drops it with X509_STORE_free. The
// store is rebuilt when valid was cleared or KX_CA_FILE changed, e.g. from empty to a path.
// Freeing the old store only drops the cache's reference, so evaluations still holding it finish
// with it.
X509_STORE* acquireSystemStore() {
    SystemStore& s = systemStore();
    std::lock_guard lock(s.mutex);
    std::string caFile = ns::environmentValueOrEmpty("KX_CA_FILE");
    if (!s.valid || s.caFile != caFile) {
        if (s.store) X509_STORE_free(s.store);
        s.store = X509_STORE_new();
        X509_STORE_set_default_paths(s.store);
        if (!caFile.empty()) X509_STORE_load_file(s.store, caFile.c_str());
        s.caFile = caFile;
        s.valid = true;
    }
    X509_STORE_up_ref(s.store);
    return s.store;
}

// Collapses OpenSSL verification errors into the few failure kinds that callers map to their own
// codes; hostname and IP mismatches both become HostMismatch.
TrustFailure failureFor(int error) {
    switch (error) {
        case X509_V_OK:
            return TrustFailure::None;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return TrustFailure::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TrustFailure::NotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TrustFailure::HostMismatch;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return TrustFailure::UnknownRoot;
        default:
            return TrustFailure::Other;
    }
}

bool isIPLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// Returns null on empty data, unparsable DER, or bytes left after the certificate: d2i_X509
// advances p only past what it consumed, so ten trailing bytes leave p ten short and reject the
// input.
std::shared_ptr<Certificate> Certificate::createWithData(const ns::Data& der) {
    if (der.empty()) return nullptr;
    ns::detail::TLSUse use;
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) return nullptr;
    if (p != der.data() + der.size()) {
        X509_free(x);
        return nullptr;
    }
    std::shared_ptr<Certificate> cert(new Certificate());
    cert->der_ = der;
    cert->impl_ = std::make_unique<Impl>();
    cert->impl_->x509 = x;
    return cert;
}

Certificate::~Certificate() = default;

// Prefers the first common-name entry as UTF-8; otherwise it falls back to the one-line form of
// the whole subject, or empty if that fails.
std::string Certificate::subjectSummary() const {
    ns::detail::TLSUse use;
    X509_NAME* name = X509_get_subject_name(impl_->x509);
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index >= 0) {
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
        unsigned char* utf8 = nullptr;
        int n = ASN1_STRING_to_UTF8(&utf8, value);
        if (n >= 0) {
            std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
            OPENSSL_free(utf8);
            return out;
        }
    }
    char* line = X509_NAME_oneline(name, nullptr, 0);
    std::string out = line ? line : "";
    OPENSSL_free(line);
    return out;
}

// The key is carried as its SubjectPublicKeyInfo DER; null if the certificate has none or encoding
// fails.
std::shared_ptr<Key> Certificate::publicKey() const {
    ns::detail::TLSUse use;
    X509_PUBKEY* pub = X509_get_X509_PUBKEY(impl_->x509);
    if (!pub) return nullptr;
    unsigned char* der = nullptr;
    int n = i2d_X509_PUBKEY(pub, &der);
    if (n <= 0) return nullptr;
    ns::Data spki(der, der + n);
    OPENSSL_free(der);
    return std::make_shared<Key>(std::move(spki));
}

// An empty hostname counts as none, so evaluate then checks no name.
std::shared_ptr<Policy> Policy::createSSL(bool server, std::optional<std::string> hostname) {
    std::shared_ptr<Policy> p(new Policy());
    p->ssl_ = server;
    if (hostname && !hostname->empty()) p->hostname_ = std::move(hostname);
    return p;
}

// Not an SSL policy: evaluate's policy loop skips it, setting no purpose and no host.
std::shared_ptr<Policy> Policy::createBasicX509() {
    return std::shared_ptr<Policy>(new Policy());
}

// Null certificates are dropped first, so a chain of only nulls yields null; the first remaining
// one is the leaf, the rest are untrusted intermediates.
std::shared_ptr<Trust> Trust::createWithCertificates(std::vector<std::shared_ptr<Certificate>> certificates,
                                                     std::vector<std::shared_ptr<Policy>> policies) {
    std::erase(certificates, nullptr);
    if (certificates.empty()) return nullptr;
    std::shared_ptr<Trust> t(new Trust());
    t->chain_ = std::move(certificates);
    t->setPolicies(std::move(policies));
    return t;
}

void Trust::setPolicies(std::vector<std::shared_ptr<Policy>> policies) {
    std::erase(policies, nullptr);
    policies_ = std::move(policies);
    result_ = TrustResultType::Invalid;
}

// Setting anchors also turns on anchors-only. An empty list leaves anchors_ empty, so evaluate
// still uses the system store.
void Trust::setAnchorCertificates(std::vector<std::shared_ptr<Certificate>> anchors) {
    std::erase(anchors, nullptr);
    anchors_ = std::move(anchors);
    anchorsOnly_ = true;
    result_ = TrustResultType::Invalid;
}

void Trust::setAnchorCertificatesOnly(bool anchorsOnly) {
    anchorsOnly_ = anchorsOnly;
    result_ = TrustResultType::Invalid;
}

std::shared_ptr<Certificate> Trust::certificateAtIndex(long index) const {
    if (index < 0 || index >= certificateCount()) return nullptr;
    return chain_[static_cast<std::size_t>(index)];
}

std::shared_ptr<Key> Trust::copyPublicKey() const {
    return chain_.front()->publicKey();
}

// Only marks the cache stale; the rebuild happens on the next acquireSystemStore.
void Trust::reloadSystemAnchors() {
    SystemStore& s = systemStore();
    std::lock_guard lock(s.mutex);
    s.valid = false;
}

// Store choice: anchors-only gives an empty store holding just the anchors, anchors without that
// flag give a private copy of the system sources plus the anchors, and no anchors gives the shared
// store.
OSStatus Trust::evaluate(TrustResultType& result) {
    ns::detail::TLSUse use;
    X509_STORE* store = nullptr;
    bool custom = !anchors_.empty();
    if (custom && anchorsOnly_) {
        store = X509_STORE_new();
    } else if (custom) {
        // The system's anchors plus the custom ones: a private store, loaded the same way.
        store = X509_STORE_new();
        X509_STORE_set_default_paths(store);
        if (std::string caFile = ns::environmentValueOrEmpty("KX_CA_FILE"); !caFile.empty())
            X509_STORE_load_file(store, caFile.c_str());
    } else {
        store = acquireSystemStore();
    }
    if (custom)
        for (const auto& a : anchors_) X509_STORE_add_cert(store, a->impl().x509);

    STACK_OF(X509)* untrusted = sk_X509_new_null();
    // Index 0 is the leaf, passed to the context separately.
    for (std::size_t i = 1; i < chain_.size(); ++i) sk_X509_push(untrusted, chain_[i]->impl().x509);

    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    OSStatus status = errSecSuccess;
    if (!ctx || X509_STORE_CTX_init(ctx, store, chain_.front()->impl().x509, untrusted) != 1) {
        status = errSecParam;
    } else {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        // With custom anchors, a chain may end at any anchor, even an intermediate or the leaf
        // itself, rather than needing a self-signed root.
        if (custom) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        // Without a set date the check uses the current time.
        if (verifyDate_)
            X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(verifyDate_->secondsSince1970));
        for (const auto& p : policies_) {
            if (!p->isSSL()) continue;
            // With several SSL policies, a later host of the same kind replaces an earlier one.
            X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
            if (const auto& host = p->hostname()) {
                if (isIPLiteral(*host)) {
                    X509_VERIFY_PARAM_set1_ip_asc(param, host->c_str());
                } else {
                    X509_VERIFY_PARAM_set1_host(param, host->c_str(), host->size());
                }
            }
        }
        std::unique_lock<std::mutex> turn;
        // Only the shared store needs the turn; a private store belongs to this call alone.
        if (!custom) turn = std::unique_lock(systemStore().verifying);
        int ok = X509_verify_cert(ctx);
        failure_ = ok == 1 ? TrustFailure::None : failureFor(X509_STORE_CTX_get_error(ctx));
        if (ok == 1) {
            result_ = TrustResultType::Unspecified;
        } else {
            // A failed verification that reported no error still becomes Other, so a failed result
            // never carries None.
            if (failure_ == TrustFailure::None) failure_ = TrustFailure::Other;
            result_ = TrustResultType::RecoverableTrustFailure;
        }
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    // Drops this call's reference; the shared store's cache keeps its own.
    X509_STORE_free(store);
    // A context that could not be built reports OtherError, overriding any result already
    // recorded.
    if (status != errSecSuccess) {
        result_ = TrustResultType::OtherError;
        failure_ = TrustFailure::Other;
    }
    result = result_;
    return status;
}

// True only for a successful status with Unspecified or Proceed. Expired, NotYetValid and
// HostMismatch each pick their own code and text; other failures keep the default.
bool Trust::evaluateWithError(ns::Error* error) {
    TrustResultType result;
    OSStatus status = evaluate(result);
    bool ok = status == errSecSuccess &&
              (result == TrustResultType::Unspecified || result == TrustResultType::Proceed);
    if (!ok && error) {
        long code = -67843;  // errSecNotTrusted
        std::string text = "The certificate chain is not trusted.";
        switch (failure_) {
            case TrustFailure::Expired:
                code = -67818, text = "The certificate has expired.";
                break;
            case TrustFailure::NotYetValid:
                code = -67819, text = "The certificate is not yet valid.";
                break;
            case TrustFailure::HostMismatch:
                code = -67602, text = "The host name does not match the certificate.";
                break;
            default:
                break;
        }
        *error = ns::Error(ns::OSStatusErrorDomain, code, {{ns::LocalizedDescriptionKey, text}});
    }
    return ok;
}

}  // namespace sec
