// Small helpers shared by the URL session's files.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/network/URLSession.h"

namespace ns::detail {

// The disposition a base session-level challenge method answers with: "not implemented", so the
// challenge goes on to the task level.
inline constexpr auto kPassToTask = static_cast<URLSessionAuthChallengeDisposition>(-1);

inline std::string addressOf(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Calls `f` at most once, whichever copy is called.
template <class... A>
std::function<void(A...)> once(std::function<void(A...)> f) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [f = std::move(f), done](A... args) {
        if (!done->exchange(true)) f(std::forward<A>(args)...);
    };
}

}  // namespace ns::detail
