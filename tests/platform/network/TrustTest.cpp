#include <gtest/gtest.h>
#include <openssl/err.h>

#include <fstream>

#include "platform/foundation/Environment.h"
#include "platform/network/Trust.h"
#include "platform/storage/Sandbox.h"
#include "testkit/TestCA.h"

using sec::Certificate;
using sec::Policy;
using sec::Trust;
using sec::TrustResultType;

namespace {

std::shared_ptr<Certificate> cert(const testkit::Identity& id) {
    return Certificate::createWithData(id.certificateDER());
}

TrustResultType evaluate(const std::shared_ptr<Trust>& trust) {
    TrustResultType result;
    EXPECT_EQ(trust->evaluate(result), sec::errSecSuccess);
    return result;
}

}  // namespace

TEST(Trust, EvaluatesAChainWithTheSslPolicy) {
    testkit::TestCA::shared().install();
    auto leaf = cert(*testkit::TestCA::shared().issue({"api.kx.example", "127.0.0.1"}));
    ASSERT_TRUE(leaf);
    struct Case {
        std::shared_ptr<Policy> policy;
        TrustResultType result;
        sec::TrustFailure failure;
    } cases[] = {
        {Policy::createSSL(true, "api.kx.example"), TrustResultType::Unspecified, sec::TrustFailure::None},
        {Policy::createSSL(true, "127.0.0.1"), TrustResultType::Unspecified, sec::TrustFailure::None},
        {Policy::createSSL(true, "other.kx.example"), TrustResultType::RecoverableTrustFailure,
         sec::TrustFailure::HostMismatch},
        {Policy::createSSL(true, "127.0.0.2"), TrustResultType::RecoverableTrustFailure,
         sec::TrustFailure::HostMismatch},
        {Policy::createBasicX509(), TrustResultType::Unspecified, sec::TrustFailure::None},
    };
    for (const auto& c : cases) {
        auto trust = Trust::createWithCertificates({leaf}, {c.policy});
        EXPECT_EQ(evaluate(trust), c.result) << c.policy->hostname().value_or("basic");
        EXPECT_EQ(trust->failure(), c.failure);
    }
}

TEST(Trust, TellsUnknownRootsAndBadDates) {
    testkit::TestCA::shared().install();
    auto unknown = cert(*testkit::TestCA::untrusted().issue({"a.kx.example"}));
    auto expired = cert(*testkit::TestCA::shared().issue({"a.kx.example"}, -10, -1));
    auto early = cert(*testkit::TestCA::shared().issue({"a.kx.example"}, 2, 10));
    const std::pair<std::shared_ptr<Certificate>, sec::TrustFailure> cases[] = {
        {unknown, sec::TrustFailure::UnknownRoot},
        {expired, sec::TrustFailure::Expired},
        {early, sec::TrustFailure::NotYetValid},
    };
    for (const auto& [c, failure] : cases) {
        auto trust = Trust::createWithCertificates({c}, {Policy::createSSL(true, "a.kx.example")});
        EXPECT_EQ(evaluate(trust), TrustResultType::RecoverableTrustFailure);
        EXPECT_EQ(trust->failure(), failure);
        ns::Error error;
        EXPECT_FALSE(trust->evaluateWithError(&error));
        EXPECT_EQ(error.domain, ns::OSStatusErrorDomain);
    }
}

TEST(Trust, CustomAnchorsReplaceTheSystemOnes) {
    testkit::TestCA::shared().install();
    auto& other = testkit::TestCA::untrusted();
    auto leaf = cert(*other.issue({"a.kx.example"}));
    auto trust = Trust::createWithCertificates({leaf}, {Policy::createSSL(true, "a.kx.example")});
    EXPECT_EQ(evaluate(trust), TrustResultType::RecoverableTrustFailure);
    trust->setAnchorCertificates({Certificate::createWithData(other.certificateDER())});
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);

    // With only a foreign anchor, the otherwise trusted test CA no longer counts.
    auto trusted = cert(*testkit::TestCA::shared().issue({"a.kx.example"}));
    auto pinned = Trust::createWithCertificates({trusted}, {Policy::createBasicX509()});
    pinned->setAnchorCertificates({Certificate::createWithData(other.certificateDER())});
    EXPECT_EQ(evaluate(pinned), TrustResultType::RecoverableTrustFailure);
    pinned->setAnchorCertificatesOnly(false);
    EXPECT_EQ(evaluate(pinned), TrustResultType::Unspecified);

    // A leaf may itself be the anchor (certificate pinning).
    auto self = Trust::createWithCertificates({trusted}, {Policy::createBasicX509()});
    self->setAnchorCertificates({trusted});
    EXPECT_EQ(evaluate(self), TrustResultType::Unspecified);
}

TEST(Trust, CertificatesAndKeys) {
    auto id = testkit::TestCA::shared().issue({"k.kx.example"});
    auto a = cert(*id);
    auto b = Certificate::createWithData(id->certificateDER());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->subjectSummary(), "k.kx.example");
    EXPECT_EQ(*a->publicKey(), *b->publicKey());
    auto other = cert(*testkit::TestCA::shared().issue({"k.kx.example"}));
    EXPECT_FALSE(*a->publicKey() == *other->publicKey());
    auto trust = Trust::createWithCertificates({a}, {Policy::createBasicX509()});
    EXPECT_EQ(*trust->copyPublicKey(), *a->publicKey());
    EXPECT_EQ(trust->certificateCount(), 1);
    EXPECT_TRUE(trust->certificateAtIndex(0));
    EXPECT_FALSE(trust->certificateAtIndex(1));
    EXPECT_FALSE(trust->certificateAtIndex(-1));

    ns::Data garbage = {1, 2, 3};
    EXPECT_FALSE(Certificate::createWithData(garbage));
    ns::Data trailing = id->certificateDER();
    trailing.push_back(0);
    EXPECT_FALSE(Certificate::createWithData(trailing));
    EXPECT_FALSE(Trust::createWithCertificates({}, {}));
}

// A server certificate is checked for serving TLS only under an SSL policy: the test CA's own
// certificate (trusted, but one that may only sign) passes the basic checks and no SSL policy.
TEST(Trust, OnlyAnSslPolicyAsksForAServerCertificate) {
    testkit::TestCA::shared().install();
    auto ca = Certificate::createWithData(testkit::TestCA::shared().certificateDER());
    ASSERT_TRUE(ca);
    const std::pair<std::shared_ptr<Policy>, TrustResultType> cases[] = {
        {Policy::createBasicX509(), TrustResultType::Unspecified},
        {Policy::createSSL(true, std::nullopt), TrustResultType::RecoverableTrustFailure},
        {Policy::createSSL(true, ""), TrustResultType::RecoverableTrustFailure},
    };
    for (const auto& [policy, expected] : cases) {
        auto trust = Trust::createWithCertificates({ca}, {policy});
        EXPECT_EQ(evaluate(trust), expected) << (policy->isSSL() ? "ssl" : "basic");
    }
    EXPECT_FALSE(Policy::createSSL(true, "")->hostname());
}

// Empty entries in the chain, the policies or the anchors are left out, never dereferenced.
TEST(Trust, EmptyEntriesAreLeftOut) {
    testkit::TestCA::shared().install();
    auto leaf = cert(*testkit::TestCA::shared().issue({"a.kx.example"}));
    EXPECT_FALSE(Trust::createWithCertificates({nullptr}, {Policy::createBasicX509()}));

    auto trust = Trust::createWithCertificates({nullptr, leaf, nullptr},
                                               {nullptr, Policy::createSSL(true, "b.kx.example"), nullptr});
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->certificateCount(), 1);
    EXPECT_EQ(evaluate(trust), TrustResultType::RecoverableTrustFailure);
    EXPECT_EQ(trust->failure(), sec::TrustFailure::HostMismatch);

    trust->setPolicies({nullptr});
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);

    trust->setAnchorCertificates({nullptr, leaf});
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
}

// The error of a failed evaluation names the failure; the caller may leave the error out.
TEST(Trust, AFailedEvaluationsErrorNamesTheFailure) {
    testkit::TestCA::shared().install();
    auto& ca = testkit::TestCA::shared();
    const struct {
        std::shared_ptr<Certificate> leaf;
        const char* host;
        long code;
    } cases[] = {
        {cert(*ca.issue({"a.kx.example"}, -10, -1)), "a.kx.example", -67818},
        {cert(*ca.issue({"a.kx.example"}, 2, 10)), "a.kx.example", -67819},
        {cert(*ca.issue({"a.kx.example"})), "b.kx.example", -67602},
        {cert(*testkit::TestCA::untrusted().issue({"a.kx.example"})), "a.kx.example", -67843},
    };
    for (const auto& c : cases) {
        auto trust = Trust::createWithCertificates({c.leaf}, {Policy::createSSL(true, c.host)});
        ns::Error error;
        EXPECT_FALSE(trust->evaluateWithError(&error)) << c.code;
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(trust->evaluateWithError(nullptr)) << c.code;
    }
    auto good = Trust::createWithCertificates({cert(*ca.issue({"a.kx.example"}))},
                                              {Policy::createSSL(true, "a.kx.example")});
    EXPECT_TRUE(good->evaluateWithError(nullptr));
}

// An address is checked as an address, IPv4 and IPv6 alike, never as a host name.
TEST(Trust, AddressesAreCheckedAgainstTheCertificatesAddresses) {
    testkit::TestCA::shared().install();
    // With a DNS name in the certificate, its subject is never matched as a host name.
    auto leaf = cert(*testkit::TestCA::shared().issue({"a.kx.example", "::1", "127.0.0.1"}));
    const std::pair<const char*, TrustResultType> cases[] = {
        {"::1", TrustResultType::Unspecified},
        {"127.0.0.1", TrustResultType::Unspecified},
        {"::2", TrustResultType::RecoverableTrustFailure},
    };
    for (const auto& [host, result] : cases) {
        auto trust = Trust::createWithCertificates({leaf}, {Policy::createSSL(true, host)});
        EXPECT_EQ(evaluate(trust), result) << host;
    }
}

// The verification date is the caller's when set; a change of policies or anchors drops the last
// result; setting anchors again makes them the only ones.
TEST(Trust, SettingsTakeEffectAtTheNextEvaluation) {
    testkit::TestCA::shared().install();
    auto& ca = testkit::TestCA::shared();
    auto early = Trust::createWithCertificates({cert(*ca.issue({"a.kx.example"}, 2, 10))},
                                               {Policy::createBasicX509()});
    EXPECT_EQ(evaluate(early), TrustResultType::RecoverableTrustFailure);
    early->setVerifyDate(ns::Date::now().addingSeconds(5 * 86400));
    EXPECT_EQ(evaluate(early), TrustResultType::Unspecified);

    auto trust =
        Trust::createWithCertificates({cert(*ca.issue({"a.kx.example"}))}, {Policy::createBasicX509()});
    EXPECT_EQ(trust->trustResult(), TrustResultType::Invalid);
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
    trust->setPolicies({Policy::createBasicX509()});
    EXPECT_EQ(trust->trustResult(), TrustResultType::Invalid);
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
    trust->setAnchorCertificatesOnly(false);
    EXPECT_EQ(trust->trustResult(), TrustResultType::Invalid);
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
    trust->setAnchorCertificates(
        {Certificate::createWithData(testkit::TestCA::untrusted().certificateDER())});
    EXPECT_EQ(trust->trustResult(), TrustResultType::Invalid);
    EXPECT_EQ(evaluate(trust), TrustResultType::RecoverableTrustFailure);
}

namespace {

// Puts an environment variable back as the test found it, and has the shared store built again for it.
class RestoreEnvironment {
public:
    explicit RestoreEnvironment(const char* name) : name_(name), saved_(ns::environmentValue(name)) {}
    ~RestoreEnvironment() {
        if (saved_) {
            ns::setEnvironmentValue(name_, *saved_);
        } else {
            ns::unsetEnvironmentValue(name_);
        }
        Trust::reloadSystemAnchors();
    }
    RestoreEnvironment(const RestoreEnvironment&) = delete;
    RestoreEnvironment& operator=(const RestoreEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A CA of the machine's own list: the TLS library takes its list from SSL_CERT_FILE when set.
std::string writePEM(const testkit::TestCA& ca, const std::string& name) {
    std::string path = ns::HomeDirectory() + "/" + name;
    std::ofstream(path) << ca.identity().certificatePEM();
    return path;
}

}  // namespace

// The shared store is built once per CA file: a CA file named later is read at the next evaluation,
// and a reload reads the machine's list again.
TEST(Trust, TheSharedStoreFollowsTheCaFileAndReloads) {
    testkit::TestCA::shared().install();
    RestoreEnvironment caFile("KX_CA_FILE");
    RestoreEnvironment systemFile("SSL_CERT_FILE");
    testkit::TestCA named("kx named CA");
    auto leaf = cert(*named.issue({"a.kx.example"}));
    auto trust = Trust::createWithCertificates({leaf}, {Policy::createSSL(true, "a.kx.example")});
    EXPECT_EQ(evaluate(trust), TrustResultType::RecoverableTrustFailure);
    ns::setEnvironmentValue("KX_CA_FILE", writePEM(named, "named-ca.pem"));
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);

    testkit::TestCA machine("kx machine CA");
    auto machineLeaf = cert(*machine.issue({"a.kx.example"}));
    auto onMachine = Trust::createWithCertificates({machineLeaf}, {Policy::createSSL(true, "a.kx.example")});
    EXPECT_EQ(evaluate(onMachine), TrustResultType::RecoverableTrustFailure);
    ns::setEnvironmentValue("SSL_CERT_FILE", writePEM(machine, "machine-ca.pem"));
    Trust::reloadSystemAnchors();
    EXPECT_EQ(evaluate(onMachine), TrustResultType::Unspecified);
    // The CA file's authority is still trusted beside the machine's.
    EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
}

// Custom anchors with the system's allowed add to the machine's list and the CA file; alone, they
// replace both.
TEST(Trust, CustomAnchorsAddToTheMachinesListUnlessTheyAreTheOnlyOnes) {
    testkit::TestCA::shared().install();
    RestoreEnvironment systemFile("SSL_CERT_FILE");
    testkit::TestCA machine("kx machine CA");
    ns::setEnvironmentValue("SSL_CERT_FILE", writePEM(machine, "machine-ca.pem"));
    Trust::reloadSystemAnchors();
    auto anchor = Certificate::createWithData(testkit::TestCA::untrusted().certificateDER());
    const struct {
        const char* issuer;
        const testkit::TestCA* ca;
        bool only;
        TrustResultType result;
    } cases[] = {
        {"the machine's", &machine, false, TrustResultType::Unspecified},
        {"the CA file's", &testkit::TestCA::shared(), false, TrustResultType::Unspecified},
        {"the anchor", &testkit::TestCA::untrusted(), false, TrustResultType::Unspecified},
        {"the machine's", &machine, true, TrustResultType::RecoverableTrustFailure},
        {"the CA file's", &testkit::TestCA::shared(), true, TrustResultType::RecoverableTrustFailure},
        {"the anchor", &testkit::TestCA::untrusted(), true, TrustResultType::Unspecified},
    };
    for (const auto& c : cases) {
        auto trust = Trust::createWithCertificates({cert(*c.ca->issue({"a.kx.example"}))},
                                                   {Policy::createSSL(true, "a.kx.example")});
        trust->setAnchorCertificates({anchor});
        trust->setAnchorCertificatesOnly(c.only);
        EXPECT_EQ(evaluate(trust), c.result) << c.issuer << (c.only ? ", anchors only" : "");
    }
}

// Without a CA file, an evaluation tries to read none, on the shared store or on one of its own with
// custom anchors: nothing is left on the thread's TLS error queue, where the thread's next TLS call
// would take it for its own failure.
TEST(Trust, AnEvaluationWithoutACaFileLeavesNoTlsError) {
    RestoreEnvironment caFile("KX_CA_FILE");
    RestoreEnvironment systemFile("SSL_CERT_FILE");
    testkit::TestCA machine("kx machine CA");
    ns::setEnvironmentValue("SSL_CERT_FILE", writePEM(machine, "machine-ca.pem"));
    ns::unsetEnvironmentValue("KX_CA_FILE");
    Trust::reloadSystemAnchors();
    for (bool withAnchors : {false, true}) {
        SCOPED_TRACE(withAnchors ? "custom anchors beside the machine's" : "the shared store");
        auto trust = Trust::createWithCertificates({cert(*machine.issue({"a.kx.example"}))},
                                                   {Policy::createSSL(true, "a.kx.example")});
        if (withAnchors) {
            trust->setAnchorCertificates(
                {Certificate::createWithData(testkit::TestCA::untrusted().certificateDER())});
            trust->setAnchorCertificatesOnly(false);
        }
        ERR_clear_error();
        EXPECT_EQ(evaluate(trust), TrustResultType::Unspecified);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}
