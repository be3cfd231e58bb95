// testkit::TestCA: certificate authorities made at test time (nothing committed) and server
// certificates they issue for any host names, for the HTTPS stand-in servers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace testkit {

// A certificate with its private key (EC P-256), owned.
class Identity {
public:
    Identity(X509* certificate, EVP_PKEY* key);
    ~Identity();
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    X509* certificate() const { return certificate_; }
    EVP_PKEY* key() const { return key_; }
    ns::Data certificateDER() const;
    std::string certificatePEM() const;

private:
    X509* certificate_;
    EVP_PKEY* key_;
};

class TestCA {
public:
    // The process's CA, which `install` makes trusted through KX_CA_FILE.
    static TestCA& shared();
    // A CA nobody trusts (for "unknown authority" cases).
    static TestCA& untrusted();

    explicit TestCA(std::string commonName);

    const Identity& identity() const { return *ca_; }
    ns::Data certificateDER() const { return ca_->certificateDER(); }

    // Writes the CA certificate to a PEM file in the temporary folder and names it in KX_CA_FILE,
    // so that the platform's trust evaluation accepts what this CA issued. Idempotent.
    void install();

    // A server certificate for the names (DNS names, or IP literals as IP addresses), valid from
    // `validFromDays` to `validToDays` days from now (negative days lie in the past).
    std::shared_ptr<Identity> issue(const std::vector<std::string>& hostNames, int validFromDays = -1,
                                    int validToDays = 30) const;

private:
    std::string name_;
    std::unique_ptr<Identity> ca_;
    std::string installedPath_;
};

}  // namespace testkit
