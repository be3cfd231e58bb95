// Helpers shared by the API categories: session texts as request values, reply values as session
// texts, the advertising identifier of the moment, and the two status tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "channel/net/QVApiPath.h"
#include "platform/foundation/Value.h"

namespace QVApiSupport {

// The base address followed by the path.
std::string url(QVApiIndex path);
using ReplyHandler = std::function<void(const ns::Value& reply)>;
// Posts the parameters as an encoded body. The decoded reply of any body (nil for a body the
// transport could not decode) goes to `onSuccess` when `passes` says so, else to `onRefusal` (when
// given); `onNoReply` runs when no body arrived.
void post(const std::string& url, const ns::Dictionary& parameters,
          std::function<bool(const ns::Value&)> passes, ReplyHandler onSuccess, ReplyHandler onRefusal,
          std::function<void()> onNoReply);
// The status under `key` read by integer value equals `expected`.
std::function<bool(const ns::Value&)> statusIs(const char* key, int expected);
// A session text as a request value: nil when absent, so keyed assignment leaves the key out.
ns::Value value(const std::optional<std::string>& text);
// A reply value as a session text: nil and null give nothing, numbers their decimal text.
std::optional<std::string> text(const ns::Value& value);
// The advertising identifier's text as the device reports it now.
std::string advertisingIdentifier();
// The status read by integer value (numbers and numeric texts) and compared with `expected`.
bool intIs(const ns::Value& status, int expected);
// The status compared as text: only the string "1" passes.
bool textIsOne(const ns::Value& status);

}  // namespace QVApiSupport
