/*
 * Builds API addresses, posts request bodies through the shared network manager, and converts
 * between optional session texts and reply values. post wraps the caller's handlers in one routing
 * closure, which sends a decoded reply to onSuccess or onRefusal according to the passes test. The
 * failure path either routes an undecodable body through that same closure as a nil reply or calls
 * onNoReply.
 */
#include "channel/net/QVApiSupport.h"

#include "channel/net/NetWorkManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/network/URLError.h"

namespace QVApiSupport {

std::string url(QVApiIndex path) {
    return std::string(QVApi(QVApiBaseURL)) + QVApi(path);
}

void post(const std::string& url, const ns::Dictionary& parameters,
          std::function<bool(const ns::Value&)> passes, ReplyHandler onSuccess, ReplyHandler onRefusal,
          std::function<void()> onNoReply) {
    // Captured by value so the success path and the failure callback share the same routing; a
    // missing onSuccess or onRefusal just drops that outcome.
    auto answer = [passes, onSuccess, onRefusal](const ns::Value& reply) {
        if (passes(reply)) {
            if (onSuccess) onSuccess(reply);
        } else if (onRefusal) {
            onRefusal(reply);
        }
    };
    NetWorkManager::sharedInstance()->POST(url, ns::Value(parameters), answer,
                                           [answer, onNoReply](const std::optional<ns::Error>& error) {
                                               // A body arrived but does not decode: a reply without content.
                                               if (error && error->domain == ns::URLErrorDomain &&
                                                   error->code == ns::URLErrorCannotDecodeContentData) {
                                                   // passes sees a nil reply here, so the test decides
                                                   // whether an empty body counts as success or
                                                   // refusal.
                                                   answer(ns::Value());
                                               } else if (onNoReply) {
                                                   onNoReply();
                                               }
                                           });
}

std::function<bool(const ns::Value&)> statusIs(const char* key, int expected) {
    return [key, expected](const ns::Value& reply) { return intIs(reply[key], expected); };
}

ns::Value value(const std::optional<std::string>& text) {
    return text ? ns::Value(*text) : ns::Value();
}

std::optional<std::string> text(const ns::Value& value) {
    if (value.isNilOrNull()) return std::nullopt;
    // A number such as 12 comes back as its description text, "12"; a string is returned as it is.
    return value.isString() ? value.string() : value.description();
}

std::string advertisingIdentifier() {
    return dev::DeviceProfile::current().advertisingIdentifier();
}

bool intIs(const ns::Value& status, int expected) {
    return status.intValue() == expected;
}

bool textIsOne(const ns::Value& status) {
    return status.isString() && status.string() == "1";
}

}  // namespace QVApiSupport
