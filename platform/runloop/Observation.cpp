/*
 * Hands out process-wide observer tokens and keeps an ObservableObject's key-path observers in a
 * vector under mutex_. willChangeValueForKey pushes the old value on a stack keyed by the calling
 * thread and key path, and didChangeValueForKey pops it. So nested changes of one key pair up
 * innermost first, and other threads' changes stay apart. didChangeValue then calls the observers
 * of that exact key path with the lock let go.
 */
#include "platform/runloop/Observation.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace ns {

ObserverToken ObserverToken::next() {
    static std::atomic<std::uint64_t> counter{0};
    // Pre-increment starts tokens at 1; each call gets a distinct value.
    return ObserverToken{++counter};
}

ObserverToken ObservableObject::addObserver(std::string keyPath, ChangeHandler handler) {
    ObserverToken token = ObserverToken::next();
    ns::Locker lock(mutex_);
    observers_.push_back(
        {token, std::move(keyPath), std::make_shared<const ChangeHandler>(std::move(handler))});
    return token;
}

void ObservableObject::removeObserver(ObserverToken token) {
    std::optional<Registration> removed;  // released outside the lock
    ns::Locker lock(mutex_);
    // A token names one registration: no partition (and its buffer) of the whole list.
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [&](const Registration& r) { return r.token == token; });
    if (it == observers_.end()) return;
    removed = std::move(*it);
    observers_.erase(it);
}

Value ObservableObject::valueForKey(std::string_view) const {
    return {};
}

void ObservableObject::willChangeValueForKey(std::string_view keyPath) {
    Value old = valueForKey(keyPath);
    ns::Locker lock(mutex_);
    // One stack per thread and key path, so a will on one thread is never paired with a did on
    // another.
    pending_[{std::this_thread::get_id(), std::string(keyPath)}].push_back(std::move(old));
}

void ObservableObject::didChangeValueForKey(std::string_view keyPath) {
    Value old;
    {
        ns::Locker lock(mutex_);
        auto it = pending_.find(std::pair{std::this_thread::get_id(), std::string(keyPath)});
        // A did without a matching will reports an empty old value.
        if (it != pending_.end()) {
            old = std::move(it->second.back());
            it->second.pop_back();
            if (it->second.empty()) pending_.erase(it);
        }
    }
    didChangeValue(keyPath, old, valueForKey(keyPath));
}

void ObservableObject::didChangeValue(std::string_view keyPath, const Value& oldValue,
                                      const Value& newValue) {
    const auto keepAlive = keepAliveWhileNotifying();
    std::vector<std::pair<ObserverToken, std::shared_ptr<const ChangeHandler>>> handlers;
    {
        ns::Locker lock(mutex_);
        for (const auto& r : observers_)
            if (r.keyPath == keyPath) handlers.emplace_back(r.token, r.handler);
    }
    for (const auto& [token, handler] : handlers) {
        {
            // Removed by an earlier handler of this change: not told any more.
            ns::Locker lock(mutex_);
            // A token still in the list means not yet removed; the lock is taken again for each
            // handler, so removals by earlier handlers are seen.
            if (std::none_of(observers_.begin(), observers_.end(),
                             [&](const Registration& r) { return r.token == token; }))
                continue;
        }
        (*handler)(oldValue, newValue);
    }
}

}  // namespace ns
