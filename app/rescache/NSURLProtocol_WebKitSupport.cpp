#include "app/rescache/NSURLProtocol_WebKitSupport.h"

#include "platform/runtime/Class.h"

namespace NSURLProtocol_WebKitSupport {

namespace {

// The class of the web engine's browsing-context controller, looked up once per process.
const rt::Class* browsingContextControllerClass() {
    static const rt::Class* cls = rt::Class::named("BrowsingContextController");
    return cls;
}

void send(const char* operation, const std::string& scheme) {
    const rt::Class* cls = browsingContextControllerClass();
    if (cls && cls->respondsTo(operation)) cls->perform(operation, {ns::Value(scheme)});
}

}  // namespace

void wk_registerScheme(const std::string& scheme) {
    send("registerSchemeForCustomProtocol:", scheme);
}

void wk_unregisterScheme(const std::string& scheme) {
    send("unregisterSchemeForCustomProtocol:", scheme);
}

}  // namespace NSURLProtocol_WebKitSupport
