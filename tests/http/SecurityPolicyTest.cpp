#include <gtest/gtest.h>

#include <filesystem>

#include "http/SDPSecurityPolicy.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "testkit/TestCA.h"

namespace {

const std::string kHost = "api.kx.example";

// The server's side of a handshake: its chain, leaf first.
std::shared_ptr<sec::Trust> serverTrust(const std::vector<ns::Data>& chain) {
    std::vector<std::shared_ptr<sec::Certificate>> certificates;
    for (const ns::Data& der : chain) certificates.push_back(sec::Certificate::createWithData(der));
    return sec::Trust::createWithCertificates(certificates, {sec::Policy::createBasicX509()});
}

class SDPSecurityPolicyTest : public ::testing::Test {
protected:
    void SetUp() override { testkit::TestCA::shared().install(); }

    // A leaf from the trusted test CA, and one from a CA nobody trusts.
    std::shared_ptr<testkit::Identity> trusted = testkit::TestCA::shared().issue({kHost});
    std::shared_ptr<testkit::Identity> unknown = testkit::TestCA::untrusted().issue({kHost});
};

}  // namespace

TEST_F(SDPSecurityPolicyTest, DefaultPolicyFollowsTheSystemsEvaluation) {
    auto policy = SDPSecurityPolicy::defaultPolicy();
    EXPECT_EQ(policy->SSLPinningMode(), SDPSSLPinningMode::None);
    EXPECT_TRUE(policy->validatesDomainName());
    EXPECT_FALSE(policy->allowInvalidCertificates());

    EXPECT_TRUE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
    EXPECT_FALSE(
        policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), std::string("other.example")));
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
    auto expired = testkit::TestCA::shared().issue({kHost}, -30, -1);
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({expired->certificateDER()}), kHost));
    EXPECT_FALSE(policy->evaluateServerTrust(nullptr, kHost));
}

TEST_F(SDPSecurityPolicyTest, InvalidCertificatesForANamedHostNeedPinning) {
    ns::LogCapture log(true);
    auto policy = SDPSecurityPolicy::defaultPolicy();
    policy->setAllowInvalidCertificates(true);
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
    EXPECT_TRUE(log.contains("Validating the domain name of a self-signed certificate requires pinning."));

    // Without a host or without a domain check, the invalid chain is let through as asked.
    const struct {
        bool validatesDomainName;
        std::optional<std::string> domain;
    } cases[] = {{true, std::nullopt}, {false, kHost}, {false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain.value_or("no host") + (c.validatesDomainName ? ", checked" : ""));
        policy->setValidatesDomainName(c.validatesDomainName);
        EXPECT_TRUE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), c.domain));
    }
}

// Pinning counts only with a pinning mode and at least one pinned certificate: certificates set on a
// policy of mode none, or a pinning mode without certificates, still leave the named host refused.
TEST_F(SDPSecurityPolicyTest, PinningNeedsAModeAndCertificatesBeforeInvalidChainsPass) {
    const struct {
        const char* what;
        SDPSSLPinningMode mode;
        std::optional<SDPCertificateSet> pinned;
    } cases[] = {
        {"certificates without a mode", SDPSSLPinningMode::None,
         SDPCertificateSet{unknown->certificateDER()}},
        {"certificate mode, empty set", SDPSSLPinningMode::Certificate, SDPCertificateSet{}},
        {"certificate mode, no set", SDPSSLPinningMode::Certificate, std::nullopt},
        {"public key mode, empty set", SDPSSLPinningMode::PublicKey, SDPCertificateSet{}},
        {"public key mode, no set", SDPSSLPinningMode::PublicKey, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ns::LogCapture log(true);
        auto policy = SDPSecurityPolicy::policyWithPinningMode(c.mode, c.pinned);
        policy->setAllowInvalidCertificates(true);
        EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
        EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
        EXPECT_TRUE(
            log.contains("Validating the domain name of a self-signed certificate requires pinning."));
    }
}

// A pinning mode without certificates pins nothing: even a chain the system trusts is refused. So is
// every chain under a mode this version does not know (an archive of a later one).
TEST_F(SDPSecurityPolicyTest, NothingPinnedOrAnUnknownModeRefusesEvenATrustedChain) {
    const struct {
        const char* what;
        SDPSSLPinningMode mode;
        std::optional<SDPCertificateSet> pinned;
    } cases[] = {
        {"certificate mode, no set", SDPSSLPinningMode::Certificate, std::nullopt},
        {"public key mode, no set", SDPSSLPinningMode::PublicKey, std::nullopt},
        {"certificate mode, empty set", SDPSSLPinningMode::Certificate, SDPCertificateSet{}},
        {"public key mode, empty set", SDPSSLPinningMode::PublicKey, SDPCertificateSet{}},
        {"unknown mode", static_cast<SDPSSLPinningMode>(3), SDPCertificateSet{trusted->certificateDER()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto policy = SDPSecurityPolicy::policyWithPinningMode(c.mode, c.pinned);
        EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
        policy->setValidatesDomainName(false);
        EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), std::nullopt));
    }
}

TEST_F(SDPSecurityPolicyTest, CertificatePinning) {
    // A trusted chain is accepted only when it holds a pinned certificate.
    auto pinned = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode::Certificate,
                                                           SDPCertificateSet{trusted->certificateDER()});
    EXPECT_TRUE(pinned->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
    auto other = testkit::TestCA::shared().issue({kHost});
    EXPECT_FALSE(pinned->evaluateServerTrust(serverTrust({other->certificateDER()}), kHost));

    // A certificate nobody vouches for needs the pin and the permission to accept it.
    auto selfPinned = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode::Certificate,
                                                               SDPCertificateSet{unknown->certificateDER()});
    EXPECT_FALSE(selfPinned->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
    selfPinned->setAllowInvalidCertificates(true);
    EXPECT_TRUE(selfPinned->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
    EXPECT_FALSE(selfPinned->evaluateServerTrust(serverTrust({unknown->certificateDER()}),
                                                 std::string("evil.example")));
}

TEST_F(SDPSecurityPolicyTest, APinnedIssuerInTheChainIsEnough) {
    const ns::Data issuer = testkit::TestCA::untrusted().certificateDER();
    auto policy =
        SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode::Certificate, SDPCertificateSet{issuer});
    policy->setAllowInvalidCertificates(true);
    EXPECT_TRUE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER(), issuer}), kHost));
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
    // The chain walked is the one the server sends: a leaf sent alone does not carry the pinned issuer.
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
}

TEST_F(SDPSecurityPolicyTest, PublicKeyPinning) {
    auto policy = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode::PublicKey,
                                                           SDPCertificateSet{unknown->certificateDER()});
    ASSERT_TRUE(policy->pinnedPublicKeys());
    EXPECT_EQ(policy->pinnedPublicKeys()->size(), 1u);
    policy->setAllowInvalidCertificates(true);
    EXPECT_TRUE(policy->evaluateServerTrust(serverTrust({unknown->certificateDER()}), kHost));
    // Another key under the same names is refused.
    auto impostor = testkit::TestCA::untrusted().issue({kHost});
    EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({impostor->certificateDER()}), kHost));
}

TEST_F(SDPSecurityPolicyTest, ClearingThePinnedCertificatesClearsTheirKeys) {
    auto policy = SDPSecurityPolicy::policyWithPinningMode(
        SDPSSLPinningMode::PublicKey, SDPCertificateSet{trusted->certificateDER(), ns::Data{1, 2, 3}});
    ASSERT_TRUE(policy->pinnedPublicKeys());
    EXPECT_EQ(policy->pinnedPublicKeys()->size(), 1u);  // what is not a certificate adds no key
    std::vector<std::string> changes;
    policy->addObserver("pinnedPublicKeys",
                        [&](const ns::Value&, const ns::Value& v) { changes.push_back(v.description()); });
    policy->setPinnedCertificates(std::nullopt);
    EXPECT_FALSE(policy->pinnedPublicKeys());
    EXPECT_EQ(changes, std::vector<std::string>{"(null)"});
}

TEST_F(SDPSecurityPolicyTest, CopiesAndArchivesKeepEverySetting) {
    auto policy = SDPSecurityPolicy::policyWithPinningMode(SDPSSLPinningMode::Certificate,
                                                           SDPCertificateSet{trusted->certificateDER()});
    policy->setAllowInvalidCertificates(true);
    policy->setValidatesDomainName(false);
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(policy)));
    for (auto other : {policy->copy(),
                       ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPSecurityPolicy>()}) {
        ASSERT_TRUE(other);
        EXPECT_EQ(other->SSLPinningMode(), SDPSSLPinningMode::Certificate);
        EXPECT_TRUE(other->allowInvalidCertificates());
        EXPECT_FALSE(other->validatesDomainName());
        EXPECT_EQ(other->pinnedCertificates(), policy->pinnedCertificates());
        EXPECT_EQ(other->pinnedPublicKeys()->size(), 1u);
    }

    // Nothing pinned comes back as nothing pinned, not as an empty set.
    auto plain = SDPSecurityPolicy::defaultPolicy();
    ASSERT_FALSE(plain->pinnedCertificates());
    auto decoded =
        ns::KeyedUnarchiver::unarchiveObjectWithData(
            ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(plain))))
            .objectAs<SDPSecurityPolicy>();
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->pinnedCertificates());
}

// An archive's pinned certificates are taken only where they are data; an archive without them
// leaves nothing pinned.
TEST_F(SDPSecurityPolicyTest, ArchivedPinnedCertificatesAreReadAsTheyStand) {
    struct Partial : ns::Coding {
        ns::Value certificates;
        std::string className() const override { return "SDPSecurityPolicy"; }
        void encodeWithCoder(ns::Coder& coder) const override {
            coder.encodeObject(ns::Value(2u), "SSLPinningMode");
            if (!certificates.isNil()) coder.encodeObject(certificates, "pinnedCertificates");
        }
    };
    auto decode = [](ns::Value certificates) {
        auto partial = std::make_shared<Partial>();
        partial->certificates = std::move(certificates);
        ns::Data archive =
            ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(partial)));
        return ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPSecurityPolicy>();
    };
    auto bare = decode(ns::Value());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->pinnedCertificates());
    EXPECT_FALSE(bare->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));

    auto mixed = decode(ns::Value::array({ns::Value(trusted->certificateDER()), ns::Value("not data")}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->pinnedCertificates(), SDPCertificateSet{trusted->certificateDER()});
    EXPECT_TRUE(mixed->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
}

// The pinning policies made without certificates pin the ".cer" files of the main bundle.
TEST_F(SDPSecurityPolicyTest, CertificatesPinnedFromTheBundleDecide) {
    const std::string bundle = std::string(std::getenv("KX_HOME")) + "/tmp/Pinned.bundle";
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(bundle, true));
    ASSERT_TRUE(ns::writeFileAtomically(trusted->certificateDER(), bundle + "/api.cer"));
    ASSERT_TRUE(ns::writeFileAtomically(ns::dataFromString("not a certificate"), bundle + "/notes.txt"));
    ns::Bundle::setMainBundlePath(bundle);

    EXPECT_EQ(SDPSecurityPolicy::defaultPinnedCertificates(), SDPCertificateSet{trusted->certificateDER()});
    for (auto mode : {SDPSSLPinningMode::Certificate, SDPSSLPinningMode::PublicKey}) {
        auto policy = SDPSecurityPolicy::policyWithPinningMode(mode);
        EXPECT_TRUE(policy->evaluateServerTrust(serverTrust({trusted->certificateDER()}), kHost));
        // Trusted by the system, but not the pinned certificate or key: refused.
        auto other = testkit::TestCA::shared().issue({kHost});
        EXPECT_FALSE(policy->evaluateServerTrust(serverTrust({other->certificateDER()}), kHost));
    }
    ns::Bundle::setMainBundlePath(std::nullopt);
}

// Only the ".cer" files of a bundle that can be read are pinned: a link to nothing and a folder by
// that name are skipped.
TEST_F(SDPSecurityPolicyTest, UnreadableCertificateFilesOfABundleAreSkipped) {
    const std::string folder = std::string(std::getenv("KX_HOME")) + "/tmp/Mixed.bundle";
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(folder + "/folder.cer", true));
    ASSERT_TRUE(ns::writeFileAtomically(trusted->certificateDER(), folder + "/api.cer"));
    std::filesystem::create_symlink(folder + "/missing.der", folder + "/gone.cer");
    auto bundle = ns::Bundle::bundleWithPath(folder);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(SDPSecurityPolicy::certificatesInBundle(*bundle), SDPCertificateSet{trusted->certificateDER()});
}
