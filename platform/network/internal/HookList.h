// A process-wide list of hooks (interceptions for diagnostics and instrumentation), called outside
// its lock so that a hook may add or remove hooks.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runloop/Lock.h"
#include "platform/runloop/Observation.h"

namespace ns::detail {

template <class Hook>
class HookList {
public:
    ObserverToken add(Hook hook) KX_EXCLUDES(lock_) {
        Locker locker(lock_);
        auto token = ObserverToken::next();
        hooks_.emplace_back(token, std::move(hook));
        return token;
    }
    void remove(ObserverToken token) KX_EXCLUDES(lock_) {
        Locker locker(lock_);
        std::erase_if(hooks_, [&](const auto& entry) { return entry.first == token; });
    }
    template <class... Args>
    void call(const Args&... args) const KX_EXCLUDES(lock_) {
        for (const auto& hook : hooks()) hook(args...);
    }
    // Calls the hooks in order until one answers something that tests true, and answers that; else
    // an answer made by default.
    template <class... Args>
    auto callUntilAnswered(const Args&... args) const KX_EXCLUDES(lock_) {
        using Answer = std::invoke_result_t<const Hook&, const Args&...>;
        for (const auto& hook : hooks())
            if (Answer answer = hook(args...)) return answer;
        return Answer{};
    }

private:
    std::vector<Hook> hooks() const KX_EXCLUDES(lock_) {
        std::vector<Hook> out;
        Locker locker(lock_);
        for (const auto& [token, hook] : hooks_) out.push_back(hook);
        return out;
    }

    mutable Lock lock_;
    std::vector<std::pair<ObserverToken, Hook>> hooks_ KX_GUARDED_BY(lock_);
};

}  // namespace ns::detail
