/*
 * Keeps one process-wide list of load observers behind a lock, each a token paired with a shared
 * pointer to its callback. Adding or removing an observer also updates an atomic flag, which
 * loadObserved reads without the lock so that loads can skip building events when nobody listens.
 * notifyLoadObservers copies the callbacks under the lock and calls them after releasing it. An
 * observer may therefore add or remove observers from inside its callback, and one removed
 * meanwhile still hears the event already in flight.
 */
#include "platform/network/LoadObserver.h"

#include <atomic>
#include <memory>
#include <vector>

#include "platform/base/NoDestructor.h"
#include "platform/runloop/Lock.h"

namespace ns {

namespace {

struct Observers {
    Lock lock;
    std::vector<std::pair<ObserverToken, std::shared_ptr<const std::function<void(const LoadEvent&)>>>> list
        KX_GUARDED_BY(lock);
    // Mirrors whether the list is non-empty; it is written only under the lock but read without
    // it.
    std::atomic<bool> any{false};
};
Observers& observers() {
    static kx::NoDestructor<Observers> o;  // loads may still end on their threads at exit
    return *o;
}

}  // namespace

ObserverToken addLoadObserver(std::function<void(const LoadEvent&)> observer) {
    Observers& o = observers();
    Locker locker(o.lock);
    const ObserverToken token = ObserverToken::next();
    o.list.emplace_back(token,
                        std::make_shared<const std::function<void(const LoadEvent&)>>(std::move(observer)));
    o.any = true;
    return token;
}

void removeLoadObserver(ObserverToken token) {
    Observers& o = observers();
    Locker locker(o.lock);
    std::erase_if(o.list, [&](const auto& entry) { return entry.first == token; });
    o.any = !o.list.empty();
}

namespace detail {

LoadEvent loadEvent(LoadEvent::Kind kind, std::uint64_t load, std::string method, std::string url) {
    LoadEvent event;
    event.kind = kind;
    event.load = load;
    event.method = std::move(method);
    event.url = std::move(url);
    return event;
}

bool loadObserved() {
    return observers().any.load();
}

void notifyLoadObservers(const LoadEvent& event) {
    std::vector<std::shared_ptr<const std::function<void(const LoadEvent&)>>> heard;
    {
        Observers& o = observers();
        Locker locker(o.lock);
        for (const auto& entry : o.list) heard.push_back(entry.second);
    }
    for (const auto& observer : heard) (*observer)(event);
}

}  // namespace detail

}  // namespace ns
