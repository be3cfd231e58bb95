// Server trust and credentials of the URL connection operation against HTTPS stand-ins: the chain
// and host name are always evaluated, and the pinning modes also need a pin from the main bundle.
// The pins are read once per process, as every test here runs in a process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "paysdk/net/APURLConnectionOperation.h"
#include "platform/network/Trust.h"
#include "platform/network/URLAuthentication.h"
#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace {

// The pinned certificates are read from the bundle once per process: each test runs in one of its own.
class TrustFixture : public ::testing::Test {
protected:
    // Called first in SetUp, so the whole test, including the bundle it pins, runs in the separate
    // process.
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
    void TearDown() override {
        // Clears the custom main bundle path, then removes the temporary folder if pin() made one;
        // errors from the removal are ignored.
        ns::Bundle::setMainBundlePath(std::nullopt);
        std::error_code ignored;
        if (!bundle_.empty()) std::filesystem::remove_all(bundle_, ignored);
    }

    // Every server made here answers /pay with "paid", which is the body expectLoaded checks.
    std::unique_ptr<testkit::StandInServer> serve(testkit::StandInServer::Options options) {
        auto server = std::make_unique<testkit::StandInServer>(options);
        server->get("/pay", [](const testkit::RecordedRequest&) { return testkit::Reply::text("paid"); });
        return server;
    }
    // By default the certificate names both loopback forms, so the host name check passes
    // whichever one the URL uses.
    static testkit::StandInServer::Options trusted(std::vector<std::string> names = {"127.0.0.1",
                                                                                     "localhost"}) {
        return testkit::StandInServer::Options::https(std::move(names));
    }
    // The same names, but issued by the untrusted test authority, so chain evaluation fails while
    // the host name still matches.
    static testkit::StandInServer::Options untrusted() {
        return testkit::StandInServer::Options::https({"127.0.0.1", "localhost"},
                                                      &testkit::TestCA::untrusted());
    }

    // A main bundle whose top folder holds these certificates as "cer" files.
    void pin(const std::vector<ns::Data>& certificates) {
        // The process id is in the folder name, so tests running in separate processes never share
        // a pin folder.
        bundle_ = std::filesystem::temp_directory_path() / ("kx-pins-" + std::to_string(::getpid()));
        // An en.lproj subfolder is made too; the nested-pin test below shows that files placed
        // there are not read as pins.
        std::filesystem::create_directories(bundle_ / "en.lproj");
        int n = 0;
        for (const auto& der : certificates) {
            // Files are named pin0.cer, pin1.cer, ... in the order given, and each holds the raw
            // DER bytes.
            std::ofstream out(bundle_ / ("pin" + std::to_string(n++) + ".cer"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        }
        ns::Bundle::setMainBundlePath(bundle_.string());
    }

    static std::shared_ptr<APURLConnectionOperation> load(const std::string& url, APSSLPinningMode mode) {
        auto operation =
            APURLConnectionOperation::initWithRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        operation->setSSLPinningMode(mode);
        operation->start();
        // EXPECT rather than ASSERT, because the helper returns a value; on timeout the operation
        // is still returned, and the caller's checks then fail.
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kLongWait));
        return operation;
    }
    static void expectRefused(const std::shared_ptr<APURLConnectionOperation>& operation) {
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->domain, ns::URLErrorDomain);
        // A refused trust shows up as the user-cancelled-authentication URL error, with no body.
        EXPECT_EQ(operation->error()->code, ns::URLErrorUserCancelledAuthentication);
        EXPECT_FALSE(operation->responseData());
    }
    static void expectLoaded(const std::shared_ptr<APURLConnectionOperation>& operation) {
        // The streamed description is evaluated only when the expectation fails, which is exactly
        // when error() is non-null.
        EXPECT_FALSE(operation->error()) << operation->error()->description();
        EXPECT_EQ(operation->responseString(), "paid");
    }

    std::filesystem::path bundle_;
};

TEST_F(TrustFixture, TrustedChainLoadsWithoutPinning) {
    auto server = serve(trusted());
    expectLoaded(load(server->url("/pay"), APSSLPinningModeNone));
}

TEST_F(TrustFixture, UntrustedChainIsRefused) {
    auto server = serve(untrusted());
    auto operation = load(server->url("/pay"), APSSLPinningModeNone);
    expectRefused(operation);
    // No request reached the server, so the connection was refused before any HTTP request was
    // sent.
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_FALSE(operation->allowsInvalidSSLCertificate());
}

TEST_F(TrustFixture, CertificateForAnotherHostIsRefused) {
    // The chain is trusted but issued for a different host name, so only the host check can refuse
    // it.
    auto server = serve(trusted({"other.kx.example"}));
    expectRefused(load(server->url("/pay"), APSSLPinningModeNone));
}

TEST_F(TrustFixture, PinnedCertificateMatches) {
    auto server = serve(trusted());
    // Two pins, an unrelated certificate and the server's own: one match is enough to load, and
    // both are counted.
    pin({testkit::TestCA::untrusted().certificateDER(), server->certificateDER()});
    expectLoaded(load(server->url("/pay"), APSSLPinningModeCertificate));
    EXPECT_EQ(APURLConnectionOperation::pinnedCertificates().size(), 2u);
}

TEST_F(TrustFixture, PinMismatchIsRefused) {
    auto server = serve(trusted());
    pin({testkit::TestCA::untrusted().certificateDER()});
    expectRefused(load(server->url("/pay"), APSSLPinningModeCertificate));
}

TEST_F(TrustFixture, WithoutPinsEveryCertificatePinIsRefused) {
    auto server = serve(trusted());
    // An empty bundle: certificate pinning with no pins refuses even a trusted server.
    pin({});
    EXPECT_TRUE(APURLConnectionOperation::pinnedCertificates().empty());
    expectRefused(load(server->url("/pay"), APSSLPinningModeCertificate));
}

TEST_F(TrustFixture, PinnedPublicKeyMatches) {
    auto server = serve(trusted());
    pin({server->certificateDER()});
    // One pinned certificate gives exactly one pinned public key.
    ASSERT_EQ(APURLConnectionOperation::pinnedPublicKeys().size(), 1u);
    expectLoaded(load(server->url("/pay"), APSSLPinningModePublicKey));
}

TEST_F(TrustFixture, PublicKeyMismatchIsRefused) {
    auto server = serve(trusted());
    pin({testkit::TestCA::untrusted().certificateDER()});
    expectRefused(load(server->url("/pay"), APSSLPinningModePublicKey));
}

TEST_F(TrustFixture, APinDoesNotMakeAnUntrustedChainAcceptable) {
    auto server = serve(untrusted());
    // Even the server's own certificate as a pin cannot rescue a chain that fails evaluation, in
    // either pinning mode.
    pin({server->certificateDER()});
    expectRefused(load(server->url("/pay"), APSSLPinningModeCertificate));
    expectRefused(load(server->url("/pay"), APSSLPinningModePublicKey));
}

TEST_F(TrustFixture, APinOutsideTheBundlesTopFolderIsNoPin) {
    auto server = serve(trusted());
    pin({});
    // Written into the subfolder before anything has read the pins, so the empty list below comes
    // from the folder's position and not from when the pins were read.
    std::ofstream out(bundle_ / "en.lproj" / "nested.cer", std::ios::binary);
    const ns::Data der = server->certificateDER();
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    out.close();
    EXPECT_TRUE(APURLConnectionOperation::pinnedCertificates().empty());
    expectRefused(load(server->url("/pay"), APSSLPinningModeCertificate));
}

TEST_F(TrustFixture, AnUnknownPinningModeIsRefused) {
    auto server = serve(trusted());
    pin({server->certificateDER()});
    // A value outside the named pinning modes is refused before any request reaches the server.
    expectRefused(load(server->url("/pay"), static_cast<APSSLPinningMode>(7)));
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(TrustFixture, AChallengeBlockDecidesAlone) {
    auto server = serve(untrusted());
    auto operation = APURLConnectionOperation::initWithRequest(
        ns::URLRequest(ns::URL::URLWithString(server->url("/pay"))));
    std::atomic<int> asked{0};
    // When this block is set, it alone answers the challenge. The count of 1 shows it was asked
    // once, and its cancel is what fails the load.
    operation->setWillSendRequestForAuthenticationChallengeBlock(
        [&](const std::shared_ptr<ns::URLConnection>&,
            const std::shared_ptr<ns::URLAuthenticationChallenge>& challenge) {
            ++asked;
            challenge->sender()->cancelAuthenticationChallenge(*challenge);
        });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kLongWait));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(operation->error());
}

// What the operation answered to a challenge.
class RecordedAnswer : public ns::URLAuthenticationChallengeSender {
public:
    // Each override only records which reply the operation gave, so the test can compare that
    // reply as a string.
    void useCredential(const std::shared_ptr<ns::URLCredential>&,
                       const ns::URLAuthenticationChallenge&) override {
        answer = "use";
    }
    void continueWithoutCredentialForAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override {
        answer = "continue";
    }
    void cancelAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override { answer = "cancel"; }
    void performDefaultHandlingForAuthenticationChallenge(const ns::URLAuthenticationChallenge&) override {
        answer = "default";
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const ns::URLAuthenticationChallenge&) override {
        answer = "reject";
    }
    std::string answer;
};

// The operation holds the chain to the challenge's host itself, also when the trust it is handed was
// made without a host name.
TEST_F(TrustFixture, TheHostNameIsCheckedWhateverTheTrustWasMadeFor) {
    testkit::TestCA& ca = testkit::TestCA::shared();
    // Installs the shared test authority so that the chains it issues evaluate as trusted; only
    // the host name then differs between the two cases.
    ca.install();
    const struct {
        const char* issuedFor;
        const char* answer;
    } cases[] = {{"127.0.0.1", "use"}, {"other.kx.example", "cancel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issuedFor);
        auto certificate = sec::Certificate::createWithData(ca.issue({c.issuedFor})->certificateDER());
        ASSERT_TRUE(certificate);
        // A basic X.509 policy that names no host, so evaluating this trust as given would not
        // check the host name at all.
        auto trust = sec::Trust::createWithCertificates({certificate}, {sec::Policy::createBasicX509()});
        auto sender = std::make_shared<RecordedAnswer>();
        auto challenge = std::make_shared<ns::URLAuthenticationChallenge>(
            ns::URLProtectionSpace("127.0.0.1", 443, ns::URLProtectionSpaceHTTPS, std::nullopt,
                                   ns::URLAuthenticationMethodServerTrust, trust),
            nullptr, 0, nullptr, std::nullopt, sender);
        auto operation = APURLConnectionOperation::initWithRequest(
            ns::URLRequest(ns::URL::URLWithString("https://127.0.0.1/pay")));
        // Called directly with no connection, and the answer is checked on the very next line.
        operation->connection_willSendRequestForAuthenticationChallenge(nullptr, challenge);
        EXPECT_EQ(sender->answer, c.answer);
    }
}

// Basic authentication: the credential is used once; after a failure the load goes on without.
TEST(OperationCredentials, CredentialIsUsedOnceThenTheLoadContinuesWithout) {
    testkit::StandInServer server;
    server.get("/account", [](const testkit::RecordedRequest& request) {
        // The only Authorization value the server accepts; the cases expect only the first
        // credential to produce it.
        if (request.header("Authorization") == "Basic dXNlcjpwYXNz") return testkit::Reply::text("in");
        // Any other request gets a 401 that carries a Basic challenge.
        return testkit::Reply::withStatus(401).header("WWW-Authenticate", "Basic realm=\"kx\"");
    });
    // A wrong password and no credential both end with the 401 response being delivered, rather
    // than the load failing or retrying without end.
    const struct {
        std::shared_ptr<ns::URLCredential> credential;
        long status;
    } cases[] = {
        {ns::URLCredential::credentialWithUser("user", "pass", ns::URLCredentialPersistence::None), 200},
        {ns::URLCredential::credentialWithUser("user", "wrong", ns::URLCredentialPersistence::None), 401},
        {nullptr, 401},
    };
    for (const auto& c : cases) {
        auto operation = APURLConnectionOperation::initWithRequest(
            ns::URLRequest(ns::URL::URLWithString(server.url("/account"))));
        operation->setCredential(c.credential);
        // Credential storage is turned off, so only the credential set on the operation can answer
        // the challenge.
        operation->setShouldUseCredentialStorage(false);
        operation->start();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kLongWait));
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(operation->response());
        ASSERT_TRUE(http);
        EXPECT_EQ(http->statusCode(), c.status);
    }
}

}  // namespace
