// ns::NotificationCenter and ns::Notification: named broadcasts from a sender to its observers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Observation.h"

namespace ns {

class OperationQueue;

// A reference to any object, compared by identity: a shared_ptr (kept alive while the reference is)
// or a bare address (identity only, e.g. a class's tag). Empty means nil.
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    template <class T>
    ObjectRef(const std::shared_ptr<T>& object)
        : object_(std::const_pointer_cast<std::remove_const_t<T>>(object)),
          identity_(object.get()),
          type_(typeid(T)) {}
    ObjectRef(const void* identity) : identity_(identity) {}

    const void* identity() const { return identity_; }
    std::weak_ptr<void> weakObject() const { return object_; }  // empty for a bare address
    explicit operator bool() const { return identity_ != nullptr; }
    bool operator==(const ObjectRef& other) const { return identity_ == other.identity_; }

    // The object when it was given as a shared_ptr of exactly this type; null otherwise.
    template <class T>
    std::shared_ptr<T> as() const {
        if (!object_ || type_ != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(object_);
    }

private:
    std::shared_ptr<void> object_;
    const void* identity_ = nullptr;
    std::type_index type_ = typeid(void);
};

struct Notification {
    std::string name;
    ObjectRef object;  // the sender
    Dictionary userInfo;
};

// Observers match by name (empty: every name) and by sender (nil: any sender). Posting is synchronous
// on the posting thread; an observer given a queue gets the notification through that queue
// instead, without the poster waiting. Observers added or removed during a post take effect for
// later posts, except that a removed observer is never called again once its removal returned on the
// posting thread (or before the post reached it).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // A closure; the token removes it.
    ObserverToken addObserverForName(std::string name, ObjectRef sender,
                                     std::shared_ptr<OperationQueue> queue, Handler handler);
    ObserverToken addObserverForName(std::string name, ObjectRef sender, Handler handler) {
        return addObserverForName(std::move(name), std::move(sender), nullptr, std::move(handler));
    }
    // An observer object with a member function, held weakly: it is not called once it is gone.
    template <class T>
    void addObserver(const std::shared_ptr<T>& observer, void (T::*selector)(const Notification&),
                     std::string name, ObjectRef sender = {}) {
        std::weak_ptr<T> weak = observer;
        add(observer.get(), std::move(name), std::move(sender), nullptr,
            [weak, selector](const Notification& n) {
                if (auto strong = weak.lock()) ((*strong).*selector)(n);
            });
    }
    // A closure registered under an observer's identity (an object, or a class's tag), for removal by it.
    void addObserver(const void* observer, Handler handler, std::string name, ObjectRef sender = {});

    void removeObserver(ObserverToken token);
    // Every registration of the observer; or those for a name (empty: all) and sender (nil: all).
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, ObjectRef sender = {});

    void postNotification(const Notification& notification);
    void postNotificationName(std::string name, ObjectRef sender = {}, Dictionary userInfo = {});
    // Posts from the main thread, later, in order with the main queue's blocks.
    void postNotificationOnMainThread(Notification notification);

private:
    struct Registration;

    ObserverToken add(const void* observer, std::string name, ObjectRef sender,
                      std::shared_ptr<OperationQueue> queue, Handler handler);
    void removeIf(const std::function<bool(const Registration&)>& match);

    mutable ns::Lock mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_ KX_GUARDED_BY(mutex_);
};

}  // namespace ns
