/*
 * Reaches the class named "DP" only through run-time lookup. initAsyncUmidToken has the class
 * perform its initializer on a global queue, passing a ready handler. It then blocks the caller
 * until the handler signals or three seconds pass, and asks the class for its token. getSyncUmid
 * skips initialization and asks at once.
 */
#include "paysupport/security/ASSUmidTokenCollector.h"

#include <memory>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"

namespace {

constexpr const char* kComponent = "DP";
constexpr const char* kInit = "initWithAppkey:environment:urlService:resultHandler:";
constexpr double kReadyWait = 3.0;

}  // namespace

int ASSUmidTokenCollector::umidEnvironment(int mode) {
    switch (mode) {
        // Example: mode 3 maps to environment 2, and a negative mode falls to 0.
        case 1:
            return 1;
        case 2:
        case 3:
            return 2;
        default:
            return 0;
    }
}

std::optional<std::string> ASSUmidTokenCollector::initAsyncUmidToken(int mode) {
    const rt::Class* component = rt::Class::named(kComponent);
    if (!component) return std::nullopt;
    // A class without the initializer is still asked for its token.
    if (component->respondsTo(kInit)) getDpInitReflectionMethod(*component, kInit, mode);
    return getSecurityTokenResult();
}

void ASSUmidTokenCollector::getDpInitReflectionMethod(const rt::Class& cls, const std::string& selector,
                                                      int mode) {
    const int environment = umidEnvironment(mode);
    // The semaphore is shared with the handler, so it outlives this call even when the wait times
    // out first.
    auto ready = dispatch::Semaphore::create(0);
    dispatch::Queue::global()->async([&cls, selector, environment, ready] {
        try {
            auto handler = std::make_shared<ASSUmidReadyHandler>(ready);
            cls.perform(selector,
                        {"", environment, ns::Value(), ns::Value(std::shared_ptr<ns::Object>(handler))});
        } catch (const ns::Exception&) {
            // A platform exception leaves the wait to run out.
        }
    });
    // A timeout and a signal are not told apart; either way the token is read next.
    ready->wait(kReadyWait);
}

std::optional<std::string> ASSUmidTokenCollector::getSyncUmid() {
    return getSecurityTokenResult();
}

std::optional<std::string> ASSUmidTokenCollector::getSecurityTokenResult() {
    const rt::Class* component = rt::Class::named(kComponent);
    if (!component || !component->respondsTo("getSecurityToken")) return std::nullopt;
    ns::Value token = component->perform("getSecurityToken");
    // Any non-string answer gives nullopt.
    if (!token.isString()) return std::nullopt;
    return token.string();
}
