// DTRpcException: what the synchronous RPC call raises: a platform exception named "DTRpcException"
// with the failure's code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

// Carries a numeric failure code beside the platform exception's name, reason and user info.
class DTRpcException : public ns::Exception {
public:
    static constexpr const char* Name = "DTRpcException";

    DTRpcException(std::string name, std::optional<std::string> reason, ns::Dictionary userInfo,
                   std::int32_t code)
        : ns::Exception(std::move(name), reason.value_or("发生未知错误"), std::move(userInfo)), code(code) {}

    // A missing reason becomes "发生未知错误".
    static DTRpcException exceptionWithName(std::string name, std::optional<std::string> reason,
                                            ns::Dictionary userInfo, std::int32_t code) {
        return DTRpcException(std::move(name), std::move(reason), std::move(userInfo), code);
    }
    // Both raise overloads always use Name and throw, never returning; this one leaves the user
    // info empty.
    [[noreturn]] static void raise(std::int32_t code, std::optional<std::string> message) {
        throw DTRpcException(Name, std::move(message), {}, code);
    }
    [[noreturn]] static void raise(std::int32_t code, std::optional<std::string> message,
                                   ns::Dictionary userInfo) {
        throw DTRpcException(Name, std::move(message), std::move(userInfo), code);
    }

    // Public and mutable; holds the code passed to raise or exceptionWithName, unchanged.
    std::int32_t code;
};
