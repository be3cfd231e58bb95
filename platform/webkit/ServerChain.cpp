/*
 * Converts a server's certificate chain between GIO's linked form (each GTlsCertificate pointing
 * at its issuer) and a list of DER blobs, leaf first. chainOf walks the issuer links down from the
 * leaf, and engineCertificate rebuilds the links starting from the root's end. trustedForHost
 * parses every blob and evaluates the chain against an SSL policy for the host.
 */
#include "platform/webkit/ServerChain.h"

#include "platform/foundation/Log.h"
#include "platform/network/Trust.h"

namespace wk::detail {

ServerChain chainOf(GTlsCertificate* certificate) {
    ServerChain chain;
    // The cap stops the walk on an overlong chain or an issuer loop.
    for (GTlsCertificate* at = certificate; at && chain.size() < kMostChainCertificates;) {
        GByteArray* der = nullptr;
        GTlsCertificate* issuer = nullptr;
        g_object_get(at, "certificate", &der, "issuer", &issuer, nullptr);
        // A certificate with no DER still takes its place in the chain, as empty data.
        chain.push_back(der ? ns::Data(der->data, der->data + der->len) : ns::Data());
        if (der) g_byte_array_unref(der);
        if (issuer) g_object_unref(issuer);  // still held by `at`
        at = issuer;
    }
    return chain;
}

std::shared_ptr<GTlsCertificate> engineCertificate(const ServerChain& chain) {
    GTlsBackend* backend = g_tls_backend_get_default();
    GTlsCertificate* made = nullptr;
    // From the root's end: each certificate is made with its issuer.
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        GByteArray* der = g_byte_array_new();
        g_byte_array_append(der, at->data(), static_cast<guint>(at->size()));
        GError* error = nullptr;
        auto* next = static_cast<GTlsCertificate*>(g_initable_new(g_tls_backend_get_certificate_type(backend),
                                                                  nullptr, &error, "certificate", der,
                                                                  "issuer", made, nullptr));
        g_byte_array_unref(der);
        if (made) g_object_unref(made);  // held by `next` as its issuer
        if (error) g_error_free(error);
        // The partial chain was released just above, so a failure here holds no references.
        if (!next) return nullptr;
        made = next;
    }
    // An empty chain gives null.
    if (!made) return nullptr;
    // The one reference to the leaf keeps all its issuers alive.
    return std::shared_ptr<GTlsCertificate>(made, g_object_unref);
}

bool trustedForHost(const ServerChain& chain, const std::string& host) {
    std::vector<std::shared_ptr<sec::Certificate>> certificates;
    for (const ns::Data& der : chain) {
        auto parsed = sec::Certificate::createWithData(der);
        // A single entry that fails to parse, such as an empty one from chainOf, refuses the whole
        // chain.
        if (!parsed) {
            ns::Log("wk: refused the certificate of " + host + ": its chain holds one that is not X.509");
            return false;
        }
        certificates.push_back(std::move(parsed));
    }
    auto trust =
        sec::Trust::createWithCertificates(std::move(certificates), {sec::Policy::createSSL(true, host)});
    ns::Error why;
    // Both a trust that cannot be made and a failed evaluation refuse the chain. `why` is read
    // only when an evaluation ran.
    if (!trust || !trust->evaluateWithError(&why)) {
        ns::Log("wk: refused the certificate of " + host + ": " +
                (trust ? why.localizedDescription() : std::string("it presented none")));
        return false;
    }
    return true;
}

}  // namespace wk::detail
