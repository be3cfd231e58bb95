// Reading the user centre's replies: "a" the status (1 = success, as text or number), "b" the
// server's message, "c" the data.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/net/QVApiSupport.h"
#include "platform/foundation/Value.h"
#include "platform/text/Format.h"
#include "platform/ui/View.h"

namespace QVSuReply {

inline bool isSuccess(const ns::Value& reply) {
    return QVApiSupport::intIs(reply["a"], 1);
}
// The message to show; none when the server sent none.
inline std::optional<std::string> message(const ns::Value& reply, const char* key = "b") {
    return QVApiSupport::text(reply[key]);
}
// The text of a value as "%@" prints it ("(null)" for nil, numbers in decimal).
inline std::string text(const ns::Value& value) {
    return ns::format("%@", value);
}

// The message shown for a transport failure.
inline constexpr const char* kServerError = "服务器错误";

// Posts on the encoded transport. A reply whose "a" is 1 goes to `success`; any other reply shows
// its "b" on `messageView`, and a transport failure shows kServerError there. Nothing runs once
// that view is gone.
void post(const std::string& path, ns::Dictionary parameters, const std::shared_ptr<ui::View>& messageView,
          std::function<void(const ns::Value& reply)> success);

}  // namespace QVSuReply
