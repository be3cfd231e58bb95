/*
 * Builds a self-signed EC P-256 certificate authority for each TestCA, and issues server
 * certificates signed by it that carry the host names as subject alternative names. Identity owns
 * one certificate and its key and frees both when it is destroyed. install writes the CA's PEM to
 * a uniquely named file, names that file in KX_CA_FILE and reloads the trust anchors. shared() and
 * untrusted() each build their CA on first call.
 */
#include "testkit/TestCA.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/network/Trust.h"

namespace testkit {

namespace {

// The caller owns the returned key; a failed generation throws instead of answering null.
EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("TestCA: key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Setting the issuer and subject in the context lets values such as "hash" and "keyid" be
    // computed from their keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("TestCA: bad extension " + value);
    // X509_add_ext keeps its own copy, so the built extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, int fromDays, int toDays) {
    X509* cert = X509_new();
    // Versions count from 0, so 2 makes an X.509 v3 certificate, which can carry extensions.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16-byte serial a positive ASN.1 INTEGER.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Days become seconds from now: fromDays -1 sets notBefore 86400 seconds in the past.
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(toDays) * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kx test"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

bool isIP(const std::string& host) {
    unsigned char buf[16];
    // The 16-byte buffer fits an IPv6 address. Any text that parses as neither kind is treated as
    // a DNS name.
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

Identity::Identity(X509* certificate, EVP_PKEY* key) : certificate_(certificate), key_(key) {}

Identity::~Identity() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

ns::Data Identity::certificateDER() const {
    unsigned char* der = nullptr;
    int n = i2d_X509(certificate_, &der);
    // When encoding fails, n is not positive and the answer is empty Data.
    ns::Data out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    return out;
}

std::string Identity::certificatePEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate_);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The memory BIO's data has no terminating NUL, so the length n bounds the copy, which is made
    // before the BIO is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

TestCA& TestCA::shared() {
    static kx::NoDestructor<TestCA> ca("kx test CA");
    return *ca;
}

TestCA& TestCA::untrusted() {
    static kx::NoDestructor<TestCA> ca("kx untrusted CA");
    return *ca;
}

TestCA::TestCA(std::string commonName) : name_(std::move(commonName)) {
    EVP_PKEY* key = newKey();
    // Self-signed: the issuer name is the subject's, and the certificate is signed with its own
    // key. It is valid from a day ago for 3650 days.
    X509* cert = newCertificate(key, name_, -1, 3650);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("TestCA: signing failed");
    ca_ = std::make_unique<Identity>(cert, key);
}

void TestCA::install() {
    // One mutex serves every TestCA, so installs of different CAs never run at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The file is written only once per CA. Every call still sets KX_CA_FILE and reloads, so
    // calling install again switches trust back to this CA.
    if (installedPath_.empty()) {
        // Inside the test's home, which the test main removes at the end; else the temporary folder.
        const char* home = std::getenv("KX_HOME");
        std::filesystem::path dir =
            home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(dir);
        std::string pattern = (dir / "kx-ca-XXXXXX").string();
        // mkstemp fills in the X's and creates the file exclusively. The descriptor is closed
        // because the ofstream reopens the file by its path.
        int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("TestCA: cannot write the CA file");
        close(fd);
        std::ofstream(pattern) << ca_->certificatePEM();
        installedPath_ = pattern;
    }
    ns::setEnvironmentValue("KX_CA_FILE", installedPath_);
    sec::Trust::reloadSystemAnchors();
}

std::shared_ptr<Identity> TestCA::issue(const std::vector<std::string>& hostNames, int validFromDays,
                                        int validToDays) const {
    EVP_PKEY* key = newKey();
    X509* cert =
        newCertificate(key, hostNames.empty() ? "localhost" : hostNames.front(), validFromDays, validToDays);
    X509_set_issuer_name(cert, X509_get_subject_name(ca_->certificate()));
    std::string san;
    for (const auto& h : hostNames) {
        if (!san.empty()) san += ",";
        san += (isIP(h) ? "IP:" : "DNS:") + h;
    }
    if (!san.empty()) addExtension(cert, ca_->certificate(), NID_subject_alt_name, san);
    addExtension(cert, ca_->certificate(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, ca_->certificate(), NID_ext_key_usage, "serverAuth");
    addExtension(cert, ca_->certificate(), NID_authority_key_identifier, "keyid");
    // The certificate is signed with the CA's key, and the new key goes with the certificate into
    // the Identity.
    if (X509_sign(cert, ca_->key(), EVP_sha256()) == 0) throw std::runtime_error("TestCA: signing failed");
    return std::make_shared<Identity>(cert, key);
}

}  // namespace testkit
