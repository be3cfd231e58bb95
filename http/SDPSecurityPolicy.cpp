/*
 * Decides whether a server's TLS trust is accepted. evaluateServerTrust first replaces the trust's
 * policy with an SSL policy for the host or a basic X.509 one and runs the system evaluation. In
 * the two pinning modes it then matches the chain against the pinned certificates or their public
 * keys. The public-key list is assigned only inside setPinnedCertificates, and
 * policyWithPinningMode, copy and initWithCoder set certificates through it, so the two lists stay
 * in step. Policies archive as a mode, two flags and a certificate array, and a static initializer
 * registers the class with the unarchiver.
 */
#include "http/SDPSecurityPolicy.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/storage/FileManager.h"

namespace {

// The key of a certificate on its own: a trust over it alone, evaluated with the basic policy (the
// evaluation need not find it trusted, only run).
std::optional<sec::Key> publicKeyForCertificate(const ns::Data& der) {
    auto certificate = sec::Certificate::createWithData(der);
    if (!certificate) return std::nullopt;
    auto trust = sec::Trust::createWithCertificates({certificate}, {sec::Policy::createBasicX509()});
    if (!trust) return std::nullopt;
    sec::TrustResultType result;
    // Only a failed evaluation call yields no key; the trust result itself is ignored.
    if (trust->evaluate(result) != sec::errSecSuccess) return std::nullopt;
    auto key = trust->copyPublicKey();
    if (!key) return std::nullopt;
    return *key;
}

bool serverTrustIsValid(sec::Trust& trust) {
    sec::TrustResultType result;
    if (trust.evaluate(result) != sec::errSecSuccess) return false;
    // Unspecified and Proceed are the two accepted results; any other result, or a failed
    // evaluation call, counts as invalid.
    return result == sec::TrustResultType::Unspecified || result == sec::TrustResultType::Proceed;
}

ns::Value certificatesValue(const std::optional<SDPCertificateSet>& certificates) {
    // A nullopt set becomes nil, which keeps it apart from an empty set; an empty set becomes an
    // empty array.
    if (!certificates) return {};
    ns::Array out;
    for (const ns::Data& der : *certificates) out.emplace_back(der);
    return ns::Value(std::move(out));
}

// Runs during static initialization, so an archive naming SDPSecurityPolicy can be decoded through
// initWithCoder.
[[maybe_unused]] const bool policyClassRegistered = [] {
    ns::KeyedUnarchiver::registerClass("SDPSecurityPolicy",
                                       [](ns::Coder& coder) -> std::shared_ptr<ns::Coding> {
                                           return SDPSecurityPolicy::initWithCoder(coder);
                                       });
    return true;
}();

}  // namespace

SDPCertificateSet SDPSecurityPolicy::certificatesInBundle(const ns::Bundle& bundle) {
    SDPCertificateSet out;
    for (const std::string& path : bundle.pathsForResourcesOfType("cer", "."))
        if (auto data = ns::dataWithContentsOfFile(path)) out.insert(std::move(*data));
    return out;
}

const SDPCertificateSet& SDPSecurityPolicy::defaultPinnedCertificates() {
    // Because this is a function-local static, the bundle is scanned once, even with concurrent
    // first callers; without a main bundle the set is empty.
    static const SDPCertificateSet certificates = [] {
        auto bundle = ns::Bundle::main();
        return bundle ? certificatesInBundle(*bundle) : SDPCertificateSet();
    }();
    return certificates;
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::defaultPolicy() {
    return std::make_shared<SDPSecurityPolicy>();
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode mode) {
    // Pins the main bundle's .cer files; with none, the set is empty and both pinning modes then
    // refuse every server.
    return policyWithPinningMode(mode, defaultPinnedCertificates());
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::policyWithPinningMode(
    SDPSSLPinningMode mode, std::optional<SDPCertificateSet> pinnedCertificates) {
    auto policy = std::make_shared<SDPSecurityPolicy>();
    policy->SSLPinningMode_ = mode;
    // Set through the setter so that the public keys are derived as well.
    policy->setPinnedCertificates(std::move(pinnedCertificates));
    return policy;
}

void SDPSecurityPolicy::setPinnedCertificates(std::optional<SDPCertificateSet> certificates) {
    // The change notices nest, with certificates outside keys, so an observer of either key sees
    // both values already updated when its did-change fires.
    willChangeValueForKey("pinnedCertificates");
    willChangeValueForKey("pinnedPublicKeys");
    pinnedCertificates_ = std::move(certificates);
    if (!pinnedCertificates_) {
        pinnedPublicKeys_.reset();
    } else {
        std::vector<sec::Key> keys;
        for (const ns::Data& der : *pinnedCertificates_) {
            auto key = publicKeyForCertificate(der);
            // Keys are compared with ==, so two certificates carrying the same key add it once; a
            // certificate whose key cannot be read adds nothing.
            if (key && std::find(keys.begin(), keys.end(), *key) == keys.end())
                keys.push_back(std::move(*key));
        }
        // An empty certificate set gives an empty key list rather than nullopt; only a nullopt set
        // clears the keys.
        pinnedPublicKeys_ = std::move(keys);
    }
    didChangeValueForKey("pinnedPublicKeys");
    didChangeValueForKey("pinnedCertificates");
}

ns::Value SDPSecurityPolicy::valueForKey(std::string_view keyPath) const {
    if (keyPath == "pinnedCertificates") return certificatesValue(pinnedCertificates_);
    if (keyPath == "pinnedPublicKeys") {
        if (!pinnedPublicKeys_) return {};
        ns::Array out;
        // Keys are published as their subjectPublicKeyInfo bytes, in the order the certificates
        // were read.
        for (const sec::Key& key : *pinnedPublicKeys_) out.emplace_back(key.subjectPublicKeyInfo());
        return ns::Value(std::move(out));
    }
    return ns::ObservableObject::valueForKey(keyPath);
}

bool SDPSecurityPolicy::evaluateServerTrust(const std::shared_ptr<sec::Trust>& serverTrust,
                                            const std::optional<std::string>& domain) {
    // Counts as pinning only when a mode is set and at least one certificate is pinned; an empty
    // set does not count.
    const bool pinned =
        SSLPinningMode_ != SDPSSLPinningMode::None && pinnedCertificates_ && !pinnedCertificates_->empty();
    if (domain && allowInvalidCertificates_ && validatesDomainName_ && !pinned) {
        // Without pinning, an invalid certificate says nothing about whose server this is.
        ns::Log("Validating the domain name of a self-signed certificate requires pinning.");
        return false;
    }
    // A null trust is refused, but only after the configuration check above, which does not need a
    // trust.
    if (!serverTrust) return false;

    // Replaces the trust's policies, so the evaluations below check the host name only when
    // validatesDomainName is on; a nullopt domain is passed on as it is.
    serverTrust->setPolicies(
        {validatesDomainName_ ? sec::Policy::createSSL(true, domain) : sec::Policy::createBasicX509()});

    if (SSLPinningMode_ == SDPSSLPinningMode::None)
        return allowInvalidCertificates_ || serverTrustIsValid(*serverTrust);
    // In the pinning modes an invalid chain is tolerated only when invalid certificates are
    // allowed, and the pin match below must still succeed.
    if (!serverTrustIsValid(*serverTrust) && !allowInvalidCertificates_) return false;

    switch (SSLPinningMode_) {
        case SDPSSLPinningMode::Certificate: {
            if (!pinnedCertificates_) return false;
            std::vector<std::shared_ptr<sec::Certificate>> anchors;
            for (const ns::Data& der : *pinnedCertificates_)
                if (auto certificate = sec::Certificate::createWithData(der)) anchors.push_back(certificate);
            // The pinned certificates become the trust's anchors, so the re-evaluation can succeed
            // for a chain that ends at a pinned self-signed certificate.
            serverTrust->setAnchorCertificates(std::move(anchors));
            if (!serverTrustIsValid(*serverTrust)) return false;
            // From the root end of the chain towards the leaf.
            const auto& chain = serverTrust->certificates();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                if (pinnedCertificates_->contains((*it)->data())) return true;
            return false;
        }
        case SDPSSLPinningMode::PublicKey: {
            if (!pinnedPublicKeys_) return false;
            for (const auto& certificate : serverTrust->certificates()) {
                // Each certificate's key is extracted through a trust of its own, so any
                // certificate in the chain can match a pinned key.
                auto key = publicKeyForCertificate(certificate->data());
                if (key && std::find(pinnedPublicKeys_->begin(), pinnedPublicKeys_->end(), *key) !=
                               pinnedPublicKeys_->end())
                    return true;
            }
            return false;
        }
        default:
            // Reached by mode values outside the enum, which initWithCoder can produce from an
            // archive.
            return false;
    }
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::copy() const {
    auto out = std::make_shared<SDPSecurityPolicy>();
    out->SSLPinningMode_ = SSLPinningMode_;
    out->allowInvalidCertificates_ = allowInvalidCertificates_;
    out->validatesDomainName_ = validatesDomainName_;
    // Certificates go through the setter, so the copy derives its own public keys rather than
    // taking these.
    out->setPinnedCertificates(pinnedCertificates_);
    return out;
}

void SDPSecurityPolicy::encodeWithCoder(ns::Coder& coder) const {
    // The mode is stored as an object that wraps an unsigned value, and initWithCoder reads it
    // back with intValue.
    coder.encodeObject(ns::Value(static_cast<unsigned>(SSLPinningMode_)), "SSLPinningMode");
    coder.encodeBool(allowInvalidCertificates_, "allowInvalidCertificates");
    coder.encodeBool(validatesDomainName_, "validatesDomainName");
    coder.encodeObject(certificatesValue(pinnedCertificates_), "pinnedCertificates");
}

std::shared_ptr<SDPSecurityPolicy> SDPSecurityPolicy::initWithCoder(ns::Coder& coder) {
    auto out = std::make_shared<SDPSecurityPolicy>();
    out->SSLPinningMode_ =
        static_cast<SDPSSLPinningMode>(coder.decodeObjectForKey("SSLPinningMode").intValue());
    out->allowInvalidCertificates_ = coder.decodeBoolForKey("allowInvalidCertificates");
    out->validatesDomainName_ = coder.decodeBoolForKey("validatesDomainName");
    ns::Value certificates = coder.decodeObjectForKey("pinnedCertificates");
    // A missing or non-array value leaves pinnedCertificates nullopt, and elements that are not
    // data are dropped.
    if (certificates.isArray()) {
        SDPCertificateSet set;
        for (const ns::Value& der : certificates.array())
            if (der.isData()) set.insert(der.data());
        out->setPinnedCertificates(std::move(set));
    }
    return out;
}
