/*
 * Builds credentials, either a user and password with a persistence or a server trust, and keeps a
 * process-wide store of password credentials grouped by protection space. Each space's entry maps
 * user names to credentials and also names a default user. Every public store method takes mutex_
 * before it touches entries, and find relies on that lock being held.
 */
#include "platform/network/URLAuthentication.h"

#include "platform/base/NoDestructor.h"

namespace ns {

std::shared_ptr<URLCredential> URLCredential::credentialWithUser(std::string user, std::string password,
                                                                 URLCredentialPersistence persistence) {
    std::shared_ptr<URLCredential> c(new URLCredential());
    c->user_ = std::move(user);
    c->password_ = std::move(password);
    c->persistence_ = persistence;
    return c;
}

std::shared_ptr<URLCredential> URLCredential::credentialForTrust(std::shared_ptr<sec::Trust> trust) {
    if (!trust) return nullptr;
    std::shared_ptr<URLCredential> c(new URLCredential());
    c->trust_ = std::move(trust);
    return c;
}

URLCredentialStorage& URLCredentialStorage::sharedCredentialStorage() {
    // A function-local static is built once, on the first call, even when threads race to reach
    // it.
    static kx::NoDestructor<URLCredentialStorage> storage;
    return *storage;
}

URLCredentialStorage::Entry* URLCredentialStorage::find(const URLProtectionSpace& space) {
    for (auto& e : entries_)
        if (e.space == space) return &e;
    return nullptr;
}

const URLCredentialStorage::Entry* URLCredentialStorage::find(const URLProtectionSpace& space) const {
    for (const auto& e : entries_)
        if (e.space == space) return &e;
    return nullptr;
}

void URLCredentialStorage::setCredential(const std::shared_ptr<URLCredential>& credential,
                                         const URLProtectionSpace& space) {
    // Null credentials, those without a password, and those with persistence None are not stored.
    if (!credential || !credential->hasPassword() ||
        credential->persistence() == URLCredentialPersistence::None)
        return;
    std::lock_guard lock(mutex_);
    Entry* e = find(space);
    if (!e) {
        entries_.push_back({space, {}, {}});
        e = &entries_.back();
    }
    // Credentials are keyed by user name, so a second credential for the same user replaces the
    // first.
    e->byUser[credential->user()] = credential;
}

void URLCredentialStorage::setDefaultCredential(const std::shared_ptr<URLCredential>& credential,
                                                const URLProtectionSpace& space) {
    // setCredential locks and unlocks on its own, so the default is set under a second lock, and
    // only when the space already has an entry.
    setCredential(credential, space);
    std::lock_guard lock(mutex_);
    if (Entry* e = find(space); e && credential) e->defaultUser = credential->user();
}

void URLCredentialStorage::removeCredential(const std::shared_ptr<URLCredential>& credential,
                                            const URLProtectionSpace& space) {
    if (!credential) return;
    std::lock_guard lock(mutex_);
    if (Entry* e = find(space)) {
        // Removal goes by user name, so any credential with that user removes the stored one.
        e->byUser.erase(credential->user());
        if (e->defaultUser == credential->user()) e->defaultUser.clear();
    }
}

std::shared_ptr<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    const Entry* e = find(space);
    if (!e) return nullptr;
    // The default is looked up through byUser, so a default user with no stored credential gives
    // nullptr.
    auto it = e->byUser.find(e->defaultUser);
    return it == e->byUser.end() ? nullptr : it->second;
}

std::map<std::string, std::shared_ptr<URLCredential>> URLCredentialStorage::credentialsForProtectionSpace(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    const Entry* e = find(space);
    // The map is copied out under the lock, so callers can use it without holding mutex_.
    return e ? e->byUser : std::map<std::string, std::shared_ptr<URLCredential>>{};
}

}  // namespace ns
