// SDPSecurityPolicy: whether a server's TLS trust is accepted for a host, by the system's evaluation
// alone (the default: no pinning, host names checked, invalid certificates refused) or pinned to
// known certificates or to their public keys.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"
#include "platform/network/Trust.h"
#include "platform/runloop/Observation.h"
#include "platform/storage/Bundle.h"

enum class SDPSSLPinningMode : unsigned { None = 0, PublicKey = 1, Certificate = 2 };

// DER certificates.
using SDPCertificateSet = std::set<ns::Data>;

// Changes of "pinnedCertificates" (and so of "pinnedPublicKeys") are observable.
class SDPSecurityPolicy : public ns::Coding, public ns::ObservableObject {
public:
    static constexpr bool supportsSecureCoding = true;

    // The contents of every ".cer" file at the top of the bundle.
    static SDPCertificateSet certificatesInBundle(const ns::Bundle& bundle);
    // Those of the main bundle, read once per process.
    static const SDPCertificateSet& defaultPinnedCertificates();
    static std::shared_ptr<SDPSecurityPolicy> defaultPolicy();
    static std::shared_ptr<SDPSecurityPolicy> policyWithPinningMode(SDPSSLPinningMode mode);
    static std::shared_ptr<SDPSecurityPolicy> policyWithPinningMode(
        SDPSSLPinningMode mode, std::optional<SDPCertificateSet> pinnedCertificates);

    SDPSecurityPolicy() = default;  // no pinning, host names validated

    SDPSSLPinningMode SSLPinningMode() const { return SSLPinningMode_; }
    void setSSLPinningMode(SDPSSLPinningMode mode) { SSLPinningMode_ = mode; }
    bool allowInvalidCertificates() const { return allowInvalidCertificates_; }
    void setAllowInvalidCertificates(bool allow) { allowInvalidCertificates_ = allow; }
    bool validatesDomainName() const { return validatesDomainName_; }
    void setValidatesDomainName(bool validates) { validatesDomainName_ = validates; }

    const std::optional<SDPCertificateSet>& pinnedCertificates() const { return pinnedCertificates_; }
    // Also rebuilds the pinned public keys (a certificate whose key cannot be had adds none).
    void setPinnedCertificates(std::optional<SDPCertificateSet> certificates);
    const std::optional<std::vector<sec::Key>>& pinnedPublicKeys() const { return pinnedPublicKeys_; }

    // Whether to accept the server's trust for the host (nullopt: no host to check).
    bool evaluateServerTrust(const std::shared_ptr<sec::Trust>& serverTrust,
                             const std::optional<std::string>& domain);

    std::shared_ptr<SDPSecurityPolicy> copy() const;
    std::string className() const override { return "SDPSecurityPolicy"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPSecurityPolicy> initWithCoder(ns::Coder& coder);

    ns::Value valueForKey(std::string_view keyPath) const override;

private:
    SDPSSLPinningMode SSLPinningMode_ = SDPSSLPinningMode::None;
    bool allowInvalidCertificates_ = false;
    bool validatesDomainName_ = true;
    std::optional<SDPCertificateSet> pinnedCertificates_;
    std::optional<std::vector<sec::Key>> pinnedPublicKeys_;
};
