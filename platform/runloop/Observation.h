// Observation of properties with old and new values: ns::ObservableObject (observers by key path,
// the platform's key-value observing) and ns::Observable<T> (one observable property).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"

namespace ns {

// Names one registration, for removal; 0 names none.
struct ObserverToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
    static ObserverToken next();  // process-wide, never 0
};

// Base of objects whose properties others observe by key path. Handlers run on the thread that
// changed the value, outside every lock; an observer may remove itself (or others) from a handler.
class ObservableObject {
public:
    using ChangeHandler = std::function<void(const Value& oldValue, const Value& newValue)>;

    ObservableObject() = default;
    virtual ~ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    ObserverToken addObserver(std::string keyPath, ChangeHandler handler);
    void removeObserver(ObserverToken token);

    // The value of a key path as observers see it; subclasses answer their observable keys.
    virtual Value valueForKey(std::string_view keyPath) const;

    // Announce a change around the store: will… keeps the old value (valueForKey), did… tells every
    // observer of the key path the old and the new one. Pairs may nest, per thread.
    void willChangeValueForKey(std::string_view keyPath);
    void didChangeValueForKey(std::string_view keyPath);
    // Tells the observers of a key path directly, for setters that know both values.
    void didChangeValue(std::string_view keyPath, const Value& oldValue, const Value& newValue);

protected:
    // Held while observers are told of a change, so that an observer dropping the last other
    // reference cannot end the object mid-announcement (objects owned by shared_ptr answer themselves).
    virtual std::shared_ptr<const void> keepAliveWhileNotifying() const { return nullptr; }

private:
    struct Registration {
        ObserverToken token;
        std::string keyPath;
        std::shared_ptr<const ChangeHandler> handler;
    };
    mutable ns::Lock mutex_;
    std::vector<Registration> observers_ KX_GUARDED_BY(mutex_);
    std::map<std::pair<std::thread::id, std::string>, std::vector<Value>, std::less<>> pending_
        KX_GUARDED_BY(mutex_);
};

// One property whose every store tells its observers the old and the new value (also when they are
// equal, as the platform's setters do). Thread-safe; handlers run on the storing thread.
template <class T>
class Observable {
public:
    using Handler = std::function<void(const T& oldValue, const T& newValue)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        ns::Locker lock(mutex_);
        return value_;
    }
    operator T() const { return get(); }

    void set(T value) {
        T old;
        std::vector<std::shared_ptr<const Handler>> handlers;
        {
            ns::Locker lock(mutex_);
            old = std::exchange(value_, value);
            for (const auto& [token, handler] : observers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers)
            if (isObserving(handler)) (*handler)(old, value);
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    ObserverToken observe(Handler handler) {
        ObserverToken token = ObserverToken::next();
        ns::Locker lock(mutex_);
        observers_.emplace_back(token, std::make_shared<const Handler>(std::move(handler)));
        return token;
    }
    void removeObserver(ObserverToken token) {
        std::shared_ptr<const Handler> removed;  // released outside the lock
        ns::Locker lock(mutex_);
        std::erase_if(observers_, [&](auto& entry) {
            if (entry.first != token) return false;
            removed = std::move(entry.second);
            return true;
        });
    }

private:
    bool isObserving(const std::shared_ptr<const Handler>& handler) const {
        ns::Locker lock(mutex_);
        for (const auto& entry : observers_)
            if (entry.second == handler) return true;
        return false;
    }

    mutable ns::Lock mutex_;
    T value_ KX_GUARDED_BY(mutex_){};
    std::vector<std::pair<ObserverToken, std::shared_ptr<const Handler>>> observers_ KX_GUARDED_BY(mutex_);
};

}  // namespace ns
