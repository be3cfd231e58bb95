// Authentication for URL loads: protection spaces, credentials (a user and password, or a server
// trust), challenges with their sender, and the shared credential storage.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/network/Trust.h"
#include "platform/network/URLResponse.h"

namespace kx {
// Declared only so URLCredentialStorage can befriend it and have its process-wide instance built
// through it while the constructor stays private.
template <class T>
class NoDestructor;
}  // namespace kx

namespace ns {

// Values for a protection space's authentication method; a space keeps whatever string it is
// given, so nothing limits it to these five.
inline constexpr const char* URLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* URLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* URLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* URLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* URLAuthenticationMethodClientCertificate =
    "NSURLAuthenticationMethodClientCertificate";

// Protocol names; receivesCredentialSecurely compares a space's protocol against the HTTPS one
// character for character.
inline constexpr const char* URLProtectionSpaceHTTP = "http";
inline constexpr const char* URLProtectionSpaceHTTPS = "https";

// Where a credential applies: server, port, protocol, optional realm and authentication method,
// with the server trust attached when one is to be judged. It cannot be changed after
// construction.
class URLProtectionSpace {
public:
    // The trust defaults to none; callers pass one for server-trust challenges.
    URLProtectionSpace(std::string host, int port, std::string protocol, std::optional<std::string> realm,
                       std::string authenticationMethod, std::shared_ptr<sec::Trust> serverTrust = nullptr)
        : host_(std::move(host)),
          port_(port),
          protocol_(std::move(protocol)),
          realm_(std::move(realm)),
          method_(std::move(authenticationMethod)),
          trust_(std::move(serverTrust)) {}

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& protocol() const { return protocol_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return method_; }
    // Set for NSURLAuthenticationMethodServerTrust.
    const std::shared_ptr<sec::Trust>& serverTrust() const { return trust_; }
    // True only for a protocol spelled exactly "https", so "HTTPS" or "http" give false.
    bool receivesCredentialSecurely() const { return protocol_ == URLProtectionSpaceHTTPS; }

    // host, port, protocol, realm and method (the trust is not part of a space's identity).
    bool operator==(const URLProtectionSpace& other) const {
        // Realms compare as optionals, so a space with no realm never equals one with any realm;
        // every field must match exactly, so hosts spelled with different letter case differ.
        return host_ == other.host_ && port_ == other.port_ && protocol_ == other.protocol_ &&
               realm_ == other.realm_ && method_ == other.method_;
    }

private:
    std::string host_;
    int port_;
    std::string protocol_;
    std::optional<std::string> realm_;
    std::string method_;
    std::shared_ptr<sec::Trust> trust_;
};

enum class URLCredentialPersistence { None = 0, ForSession = 1, Permanent = 2, Synchronizable = 3 };

// Either a user and password or a server trust, told apart by whether trust() is set. The
// constructor is private, so instances come only from the two factories, always behind a
// shared_ptr.
class URLCredential {
public:
    static std::shared_ptr<URLCredential> credentialWithUser(std::string user, std::string password,
                                                             URLCredentialPersistence persistence);
    // Accepts the server trust it names.
    static std::shared_ptr<URLCredential> credentialForTrust(std::shared_ptr<sec::Trust> trust);

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // Derived from the trust alone: any credential without a trust counts as having a password,
    // whatever the stored password holds.
    bool hasPassword() const { return !trust_; }
    URLCredentialPersistence persistence() const { return persistence_; }
    const std::shared_ptr<sec::Trust>& trust() const { return trust_; }

private:
    URLCredential() = default;
    std::string user_, password_;
    // Kept by any credential whose factory sets no other persistence.
    URLCredentialPersistence persistence_ = URLCredentialPersistence::ForSession;
    std::shared_ptr<sec::Trust> trust_;
};

class URLAuthenticationChallenge;

// Who answers a challenge: the loading system's side of it. Each answer may be given once, from
// any thread; later answers are ignored.
class URLAuthenticationChallengeSender {
public:
    virtual ~URLAuthenticationChallengeSender() = default;
    // Answers true for every selector unless overridden, so callers asking whether an optional
    // answer is supported are told yes.
    virtual bool respondsTo(std::string_view selector) const {
        (void)selector;
        return true;
    }
    // The five answers, one for each way a delegate can settle a challenge; each receives the
    // challenge it settles.
    virtual void useCredential(const std::shared_ptr<URLCredential>& credential,
                               const URLAuthenticationChallenge& challenge) = 0;
    virtual void continueWithoutCredentialForAuthenticationChallenge(
        const URLAuthenticationChallenge& challenge) = 0;
    virtual void cancelAuthenticationChallenge(const URLAuthenticationChallenge& challenge) = 0;
    virtual void performDefaultHandlingForAuthenticationChallenge(
        const URLAuthenticationChallenge& challenge) = 0;
    virtual void rejectProtectionSpaceAndContinueWithChallenge(
        const URLAuthenticationChallenge& challenge) = 0;
};

// One request for credentials, read-only after construction: the space asking, a credential the
// system proposes (may be null), how many attempts already failed, the response and error of the
// last failure when there is one, and the sender to answer through.
class URLAuthenticationChallenge {
public:
    URLAuthenticationChallenge(URLProtectionSpace space, std::shared_ptr<URLCredential> proposedCredential,
                               long previousFailureCount, std::shared_ptr<URLResponse> failureResponse,
                               std::optional<Error> error,
                               std::shared_ptr<URLAuthenticationChallengeSender> sender)
        : space_(std::move(space)),
          proposed_(std::move(proposedCredential)),
          failures_(previousFailureCount),
          failureResponse_(std::move(failureResponse)),
          error_(std::move(error)),
          sender_(std::move(sender)) {}

    const URLProtectionSpace& protectionSpace() const { return space_; }
    const std::shared_ptr<URLCredential>& proposedCredential() const { return proposed_; }
    long previousFailureCount() const { return failures_; }
    const std::shared_ptr<URLResponse>& failureResponse() const { return failureResponse_; }
    const std::optional<Error>& error() const { return error_; }
    const std::shared_ptr<URLAuthenticationChallengeSender>& sender() const { return sender_; }

private:
    URLProtectionSpace space_;
    std::shared_ptr<URLCredential> proposed_;
    long failures_;
    std::shared_ptr<URLResponse> failureResponse_;
    std::optional<Error> error_;
    std::shared_ptr<URLAuthenticationChallengeSender> sender_;
};

// The session delegate's answers to a challenge.
enum class URLSessionAuthChallengeDisposition : long {
    UseCredential = 0,
    PerformDefaultHandling = 1,
    CancelAuthenticationChallenge = 2,
    RejectProtectionSpace = 3,
};

// Credentials kept per protection space; the default one answers challenges that a delegate leaves
// to default handling. Kept in memory for the process.
class URLCredentialStorage {
public:
    // The one process-wide instance, which the private constructor and the NoDestructor friendship
    // reserve.
    static URLCredentialStorage& sharedCredentialStorage();

    void setCredential(const std::shared_ptr<URLCredential>& credential, const URLProtectionSpace& space);
    void setDefaultCredential(const std::shared_ptr<URLCredential>& credential,
                              const URLProtectionSpace& space);
    void removeCredential(const std::shared_ptr<URLCredential>& credential, const URLProtectionSpace& space);
    std::shared_ptr<URLCredential> defaultCredentialForProtectionSpace(const URLProtectionSpace& space) const;
    std::map<std::string, std::shared_ptr<URLCredential>> credentialsForProtectionSpace(
        const URLProtectionSpace& space) const;

private:
    friend class kx::NoDestructor<URLCredentialStorage>;  // the process-wide instance
    URLCredentialStorage() = default;
    // One protection space's credentials, keyed by user name; defaultUser names which of them is
    // the default.
    struct Entry {
        URLProtectionSpace space;
        std::map<std::string, std::shared_ptr<URLCredential>> byUser;
        std::string defaultUser;
    };
    Entry* find(const URLProtectionSpace& space);
    const Entry* find(const URLProtectionSpace& space) const;
    // Mutable so the const lookups can lock it too.
    mutable std::mutex mutex_;
    // URLProtectionSpace defines == but no ordering, so the spaces sit in a vector rather than a
    // keyed map.
    std::vector<Entry> entries_;
};

}  // namespace ns
