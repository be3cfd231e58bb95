// sec::Certificate, sec::Key, sec::Policy and sec::Trust: X.509 certificates from DER, their public
// keys, and the evaluation of a server's certificate chain against the system's CAs, the extra CA
// file named by KX_CA_FILE, or custom anchors, with an SSL (host name) or basic policy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecBase.h"

namespace sec {

// A public key, compared by its SubjectPublicKeyInfo (DER).
class Key {
public:
    explicit Key(ns::Data subjectPublicKeyInfo) : spki_(std::move(subjectPublicKeyInfo)) {}
    const ns::Data& subjectPublicKeyInfo() const { return spki_; }
    bool operator==(const Key& other) const { return spki_ == other.spki_; }

private:
    ns::Data spki_;
};

class Certificate {
public:
    // Absent when the bytes are not one DER-encoded X.509 certificate.
    static std::shared_ptr<Certificate> createWithData(const ns::Data& der);
    ~Certificate();

    const ns::Data& data() const { return der_; }
    // The subject's common name, else its whole name in one line.
    std::string subjectSummary() const;
    std::shared_ptr<Key> publicKey() const;
    bool operator==(const Certificate& other) const { return der_ == other.der_; }

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    Certificate() = default;
    ns::Data der_;
    std::unique_ptr<Impl> impl_;
};

class Policy {
public:
    // SSL server policy; with a host name the leaf must name that host (DNS name or IP address).
    static std::shared_ptr<Policy> createSSL(bool server, std::optional<std::string> hostname);
    // Chain and validity checks only.
    static std::shared_ptr<Policy> createBasicX509();

    bool isSSL() const { return ssl_; }
    const std::optional<std::string>& hostname() const { return hostname_; }

private:
    Policy() = default;
    bool ssl_ = false;
    std::optional<std::string> hostname_;
};

enum class TrustResultType {
    Invalid = 0,
    Proceed = 1,
    Deny = 3,
    Unspecified = 4,
    RecoverableTrustFailure = 5,
    FatalTrustFailure = 6,
    OtherError = 7,
};

// Why an evaluation failed, for the URL loading errors.
enum class TrustFailure { None, Expired, NotYetValid, UnknownRoot, HostMismatch, Other };

class Trust {
public:
    // A trust over a chain (leaf first) with the given policies; absent for an empty chain.
    static std::shared_ptr<Trust> createWithCertificates(
        std::vector<std::shared_ptr<Certificate>> certificates,
        std::vector<std::shared_ptr<Policy>> policies);

    void setPolicies(std::vector<std::shared_ptr<Policy>> policies);
    const std::vector<std::shared_ptr<Policy>>& policies() const { return policies_; }
    // Custom anchors: once set, only they are trusted (any certificate may be an anchor, not only
    // a self-signed one), unless anchorsOnly is turned off, which adds them to the system's.
    void setAnchorCertificates(std::vector<std::shared_ptr<Certificate>> anchors);
    void setAnchorCertificatesOnly(bool anchorsOnly);
    // The time the certificates must be valid at; now by default.
    void setVerifyDate(ns::Date date) { verifyDate_ = date; }

    // Evaluates; answers errSecSuccess and the result (Unspecified when the chain is trusted,
    // RecoverableTrustFailure when it is not). The result is kept for trustResult().
    OSStatus evaluate(TrustResultType& result);
    // true when trusted; otherwise false with an error in NSOSStatusErrorDomain naming the cause.
    bool evaluateWithError(ns::Error* error);
    TrustResultType trustResult() const { return result_; }
    TrustFailure failure() const { return failure_; }

    long certificateCount() const { return static_cast<long>(chain_.size()); }
    std::shared_ptr<Certificate> certificateAtIndex(long index) const;
    const std::vector<std::shared_ptr<Certificate>>& certificates() const { return chain_; }
    // The leaf's public key.
    std::shared_ptr<Key> copyPublicKey() const;

    // Drops the cached system store, so that a changed KX_CA_FILE is read again.
    static void reloadSystemAnchors();

private:
    Trust() = default;
    std::vector<std::shared_ptr<Certificate>> chain_;
    std::vector<std::shared_ptr<Policy>> policies_;
    std::vector<std::shared_ptr<Certificate>> anchors_;
    bool anchorsOnly_ = true;
    std::optional<ns::Date> verifyDate_;
    TrustResultType result_ = TrustResultType::Invalid;
    TrustFailure failure_ = TrustFailure::None;
};

}  // namespace sec
