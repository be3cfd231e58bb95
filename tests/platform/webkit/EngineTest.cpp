// The engine's trust in a server's certificate: given only where our own evaluation accepts the chain
// for the host the page asked for.
#include "platform/webkit/Engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/TestCA.h"

namespace {

// A GLib certificate from PEM text (a leaf, or a leaf followed by its issuers).
std::shared_ptr<GTlsCertificate> certificateOf(const std::string& pem) {
    GError* error = nullptr;
    GTlsCertificate* made = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return std::shared_ptr<GTlsCertificate>(made, [](GTlsCertificate* c) {
        if (c) g_object_unref(c);
    });
}

TEST(WkEngine, AcceptsACertificateOnlyForAHostItsChainVerifiesFor) {
    ASSERT_NE(wk::detail::Engine::context(), nullptr) << "run under a display (xvfb-run -a)";
    testkit::TestCA::shared().install();
    const auto leaf = testkit::TestCA::shared().issue({"trust.kx.example"});
    const auto stranger = testkit::TestCA::untrusted().issue({"trust.kx.example"});
    const auto alone = certificateOf(leaf->certificatePEM());
    const auto chained =
        certificateOf(leaf->certificatePEM() + testkit::TestCA::shared().identity().certificatePEM());
    const auto unknown = certificateOf(stranger->certificatePEM());
    const struct {
        const char* name;
        GTlsCertificate* certificate;
        std::string host;
        bool accepted;
    } cases[] = {
        {"leaf", alone.get(), "trust.kx.example", true},
        {"leaf with its issuer", chained.get(), "trust.kx.example", true},
        {"another host", alone.get(), "other.kx.example", false},
        {"no host", alone.get(), "", false},
        {"unknown issuer", unknown.get(), "trust.kx.example", false},
        {"no certificate", nullptr, "trust.kx.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wk::detail::Engine::acceptCertificate(c.certificate, c.host, wk::detail::Engine::context()),
                  c.accepted)
            << c.name;
}

}  // namespace
