/*
 * Keeps each observer as a shared Registration in a vector guarded by mutex_. add fills one in
 * outside the lock and appends it; the removals mark matches inactive and take them out. A post
 * copies the matches under the lock and calls them after letting it go. The active flag carries
 * the removal promise: a post checks it before each call, and a queued block checks it again when
 * it runs, so a handler removed meanwhile is skipped though the copy still holds it. Removed
 * registrations sit in a local declared before the lock, so their handlers are destroyed after it
 * is let go.
 */
#include "platform/runloop/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/base/NoDestructor.h"
#include "platform/runloop/Operation.h"
#include "platform/runloop/RunLoop.h"

namespace ns {

// Shared, so that a post's copy and its queued blocks keep a registration alive after its removal.
struct NotificationCenter::Registration {
    ObserverToken token;
    const void* observer;
    std::string name;
    const void* sender;                // nil: any
    std::weak_ptr<void> senderObject;  // set when the sender was given as a shared_ptr
    // Tells a sender given by bare address, which matches while its address does, from a shared
    // one that may since have died.
    bool senderShared;
    std::shared_ptr<OperationQueue> queue;
    Handler handler;
    // Cleared under mutex_ on removal; read without the lock by posts already under way.
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const {
        // E.g. name "A" with a nil sender matches every "A" post from any sender.
        if (!name.empty() && name != n.name) return false;
        if (!sender) return true;
        // A sender that is gone matches nothing, even if its address is reused.
        return sender == n.object.identity() && (!senderShared || !senderObject.expired());
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static kx::NoDestructor<NotificationCenter> center;  // outlives threads that are still posting at exit
    return *center;
}

ObserverToken NotificationCenter::add(const void* observer, std::string name, ObjectRef sender,
                                      std::shared_ptr<OperationQueue> queue, Handler handler) {
    auto registration = std::make_shared<Registration>();
    registration->token = ObserverToken::next();
    registration->observer = observer;
    registration->name = std::move(name);
    registration->sender = sender.identity();
    registration->senderObject = sender.weakObject();
    // A live shared_ptr sender leaves an unexpired weak pointer here; a bare address leaves it
    // empty.
    registration->senderShared = !registration->senderObject.expired();
    registration->queue = std::move(queue);
    registration->handler = std::move(handler);
    ns::Locker lock(mutex_);
    registrations_.push_back(registration);
    return registration->token;
}

ObserverToken NotificationCenter::addObserverForName(std::string name, ObjectRef sender,
                                                     std::shared_ptr<OperationQueue> queue, Handler handler) {
    return add(nullptr, std::move(name), std::move(sender), std::move(queue), std::move(handler));
}

void NotificationCenter::addObserver(const void* observer, Handler handler, std::string name,
                                     ObjectRef sender) {
    add(observer, std::move(name), std::move(sender), nullptr, std::move(handler));
}

void NotificationCenter::removeIf(const std::function<bool(const Registration&)>& match) {
    std::vector<std::shared_ptr<Registration>> removed;  // released outside the lock
    ns::Locker lock(mutex_);
    // stable_partition keeps the survivors in registration order at the front, so later posts
    // still call observers in the order they were added.
    auto it = std::stable_partition(registrations_.begin(), registrations_.end(),
                                    [&](const std::shared_ptr<Registration>& r) { return !match(*r); });
    for (auto r = it; r != registrations_.end(); ++r) {
        (*r)->active.store(false);
        removed.push_back(std::move(*r));
    }
    registrations_.erase(it, registrations_.end());
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token) return;
    std::shared_ptr<Registration> removed;  // released outside the lock
    ns::Locker lock(mutex_);
    // A token names one registration: no partition (and its buffer) of the whole list.
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [&](const std::shared_ptr<Registration>& r) { return r->token == token; });
    if (it == registrations_.end()) return;
    (*it)->active.store(false);
    removed = std::move(*it);
    registrations_.erase(it);
}

void NotificationCenter::removeObserver(const void* observer) {
    // A null observer would match every closure added without one, so it removes nothing.
    if (observer) removeIf([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, ObjectRef sender) {
    if (!observer) return;
    removeIf([&](const Registration& r) {
        // An empty name or nil sender widens the match; e.g. (obj, "", nil) removes what
        // removeObserver(obj) removes.
        return r.observer == observer && (name.empty() || r.name == name) &&
               (!sender || r.sender == sender.identity());
    });
}

void NotificationCenter::postNotification(const Notification& notification) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        ns::Locker lock(mutex_);
        // Only the matches are copied, so handlers run unlocked and may add, remove or post
        // themselves.
        for (const auto& r : registrations_)
            if (r->matches(notification)) matching.push_back(r);
    }
    for (const auto& r : matching) {
        // Removed after the copy was taken: skipped.
        if (!r->active.load()) continue;
        if (r->queue) {
            // The block copies the notification and keeps the registration, and checks active
            // again when the queue runs it.
            r->queue->addOperationWithBlock([r, notification] {
                if (r->active.load()) r->handler(notification);
            });
        } else {
            r->handler(notification);
        }
    }
}

void NotificationCenter::postNotificationName(std::string name, ObjectRef sender, Dictionary userInfo) {
    postNotification(Notification{std::move(name), std::move(sender), std::move(userInfo)});
}

void NotificationCenter::postNotificationOnMainThread(Notification notification) {
    // The notification moves into the block; the center must still exist when the main queue runs
    // it.
    RunLoop::performOnMain(
        [this, notification = std::move(notification)] { postNotification(notification); });
}

}  // namespace ns
