// A process-wide list of hooks (interceptions for diagnostics and instrumentation), called outside
// its lock so that a hook may add or remove hooks.
#pragma once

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
        std::vector<Hook> hooks;
        {
            Locker locker(lock_);
            for (const auto& [token, hook] : hooks_) hooks.push_back(hook);
        }
        for (const auto& hook : hooks) hook(args...);
    }

private:
    mutable Lock lock_;
    std::vector<std::pair<ObserverToken, Hook>> hooks_ KX_GUARDED_BY(lock_);
};

}  // namespace ns::detail
