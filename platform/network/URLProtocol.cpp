/*
 * Holds the process-wide state of URL loading, each part behind its own mutex: the registered
 * protocol classes and an optional offline check. registerClass rejects incomplete classes and
 * taken names, so names stay unique. classForRequest asks the caller's classes in order, then the
 * registered ones from newest to oldest, then the built-in ones.
 */
#include "platform/network/URLProtocol.h"

#include <mutex>

#include "platform/base/NoDestructor.h"
#include "platform/network/NetworkAvailability.h"
#include "platform/network/internal/HTTPTransport.h"

namespace ns {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<URLProtocolClass> classes;  // in registration order
};
Registry& registry() {
    static kx::NoDestructor<Registry> r;
    return *r;
}

struct Offline {
    std::mutex mutex;
    std::function<bool()> check;
};
Offline& offline() {
    static kx::NoDestructor<Offline> o;
    return *o;
}

}  // namespace

Value URLProtocol::propertyForKey(const std::string& key, const URLRequest& request) {
    return request.properties()[key];
}

void URLProtocol::setProperty(Value value, const std::string& key, URLRequest& request) {
    request.mutableProperties().set(key, std::move(value));
}

void URLProtocol::removePropertyForKey(const std::string& key, URLRequest& request) {
    request.mutableProperties().remove(key);
}

namespace URLProtocolRegistry {

bool registerClass(URLProtocolClass protocolClass) {
    if (protocolClass.name.empty() || !protocolClass.canInitWithRequest || !protocolClass.create)
        return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Names must match exactly; registering a second "foo" returns false and keeps the first.
    for (const auto& c : r.classes)
        if (c.name == protocolClass.name) return false;
    r.classes.push_back(std::move(protocolClass));
    return true;
}

void unregisterClass(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Names are unique, so at most one entry goes; an unknown name changes nothing.
    std::erase_if(r.classes, [&](const URLProtocolClass& c) { return c.name == name; });
}

std::optional<URLProtocolClass> classForRequest(const URLRequest& request,
                                                const std::vector<URLProtocolClass>& first) {
    // A caller's class may lack canInitWithRequest, so it is tested here; registered ones were
    // checked at registration.
    for (const auto& c : first)
        if (c.canInitWithRequest && c.canInitWithRequest(request)) return c;
    // Copies the list under the lock and asks the copy afterwards, so a canInitWithRequest
    // callback that registers or unregisters a class does not lock the mutex again on the same
    // thread.
    std::vector<URLProtocolClass> registered;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        registered = r.classes;
    }
    // Newest first: if A and then B were registered and both accept, B is returned.
    for (auto it = registered.rbegin(); it != registered.rend(); ++it)
        if (it->canInitWithRequest(request)) return *it;
    for (const auto& c : detail::builtinProtocolClasses())
        if (c.canInitWithRequest(request)) return c;
    return std::nullopt;
}

}  // namespace URLProtocolRegistry

void setNetworkOfflineCheck(std::function<bool()> check) {
    Offline& o = offline();
    std::lock_guard lock(o.mutex);
    o.check = std::move(check);
}

namespace detail {
bool networkIsOffline() {
    std::function<bool()> check;
    {
        Offline& o = offline();
        std::lock_guard lock(o.mutex);
        check = o.check;
    }
    // The check is called outside the lock; with no check set, the network counts as online.
    return check && check();
}
}  // namespace detail

}  // namespace ns
