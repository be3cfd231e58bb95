// Authentication challenges of the URL connection operation: credentials, the server trust and the
// certificate and public-key pins of the main bundle.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "paysdk/net/APURLConnectionOperation.h"
#include "platform/network/Trust.h"
#include "platform/storage/Bundle.h"

namespace {

// Evaluates one certificate alone under the basic X.509 policy and is used only to reach its
// public key. It returns null for a null certificate, a failed creation, or a non-success evaluate
// status. The result value itself is not examined.
std::shared_ptr<sec::Trust> singleCertificateTrust(const std::shared_ptr<sec::Certificate>& certificate) {
    if (!certificate) return nullptr;
    auto trust = sec::Trust::createWithCertificates({certificate}, {sec::Policy::createBasicX509()});
    sec::TrustResultType result;
    if (!trust || trust->evaluate(result) != sec::errSecSuccess) return nullptr;
    return trust;
}

// The chain is trusted and its leaf names the host.
bool evaluatesForHost(sec::Trust& trust, const std::string& host) {
    // Replacing the policies with the SSL policy for the host makes the evaluation check the
    // leaf's name as well as the chain.
    trust.setPolicies({sec::Policy::createSSL(true, host)});
    sec::TrustResultType result;
    // Both the call status and the result must pass; any result other than Proceed or Unspecified
    // refuses the trust.
    return trust.evaluate(result) == sec::errSecSuccess &&
           (result == sec::TrustResultType::Proceed || result == sec::TrustResultType::Unspecified);
}

}  // namespace

const std::vector<ns::Data>& APURLConnectionOperation::pinnedCertificates() {
    // The static local is built once per process, and that build is thread-safe under C++11.
    // Without a main bundle the list is empty.
    static const std::vector<ns::Data> certificates = [] {
        std::vector<ns::Data> out;
        auto bundle = ns::Bundle::main();
        if (!bundle) return out;
        const std::filesystem::path top(bundle->resourcePath());
        for (const auto& path : bundle->pathsForResourcesOfType("cer")) {
            // Only files directly in the resource folder count; "cer" files in subfolders are
            // skipped.
            if (std::filesystem::path(path).parent_path() != top) continue;  // the top folder only
            std::ifstream in(path, std::ios::binary);
            // Reads the whole file's raw bytes; a file that cannot be opened adds empty data.
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return certificates;
}

const std::vector<std::shared_ptr<sec::Key>>& APURLConnectionOperation::pinnedPublicKeys() {
    static const std::vector<std::shared_ptr<sec::Key>> keys = [] {
        std::vector<std::shared_ptr<sec::Key>> out;
        // A certificate that does not parse, evaluate or yield a key adds nothing, so there can be
        // fewer keys than certificates.
        for (const auto& data : pinnedCertificates())
            if (auto trust = singleCertificateTrust(sec::Certificate::createWithData(data)))
                if (auto key = trust->copyPublicKey()) out.push_back(std::move(key));
        return out;
    }();
    return keys;
}

void APURLConnectionOperation::connection_willSendRequestForAuthenticationChallenge(
    const std::shared_ptr<ns::URLConnection>& connection,
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
    // The block and credential are copied under the lock and used after it is released, so the
    // user block never runs while lock_ is held.
    AuthenticationChallengeBlock block;
    std::shared_ptr<ns::URLCredential> credential;
    {
        ns::Locker guard(lock_);
        block = authenticationChallenge_;
        credential = credential_;
    }
    // A set block takes over every challenge, server trust included, and nothing here answers the
    // challenge after it.
    if (block) {
        block(connection, challenge);
        return;
    }
    const auto& sender = challenge->sender();
    if (challenge->protectionSpace().authenticationMethod() != ns::URLAuthenticationMethodServerTrust) {
        // A credential is offered only on the first attempt; after any failure the connection
        // continues without one, so a rejected credential is not retried.
        if (challenge->previousFailureCount() == 0 && credential)
            sender->useCredential(credential, *challenge);
        else
            sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
        return;
    }
    answerServerTrust(challenge);
}

// Every mode evaluates the chain and the host name; the pinning modes then also require a pin.
void APURLConnectionOperation::answerServerTrust(
    const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
    const auto& sender = challenge->sender();
    const auto& space = challenge->protectionSpace();
    const auto& trust = space.serverTrust();
    const APSSLPinningMode mode = SSLPinningMode();

    std::vector<ns::Data> certificates;
    std::vector<std::shared_ptr<sec::Key>> keys;
    // A null trust leaves both lists empty and is refused below.
    for (long i = 0; trust && i < trust->certificateCount(); ++i) {
        auto certificate = trust->certificateAtIndex(i);
        if (mode == APSSLPinningModeCertificate) {
            certificates.push_back(certificate->data());
        } else if (mode == APSSLPinningModePublicKey) {
            // Chain certificates whose own evaluation fails contribute no key to the comparison.
            if (auto single = singleCertificateTrust(certificate))
                if (auto key = single->copyPublicKey()) keys.push_back(std::move(key));
        }
    }

    // Every mode checks the chain and host first; pins are compared only after that passes.
    bool accepted = trust && evaluatesForHost(*trust, space.host());
    if (accepted && mode == APSSLPinningModePublicKey) {
        const auto& pinned = pinnedPublicKeys();
        // Acceptance needs any chain key to equal any pinned key. Example: for a chain of leaf,
        // intermediate and root, pinning only the intermediate's key passes. No pinned keys means
        // a refusal.
        accepted = std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
            return std::any_of(pinned.begin(), pinned.end(), [&](const auto& p) { return *p == *key; });
        });
    } else if (accepted && mode == APSSLPinningModeCertificate) {
        const auto& pinned = pinnedCertificates();
        // Certificates are compared as exact DER bytes against the bundle's files.
        accepted = std::any_of(certificates.begin(), certificates.end(), [&](const ns::Data& der) {
            return std::find(pinned.begin(), pinned.end(), der) != pinned.end();
        });
    } else if (accepted && mode != APSSLPinningModeNone) {
        accepted = false;  // an unknown mode: refused rather than left waiting
    }

    // An accepted trust is answered with a credential made from it; otherwise the challenge is
    // cancelled.
    if (accepted)
        sender->useCredential(ns::URLCredential::credentialForTrust(trust), *challenge);
    else
        sender->cancelAuthenticationChallenge(*challenge);
}
