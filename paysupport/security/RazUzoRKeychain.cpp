/*
 * Each call builds a fresh RazUzoRKeychainQuery from service and account and runs one fetch,
 * delete, save or list on it. The only shared state is the accessibility type string. It lives
 * behind a mutex in a holder that is never destroyed, and the operations shown here do not read
 * it.
 */
#include "paysupport/security/RazUzoRKeychain.h"

#include "paysupport/security/RazUzoRKeychainQuery.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace {

struct Accessibility {
    // The mutex guards type; read and write it only through accessibilityType and
    // setAccessibilityType.
    ns::Lock mutex;
    std::string type KX_GUARDED_BY(mutex);
};
Accessibility& accessibility() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<Accessibility> a;
    return *a;
}

RazUzoRKeychainQuery queryFor(const std::optional<std::string>& service,
                              const std::optional<std::string>& account) {
    RazUzoRKeychainQuery query;
    query.service = service;
    query.account = account;
    return query;
}

}  // namespace

std::optional<std::string> RazUzoRKeychain::passwordForService(const std::optional<std::string>& service,
                                                               const std::optional<std::string>& account,
                                                               ns::Error* error) {
    auto query = queryFor(service, account);
    // fetch's result is not checked; what password() answers after a failed fetch decides the
    // return, and the failure itself arrives only through error.
    query.fetch(error);
    return query.password();
}

bool RazUzoRKeychain::deletePasswordForService(const std::optional<std::string>& service,
                                               const std::optional<std::string>& account, ns::Error* error) {
    return queryFor(service, account).deleteItem(error);
}

bool RazUzoRKeychain::setPassword(const std::optional<std::string>& password,
                                  const std::optional<std::string>& service,
                                  const std::optional<std::string>& account, ns::Error* error) {
    auto query = queryFor(service, account);
    query.setPassword(password);
    return query.save(error);
}

std::optional<ns::Array> RazUzoRKeychain::accountsForService(const std::optional<std::string>& service) {
    // No account is given, so the list covers the service as a whole.
    return queryFor(service, std::nullopt).fetchAll();
}

std::string RazUzoRKeychain::accessibilityType() {
    // The string is copied while the lock is held, so the caller gets a value that a concurrent
    // setter cannot change.
    ns::Locker lock(accessibility().mutex);
    return accessibility().type;
}

void RazUzoRKeychain::setAccessibilityType(std::string type) {
    ns::Locker lock(accessibility().mutex);
    accessibility().type = std::move(type);
}
